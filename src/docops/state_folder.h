// Where the program keeps, per user, what it writes for itself (the log, the
// run journal): $XDG_STATE_HOME/quorvel, or ~/.local/state/quorvel when
// XDG_STATE_HOME is unset or not an absolute path; %LOCALAPPDATA%\Quorvel on
// Windows. Empty when there is no home to put it in.
#pragma once

#include <filesystem>

namespace docops {

std::filesystem::path state_folder();

} // namespace docops
