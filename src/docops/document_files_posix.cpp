/*
 * Turns paths into facts and hashes, keeps originals in the journal's folder, and undoes a run's
 * changes on POSIX systems. Files are opened without following a final link, and facts and hash
 * are taken from one descriptor, so a rename in between cannot mix two files. keep_file links or
 * copies an original before the run replaces it. put_back and take_away later open the target's
 * folder step by step from the root, compare the present bytes with the hash the run left, and
 * change something only on a match. Reading errors travel as FolderError; undoing turns those met
 * while hashing or copying into an Undone with a reason.
 */
#include "docops/document_files.h"

#include "docops/fd_posix.h"
#include "docops/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <utility>

namespace fs = std::filesystem;

namespace docops {

namespace {

[[noreturn]] void fail(const fs::path& path, int error, const std::string& what)
{
    throw FolderError(path, system_reason(error) + " (" + what + ")");
}

FileFacts facts_of(const struct stat& st)
{
    FileFacts f;
    f.exists = true;
    f.size = static_cast<std::uint64_t>(st.st_size);
    // Widened to 64 bits before multiplying: 5 s and 250 ns become 5,000,000,250.
    f.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    // Drops the file type and keeps permissions with the setuid, setgid and sticky bits: 0100644
    // becomes 0644.
    f.mode = st.st_mode & 07777;
    f.uid = st.st_uid;
    f.gid = st.st_gid;
    return f;
}

// Reads the open file from its start, hashing it and handing each piece to `sink`.
template <class Sink>
std::string hash_from_start(int fd, const fs::path& path, Sink&& sink)
{
    Sha256 sha;
    char chunk[1 << 16];
    off_t at = 0;
    for (;;) {
        // pread leaves the descriptor's own offset alone, so one descriptor can be read
        // repeatedly: put_back hashes the kept file, then copies it from the same descriptor.
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(path, errno, "it could not be read");
        // An empty file gets here at once: the result is the hash of no bytes and the sink is not
        // called.
        if (n == 0)
            return sha.hex();
        sha.add(chunk, static_cast<std::size_t>(n));
        sink(std::string_view(chunk, static_cast<std::size_t>(n)));
        at += n;
    }
}

std::string hash_of(int fd, const fs::path& path)
{
    return hash_from_start(fd, path, [](std::string_view) {});
}

// A regular file opened for reading without following a link; -1 with errno
// ELOOP for a link, ENOENT when nothing is there, EINVAL for anything else.
int open_regular(int at, const char* name, struct stat& st)
{
    // O_NOFOLLOW covers the last part of the name only. O_NONBLOCK keeps the open from hanging on
    // a FIFO that has no writer.
    const int fd = ::openat(at, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Set after close, which may change errno itself; callers tell the cases apart by this
        // value.
        errno = EINVAL;
        return -1;
    }
    return fd;
}

std::string random_name()
{
    static std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".~quorvel-";
    for (int i = 0; i < 12; ++i)
        name += digits[generator() % 36];
    return name + ".tmp";
}

// The folder a file is in, opened from the root without following any link.
struct Place {
    Fd folder;
    std::string name;
    std::string trouble; // why the file cannot be reached this way
};

// Expects an absolute path, since the walk begins at "/". "/a/b/../c.txt" is first reduced as text
// to folder "/a" and name "c.txt". Each part is opened relative to the folder before it, so a link
// is noticed at any level. When trouble is set, folder has not been filled in.
Place place_of(const fs::path& real)
{
    Place p;
    const fs::path normal = real.lexically_normal();
    p.name = normal.filename().string();
    Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& part : normal.parent_path().relative_path()) {
        Fd next(::openat(at.fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.fd < 0) {
            // Systems differ in which of the two they report for a link opened with O_DIRECTORY
            // and O_NOFOLLOW.
            if (errno == ELOOP || errno == ENOTDIR)
                p.trouble = "its folder is reached through a link now";
            else if (errno == ENOENT)
                p.trouble = "its folder is gone";
            else
                p.trouble = system_reason(errno) + " (its folder cannot be opened)";
            return p;
        }
        at = std::move(next);
    }
    p.folder = std::move(at);
    return p;
}

// What stands at the place, against the hash the run left there: empty when
// it is that file, else why not.
std::string differs(const Place& p, const std::string& now, bool& gone)
{
    // Reported apart from the reason because the callers differ: a missing file is success for
    // take_away, but makes put_back leave things alone.
    gone = false;
    struct stat st {};
    Fd fd(open_regular(p.folder.fd, p.name.c_str(), st));
    if (fd.fd < 0) {
        if (errno == ENOENT) {
            gone = true;
            return "it is gone since the run";
        }
        if (errno == ELOOP)
            return "a link stands there now";
        if (errno == EINVAL)
            return "something other than a file stands there now";
        return system_reason(errno) + " (it cannot be read)";
    }
    try {
        // Only the bytes count: a new mode or modification time alone does not make the file
        // differ.
        if (hash_of(fd.fd, p.name) != now)
            return "it was changed after the run";
    } catch (const FolderError& e) {
        return e.reason();
    }
    return {};
}

bool no_link_here(int error)
{
    // Errors that mean a link is impossible here, so copying is worth trying; others end the
    // attempt. ENOTSUP and EOPNOTSUPP may be the same number, which a switch would reject as
    // duplicate cases.
    return error == EXDEV || error == EPERM || error == EMLINK || error == ENOTSUP || error == EOPNOTSUPP;
}

} // namespace

FileFacts file_facts(const Path& real)
{
    struct stat st {};
    Fd fd(open_regular(AT_FDCWD, real.c_str(), st));
    if (fd.fd < 0) {
        // ENOTDIR means a parent in the path is not a folder, so no file can be there either.
        if (errno == ENOENT || errno == ELOOP || errno == EINVAL || errno == ENOTDIR)
            return {};
        fail(real, errno, "it could not be read");
    }
    FileFacts f = facts_of(st);
    f.sha256 = hash_of(fd.fd, real);
    return f;
}

Kept keep_file(const Path& real, const PrivateFolder& folder, const std::string& name)
{
    struct stat st {};
    Fd source(open_regular(AT_FDCWD, real.c_str(), st));
    if (source.fd < 0) {
        if (errno == ENOENT || errno == ELOOP || errno == EINVAL || errno == ENOTDIR)
            return {};
        fail(real, errno, "it could not be read to keep its original");
    }
    Kept kept;
    kept.facts = facts_of(st);
    if (static_cast<std::uint64_t>(st.st_dev) == folder.device() && folder.link_from(real, name)) {
        // The name may have been given another file meanwhile: the link must be this one.
        struct stat linked {};
        if (::fstatat(folder.descriptor(), name.c_str(), &linked, AT_SYMLINK_NOFOLLOW) == 0 &&
            linked.st_dev == st.st_dev && linked.st_ino == st.st_ino) {
            kept.linked = true;
            // Hashed through the source descriptor, which the check above showed to be the same
            // inode as the link.
            kept.facts.sha256 = hash_of(source.fd, real);
            return kept;
        }
        // The link caught some other file. It must go before the copy takes the name; the copy
        // reads the descriptor opened at the start.
        folder.remove(name);
    }
    try {
        PrivateFile copy = folder.create(name);
        kept.facts.sha256 = hash_from_start(source.fd, real, [&](std::string_view piece) { copy.write(piece); });
        copy.sync();
    } catch (...) {
        // A partial copy must not stay behind under the name of a kept original.
        folder.remove(name);
        throw;
    }
    return kept;
}

Undone put_back(const PrivateFolder& folder, const std::string& name, bool linked, const FileFacts& original,
                const Path& real, const std::string& now, bool dry_run)
{
    Place p = place_of(real);
    if (!p.trouble.empty())
        return {Undone::left, p.trouble};
    bool gone = false;
    if (std::string why = differs(p, now, gone); !why.empty())
        return {Undone::left, why};

    struct stat st {};
    Fd kept(open_regular(folder.descriptor(), name.c_str(), st));
    if (kept.fd < 0)
        return {Undone::failed, "its original is no longer in the journal (" + system_reason(errno) + ")"};
    try {
        if (hash_of(kept.fd, folder.path() / name) != original.sha256)
            return {Undone::failed, "its original in the journal is not intact"};
    } catch (const FolderError& e) {
        return {Undone::failed, "its original in the journal cannot be read: " + e.reason()};
    }
    // Every check is above this line and every change below, so a dry run gives the same refusals.
    if (dry_run)
        return {};

    // Made in the target's own folder, so the final rename stays on one filesystem and swaps the
    // file in one step.
    const std::string temporary = random_name();
    auto failed = [&](int error, const std::string& what) {
        ::unlinkat(p.folder.fd, temporary.c_str(), 0);
        return Undone{Undone::failed, system_reason(error) + " (" + what + ")"};
    };
    struct stat there {};
    ::fstat(p.folder.fd, &there);
    bool placed = false;
    // The original file itself, when the journal holds it by a link on this device.
    if (linked && there.st_dev == st.st_dev) {
        // A link brings the original inode with its owner, mode and times, so none of them is set
        // on this route.
        if (::linkat(folder.descriptor(), name.c_str(), p.folder.fd, temporary.c_str(), 0) == 0)
            placed = true;
        else if (!no_link_here(errno))
            return failed(errno, "the original could not be put in its folder");
    }
    if (!placed) {
        // Private to this user until the content is complete and the original's mode is applied.
        Fd out(::openat(p.folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.fd < 0)
            return failed(errno, "the original could not be written in its folder");
        try {
            hash_from_start(kept.fd, folder.path() / name, [&](std::string_view piece) {
                std::size_t done = 0;
                while (done < piece.size()) {
                    const ssize_t n = ::write(out.fd, piece.data() + done, piece.size() - done);
                    if (n < 0 && errno == EINTR)
                        continue;
                    // A write that returns 0 sets no errno, so it is reported as a full disk
                    // instead of being retried forever.
                    if (n <= 0)
                        fail(real, n < 0 ? errno : ENOSPC, "the original could not be written in its folder");
                    done += static_cast<std::size_t>(n);
                }
            });
        } catch (const FolderError& e) {
            ::unlinkat(p.folder.fd, temporary.c_str(), 0);
            return {Undone::failed, e.reason()};
        }
        // The owner only where this process may give it (root, or its own groups).
        (void)!::fchown(out.fd, original.uid, original.gid);
        ::fchmod(out.fd, static_cast<mode_t>(original.mode));
        // Set after the last write, which would otherwise renew the modification time. The access
        // time is omitted; 5,000,000,250 splits back into 5 s and 250 ns.
        const struct timespec times[2] = {{0, UTIME_OMIT},
                                          {static_cast<time_t>(original.mtime_ns / 1'000'000'000),
                                           static_cast<long>(original.mtime_ns % 1'000'000'000)}};
        ::futimens(out.fd, times);
        // The bytes must be on the disk before the rename, or a crash could leave the document's
        // name on incomplete content.
        if (::fsync(out.fd) != 0)
            return failed(errno, "the original could not be written in its folder");
    }
    if (::renameat(p.folder.fd, temporary.c_str(), p.folder.fd, p.name.c_str()) != 0)
        return failed(errno, "the original could not be put in place");
    ::fsync(p.folder.fd);
    return {};
}

Undone take_away(const Path& real, const std::string& now, bool dry_run)
{
    Place p = place_of(real);
    if (!p.trouble.empty())
        return {Undone::left, p.trouble};
    bool gone = false;
    // A file already gone counts as done, so undoing again does not fail on it.
    if (std::string why = differs(p, now, gone); !why.empty())
        return gone ? Undone{} : Undone{Undone::left, why};
    if (dry_run)
        return {};
    // ENOENT here means the file vanished after the check, which is the wanted result too.
    if (::unlinkat(p.folder.fd, p.name.c_str(), 0) != 0 && errno != ENOENT)
        return {Undone::failed, system_reason(errno) + " (it could not be removed)"};
    ::fsync(p.folder.fd);
    return {};
}

} // namespace docops
