#include "docops/private_folder.h"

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

struct Fd {
    int fd = -1;
    explicit Fd(int fd = -1) : fd(fd) {}
    Fd(Fd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(fd, other.fd);
        return *this;
    }
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

std::string octal(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
    return text;
}

[[noreturn]] void fail(const fs::path& path, int error, const std::string& what)
{
    throw FolderError(path, system_reason(error) + " (" + what + ")");
}

// Why the open folder `fd` is not a private folder of this user; empty when it is.
std::string refusal(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return system_reason(errno);
    if (!S_ISDIR(st.st_mode))
        return "refused: it is not a folder";
    if (st.st_uid != ::geteuid())
        return "refused: it belongs to another user (uid " + std::to_string(st.st_uid) +
               "), who could have put "
               "anything in it";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "refused: other users may write in it (mode " + octal(st.st_mode) + ")";
    return {};
}

// Opens the folder `name` in `parent`, never through a link, making it
// (0700) when absent; then checks it.
Fd open_private(int parent, const std::string& name, const fs::path& path)
{
    const bool made = ::mkdirat(parent, name.c_str(), 0700) == 0;
    if (!made && errno != EEXIST)
        fail(path, errno, "the folder could not be made");
    Fd fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0) {
        const int error = errno;
        struct stat st {};
        if ((error == ELOOP || error == ENOTDIR) && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            throw FolderError(path,
                              S_ISLNK(st.st_mode) ? "refused: it is a symbolic link" : "refused: it is not a folder");
        fail(path, error, made ? "the folder was made but cannot be opened" : "the folder cannot be opened");
    }
    if (std::string why = refusal(fd.fd); !why.empty())
        throw FolderError(path, why);
    return fd;
}

void check_name(const fs::path& folder, const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        throw FolderError(folder / name, "not a plain name of a file in the folder");
}

void remove_in(int parent, const std::string& name, const fs::path& path)
{
    struct stat st {};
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
        const int dfd = fd.release();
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

PrivateFile::PrivateFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
PrivateFile::PrivateFile(PrivateFile&&) noexcept = default;
PrivateFile& PrivateFile::operator=(PrivateFile&&) noexcept = default;
PrivateFile::~PrivateFile() = default;

void PrivateFile::write(std::string_view bytes)
{
    const off_t before = static_cast<off_t>(size());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(handle_->fd.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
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

struct PrivateFolder::Handle {
    Fd fd;
};

PrivateFolder::PrivateFolder(fs::path path, std::unique_ptr<Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle))
{
}
PrivateFolder::PrivateFolder(PrivateFolder&&) noexcept = default;
PrivateFolder& PrivateFolder::operator=(PrivateFolder&&) noexcept = default;
PrivateFolder::~PrivateFolder() = default;

PrivateFolder PrivateFolder::open(const fs::path& folder)
{
    const fs::path normal = folder.lexically_normal();
    if (!normal.is_absolute() || !normal.has_filename())
        throw FolderError(folder, "refused: not an absolute path of a folder");
    Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.fd < 0)
        fail("/", errno, "the root folder cannot be opened");
    fs::path walked = "/";
    // The folders above: the user's own choice, links and all; made when missing.
    const fs::path above = normal.parent_path();
    for (const auto& part : above.relative_path()) {
        walked /= part;
        const std::string name = part.string();
        if (::mkdirat(at.fd, name.c_str(), 0700) != 0 && errno != EEXIST)
            fail(walked, errno, "the folder could not be made");
        Fd next(::openat(at.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (next.fd < 0)
            fail(walked, errno, "the folder cannot be opened");
        at = std::move(next);
    }
    Fd fd = open_private(at.fd, normal.filename().string(), normal);
    auto handle = std::make_unique<Handle>();
    handle->fd = std::move(fd);
    return PrivateFolder(normal, std::move(handle));
}

PrivateFolder PrivateFolder::sub(const std::string& name) const
{
    check_name(path_, name);
    auto handle = std::make_unique<Handle>();
    handle->fd = open_private(handle_->fd.fd, name, path_ / name);
    return PrivateFolder(path_ / name, std::move(handle));
}

std::optional<PrivateFolder> PrivateFolder::make(const std::string& name) const
{
    check_name(path_, name);
    if (::mkdirat(handle_->fd.fd, name.c_str(), 0700) != 0) {
        if (errno == EEXIST)
            return std::nullopt;
        fail(path_ / name, errno, "the folder could not be made");
    }
    auto handle = std::make_unique<Handle>();
    // Made just now, it is opened as any other: a link put there since is refused.
    Fd fd(::openat(handle_->fd.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0)
        fail(path_ / name, errno, "the folder was made but cannot be opened");
    if (std::string why = refusal(fd.fd); !why.empty())
        throw FolderError(path_ / name, why);
    handle->fd = std::move(fd);
    return PrivateFolder(path_ / name, std::move(handle));
}

PrivateFile PrivateFolder::create(const std::string& name) const
{
    check_name(path_, name);
    auto handle = std::make_unique<PrivateFile::Handle>();
    handle->path = path_ / name;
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
    handle->fd.fd = ::openat(handle_->fd.fd, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (handle->fd.fd < 0)
        fail(handle->path, errno, "the file cannot be opened");
    struct stat st {};
    if (::fstat(handle->fd.fd, &st) != 0 || !S_ISREG(st.st_mode))
        throw FolderError(handle->path, "refused: not a plain file");
    return PrivateFile(std::move(handle));
}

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
    while (::flock(handle->fd.fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return std::nullopt;
        fail(path_ / name, errno, "the lock cannot be taken");
    }
    return PrivateLock(std::move(handle));
}

int PrivateFolder::descriptor() const { return handle_->fd.fd; }

} // namespace docops
