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
// become spaces). The log's folder must be private (made with mode 0700; on
// Linux refused as word::PrivateFolder refuses one, and a link at the log's
// name is never followed). A log that cannot be written is skipped; a
// refused folder is named on standard error once.
void log_line(const std::string& message);

} // namespace app
