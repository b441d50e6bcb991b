/*
 * Gives access to folders that are this user's alone, on POSIX systems. open and sub take a folder
 * through word::PrivateFolder, which applies the rule, and keep a descriptor on it; later calls
 * reach the entries through that descriptor by plain name, so they stay in the same folder even if
 * its path is renamed. Files and locks come back as move-only objects holding descriptors of their
 * own. Failures become FolderError through fail and system_reason, while a name already taken in
 * make or a lock already held gives an empty optional.
 */
#include "docops/private_folder.h"

#include "docops/fd_posix.h"
#include "docops/word/private_folder.h"
#include "docops/word/word.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace fs = std::filesystem;

namespace docops {

namespace {

[[noreturn]] void fail(const fs::path& path, int error, const std::string& what)
{
    throw FolderError(path, system_reason(error) + " (" + what + ")");
}

// Names go to calls relative to the folder's descriptor, where a slash or ".." would lead out of
// the folder. So "a/b" and ".." throw, while "..a" passes.
void check_name(const fs::path& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw FolderError(folder / name, "not a plain name of a file in the folder");
}

// Removes the entry `name` of the open folder `parent`, contents first when it is a folder; `path`
// only serves the error messages. An entry already gone counts as removed, even if it vanishes
// halfway through.
void remove_in(int parent, const std::string& name, const fs::path& path)
{
    struct stat st {};
    // With AT_SYMLINK_NOFOLLOW a link to a folder shows as a link, so it goes to the plain
    // unlinkat below and its target keeps its contents.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return;
        fail(path, errno, "it could not be removed");
    }
    if (S_ISDIR(st.st_mode)) {
        Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.fd < 0)
            fail(path, errno, "it could not be removed");
        DIR* dir = ::fdopendir(fd.fd);
        if (!dir)
            fail(path, errno, "it could not be removed");
        // closedir closes the descriptor from here on, so Fd gives it up; the number stays usable
        // for the entries until then.
        const int dfd = fd.release();
        // The names are gathered first, because removing entries while readdir walks the folder
        // may change what it still returns.
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        for (const auto& n : names) {
            try {
                remove_in(dfd, n, path / n);
            } catch (...) {
                ::closedir(dir);
                throw;
            }
        }
        ::closedir(dir);
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            fail(path, errno, "it could not be removed");
        return;
    }
    if (::unlinkat(parent, name.c_str(), 0) != 0 && errno != ENOENT)
        fail(path, errno, "it could not be removed");
}

} // namespace

std::string system_reason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return "no space left on the device";
    case EACCES:
    case EPERM: return "permission denied";
    case EROFS: return "permission denied: the file system is read-only";
    case ENOENT: return "not found";
    default: return std::strerror(error);
    }
}

struct PrivateFile::Handle {
    Fd fd;
    fs::path path;
};

// These members are defined here, where Handle is complete, because unique_ptr needs the full type
// to delete it. A moved-from object holds no handle and may only be assigned to or destroyed.
PrivateFile::PrivateFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PrivateFile::PrivateFile(PrivateFile&&) noexcept = default;
PrivateFile& PrivateFile::operator=(PrivateFile&&) noexcept = default;
PrivateFile::~PrivateFile() = default;

// Writes all of `bytes` or throws. The system may take fewer bytes than asked, so the loop goes on
// from `done`: of 10 bytes with 4 taken, the next call offers the last 6. On failure the file is
// cut back towards its size on entry, so that half a record does not stay behind.
void PrivateFile::write(std::string_view bytes)
{
    const off_t before = static_cast<off_t>(size());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(handle_->fd.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is kept before ftruncate can change it; a write that takes nothing without an
            // error counts as a full disk.
            const int error = n < 0 ? errno : ENOSPC;
            (void)!::ftruncate(handle_->fd.fd, before);
            fail(handle_->path, error, "it could not be written");
        }
        done += static_cast<std::size_t>(n);
    }
}

void PrivateFile::sync()
{
    if (::fsync(handle_->fd.fd) != 0)
        fail(handle_->path, errno, "it could not be written to the disk");
}

std::uint64_t PrivateFile::size() const
{
    struct stat st {};
    if (::fstat(handle_->fd.fd, &st) != 0)
        fail(handle_->path, errno, "its size is not known");
    return static_cast<std::uint64_t>(st.st_size);
}

struct PrivateLock::Handle {
    Fd fd;
};

PrivateLock::PrivateLock(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PrivateLock::PrivateLock(PrivateLock&&) noexcept = default;
PrivateLock& PrivateLock::operator=(PrivateLock&&) noexcept = default;
PrivateLock::~PrivateLock() = default;

// The folder as the program's rule took it, and a descriptor of its own.
struct PrivateFolder::Handle {
    std::optional<word::PrivateFolder> checked;
    Fd fd;
};

namespace {

// A folder taken under the rule of the program's own folders, which is
// word::PrivateFolder's; its refusal as a FolderError.
template <class Take>
word::PrivateFolder checked(const fs::path& path, Take take)
{
    try {
        return take();
    } catch (const word::Error& e) {
        throw FolderError(path, e.reason());
    }
}

// A descriptor of its own on a folder taken.
Fd own_descriptor(const fs::path& path, const word::PrivateFolder& folder)
{
    Fd fd(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
    if (fd.fd < 0)
        fail(path, errno, "the folder cannot be opened");
    return fd;
}

} // namespace

PrivateFolder::PrivateFolder(fs::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle))
{
}
PrivateFolder::PrivateFolder(PrivateFolder&&) noexcept = default;
PrivateFolder& PrivateFolder::operator=(PrivateFolder&&) noexcept = default;
PrivateFolder::~PrivateFolder() = default;

PrivateFolder PrivateFolder::open(const fs::path& folder)
{
    // The rule of every folder of the program's own (the office's profiles,
    // the log): the folder and every folder above it are this user's alone.
    auto handle = std::make_unique<Handle>();
    handle->checked.emplace(checked(folder, [&] { return word::PrivateFolder(folder); }));
    handle->fd = own_descriptor(folder, *handle->checked);
    // Copied before the move below: the order in which arguments are initialised is unspecified,
    // and a handle moved first would leave nothing to read the path from.
    const fs::path path = handle->checked->path();
    return PrivateFolder(path, std::move(handle));
}

PrivateFolder PrivateFolder::sub(const std::string& name) const
{
    check_name(path_, name);
    auto handle = std::make_unique<Handle>();
    handle->checked.emplace(checked(path_ / name, [&] { return handle_->checked->folder(name); }));
    handle->fd = own_descriptor(path_ / name, *handle->checked);
    return PrivateFolder(path_ / name, std::move(handle));
}

std::optional<PrivateFolder> PrivateFolder::make(const std::string& name) const
{
    check_name(path_, name);
    // mkdirat gives EEXIST for a name taken by anything, a file or a link included, so sub is
    // reached only after this call made a folder itself.
    if (::mkdirat(handle_->fd.fd, name.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return std::nullopt;
        fail(path_ / name, errno, "the folder could not be made");
    }
    // Made just now, it is taken as any other: a link put there since is refused.
    return sub(name);
}

PrivateFile PrivateFolder::create(const std::string& name) const
{
    check_name(path_, name);
    auto handle = std::make_unique<PrivateFile::Handle>();
    handle->path = path_ / name;
    // O_EXCL with O_CREAT fails when the name exists, even as a dangling link, so an existing file
    // is neither emptied nor reused.
    handle->fd.fd = ::openat(handle_->fd.fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle->fd.fd < 0)
        fail(handle->path, errno, "the file could not be made");
    return PrivateFile(std::move(handle));
}

PrivateFile PrivateFolder::append(const std::string& name) const
{
    check_name(path_, name);
    auto handle = std::make_unique<PrivateFile::Handle>();
    handle->path = path_ / name;
    // Without O_CREAT a missing file is an error; O_APPEND puts each write at the end of the file
    // as it is at that moment.
    handle->fd.fd = ::openat(handle_->fd.fd, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (handle->fd.fd < 0)
        fail(handle->path, errno, "the file cannot be opened");
    struct stat st {};
    if (::fstat(handle->fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw FolderError(handle->path, "refused: not a plain file");
    return PrivateFile(std::move(handle));
}

// Returns at most `at_most` bytes from the start; a longer file is cut without notice. With a
// limit of 100000, full reads bring 65536 and then 34464 bytes.
std::string PrivateFolder::read(const std::string& name, std::uint64_t at_most) const
{
    check_name(path_, name);
    Fd fd(::openat(handle_->fd.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0)
        fail(path_ / name, errno, "the file cannot be read");
    struct stat st {};
    if (::fstat(fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw FolderError(path_ / name, "refused: not a plain file");
    std::string content;
    char chunk[65536];
    while (content.size() < at_most) {
        const ssize_t n = ::read(fd.fd, chunk, std::min<std::uint64_t>(sizeof chunk, at_most - content.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path_ / name, errno, "the file cannot be read");
        if (n == 0)
            break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    return content;
}

// An empty file gives 0; nullopt stands for a missing name, a link, a folder or a failed query.
std::optional<std::uint64_t> PrivateFolder::size(const std::string& name) const
{
    check_name(path_, name);
    struct stat st {};
    if (::fstatat(handle_->fd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

bool PrivateFolder::link_from(const fs::path& outside, const std::string& name) const
{
    check_name(path_, name);
    if (::linkat(AT_FDCWD, outside.c_str(), handle_->fd.fd, name.c_str(), 0) == 0)
        return true;
    // On these errors no link can be had here, but a copy may still work, so the caller gets
    // false. Other errors, a name already taken among them, throw.
    if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == ENOTSUP || errno == EOPNOTSUPP)
        return false;
    fail(path_ / name, errno, "no link to " + outside.string() + " could be made");
}

void PrivateFolder::remove(const std::string& name) const
{
    check_name(path_, name);
    remove_in(handle_->fd.fd, name, path_ / name);
}

std::vector<std::string> PrivateFolder::names() const
{
    // Opening "." gives a reading position of its own; a duplicate of the descriptor would share
    // its position with earlier listings.
    Fd fd(::openat(handle_->fd.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* dir = fd.fd < 0 ? nullptr : ::fdopendir(fd.fd);
    if (!dir)
        fail(path_, errno, "the folder cannot be listed");
    fd.release();
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    ::closedir(dir);
    return names;
}

std::uint64_t PrivateFolder::device() const
{
    struct stat st {};
    if (::fstat(handle_->fd.fd, &st) != 0)
        fail(path_, errno, "the folder cannot be examined");
    return static_cast<std::uint64_t>(st.st_dev);
}

std::optional<PrivateLock> PrivateFolder::try_lock(const std::string& name) const
{
    check_name(path_, name);
    auto handle = std::make_unique<PrivateLock::Handle>();
    handle->fd.fd = ::openat(handle_->fd.fd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle->fd.fd < 0)
        fail(path_ / name, errno, "the lock file cannot be opened");
    // flock ties the lock to this opening of the file, so a second try_lock on the name is turned
    // away even within the same process. The lock counts, not the file: one left over from an
    // ended process does not block.
    while (::flock(handle->fd.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        fail(path_ / name, errno, "the lock cannot be taken");
    }
    return PrivateLock(std::move(handle));
}

// The descriptor stays the folder's own: the caller must not close it, nor use it after the folder
// is gone.
int PrivateFolder::descriptor() const { return handle_->fd.fd; }

} // namespace docops
