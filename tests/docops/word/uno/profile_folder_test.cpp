// Where the office's profiles are kept, and that no other local user can make
// that place theirs: without a home (as under a system scheduler) the folder
// is made for this user alone in the runtime or temporary folder; a folder
// that another user made first, or that others may write, is refused before
// any office starts, and nothing in the profiles' folder is opened through a
// link. Each start runs in a child program with the environment it needs; a
// shared folder of mode 1777 stands in for /tmp. A folder of another user is
// made as root by giving it to nobody; without root those cases are skipped.
#include "engine_fixture.h"
#include "scenes.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {
namespace {

constexpr uid_t nobody = 65534;

struct Start {
    pid_t office = -1;
    fs::path profile;
    std::string failure; // the child's first line when no office started
};

// A child program that starts its engine with these options and ends it.
Start start_with(const std::vector<std::string>& options)
{
    std::vector<std::string> args{"jobs"};
    args.insert(args.end(), options.begin(), options.end());
    Child child(args);
    Start start;
    const auto first = child.line();
    if (first && first->rfind("office ", 0) == 0) {
        start.office = std::stoi(first->substr(7));
        if (const auto second = child.line(); second && second->rfind("profile ", 0) == 0)
            start.profile = second->substr(8);
    } else {
        start.failure = first.value_or("(no output)");
    }
    child.wait();
    return start;
}

struct stat status_of(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st;
}

void give_to_nobody(const fs::path& folder)
{
    ASSERT_EQ(lchown(folder.c_str(), nobody, nobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(folder))
        ASSERT_EQ(lchown(e.path().c_str(), nobody, nobody), 0);
}

TEST(ProfileFolder, WithoutAHomeIsThisUsersAloneAndOneMadeByAnotherUserIsRefused)
{
    TempDir shared, outside;
    fs::permissions(shared.path(), fs::perms(01777));
    fs::permissions(outside.path(), fs::perms(0777));
    const fs::path fallback = shared / ("quorvel-" + std::to_string(geteuid()));
    const std::vector<std::string> no_home{"--unset", "HOME",
                                           "--unset", "XDG_CACHE_HOME",
                                           "--unset", "XDG_RUNTIME_DIR",
                                           "--env",   "TMPDIR=" + shared.path().string()};

    {
        SCOPED_TRACE("no folder yet: made for this user alone");
        const Start start = start_with(no_home);
        ASSERT_GT(start.office, 0) << start.failure;
        EXPECT_EQ(start.profile.parent_path(), fallback);
        const struct stat st = status_of(fallback);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_TRUE(gone_within(start.office, 10));
    }
    {
        SCOPED_TRACE("its own folder, with a link planted at a slot's lock");
        fs::remove(fallback / "engine-profile-0.lock");
        fs::create_symlink(outside / "made-through-the-lock", fallback / "engine-profile-0.lock");
        fs::create_directory_symlink(outside.path(), fallback / "engine-profile-1");
        const Start start = start_with(no_home);
        ASSERT_GT(start.office, 0) << start.failure;
        EXPECT_EQ(start.profile.parent_path(), fallback);
        EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "made-through-the-lock")));
        EXPECT_TRUE(fs::is_empty(outside.path())) << "something was made through a link";
        EXPECT_TRUE(gone_within(start.office, 10));
    }
    {
        SCOPED_TRACE("its own folder, which others may write");
        fs::permissions(fallback, fs::perms(0777));
        const Start start = start_with(no_home);
        EXPECT_LT(start.office, 0) << "an office started on " << start.profile;
        EXPECT_NE(start.failure.find(fallback.string() + ": not private: every user may write it"), std::string::npos)
            << start.failure;
        fs::remove_all(fallback);
    }
    if (geteuid() != 0) {
        std::cout << "skipped without root: a folder another user made first\n";
    } else {
        SCOPED_TRACE("made first by another user: a link at the first slot's lock, a profile of theirs");
        fs::create_directories(fallback / "engine-profile-0" / "user");
        fs::permissions(fallback, fs::perms(0777));
        std::ofstream(fallback / "engine-profile-0" / "user" / "registrymodifications.xcu") << "theirs\n";
        fs::create_symlink(outside / "made-by-root", fallback / "engine-profile-0.lock");
        give_to_nobody(fallback);
        const Snapshot theirs = snapshot(fallback);
        const Start start = start_with(no_home);
        EXPECT_LT(start.office, 0) << "an office started on " << start.profile;
        EXPECT_NE(start.failure.find(fallback.string() + ": not private: it belongs to nobody"), std::string::npos)
            << start.failure;
        EXPECT_FALSE(fs::exists(outside / "made-by-root")) << "root made a file through the other user's link";
        EXPECT_TRUE(snapshot(fallback) == theirs) << "the other user's files changed";
        EXPECT_EQ(status_of(fallback).st_uid, nobody);
    }
}

TEST(ProfileFolder, IsTheRuntimeFoldersWhenOnlyThatIsSet)
{
    TempDir runtime, shared;
    const Start start =
        start_with({"--unset", "HOME", "--unset", "XDG_CACHE_HOME", "--env",
                    "XDG_RUNTIME_DIR=" + runtime.path().string(), "--env", "TMPDIR=" + shared.path().string()});
    ASSERT_GT(start.office, 0) << start.failure;
    EXPECT_EQ(start.profile.parent_path(), runtime / "quorvel");
    EXPECT_EQ(status_of(runtime / "quorvel").st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_empty(shared.path()));
    EXPECT_TRUE(gone_within(start.office, 10));
}

// A home that another user may change: its profiles could be theirs.
TEST(ProfileFolder, InAHomeOthersMayChangeIsRefused)
{
    TempDir home;
    fs::create_directories(home / ".cache");
    fs::permissions(home / ".cache", fs::perms(0777));
    const Start start = start_with({"--unset", "XDG_CACHE_HOME", "--env", "HOME=" + home.path().string()});
    EXPECT_LT(start.office, 0) << "an office started on " << start.profile;
    EXPECT_NE(start.failure.find("not private: the folder " + (home / ".cache").string() +
                                 " above it may be written by every user"),
              std::string::npos)
        << start.failure;
    EXPECT_FALSE(fs::exists(home / ".cache" / "quorvel"));
    if (geteuid() == 0) {
        // Root with another user's home (HOME kept by a careless sudo, say).
        fs::permissions(home / ".cache", fs::perms(0755));
        fs::create_directories(home / ".cache" / "quorvel");
        give_to_nobody(home.path());
        const Start as_root = start_with({"--unset", "XDG_CACHE_HOME", "--env", "HOME=" + home.path().string()});
        EXPECT_LT(as_root.office, 0) << "an office started on " << as_root.profile;
        EXPECT_NE(as_root.failure.find("belongs to nobody"), std::string::npos) << as_root.failure;
        EXPECT_TRUE(fs::is_empty(home / ".cache" / "quorvel"));
    }
}

} // namespace
} // namespace enginetest
