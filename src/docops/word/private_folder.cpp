#include "docops/word/private_folder.h"

#include "docops/word/word.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace word {

namespace fs = std::filesystem;

namespace {

std::string user_name(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(uid) + ")";
    return "uid " + std::to_string(uid);
}

std::string mode_text(mode_t mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string shown(const fs::path& path)
{
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

[[noreturn]] void refuse(const fs::path& path, const std::string& why)
{
    throw word::Error(path, "not private: " + why);
}

// Whether the group `gid` has one member, `owner`, and no other: a user's
// own group (as Debian makes one for each user), whose write access gives
// nobody else anything. Its members are the users whose primary group it is
// and those the group lists (as OpenSSH on Debian checks a group-writable
// home).
bool only_member(gid_t gid, uid_t owner)
{
    std::vector<char> buffer(65536);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    int members = 0;
    for (char** member = found->gr_mem; *member; ++member) {
        passwd user{};
        passwd* named = nullptr;
        std::vector<char> user_buffer(16384);
        if (::getpwnam_r(*member, &user, user_buffer.data(), user_buffer.size(), &named) != 0 || !named ||
            named->pw_uid != owner)
            return false;
        ++members;
    }
    ::setpwent();
    bool others = false;
    while (passwd* user = ::getpwent())
        if (user->pw_gid == gid) {
            ++members;
            others = others || user->pw_uid != owner;
        }
    ::endpwent();
    return members > 0 && !others;
}

// Whether the group of a folder, were it to write there, would be someone
// other than its owner.
bool group_writes(const struct stat& st) { return (st.st_mode & S_IWGRP) != 0 && !only_member(st.st_gid, st.st_uid); }

// Why a folder above a private one lets another user change what lies below
// it; empty when only this user and root can.
std::string open_above(const fs::path& folder, const struct stat& st)
{
    if (!S_ISDIR(st.st_mode))
        return shown(folder) + " above it is no folder";
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return "the folder " + shown(folder) + " above it belongs to " + user_name(st.st_uid);
    const bool others = (st.st_mode & S_IWOTH) != 0;
    if ((others || group_writes(st)) && (st.st_mode & S_ISVTX) == 0)
        return "the folder " + shown(folder) + " above it may be written by " + (others ? "every user" : "its group") +
               " (mode " + mode_text(st.st_mode) + ", no sticky bit)";
    return {};
}

// The folders a path goes through, from the root down, without the last.
std::vector<fs::path> folders_above(const fs::path& path)
{
    std::vector<fs::path> out;
    fs::path prefix;
    for (auto it = path.begin(); it != path.end(); ++it) {
        prefix /= *it;
        if (std::next(it) != path.end())
            out.push_back(prefix);
    }
    return out;
}

// Checks what lies above `path`, making the folders that are missing on the
// way (each below a folder already checked).
void check_above(const fs::path& path)
{
    for (const fs::path& folder : folders_above(path)) {
        struct stat st {};
        // Following links: whoever may change a link is checked with the
        // folder holding it, the link's own folders below.
        if (::stat(folder.c_str(), &st) != 0) {
            if (errno != ENOENT || ::mkdir(folder.c_str(), 0700) != 0 || ::stat(folder.c_str(), &st) != 0)
                throw word::Error(path, "cannot be made: " + shown(folder) + ": " + std::strerror(errno));
        }
        if (const std::string why = open_above(folder, st); !why.empty())
            refuse(path, why);
    }
}

// Checks an opened folder itself.
void check_itself(const fs::path& path, int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw word::Error(path, std::string("cannot be read: ") + std::strerror(errno));
    if (st.st_uid != ::geteuid())
        refuse(path, "it belongs to " + user_name(st.st_uid) + ", not to " + user_name(::geteuid()));
    if ((st.st_mode & S_IWOTH) != 0)
        refuse(path, "every user may write it (mode " + mode_text(st.st_mode) + ")");
    if (group_writes(st))
        refuse(path, "its group may write it (mode " + mode_text(st.st_mode) + ")");
}

// Opens (making it if absent) the folder `name` in the folder `at`, never
// through a link.
int open_folder(int at, const char* name, const fs::path& path)
{
    int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(at, name, 0700) != 0 && errno != EEXIST)
            throw word::Error(path, std::string("cannot be made: ") + std::strerror(errno));
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        struct stat st {};
        if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode))
                refuse(path, "it is a symbolic link");
            if (!S_ISDIR(st.st_mode))
                refuse(path, "it is no folder");
        }
        throw word::Error(path, std::string("cannot be opened: ") + std::strerror(errno));
    }
    return fd;
}

} // namespace

PrivateFolder::PrivateFolder(const fs::path& path) : path_(path.lexically_normal())
{
    if (!path_.is_absolute() || !path_.has_filename())
        throw word::Error(path, "not private: no absolute path of a folder");
    check_above(path_);
    const int parent = ::open(path_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        throw word::Error(path_, std::string("cannot be opened: ") + std::strerror(errno));
    try {
        fd_ = open_folder(parent, path_.filename().c_str(), path_);
    } catch (...) {
        ::close(parent);
        throw;
    }
    ::close(parent);
    try {
        check_itself(path_, fd_);
        // Where the links above lead: every real folder on the way.
        std::error_code ec;
        const fs::path real = fs::canonical(path_.parent_path(), ec);
        if (ec)
            throw word::Error(path_, "cannot be opened: " + ec.message());
        for (const fs::path& folder : folders_above(real / path_.filename())) {
            struct stat st {};
            if (::lstat(folder.c_str(), &st) != 0)
                throw word::Error(path_, "cannot be opened: " + shown(folder) + ": " + std::strerror(errno));
            if (const std::string why = open_above(folder, st); !why.empty())
                refuse(path_, why);
        }
    } catch (...) {
        ::close(fd_);
        throw;
    }
}

PrivateFolder::~PrivateFolder()
{
    if (fd_ >= 0)
        ::close(fd_);
}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)), fd_(other.fd_)
{
    other.fd_ = -1;
}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        path_ = std::move(other.path_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

int PrivateFolder::open(const std::string& name, int flags) const
{
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if ((flags & O_NONBLOCK) == 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool PrivateFolder::remove(const std::string& name) const
{
    if (name.empty() || name.find('/') != std::string::npos)
        return false;
    if (::unlinkat(fd_, name.c_str(), 0) == 0 || errno == ENOENT)
        return true;
    return false;
}

PrivateFolder PrivateFolder::folder(const std::string& name) const
{
    const fs::path path = path_ / name;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        throw word::Error(path, "not private: no name of a folder");
    const int fd = open_folder(fd_, name.c_str(), path);
    try {
        check_itself(path, fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    return PrivateFolder(path, fd);
}

fs::path folder_without_home()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return fs::path(runtime) / "quorvel";
    std::error_code ec;
    fs::path temporary = fs::temp_directory_path(ec);
    if (ec || !temporary.is_absolute())
        temporary = "/tmp";
    return temporary / ("quorvel-" + std::to_string(::geteuid()));
}

} // namespace word
