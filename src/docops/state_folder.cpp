/*
 * Builds the per-user state path from environment variables and touches nothing on disk, so a
 * caller must handle an empty result and open or create the folder itself.
 */
#include "docops/state_folder.h"

#include <cstdlib>

namespace fs = std::filesystem;

namespace docops {

namespace {

[[maybe_unused]] fs::path absolute_from_env(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return {};
    fs::path path(value);
    // A relative value counts as unset, since it would tie the folder to the directory the program
    // starts in.
    return path.is_absolute() ? path : fs::path();
}

} // namespace

fs::path state_folder()
{
#ifdef _WIN32
    // Wide, so that a user name outside the code page holds.
    const wchar_t* value = _wgetenv(L"LOCALAPPDATA");
    if (value && *value && fs::path(value).is_absolute())
        return fs::path(value) / "Quorvel";
    return {};
#else
    if (fs::path state = absolute_from_env("XDG_STATE_HOME"); !state.empty())
        return state / "quorvel";
    if (fs::path home = absolute_from_env("HOME"); !home.empty())
        return home / ".local" / "state" / "quorvel";
    return {};
#endif
}

} // namespace docops
