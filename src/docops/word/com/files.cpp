/*
 * Asks Windows about what is at a path without reading contents: an identity to compare later, or
 * a reason not to write there.
 */
#include "docops/word/com/files.h"

#include <windows.h>

namespace word::com {

std::optional<FileStamp> stamp_of(const std::filesystem::path& path)
{
    // Asking only for attributes and sharing everything lets a file be stamped while Word has it
    // open.
    const HANDLE file =
        ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = ::GetFileInformationByHandle(file, &info) != 0;
    ::CloseHandle(file);
    if (!read)
        return std::nullopt;
    // Windows gives these values in halves: high 1 and low 2 become 0x100000002.
    return FileStamp{info.dwVolumeSerialNumber, (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                     (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     (std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime};
}

std::string standing_refusal(const std::filesystem::path& path, const std::string& what)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return {};
    // The link test comes first, since a link to a folder carries both attributes and is to be
    // reported as a link.
    const char* standing = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "a symbolic link"
                           : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? "a folder"
                           : (attributes & FILE_ATTRIBUTE_DEVICE)      ? "a device"
                                                                       : nullptr;
    return standing ? std::string(standing) + " stands at that name (" + what + ")" : std::string();
}

} // namespace word::com
