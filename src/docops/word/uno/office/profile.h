// The office's profiles: where they live and how a damaged one is thrown away.
#pragma once

#include <filesystem>
#include <string>

namespace word::uno {

// The folder of the profiles (and their slot locks): $XDG_CACHE_HOME/quorvel,
// ~/.cache/quorvel, or a folder of this user's in the temporary folder.
std::filesystem::path cache_dir();

// The folder of an office's profile that holds the engine's private copies
// of documents whose headers and footers are copied; the next office on the
// profile empties it.
inline constexpr const char* story_folder = "stories";

// 20 random letters and digits (pipe names, names moved aside).
std::string random_name();

// Whether a profile must be thrown away before a start: the office left its
// safe-mode flags in it, or it is no folder the office can write.
bool damaged(const std::filesystem::path& profile);

// Makes everything under a folder of ours removable (best effort).
void make_removable(const std::filesystem::path& dir);

// Removes a profile so that a new one can be made at its place; a profile
// that cannot be removed is moved aside. Returns whether the place is free.
bool wipe(const std::filesystem::path& profile);

} // namespace word::uno
