// The engine's life: further Applications with offices of their own, a killed
// office, a damaged profile, and another program beside this one.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {
namespace {

TEST(Lifecycle, ASecondApplicationHasItsOwnOfficeAndEndsIt)
{
    quno::EngineInfo info;
    auto second = quno::start_application(&info);
    EXPECT_NE(info.pid, enginetest::office().pid);
    EXPECT_NE(info.profile, enginetest::office().profile);
    // Nothing selected, nothing open, nothing copied yet.
    EXPECT_THROW(second->Selection().Font().Bold(true), word::Error);
    EXPECT_THROW(second->Selection().Paragraphs().LineSpacing(18), word::Error);
    EXPECT_THROW(second->ActiveDocument(), word::Error);
    TempDir dir;
    auto doc = second->Documents().Open(data_dir() / "target.docx");
    auto header = doc->Sections().Item(0)->Headers().Item(0)->Range();
    EXPECT_THROW(header->Paste(), word::Error) << "empty clipboard";
    // Both offices serve at once.
    auto mine = w().Documents().Open(data_dir() / "basic.docx");
    doc->SaveAs(dir / "a.pdf", 17);
    mine->SaveAs(dir / "b.pdf", 17);
    mine->Close();
    doc->Select();
    doc->Close();
    EXPECT_THROW(second->Selection().Font().Bold(true), word::Error) << "the selected document is closed";
    EXPECT_THROW(header->Copy(), word::Error);
    EXPECT_NE(testsupport::pdf_text(dir / "a.pdf").find("目标第一节"), std::string::npos);
    EXPECT_NE(testsupport::pdf_text(dir / "b.pdf").find("通知"), std::string::npos);
    second.reset();
    EXPECT_TRUE(enginetest::gone_within(info.pid, 10));
    EXPECT_TRUE(enginetest::running(enginetest::office().pid));
}

TEST(Lifecycle, AKilledOfficeFailsEveryCallAndIsNotReplaced)
{
    quno::EngineInfo info;
    auto second = quno::start_application(&info);
    auto doc = second->Documents().Open(data_dir() / "template.docx");
    doc->Select();
    auto header = doc->Sections().Item(0)->Headers().Item(0)->Range();
    const auto before = enginetest::our_offices();
    ASSERT_EQ(kill(info.pid, SIGKILL), 0);
    ASSERT_TRUE(enginetest::gone_within(info.pid, 10) || waitpid(info.pid, nullptr, WNOHANG) == info.pid);
    EXPECT_THROW(doc->PageSetup().PaperSize(7), word::Error);
    EXPECT_THROW(doc->Paragraphs(1), word::Error);
    EXPECT_THROW(header->Copy(), word::Error);
    EXPECT_THROW(second->Selection().Font().Bold(true), word::Error);
    EXPECT_THROW(second->Documents().Open(data_dir() / "basic.docx"), word::Error);
    EXPECT_THROW(second->ActiveDocument(), word::Error);
    EXPECT_THROW(doc->Close(), word::Error);
    EXPECT_THROW(second->Visible(false), word::Error);
    const auto after = enginetest::our_offices();
    EXPECT_EQ(after.size() + 1, before.size()) << "a new office appeared";
    second.reset();
    EXPECT_TRUE(enginetest::running(enginetest::office().pid));
}

// A profile is replaced when it is damaged, never a reason not to start: the
// profile the next Application takes is damaged in each way, then that
// Application starts and exports a PDF, and the start after it is warm again
// (one soffice.bin, the profile kept).
TEST(Lifecycle, ADamagedProfileIsReplacedAndTheNextStartIsWarm)
{
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> apply;
        bool needs_ordinary_user; // file permissions do not stop root
    };
    auto garbage = [](const fs::path& file) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(3000, '\x9c') << "<not xml";
    };
    const Damage cases[] = {
        {"safe-mode flag", [](const fs::path& p) { std::ofstream(p / "safemode") << ""; }, false},
        {"safe-mode restart flag", [](const fs::path& p) { std::ofstream(p / "safemode_restart") << ""; }, false},
        {"every file garbage",
         [&](const fs::path& p) {
             for (const auto& e : fs::recursive_directory_iterator(p))
                 if (e.is_regular_file())
                     garbage(e.path());
         },
         false},
        {"settings garbage", [&](const fs::path& p) { garbage(p / "user" / "registrymodifications.xcu"); }, false},
        {"profile is a file",
         [](const fs::path& p) {
             fs::remove_all(p);
             std::ofstream(p) << "not a folder";
         },
         false},
        {"user folder is a file",
         [](const fs::path& p) {
             fs::remove_all(p / "user");
             std::ofstream(p / "user") << "not a folder";
         },
         false},
        {"profile unwritable",
         [](const fs::path& p) {
             fs::permissions(p / "user", fs::perms::owner_read | fs::perms::owner_exec);
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec);
         },
         true},
    };
    TempDir dir;
    const fs::path profile = next_profile();
    ASSERT_FALSE(profile.empty());
    auto works = [&](word::Application& app, const std::string& name) {
        auto doc = app.Documents().Open(data_dir() / "template.docx");
        doc->SaveAs(dir / (name + ".pdf"), 17);
        doc->Close();
        return testsupport::pdf_text(dir / (name + ".pdf")).find("模板第一节") != std::string::npos;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_ordinary_user && geteuid() == 0) {
            std::printf("  (skipped \"%s\": file permissions do not stop root)\n", c.what);
            continue;
        }
        {
            // A warm profile to damage.
            quno::EngineInfo info;
            auto app = quno::start_application(&info);
            ASSERT_EQ(info.profile, profile);
        }
        c.apply(profile);
        {
            quno::EngineInfo info;
            auto app = quno::start_application(&info);
            EXPECT_EQ(info.profile, profile);
            EXPECT_TRUE(fs::is_directory(profile / "user"));
            EXPECT_FALSE(fs::exists(profile / "safemode") || fs::exists(profile / "safemode_restart"));
            EXPECT_TRUE(works(*app, "damaged"));
        }
        // The replacement is a profile like any other: kept and warm.
        std::ofstream(profile / "user" / "kept-by-the-test") << "x";
        {
            quno::EngineInfo info;
            auto app = quno::start_application(&info);
            EXPECT_EQ(info.profile, profile);
            EXPECT_EQ(info.launches, 1) << "the office asked to be restarted";
            EXPECT_FALSE(info.profile_replaced);
            EXPECT_TRUE(fs::exists(profile / "user" / "kept-by-the-test"));
            EXPECT_NE(file_bytes(profile / "user" / "registrymodifications.xcu").find("ooSetupLastVersion"),
                      std::string::npos);
            EXPECT_TRUE(works(*app, "warm"));
        }
    }
    // Nothing moved aside is left behind.
    for (const auto& e : fs::directory_iterator(profile.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".discarded-"), std::string::npos) << e.path();
}

// Starts the child program, returns its pid and the office pid it prints.
std::pair<pid_t, pid_t> start_child(const std::vector<std::string>& args, FILE** out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv{const_cast<char*>(QUORVEL_ENGINE_CHILD)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    *out = fdopen(fds[0], "r");
    int office = -1;
    if (std::fscanf(*out, "office %d", &office) != 1)
        office = -1;
    return {pid, office};
}

TEST(Lifecycle, AProgramKilledWithSigkillTakesItsOfficeAlong)
{
    FILE* out = nullptr;
    const auto [child, office] = start_child({"hold"}, &out);
    ASSERT_GT(child, 0);
    ASSERT_GT(office, 0) << "the child did not start its office";
    EXPECT_TRUE(enginetest::running(office));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    fclose(out);
    EXPECT_TRUE(enginetest::gone_within(office, 10)) << "soffice.bin " << office << " outlived its program";
}

TEST(Lifecycle, AnotherProgramWorksWithItsOwnOfficeAtTheSameTime)
{
    TempDir dir;
    auto mine = w().Documents().Open(data_dir() / "basic.docx");
    FILE* out = nullptr;
    const auto [child, office] =
        start_child({"pdf", (data_dir() / "template.docx").string(), (dir / "child.pdf").string()}, &out);
    ASSERT_GT(child, 0);
    EXPECT_NE(office, enginetest::office().pid);
    char line[256] = {};
    const bool answered = std::fgets(line, sizeof line, out) && std::fgets(line, sizeof line, out);
    int status = 0;
    waitpid(child, &status, 0);
    fclose(out);
    EXPECT_TRUE(answered);
    EXPECT_EQ(std::string(line), "done\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(testsupport::pdf_text(dir / "child.pdf").find("模板第一节"), std::string::npos);
    mine->SaveAs(dir / "mine.pdf", 17);
    mine->Close();
    EXPECT_TRUE(fs::exists(dir / "mine.pdf"));
    EXPECT_TRUE(enginetest::gone_within(office, 10));
}

} // namespace
} // namespace enginetest
