// Folders the program keeps files of its own in (the office's profiles and
// its staging folder, the diagnostic log): private to the user who runs it.
// Another local user who could make or change such a folder (one made first
// in the shared temporary folder, a home that others may write) could plant
// a link there that makes the program write elsewhere, or a profile whose
// start-up macro the office would run as this user.
//
// A PrivateFolder is refused unless nobody but this user (and root) can
// change it or any folder above it; the files in it are opened relative to
// its descriptor and never through a symbolic link. POSIX only: on Windows
// the program's own files live under the user's %LOCALAPPDATA%.
#pragma once

#include <filesystem>
#include <string>

namespace word {

class PrivateFolder {
public:
    // Opens the folder at `path` (absolute), making it, and the folders
    // missing above it, with mode 0700. Throws word::Error(path, reason) with
    // a reason starting "not private: " when it is a symbolic link or no
    // folder, belongs to another user, or its group or other users may write
    // it; or when a folder above it (as written or as the links lead) belongs
    // to someone other than this user or root, or may be written by its group
    // or other users without the sticky bit that /tmp has. A group counts
    // only when someone besides the folder's owner is in it (a user's own
    // group, as Debian gives each user, gives nobody else anything). A folder
    // that cannot be made or opened throws word::Error with the system's
    // reason.
    explicit PrivateFolder(const std::filesystem::path& path);
    ~PrivateFolder();
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder's descriptor (O_DIRECTORY) for the *at() calls; valid while
    // this object lives.
    int fd() const { return fd_; }

    // Opens the entry `name` of the folder (no "/" in it) with open(2)'s
    // flags, never through a symbolic link and never blocking on a FIFO;
    // O_CREAT makes a missing file with mode 0600. Returns the descriptor, or
    // -1 with errno set: ELOOP when a symbolic link stands at the name, EPERM
    // when what stands there is no regular file of this user.
    int open(const std::string& name, int flags) const;
    // Removes the entry `name` of the folder (a file or a link; a link's
    // target is left alone). Returns whether nothing stands at the name now.
    bool remove(const std::string& name) const;
    // A private folder directly inside this one, made if absent.
    PrivateFolder folder(const std::string& name) const;

private:
    PrivateFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    std::filesystem::path path_;
    int fd_ = -1;
};

// Where the program keeps files of a kind of its own when the user's
// environment names no place for them (no HOME, as under a system
// scheduler): $XDG_RUNTIME_DIR/quorvel (the user's own runtime folder) when
// it is set, else quorvel-<uid> in the temporary folder ($TMPDIR or /tmp).
// A name anyone can predict: it is taken only as a PrivateFolder.
std::filesystem::path folder_without_home();

} // namespace word
