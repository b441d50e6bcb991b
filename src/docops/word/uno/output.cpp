/*
 * Saves a document in two steps: the office stores it into a staging folder inside its profile,
 * then the staged file takes the target's name by a rename. The target's name thus holds either
 * the old content or the complete new one, even when the staging folder lies on another file
 * system and the content has to be copied first. A check made beforehand can tell why a target
 * would be refused, and the placing looks at the target again because it may have changed since.
 * Failures of the system and of the office are both turned into short reasons.
 */
#include "docops/word/uno/output.h"

#include "docops/word/uno/document.h"
#include "docops/word/uno/office/profile.h"

#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/io/IOException.hpp>
#include <com/sun/star/task/ErrorCodeIOException.hpp>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace word::uno {

namespace {

// A file descriptor that is closed with its scope.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// A rename lasts through a power cut only once its folder is flushed too. A failure is ignored,
// since the new file already stands at its name.
void sync_folder(const fs::path& folder)
{
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0)
        ::fsync(dir.fd);
}

// Copies all of `from` into the open file `to`: 0, or the errno of the failure.
int copy_into(const fs::path& from, int to)
{
    Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.fd < 0)
        return errno;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        // write() may take only a part, so the rest is offered again until the whole block is out.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w < 0)
                return errno;
            done += w;
        }
    }
}

// Gives the new file the mode, and for root the owner, of the file it replaces. A null `keep`
// leaves it as it was created.
void take_over(int fd, const struct stat* keep)
{
    if (!keep)
        return;
    ::fchmod(fd, keep->st_mode & 07777);
    // Only root may give a file to someone else; for anyone else the file
    // is theirs already.
    if (::geteuid() == 0 && ::fchown(fd, keep->st_uid, keep->st_gid) != 0) {
        // The mode stays; the owner is then root's.
    }
}

[[noreturn]] void fail_errno(int error, const fs::path& shown, const std::string& what)
{
    throw word::Error(shown, errno_reason(error, what));
}

// Why what stands at target may not be replaced (a link, a folder, what is no
// regular file); empty when nothing or a regular file stands there.
std::string standing_refusal(const fs::path& target, const std::string& what)
{
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0)
        return {};
    const char* standing = S_ISREG(st.st_mode)    ? nullptr
                           : S_ISLNK(st.st_mode)  ? "a symbolic link"
                           : S_ISDIR(st.st_mode)  ? "a folder"
                           : S_ISFIFO(st.st_mode) ? "a FIFO"
                           : S_ISSOCK(st.st_mode) ? "a socket"
                                                  : "a device";
    return standing ? std::string(standing) + " stands at that name (" + what + ")" : std::string();
}

// The office error code in the text of a failed store ("... failed: 0x909(Error Area:Io ...").
int error_class_in(const std::string& message)
{
    // For "0x909(Error Area:Io" the text between the last "0x" and the parenthesis is "909", and
    // its class is 9. Text without such a code, or with one that is no number, gives -1.
    const auto at = message.find("(Error Area:");
    if (at == std::string::npos)
        return -1;
    const auto hex = message.rfind("0x", at);
    if (hex == std::string::npos)
        return -1;
    try {
        return office_error_class(
            static_cast<sal_uInt32>(std::stoul(message.substr(hex + 2, at - hex - 2), nullptr, 16)));
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

std::string errno_reason(int error, const std::string& what)
{
    std::string cause;
    switch (error) {
    case ENOSPC:
    case EDQUOT: cause = "no space left on the device"; break;
    case EACCES:
    case EPERM: cause = "permission denied"; break;
    case EROFS: cause = "permission denied: the file system is read-only"; break;
    case ENOENT: cause = "not found"; break;
    case ENOTDIR: cause = "not found: a part of the path is not a folder"; break;
    case EISDIR: cause = "a folder stands at that name"; break;
    default: cause = std::strerror(error); break;
    }
    return what.empty() ? cause : cause + " (" + what + ")";
}

// The class sits in bits 8 to 12 of the code: 0x909 shifted by 8 and masked gives 9.
int office_error_class(sal_uInt32 code) { return static_cast<int>((code >> 8) & 0x1f); }

// An empty result means that the class says nothing useful, and lets store_staged() look for
// another cause.
std::string office_class_reason(int error_class)
{
    switch (error_class) {
    case 3: return "not found";
    case 5: return "permission denied";
    case 7: return "locked by another program";
    case 9: return "no space left on the device";
    case 11:
    case 14:
    case 15:
    case 17: return "damaged: the office could not read it";
    default: return {};
    }
}

fs::path staging_file(Core& core, const std::string& extension)
{
    const fs::path dir = core.office->profile() / "staging";
    // The first use with a profile empties its staging folder, which may hold files of an earlier
    // run. Later calls with the same profile keep the folder, and with it the files staged
    // meanwhile.
    if (core.staging.folder != dir) {
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir, ec);
        if (ec)
            throw word::Error({}, errno_reason(ec.value(), "the engine's staging folder " + dir.string()));
        core.staging.folder = dir;
    }
    return dir / ("out-" + random_name() + extension);
}

// Empties the folder but keeps it and its remembered path, so the next staging_file() need not
// make it again. Each staged file goes, not just the latest.
void clear_staging(Core& core)
{
    if (core.staging.folder.empty())
        return;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(core.staging.folder, ec))
        fs::remove_all(e.path(), ec);
}

// Returns the staged file, which the caller then owns and place() removes. On failure nothing
// stays staged.
fs::path store_staged(DocImpl& doc, const OUString& filter, const std::string& extension, const std::string& what)
{
    const fs::path staged = staging_file(*doc.core, extension);
    try {
        Reference<css::frame::XStorable> storable(doc.component, UNO_QUERY_THROW);
        storable->storeToURL(file_url(staged),
                             seq(std::vector{prop("FilterName", Any(filter)), prop("Overwrite", Any(true))}));
        return staged;
    } catch (const css::io::IOException& e) {
        // The office's own errors; a lost office goes on to the call wrapper.
        clear_staging(*doc.core);
        int error_class = -1;
        css::task::ErrorCodeIOException coded;
        // The exception is caught by its base type, so the full one is fetched again to reach its
        // numeric code.
        if (cppu::getCaughtException() >>= coded)
            error_class = office_error_class(static_cast<sal_uInt32>(coded.ErrCode));
        // Without a usable class from the code, the message text is searched for one.
        if (error_class <= 0)
            error_class = error_class_in(utf8(e.Message));
        std::string cause = office_class_reason(error_class);
        // With the class still unexplained, less than 1 MiB free in the staging folder counts as a
        // full device; the office's own message is the last resort.
        struct statvfs space {};
        if (cause.empty() && ::statvfs(doc.core->staging.folder.c_str(), &space) == 0 &&
            std::uint64_t(space.f_bavail) * space.f_frsize < (1u << 20))
            cause = "no space left on the device of the engine's staging folder " + doc.core->staging.folder.string();
        if (cause.empty())
            cause = "the office could not write it: " + utf8(e.Message);
        throw word::Error(doc.path, cause + " (" + what + ")");
    } catch (...) {
        clear_staging(*doc.core);
        throw;
    }
}

// lstat() describes a link itself, not what it points to. A file replaced by a rename shows up by
// its inode, even at equal size and time.
std::optional<FileIdentity> identity_of(const fs::path& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::string changed_since_opened(const std::string& what)
{
    return "changed by another program since it was opened (" + what + ")";
}

// Puts the staged file at the target's name, or throws and leaves the target as it was; the staged
// file is gone either way. `keep` gives the mode and owner to carry over, `expected` the identity
// the target must still have; either may be null. `shown` is the path that errors name.
void place(const fs::path& staged, const fs::path& target, const struct stat* keep, const fs::path& shown,
           const std::string& what, const FileIdentity* expected)
{
    struct Cleanup {
        const fs::path& staged;
        ~Cleanup()
        {
            // After a successful rename nothing is left at this path, and the removal does
            // nothing.
            std::error_code ec;
            fs::remove(staged, ec);
        }
    } cleanup{staged};
    const fs::path folder = target.parent_path();
    {
        Fd file(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (file.fd < 0)
            fail_errno(errno, shown, what);
        // Mode and content are settled before the rename, so the target's name never shows a file
        // with the wrong mode or with data not yet flushed.
        take_over(file.fd, keep);
        if (::fsync(file.fd) != 0)
            fail_errno(errno, shown, what);
    }
    // What stands at the name now, just before it is replaced.
    auto check_target = [&] {
        // A target that has vanished has no identity and so counts as changed too.
        if (expected && identity_of(target) != *expected)
            throw word::Error(shown, changed_since_opened(what));
        if (const std::string why = standing_refusal(target, what); !why.empty())
            throw word::Error(shown, why);
    };
    check_target();
    // On the same file system: one rename, the file complete and on disk.
    if (::rename(staged.c_str(), target.c_str()) == 0) {
        sync_folder(folder);
        return;
    }
    // Only a rename across file systems is worth a copy; another error would meet the copy as
    // well.
    if (errno != EXDEV)
        fail_errno(errno, shown, what);

    // Another file system: an unnamed file in the target's folder (or, where
    // the file system has none, a hidden one) that gets a name when complete.
    fs::path named;
    Fd out(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
    if (out.fd < 0) {
        // These errors mean that unnamed files are not supported here; others, such as a full
        // device, are real failures.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            fail_errno(errno, shown, what);
        named = folder / (".~quorvel-" + random_name() + ".tmp");
        out.fd = ::open(named.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (out.fd < 0)
            fail_errno(errno, shown, what);
    }
    // The error comes in as a value because unlink() may overwrite errno.
    auto fail_here = [&](int error) {
        if (!named.empty())
            ::unlink(named.c_str());
        fail_errno(error, shown, what);
    };
    if (const int error = copy_into(staged, out.fd); error != 0)
        fail_here(error);
    take_over(out.fd, keep);
    if (::fsync(out.fd) != 0)
        fail_here(errno);
    if (named.empty()) {
        // linkat() cannot replace an existing file, so the unnamed one first gets a hidden name
        // beside the target, and the rename below does the replacing.
        named = folder / (".~quorvel-" + random_name() + ".tmp");
        const std::string self = "/proc/self/fd/" + std::to_string(out.fd);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, named.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            // No link was made, so there is no name for fail_here() to remove.
            named.clear();
            fail_here(errno);
        }
    }
    try {
        // The copy may have taken long, so the target is looked at again right before it is
        // replaced.
        check_target();
    } catch (...) {
        ::unlink(named.c_str());
        throw;
    }
    if (::rename(named.c_str(), target.c_str()) != 0)
        fail_here(errno);
    sync_folder(folder);
}

// Tells before any work is done why the target could not be written; empty when nothing speaks
// against it. It changes nothing on disk, and place() still makes its own checks.
std::string write_refusal(const fs::path& target, const std::string& what)
{
    const fs::path folder = target.parent_path();
    std::error_code ec;
    // Links are followed here, so a folder reached through a link is accepted, unlike a link at
    // the target's own name.
    const auto folder_status = fs::status(folder, ec);
    if (folder_status.type() == fs::file_type::not_found)
        return "not found: the folder " + folder.string() + " does not exist (" + what + ")";
    if (!fs::is_directory(folder_status))
        return "not found: " + folder.string() + " is not a folder (" + what + ")";
    if (std::string why = standing_refusal(target, what); !why.empty())
        return why;
    const auto status = fs::symlink_status(target, ec);
    // Reads errno, so it must be called directly after the failed access check.
    auto refused = [&](const char* which) {
        if (errno == EROFS)
            return "permission denied: the file system is read-only (" + what + ")";
        if (errno == EACCES || errno == EPERM)
            return std::string("permission denied: ") + which + " (" + what + ")";
        return errno_reason(errno, what);
    };
    // A rename would need no right to the old file itself, so a write-protected one is refused
    // here explicitly. The effective user counts, as it does for a real open.
    if (fs::exists(status) && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return refused("the file cannot be written");
    // Making and renaming a file needs both the write and the search right on its folder.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return refused("the folder cannot be written");
    return {};
}

} // namespace word::uno
