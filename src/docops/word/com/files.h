// What the program itself checks of the files Word reads and writes, before
// it asks Word to write them: what stands at a PDF's name, and whether a
// document's file is still the one Word opened. Word then writes by name; a
// change in the moment between the check and Word's write is not seen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace word::com {

// What tells a file from another one put at its name, or from itself after
// someone wrote it: its volume, file index, size and last write time.
struct FileStamp {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t written = 0;
    bool operator==(const FileStamp& other) const = default;
};
// The stamp of the file at path; none when it cannot be read.
std::optional<FileStamp> stamp_of(const std::filesystem::path& path);

// Why nothing may be written at path because of what stands there (a
// symbolic link or another reparse point, a folder, a device), with `what`
// in parentheses; empty when nothing or a plain file stands there.
std::string standing_refusal(const std::filesystem::path& path, const std::string& what);

} // namespace word::com
