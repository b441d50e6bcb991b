// The Word backend's hold on the Word process it starts, against the fake
// Word as a server in processes of its own (COM starts one for each
// Application): the process found through the window Word makes for its
// application, ended when a call or the start hangs, replaced by a fresh one,
// waited for as it quits, and never ended while its user works in it. The
// backend runs here with the real launcher and short bounds, so that a hang
// costs seconds.
#include "driver.h"
#include "environment.h"
#include "fake_log.h"

#include "docops/word/com/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace driver;
using namespace environment;
using namespace fakelog;
using testing::HasSubstr;
using testing::IsEmpty;

namespace {

using Clock = std::chrono::steady_clock;

// The bound of a call, as short as the fake allows; and the slack of a wait
// on top of it (a process ended, a thread given back).
constexpr std::chrono::milliseconds bound = 3s;
constexpr std::chrono::milliseconds slack = 8s;

std::unique_ptr<word::Application> start(std::chrono::milliseconds exit_wait = 10s)
{
    auto application = word::com::create_application_with(word::com::word_launcher(exit_wait), bound);
    application->Visible(false);
    application->DisplayAlerts(0);
    return application;
}

fs::path pdf_of(const fs::path& document) { return fs::path(document).replace_extension(".pdf"); }

// A PDF of the document; the engine's reason when it fails, empty when not.
std::string pdf(word::Application& application, const fs::path& path)
{
    try {
        auto document = application.Documents().Open(path);
        document->SaveAs(pdf_of(path), 17);
        document->Close();
        return {};
    } catch (const word::Error& e) {
        return e.reason().empty() ? "(no reason)" : e.reason();
    }
}

template <class Work>
std::chrono::milliseconds timed(Work work)
{
    const auto begin = Clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
}

// The servers the log tells of, once it tells of `count`.
std::vector<DWORD> servers(const fs::path& log_file, size_t count)
{
    for (int i = 0; i < 100 && read_log(log_file).servers.size() < count; ++i)
        Sleep(50);
    return read_log(log_file).servers;
}

} // namespace

TEST(WordProcess, AHungCallEndsTheWordItsWindowNamesAndAFreshWordServesTheNext)
{
    const fs::path work = work_folder("process-hung-call");
    const fs::path a = document(work / "a.docx"), b = document(work / "b.docx"), c = document(work / "c.docx");
    const fs::path log_file = work / "calls.log";
    ASSERT_TRUE(register_fake(log_file, {L"--hang", L"Document[b.docx].ExportAsFixedFormat:1:1"}));

    auto application = start();
    EXPECT_EQ(pdf(*application, a), "");
    std::string failed;
    const auto took = timed([&] { failed = pdf(*application, b); });
    EXPECT_THAT(failed, HasSubstr("Word stopped answering"));
    EXPECT_THAT(failed, HasSubstr("that Word was ended"));
    EXPECT_GE(took, bound);
    EXPECT_LT(took, bound + slack);
    EXPECT_EQ(pdf(*application, c), "") << "no fresh Word for the next call";
    const auto started = servers(log_file, 2);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_FALSE(running(started[0])) << "the Word that hung still runs";

    application.reset();
    EXPECT_TRUE(ended(started[1], 20s));
    const Log log = read_log(log_file);
    EXPECT_EQ(log.count("exit"), 1) << "the fresh Word exits by itself; the one that hung was ended";
    EXPECT_LT(index_of(log, export_call(b, pdf_of(b)) + "  # hangs"), log.calls.size());
    EXPECT_EQ(contents(pdf_of(a)).rfind("%PDF", 0), 0u);
    EXPECT_EQ(contents(pdf_of(c)).rfind("%PDF", 0), 0u);
    EXPECT_FALSE(fs::exists(pdf_of(b)));
}

// Starting Word is a call with the same bound: a Word that stops answering
// before it is ready (its caption put back, its macros switched off) is
// ended, and the next start is a fresh Word.
TEST(WordProcess, AWordThatHangsWhileItStartsIsEndedByTheSameBound)
{
    for (const wchar_t* hang : {L"Application.Caption:3:1", L"Application.AutomationSecurity:1:1"}) {
        SCOPED_TRACE(utf8(hang));
        const fs::path work = work_folder("process-hung-start");
        const fs::path a = document(work / "a.docx");
        const fs::path log_file = work / "calls.log";
        ASSERT_TRUE(register_fake(log_file, {L"--hang", hang}));

        std::string failed;
        const auto took = timed([&] {
            try {
                start();
            } catch (const word::Error& e) {
                failed = e.reason();
            }
        });
        EXPECT_THAT(failed, HasSubstr("Word stopped answering"));
        EXPECT_THAT(failed, HasSubstr("that Word was ended"));
        EXPECT_LT(took, bound + slack);
        const auto first = servers(log_file, 1);
        ASSERT_EQ(first.size(), 1u);
        EXPECT_TRUE(ended(first[0], 10s)) << "the Word that hung as it started still runs";

        auto application = start();
        EXPECT_EQ(pdf(*application, a), "");
        application.reset();
        const auto both = servers(log_file, 2);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_TRUE(ended(both[1], 20s));
        EXPECT_EQ(read_log(log_file).count("exit"), 1);
    }
}

// A Word whose start takes longer than the bound cannot be told from other
// Words while COM is still starting it; once it comes, it is found and
// ended, never left running.
TEST(WordProcess, AStartThatOutlastsTheBoundLeavesNoWordBehind)
{
    const fs::path work = work_folder("process-slow-start");
    const fs::path a = document(work / "a.docx");
    const fs::path log_file = work / "calls.log";
    ASSERT_TRUE(register_fake(log_file, {L"--slow-start", L"6000:1"}));

    std::string failed;
    try {
        start();
    } catch (const word::Error& e) {
        failed = e.reason();
    }
    EXPECT_THAT(failed, HasSubstr("Word stopped answering"));
    const auto first = servers(log_file, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(ended(first[0], 20s)) << "the Word that came late was left running";

    auto application = start();
    EXPECT_EQ(pdf(*application, a), "");
    application.reset();
    const auto both = servers(log_file, 2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_TRUE(ended(both[1], 20s));
}

// Asked to quit, Word writes its settings before it exits: it is given that
// time, and ended only when it outlives the bound the program allows it.
TEST(WordProcess, AWordAskedToQuitIsGivenItsTimeToExitAndEndedOnlyAfterTheBound)
{
    struct Case {
        const wchar_t* exit_delay;
        std::chrono::milliseconds exit_wait;
        bool exits_by_itself;
    };
    for (const Case& c : {Case{L"3000", 20s, true}, Case{L"60000", 2s, false}}) {
        SCOPED_TRACE(utf8(c.exit_delay));
        const fs::path work = work_folder("process-exit");
        const fs::path a = document(work / "a.docx");
        const fs::path log_file = work / "calls.log";
        ASSERT_TRUE(register_fake(log_file, {L"--exit-delay", c.exit_delay}));

        auto application = start(c.exit_wait);
        EXPECT_EQ(pdf(*application, a), "");
        const auto took = timed([&] { application.reset(); });
        const auto started = servers(log_file, 1);
        ASSERT_EQ(started.size(), 1u);
        EXPECT_FALSE(running(started[0])) << "the program left before its Word was gone";
        const Log log = read_log(log_file);
        EXPECT_TRUE(log.has_event("exiting slowly"));
        EXPECT_EQ(log.has_event("exit"), c.exits_by_itself);
        if (c.exits_by_itself)
            EXPECT_GE(took, 3s);
        else
            EXPECT_LT(took, c.exit_wait + slack);
    }
}

// The user's own Word joined ours and shows a document of theirs: a call of
// ours that hangs there does not end it (their document would go with it);
// it stays, theirs, and a fresh Word serves the program.
TEST(WordProcess, AWordItsUserWorksInIsNeverEnded)
{
    const fs::path work = work_folder("process-users");
    const fs::path a = document(work / "a.docx"), b = document(work / "b.docx");
    const fs::path log_file = work / "calls.log";
    ASSERT_TRUE(register_fake(log_file, {L"--user-opens", L"Application.Documents.Open:1:1:C:\\users\\me\\mine.docx",
                                         L"--hang", L"Document[a.docx].ExportAsFixedFormat:1:1"}));

    auto application = start();
    const std::string failed = pdf(*application, a);
    EXPECT_THAT(failed, HasSubstr("Word stopped answering"));
    EXPECT_THAT(failed, HasSubstr("its user works in it"));
    EXPECT_EQ(pdf(*application, b), "");
    application.reset();

    const auto started = servers(log_file, 2);
    ASSERT_EQ(started.size(), 2u);
    EXPECT_TRUE(ended(started[1], 20s));
    Sleep(1000);
    EXPECT_TRUE(running(started[0])) << "the Word with its user's document was ended";
    EXPECT_TRUE(end_process(started[0]));
}
