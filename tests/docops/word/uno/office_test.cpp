// The office the binary's Application started: private, hidden, on its own
// profile.
#include "engine_fixture.h"

#include "docops/word/uno/application.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>
#include <memory>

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

// The settings of the office's profile that keep a document from reaching
// outside itself, as the profile holds them (read without the office): no
// linked content fetched for a document, no link to another file updated.
// What they keep from happening is shown by the hostile table's linked
// documents, which count the connections and file opens they cause.
TEST(Office, ItsProfileFetchesNoLinkedContentAndUpdatesNoLink)
{
    const std::string config = file_bytes(office().profile / "user" / "registrymodifications.xcu");
    const std::pair<const char*, const char*> settings[] = {
        {"/org.openoffice.Office.Common/Security/Scripting",
         "BlockUntrustedRefererLinks\" oor:op=\"fuse\"><value>true<"},
        {"/org.openoffice.Office.Writer/Content/Update", "Link\" oor:op=\"fuse\"><value>0<"},
        {"/org.openoffice.Office.Common/Misc", "UseLocking\" oor:op=\"fuse\"><value>false<"},
    };
    for (const auto& [node, property] : settings)
        EXPECT_NE(config.find(std::string("<item oor:path=\"") + node + "\"><prop oor:name=\"" + property),
                  std::string::npos)
            << node << " " << property;
}

// The office holds its profile slot's lock as well as the program: the slot
// stays taken until the office has ended, also when the program that started
// it died first and a new program looks for a free slot.
TEST(Office, HoldsItsProfileSlotItself)
{
    const auto& office = enginetest::office();
    const fs::path lock = fs::path(office.profile.string() + ".lock");
    ASSERT_TRUE(fs::exists(lock));
    bool held = false;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(office.pid) + "/fd")) {
        std::error_code ec;
        held |= fs::read_symlink(fd.path(), ec) == lock;
    }
    EXPECT_TRUE(held) << "soffice.bin " << office.pid << " has no descriptor of " << lock;
}

// The mask of signals a process ignores, from /proc/<pid>/status.
unsigned long long ignored_signals(const std::string& pid)
{
    std::istringstream status(file_bytes("/proc/" + pid + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigIgn:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

// An office that dies under a call fails that call: the write to its pipe
// must not end the program with SIGPIPE.
TEST(Office, ADeadOfficesPipeCannotEndTheProgram) { EXPECT_TRUE(ignored_signals("self") & (1ull << (SIGPIPE - 1))); }

// The private copies a header copy makes live in the office's profile, not
// in the temporary folder, and what a killed program left there is cleared
// by the next office on that profile.
TEST(Office, HeaderCopiesKeepTheirFilesInTheProfile)
{
    const auto tmp_stories = [] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            n += e.path().filename().string().rfind("quorvel-stories-", 0) == 0;
        return n;
    };
    const int before = tmp_stories();
    word::uno::EngineInfo info;
    fs::path profile;
    {
        auto app = word::uno::start_application(&info);
        profile = info.profile;
        auto from = app->Documents().Open(data_dir() / "template.docx");
        from->Sections().Item(0)->Headers().Item(0)->Range()->Copy();
        EXPECT_FALSE(fs::is_empty(profile / word::uno::story_folder));
        EXPECT_EQ(tmp_stories(), before);
        from->Close();
    }
    // As a killed program would leave it.
    fs::create_directories(profile / word::uno::story_folder / "copy-left");
    // Offices take the first free slot: the ones that take a slot another
    // test binary freed meanwhile are held, so that a later one takes ours.
    std::vector<std::unique_ptr<word::Application>> held;
    for (int attempt = 0; attempt < 8; ++attempt) {
        word::uno::EngineInfo again;
        held.push_back(word::uno::start_application(&again));
        if (again.profile == profile) {
            EXPECT_FALSE(fs::exists(profile / word::uno::story_folder / "copy-left"));
            return;
        }
    }
    GTEST_SKIP() << "another program took the profile slot " << profile << " meanwhile";
}

// An office without Writer's interface files (what the -nogui packages
// install) aborts on the first document with a comment: it is refused before
// it starts, with a reason that says what to install.
TEST(Office, AnOfficeWithoutWritersInterfaceFilesIsRefusedBeforeItStarts)
{
    EXPECT_NO_THROW(word::uno::check_writer(word::uno::office_install()));
    EXPECT_EQ(word::uno::office_install(), fs::path(QUORVEL_LO_PROGRAM).parent_path());
    TempDir install;
    fs::create_directories(install / "share/config/soffice.cfg/modules/swriter/ui");
    const auto before = our_offices();
    try {
        word::uno::start_application(nullptr, install.path());
        ADD_FAILURE() << "an office without Writer's interface files was started";
    } catch (const word::Error& e) {
        EXPECT_TRUE(e.path().empty());
        EXPECT_NE(e.reason().find("annotation.ui"), std::string::npos) << e.reason();
        EXPECT_NE(e.reason().find("libreoffice-writer"), std::string::npos) << e.reason();
        EXPECT_NE(e.reason().find("bookworm-backports"), std::string::npos) << e.reason();
    }
    EXPECT_EQ(our_offices(), before) << "an office process was started";
}

// An office without its formula module drops every equation of a document
// on load: it is refused before it starts, with what to install.
TEST(Office, AnOfficeWithoutItsFormulaModuleIsRefusedBeforeItStarts)
{
    EXPECT_NO_THROW(word::uno::check_formula_module(word::uno::office_install()));
    TempDir install;
    const fs::path ui = install / "share/config/soffice.cfg/modules/swriter/ui";
    fs::create_directories(ui);
    fs::copy_file(word::uno::office_install() / "share/config/soffice.cfg/modules/swriter/ui/annotation.ui",
                  ui / "annotation.ui");
    EXPECT_NO_THROW(word::uno::check_writer(install.path()));
    const auto before = our_offices();
    try {
        word::uno::start_application(nullptr, install.path());
        ADD_FAILURE() << "an office without its formula module was started";
    } catch (const word::Error& e) {
        EXPECT_TRUE(e.path().empty());
        EXPECT_NE(e.reason().find("formula module"), std::string::npos) << e.reason();
        EXPECT_NE(e.reason().find("libreoffice-math"), std::string::npos) << e.reason();
        EXPECT_NE(e.reason().find("bookworm-backports"), std::string::npos) << e.reason();
    }
    EXPECT_EQ(our_offices(), before) << "an office process was started";
}

} // namespace
} // namespace enginetest
