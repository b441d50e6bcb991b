// A folder of the program's own for files of this user's alone (the run
// journal; the same rule serves any such folder): made for this user only
// when absent, refused when another user could have made it or can write
// into it. It is held open: everything made, read or removed in it goes
// through the open folder by a plain name (one component, never a path), and
// a link found in it is never followed. A PrivateFolder and its files are
// used from one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace docops {

// A folder refused, or an operation in it that failed. The reason starts with
// the cause where there is one ("no space left on the device", "permission
// denied", ...).
class FolderError : public std::runtime_error {
public:
    FolderError(std::filesystem::path path, std::string reason)
        : std::runtime_error(text(path) + ": " + reason), path_(std::move(path)), reason_(std::move(reason))
    {
    }
    const std::filesystem::path& path() const noexcept { return path_; }
    const std::string& reason() const noexcept { return reason_; }

private:
    static std::string text(const std::filesystem::path& path)
    {
        const auto u8 = path.u8string();
        return std::string(u8.begin(), u8.end());
    }
    std::filesystem::path path_;
    std::string reason_;
};

// The reason for a failed system call's error number (POSIX errno, Windows
// GetLastError), the cause first: "no space left on the device", "permission
// denied", "not found", or the system's own words.
std::string system_reason(int error);

// A file of a PrivateFolder, open for writing.
class PrivateFile {
public:
    PrivateFile(PrivateFile&&) noexcept;
    PrivateFile& operator=(PrivateFile&&) noexcept;
    ~PrivateFile();

    // All of it or a FolderError; a failed write leaves the file at its
    // length before the call.
    void write(std::string_view bytes);
    // Onto the disk.
    void sync();
    std::uint64_t size() const;

private:
    friend class PrivateFolder;
    struct Handle;
    explicit PrivateFile(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

// An exclusive lock on a file of a PrivateFolder, held while it lives; it
// goes with the process too.
class PrivateLock {
public:
    PrivateLock(PrivateLock&&) noexcept;
    PrivateLock& operator=(PrivateLock&&) noexcept;
    ~PrivateLock();

private:
    friend class PrivateFolder;
    struct Handle;
    explicit PrivateLock(std::unique_ptr<Handle> handle);
    std::unique_ptr<Handle> handle_;
};

class PrivateFolder {
public:
    // Opens `folder` (an absolute path), making it, and the folders above it
    // that are missing, for this user alone when it is absent. Throws
    // FolderError as word::PrivateFolder refuses a folder (POSIX: it, or a
    // folder above it, is a link where none may be, not a folder, another
    // user's or writable by others; the reason starts "not private: ").
    static PrivateFolder open(const std::filesystem::path& folder);

    PrivateFolder(PrivateFolder&&) noexcept;
    PrivateFolder& operator=(PrivateFolder&&) noexcept;
    ~PrivateFolder();

    const std::filesystem::path& path() const { return path_; }

    // The folder `name` inside this one, checked as open() checks; made when
    // absent.
    PrivateFolder sub(const std::string& name) const;
    // A new folder `name` inside this one; nothing when the name is taken.
    std::optional<PrivateFolder> make(const std::string& name) const;

    // A new file (for this user alone); throws when the name is taken.
    PrivateFile create(const std::string& name) const;
    // An existing file, written at its end.
    PrivateFile append(const std::string& name) const;
    // The content of a file: the whole, or its first `at_most` bytes.
    std::string read(const std::string& name, std::uint64_t at_most = UINT64_MAX) const;
    // The file's size; nothing when there is no regular file of that name.
    std::optional<std::uint64_t> size(const std::string& name) const;
    // Gives the file `outside` (a path whose last component is no link) the
    // name `name` here too, as a hard link. False when the file systems or
    // their rules do not allow it (another device, links refused); throws on
    // anything else.
    bool link_from(const std::filesystem::path& outside, const std::string& name) const;
    // Removes a file, or a folder with everything in it; absent is no error.
    void remove(const std::string& name) const;
    // The names in the folder ("." and ".." left out), in no order.
    std::vector<std::string> names() const;
    // The device the folder is on (to tell whether a file is on the same one).
    std::uint64_t device() const;
    // The lock on the file `name` (made when absent); nothing while another
    // process holds it.
    std::optional<PrivateLock> try_lock(const std::string& name) const;

    // For the platform's own calls on the folder: its open descriptor (POSIX;
    // -1 elsewhere).
    int descriptor() const;

private:
    struct Handle;
    PrivateFolder(std::filesystem::path path, std::unique_ptr<Handle> handle);
    std::filesystem::path path_;
    std::unique_ptr<Handle> handle_;
};

} // namespace docops
