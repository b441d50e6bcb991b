// The office the binary's Application started: private, hidden, on its own
// profile.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

namespace enginetest {
namespace {

TEST(Office, IsPrivateHiddenAndOnItsOwnProfile)
{
    const auto& office = enginetest::office();
    ASSERT_TRUE(enginetest::running(office.pid));
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(office.pid) + "/exe"),
              fs::path(QUORVEL_LO_PROGRAM) / "soffice.bin");
    std::string cmdline = file_bytes("/proc/" + std::to_string(office.pid) + "/cmdline");
    for (auto& c : cmdline)
        if (c == '\0')
            c = ' ';
    EXPECT_NE(cmdline.find("--accept=pipe,name=quorvel-"), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("socket"), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find("--headless"), std::string::npos);
    EXPECT_EQ(office.profile.parent_path(), enginetest::home() / ".cache" / "quorvel");
    EXPECT_EQ(office.profile.filename().string().rfind("engine-profile-", 0), 0u);
    // The recorded version that lets later starts skip the graphics tests.
    const std::string config = file_bytes(office.profile / "user" / "registrymodifications.xcu");
    EXPECT_NE(config.find("ooSetupLastVersion"), std::string::npos);
    EXPECT_EQ(getppid() == office.pid, false);
}

} // namespace
} // namespace enginetest
