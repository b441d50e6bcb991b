#include "docops/word/uno/office/profile.h"

#include "docops/word/private_folder.h"
#include "docops/word/word.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <utility>

namespace word::uno {

namespace fs = std::filesystem;

namespace {

constexpr int slots = 64;

} // namespace

fs::path cache_dir()
{
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        return fs::path(xdg) / "quorvel";
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return fs::path(home) / ".cache" / "quorvel";
    return word::folder_without_home();
}

// The folder is taken only as a private one: a profile that another user could
// change would run their start-up macros as this user, and a link at a lock's
// name would make this user create files wherever it points. Something else
// than a file of ours at a lock's name (only this user can have put it there)
// is removed and the lock made anew.
ProfileSlot ProfileSlot::take(const fs::path& folder, std::string& why)
{
    std::optional<word::PrivateFolder> own;
    try {
        own.emplace(folder);
    } catch (const word::Error& e) {
        why = "the profiles' folder " + std::string(e.what()) +
              " (it must be this user's alone: set HOME or XDG_CACHE_HOME to a folder of the user's own)";
        return {};
    }
    for (int n = 0; n < slots; ++n) {
        const std::string lock = "engine-profile-" + std::to_string(n) + ".lock";
        int fd = own->open(lock, O_RDWR | O_CREAT);
        if (fd < 0 && (errno == ELOOP || errno == EPERM) && own->remove(lock))
            fd = own->open(lock, O_RDWR | O_CREAT);
        if (fd < 0)
            continue;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ProfileSlot slot;
            slot.fd_ = fd;
            slot.profile_ = folder / ("engine-profile-" + std::to_string(n));
            return slot;
        }
        close(fd);
    }
    why = "no free profile slot under " + folder.string();
    return {};
}

ProfileSlot::ProfileSlot(ProfileSlot&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), profile_(std::move(other.profile_))
{
}

ProfileSlot& ProfileSlot::operator=(ProfileSlot&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        profile_ = std::move(other.profile_);
    }
    return *this;
}

ProfileSlot::~ProfileSlot()
{
    if (fd_ >= 0)
        close(fd_);
}

void remove_discarded(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename().string().find(".discarded-") != std::string::npos) {
            make_removable(e.path());
            fs::remove_all(e.path(), ec);
        }
}

std::string random_name()
{
    std::random_device rd;
    std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^ static_cast<std::uint64_t>(getpid()));
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 20; ++i)
        s += digits[gen() % 36];
    return s;
}

// A profile is thrown away before a start when the office left its safe-mode
// flags in it (it would then exit 81 at every start), or when it is no
// folder the office can write (a file, an unwritable folder, a user folder
// that is a file).
bool damaged(const fs::path& profile)
{
    std::error_code ec;
    const auto status = fs::symlink_status(profile, ec);
    if (status.type() == fs::file_type::not_found)
        return false;
    if (status.type() != fs::file_type::directory || access(profile.c_str(), R_OK | W_OK | X_OK) != 0)
        return true;
    if (fs::exists(profile / "safemode", ec) || fs::exists(profile / "safemode_restart", ec))
        return true;
    const fs::path user = profile / "user";
    const auto user_status = fs::symlink_status(user, ec);
    if (user_status.type() == fs::file_type::not_found)
        return false;
    return user_status.type() != fs::file_type::directory || access(user.c_str(), R_OK | W_OK | X_OK) != 0;
}

// Makes everything under a folder of ours removable (best effort).
void make_removable(const fs::path& dir)
{
    std::error_code ec;
    if (fs::symlink_status(dir, ec).type() != fs::file_type::directory)
        return;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

// Removes a profile so that a new one can be made at its place; a profile
// that cannot be removed is moved aside. Returns whether the place is free.
bool wipe(const fs::path& profile)
{
    std::error_code ec;
    fs::remove_all(profile, ec);
    if (fs::symlink_status(profile, ec).type() == fs::file_type::not_found)
        return true;
    make_removable(profile);
    fs::remove_all(profile, ec);
    if (fs::symlink_status(profile, ec).type() == fs::file_type::not_found)
        return true;
    const fs::path aside = profile.parent_path() / (profile.filename().string() + ".discarded-" + random_name());
    fs::rename(profile, aside, ec);
    if (ec)
        return false;
    fs::remove_all(aside, ec);
    return true;
}

namespace {

constexpr const char* temporary_folder = "tmp";
constexpr const char* pipe_file = "pipe";

} // namespace

fs::path OfficeLeavings::prepare_temporary(const fs::path& profile)
{
    const fs::path folder = profile / temporary_folder;
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder, ec);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return folder;
}

void OfficeLeavings::note_pipe(const fs::path& profile, const std::string& pipe)
{
    std::error_code ec;
    fs::create_directories(profile, ec);
    const fs::path file = profile / pipe_file;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!::write(fd, pipe.data(), pipe.size());
    ::close(fd);
}

void OfficeLeavings::clear(const fs::path& profile)
{
    if (profile.empty())
        return; // no slot was taken
    std::error_code ec;
    fs::remove_all(profile / temporary_folder, ec);
    const int fd = ::open((profile / pipe_file).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    char name[128] = {};
    const ssize_t n = ::read(fd, name, sizeof name - 1);
    ::close(fd);
    const std::string pipe(name, n > 0 ? std::size_t(n) : 0);
    if (pipe.empty() || pipe.find('/') != std::string::npos)
        return;
    for (const char* folder : {"/tmp", "/var/tmp"}) {
        const fs::path socket = fs::path(folder) / ("OSL_PIPE_" + std::to_string(::geteuid()) + "_" + pipe);
        struct stat st {};
        if (::lstat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(socket.c_str());
    }
}

} // namespace word::uno
