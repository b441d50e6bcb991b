// The program's diagnostic log, for what the user is not shown: each line is
// written to standard error and appended, with the local time, to a file the
// user can find and send along.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace app {

// Where the log is: quorvel.log in the program's state folder
// (docops/state_folder.h), such as ~/.local/state/quorvel/quorvel.log. Empty
// when there is no home to put it in.
std::filesystem::path log_path();

// A log larger than this is moved to quorvel.log.1 (replacing an older one)
// before the next line is appended.
inline constexpr std::uintmax_t log_rotate_bytes = 1024 * 1024;

// Writes "quorvel: " and the message to standard error and appends
// "[local time] message" as one line to the log (line breaks in the message
// become spaces). A log that cannot be written is skipped silently.
void log_line(const std::string& message);

} // namespace app
