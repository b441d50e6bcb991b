// The folders of the program's own files: what is taken as private, what is
// refused and why, and that nothing in one is opened through a link. A
// folder of another user is made as root by giving it to nobody; without
// root those cases are skipped.
#include "docops/word/private_folder.h"
#include "docops/word/word.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Rows that give a folder to this uid expect the refusal to call its owner "nobody", so the number
// and that word have to stay in step.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534; // nobody's group: not root's

// Each instance is a fresh folder, removed with its contents at the end of the scope, so the rows
// can all reuse names such as "a" without meeting each other's leftovers.
class Scratch {
public:
    Scratch()
    {
        // mkdtemp() writes the final name over the X's in place, hence a writable string. It makes
        // the folder with mode 0700, so what a row's scene adds below it decides the outcome.
        std::string pattern = (fs::temp_directory_path() / "quorvel-private-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp");
        path_ = pattern;
    }
    ~Scratch()
    {
        // With an error code remove_all() reports a failed removal here instead of throwing out of
        // the destructor. It removes links themselves and leaves their targets alone.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// lstat() looks at a link itself, not at its target. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky: 041777 becomes 01777.
mode_t mode_of(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Giving a folder to another owner or group is what needs root, so lchown() is called only when
// one of them differs. A failed ASSERT leaves just this function; the calling scene goes on.
void make(const fs::path& p, mode_t mode, uid_t owner = ::geteuid(), gid_t group = ::getegid())
{
    fs::create_directory(p);
    if (owner != ::geteuid() || group != ::getegid()) {
        ASSERT_EQ(::lchown(p.c_str(), owner, group), 0);
    }
    // The mode given at creation passes through the umask (0777 would become 0755 under 022), so
    // it is set again exactly.
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
}

// Whether this user's primary group has no other member (a group of the
// user's own, as Debian gives each user).
bool own_group_alone()
{
    const group* g = ::getgrgid(::getegid());
    if (!g)
        return false;
    // The group's entry names its additional members. A name that cannot be looked up counts as
    // another user.
    for (char** member = g->gr_mem; *member; ++member)
        if (const passwd* p = ::getpwnam(*member); !p || p->pw_uid != ::geteuid())
            return false;
    bool alone = true;
    ::setpwent();
    // Users who have this group as their primary one need not be named in its entry, so the whole
    // user database is walked for them as well.
    while (const passwd* p = ::getpwent())
        alone = alone && (p->pw_gid != ::getegid() || p->pw_uid == ::geteuid());
    ::endpwent();
    return alone;
}

struct Row {
    const char* what;
    // Set where the scene gives a folder to nobody or nogroup; without root the row is reported as
    // skipped.
    bool needs_root;
    // Makes what surrounds root/"a" (the parents of the folder root/a/b/c)
    // and returns the folder to open.
    std::function<fs::path(const fs::path& root)> scene;
    // Empty: taken; else what the refusal's reason contains.
    std::string refused;
    // Folders below root that it made, each mode 0700.
    std::vector<fs::path> made = {};
};

// Each row builds its scene in a scratch folder of its own, then constructs a PrivateFolder on the
// returned path and expects either success or a refusal with the given reason.
TEST(PrivateFolder, IsTakenOnlyWhenNoOtherUserCanChangeItOrWhatIsAboveIt)
{
    const Row rows[] = {
        {"missing, with missing folders above",
         false,
         [](const fs::path& r) { return r / "a" / "b" / "c"; },
         "",
         {"a", "a/b", "a/b/c"}},
        {"an own folder of mode 0700", false,
         [](const fs::path& r) {
             make(r / "a", 0700);
             return r / "a";
         },
         ""},
        {"an own folder others may read", false,
         [](const fs::path& r) {
             // Rights to read and search do not count against a folder; rights to write do.
             make(r / "a", 0755);
             return r / "a";
         },
         ""},
        {"an own folder a group of other users may write", true,
         [](const fs::path& r) {
             // The group must be a foreign one: a group holding the user alone is accepted, as the
             // check before the rows shows.
             make(r / "a", 0770, ::geteuid(), nogroup);
             return r / "a";
         },
         "not private: its group may write it (mode 0770)"},
        {"an own folder everyone may write", false,
         [](const fs::path& r) {
             make(r / "a", 0777);
             return r / "a";
         },
         "not private: every user may write it (mode 0777)"},
        {"a folder of another user", true,
         [](const fs::path& r) {
             make(r / "a", 0700, nobody);
             return r / "a";
         },
         "not private: it belongs to nobody"},
        {"a link to an own private folder", false,
         [](const fs::path& r) {
             make(r / "real", 0700);
             fs::create_directory_symlink(r / "real", r / "a");
             return r / "a";
         },
         "not private: it is a symbolic link"},
        {"a file at its name", false,
         [](const fs::path& r) {
             std::ofstream(r / "a") << "x";
             return r / "a";
         },
         "not private: it is no folder"},
        {"below a folder everyone may write (no sticky bit)", false,
         [](const fs::path& r) {
             // Without the sticky bit anyone who may write "a" could rename or replace "b",
             // whatever the mode of "b" itself.
             make(r / "a", 0777);
             return r / "a" / "b";
         },
         "above it may be written by every user (mode 0777, no sticky bit)"},
        {"below a folder a group of other users may write", true,
         [](const fs::path& r) {
             make(r / "a", 0775, ::geteuid(), nogroup);
             return r / "a" / "b";
         },
         "above it may be written by its group"},
        {"below a shared folder with the sticky bit, as in /tmp",
         false,
         [](const fs::path& r) {
             // With the sticky bit other users cannot rename or remove an entry they do not own,
             // so "b" can be made here. Only "a/b" is expected as made.
             make(r / "a", 01777);
             return r / "a" / "b";
         },
         "",
         {"a/b"}},
        {"below a folder of another user", true,
         [](const fs::path& r) {
             make(r / "a", 0755, nobody);
             return r / "a" / "b";
         },
         "above it belongs to nobody"},
        {"below a link to a folder inside one everyone may write", false,
         [](const fs::path& r) {
             // The link's own surroundings are fine here; the fault lies above its target, since
             // "real" could be swapped inside "open".
             make(r / "open", 0777);
             make(r / "open" / "real", 0700);
             fs::create_directory_symlink(r / "open" / "real", r / "a");
             return r / "a" / "b";
         },
         "above it may be written by every user"},
        {"below a link that stands in a folder everyone may write", false,
         [](const fs::path& r) {
             // The reverse case: the target is well placed, but the link itself could be replaced
             // by anyone who may write "open".
             make(r / "open", 0777);
             make(r / "real", 0700);
             fs::create_directory_symlink(r / "real", r / "open" / "link");
             return r / "open" / "link" / "b";
         },
         "above it may be written by every user"},
    };
    if (own_group_alone()) {
        // A group of the user alone gives nobody else anything, here and above.
        Scratch scratch;
        make(scratch.path() / "a", 0770);
        EXPECT_NO_THROW(word::PrivateFolder(scratch.path() / "a"));
        make(scratch.path() / "b", 0775);
        EXPECT_NO_THROW(word::PrivateFolder(scratch.path() / "b" / "c"));
    } else {
        std::cout << "skipped: this user's group has other members, so no folder of the user's own group\n";
    }
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needs_root && ::geteuid() != 0) {
            std::cout << "skipped without root (no folder of another user can be made): " << row.what << "\n";
            continue;
        }
        Scratch scratch;
        const fs::path folder = row.scene(scratch.path());
        if (row.refused.empty()) {
            // Declared outside the assertion so that the folder, and its descriptor, are still
            // there for the checks that follow.
            std::unique_ptr<word::PrivateFolder> taken;
            ASSERT_NO_THROW(taken = std::make_unique<word::PrivateFolder>(folder));
            EXPECT_EQ(taken->path(), folder);
            EXPECT_GE(taken->fd(), 0);
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
            for (const auto& made : row.made)
                EXPECT_EQ(mode_of(scratch.path() / made), 0700u) << made;
        } else {
            try {
                word::PrivateFolder taken(folder);
                ADD_FAILURE() << "taken";
            } catch (const word::Error& e) {
                // The error carries the folder that was asked for, even when the reason concerns
                // one above it.
                EXPECT_EQ(e.path(), folder);
                EXPECT_NE(e.reason().find(row.refused), std::string::npos) << e.reason();
                // rfind() from position 0 finds the text only at the very start, so this checks
                // the prefix.
                EXPECT_EQ(e.reason().rfind("not private: ", 0), 0u) << e.reason();
            }
        }
    }
}

TEST(PrivateFolder, OpensNothingInItThroughALinkNorAnythingButAFileOfItsUser)
{
    Scratch scratch;
    const fs::path outside = scratch.path() / "outside";
    fs::create_directory(outside);
    word::PrivateFolder folder(scratch.path() / "own");
    const fs::path in = folder.path();

    // A link at the name: refused, and its target is not made.
    fs::create_symlink(outside / "made", in / "a.lock");
    // Cleared first, so that the value checked afterwards comes from this call and not from an
    // earlier failure.
    errno = 0;
    EXPECT_EQ(folder.open("a.lock", O_RDWR | O_CREAT), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(fs::exists(outside / "made"));
    // Removing it removes the link only.
    std::ofstream(outside / "kept") << "kept";
    fs::create_symlink(outside / "kept", in / "b.lock");
    EXPECT_TRUE(folder.remove("b.lock"));
    // symlink_status() looks at the link itself; a plain exists() would follow it and report on
    // "kept".
    EXPECT_FALSE(fs::exists(fs::symlink_status(in / "b.lock")));
    EXPECT_TRUE(fs::exists(outside / "kept"));

    // A FIFO: refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((in / "fifo").c_str(), 0600), 0);
    // A plain read-only open of a FIFO waits until a writer comes, so a regression would hang the
    // test here rather than fail it.
    errno = 0;
    EXPECT_EQ(folder.open("fifo", O_RDONLY), -1);
    EXPECT_EQ(errno, EPERM);
    // A folder at the name, a path instead of a name.
    fs::create_directory(in / "sub");
    EXPECT_EQ(folder.open("sub", O_RDONLY), -1);
    EXPECT_EQ(folder.open("sub/x", O_RDWR | O_CREAT), -1);
    EXPECT_FALSE(fs::exists(in / "sub" / "x"));

    // A new file: mode 0600, and writable as asked.
    const int fd = folder.open("new.lock", O_RDWR | O_CREAT);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    // The descriptor handed out must block as usual, whatever flags were used to open it.
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(mode_of(in / "new.lock"), 0600u);

    if (::geteuid() == 0) {
        // A file another user left there.
        std::ofstream(in / "theirs") << "x";
        // Root's rights alone would let the open succeed, so the EPERM expected below has to come
        // from a check of the owner.
        ASSERT_EQ(::lchown((in / "theirs").c_str(), nobody, nobody), 0);
        errno = 0;
        EXPECT_EQ(folder.open("theirs", O_RDWR), -1);
        EXPECT_EQ(errno, EPERM);
    }

    // A folder inside: private as well, never a link.
    EXPECT_NO_THROW(folder.folder("staging"));
    EXPECT_EQ(mode_of(in / "staging"), 0700u);
    fs::create_directory_symlink(outside, in / "stories");
    EXPECT_THROW(folder.folder("stories"), word::Error);
    // An existing folder with too wide a mode is refused, not tightened.
    make(in / "shared", 0777);
    EXPECT_THROW(folder.folder("shared"), word::Error);
}

TEST(PrivateFolder, WithoutAHomeIsTheRuntimeFolderElseOneOfThisUserInTheTemporaryFolder)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* tmpdir = std::getenv("TMPDIR");
    // Copied at once, because setenv() may invalidate the pointers that getenv() returned.
    const std::string saved_runtime = runtime ? runtime : "", saved_tmpdir = tmpdir ? tmpdir : "";
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(word::folder_without_home(), fs::path("/run/user/1234/quorvel"));
    ::setenv("XDG_RUNTIME_DIR", "relative", 1);
    ::setenv("TMPDIR", "/var/tmp", 1);
    // A relative runtime folder counts as none. The user id in the name keeps users apart in a
    // shared temporary folder.
    EXPECT_EQ(word::folder_without_home(), fs::path("/var/tmp") / ("quorvel-" + std::to_string(::geteuid())));
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(word::folder_without_home(), fs::path("/var/tmp") / ("quorvel-" + std::to_string(::geteuid())));
    // The variable was unset just above, so it needs setting back only if it had a value; TMPDIR
    // still holds the test's value and must be unset otherwise.
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    if (tmpdir)
        ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

} // namespace
