// The office's profiles: where they live, the slot a program holds, and how a
// damaged one is thrown away.
#pragma once

#include <filesystem>
#include <string>

namespace word::uno {

// The folder of the profiles (and their slot locks): $XDG_CACHE_HOME/quorvel,
// ~/.cache/quorvel, else (no home) word::folder_without_home(). It is taken
// only as a word::PrivateFolder.
std::filesystem::path cache_dir();

// The folder of an office's profile that holds the engine's private copies
// of documents whose headers and footers are copied; the next office on the
// profile empties it.
inline constexpr const char* story_folder = "stories";

// What an office leaves of its own outside its profile's settings: the
// temporary folder it is given (TMPDIR: its lu*.tmp folders), and the socket
// of its pipe, which the office makes in /tmp (/var/tmp without one) under a
// name that the profile notes at each start.
struct OfficeLeavings {
    // The office's temporary folder in the profile, made empty for a start.
    static std::filesystem::path prepare_temporary(const std::filesystem::path& profile);
    // Notes the name of the pipe the next office on the profile listens on.
    static void note_pipe(const std::filesystem::path& profile, const std::string& pipe);
    // Removes what the office that last ran on the profile left: its
    // temporary folder's content and its pipe's socket (a socket of this
    // user's alone). Called once the office has ended, and at the next start
    // on the profile for an end nobody saw (a program killed).
    static void clear(const std::filesystem::path& profile);
};

// A profile slot of this process: a profile that no other process uses at
// the same time, held by an flock of its lock file until the slot (and every
// process that inherited the lock's descriptor) has ended.
class ProfileSlot {
public:
    ProfileSlot() = default;
    // The first of the folder's slots that no other process holds; an empty
    // slot, and the reason in `why`, when none can be taken or the folder is
    // not private (word::PrivateFolder: it is made, mode 0700, when missing).
    // A lock is never opened through a link.
    static ProfileSlot take(const std::filesystem::path& folder, std::string& why);
    ProfileSlot(ProfileSlot&& other) noexcept;
    ProfileSlot& operator=(ProfileSlot&& other) noexcept;
    ~ProfileSlot();

    bool held() const { return fd_ >= 0; }
    // The lock's descriptor (close-on-exec), for a child that keeps the slot.
    int fd() const { return fd_; }
    const std::filesystem::path& profile() const { return profile_; }

private:
    int fd_ = -1;
    std::filesystem::path profile_;
};

// Removes what earlier wipes of the folder's profiles could only move aside.
void remove_discarded(const std::filesystem::path& folder);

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
