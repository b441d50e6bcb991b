// A Word that stops answering (a dialog nobody sees in the hidden Word): the
// call fails within the bound, that Word is ended, and the next call that
// needs Word starts a fresh one. Two fakes stand for the two processes.
#include "fake_word.h"

#include "app/runs.h"
#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"
#include "docops/paths.h"
#include "docops/word/com/application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for every call that answers, even on a loaded machine; short
// enough to wait for a few times.
constexpr std::chrono::milliseconds bound{2000};

class Bound : public ::testing::Test {
protected:
    void SetUp() override
    {
        app::set_defaults();
        app::w = word::com::create_application_with(
            [this](const word::com::Identified&) {
                if (launches >= 2)
                    throw word::Error({}, "no third Word in this test");
                fake::Word& started = launches++ == 0 ? first : second;
                started.application()->AddRef();
                return word::com::Launched{started.application(),
                                           {[&started] {
                                                started.end();
                                                return word::com::Ending::ended;
                                            },
                                            {},
                                            {}}};
            },
            bound);
        app::w->Visible(false);
        app::w->DisplayAlerts(word::wdAlertsNone);
        previous_ = docops::set_informer([this](const std::string& m) { messages.push_back(m); });
    }
    void TearDown() override
    {
        docops::set_informer(previous_);
        app::doc_moban.reset();
        app::w.reset();
        app::set_defaults();
        EXPECT_THAT(first.unbalanced(), IsEmpty());
        EXPECT_THAT(second.unbalanced(), IsEmpty());
    }

    // Runs `run` as a start button does; returns how long it took.
    std::chrono::milliseconds timed(void (*run)(), bool& succeeded)
    {
        const auto start = Clock::now();
        succeeded = app::guarded(run);
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    }

    fake::Word first;
    fake::Word second;
    int launches = 0;
    std::vector<std::string> messages;

private:
    docops::Informer previous_;
};

std::vector<std::string> with_member(const fake::Word& w, const std::string& member)
{
    std::vector<std::string> out;
    for (const auto& call : w.calls())
        if (call.member == member)
            out.push_back(call.line());
    return out;
}

} // namespace

TEST_F(Bound, BlockedCallFailsWithinTheBoundAndTheNextRunHasAFreshWord)
{
    app::choose_template(docops::path_from_utf8("C:\\t\\模板.docx"));
    first.hang("Application.Documents.Open", 1); // the next Open: a repair dialog, say
    app::open_file2 = "C:\\in\\a.docx";
    try {
        docops::doc2pdf(*app::open_file2);
        ADD_FAILURE() << "no word::Error";
    } catch (const word::Error& e) {
        EXPECT_EQ(e.path(), std::filesystem::path("C:\\in\\a.docx"));
        EXPECT_THAT(e.reason(), HasSubstr("Documents.Open"));
        EXPECT_THAT(e.reason(), HasSubstr("Word stopped answering"));
        EXPECT_THAT(e.reason(), HasSubstr("that Word was ended"));
    }
    EXPECT_TRUE(first.ended()) << "our Word is ended";
    EXPECT_TRUE(first.calls().back().hung);
    EXPECT_EQ(launches, 1) << "no fresh Word before a call needs one";

    // The PDF run again: a fresh hidden Word, set up as the first was.
    bool ok = false;
    const auto took = timed(app::pdf_run, ok);
    EXPECT_TRUE(ok);
    EXPECT_LT(took, bound) << "the fresh Word answers at once";
    EXPECT_EQ(launches, 2);
    const auto effects = second.effects();
    ASSERT_GE(effects.size(), 3u);
    EXPECT_THAT(std::vector<std::string>(effects.begin(), effects.begin() + 3),
                ElementsAre("Application.AutomationSecurity = I4 3", "Application.Visible = BOOL false",
                            "Application.DisplayAlerts = I4 0"));
    ASSERT_NE(second.document("C:\\in\\a.docx"), nullptr);
    EXPECT_EQ(second.document("C:\\in\\a.docx")->exports, std::vector<std::string>{"C:\\in\\a.pdf"});
    EXPECT_THAT(messages, Contains("转换完毕"));

    // The template was held by the Word that was ended: it is gone, and its
    // handle fails without reaching either Word.
    ASSERT_NE(app::doc_moban, nullptr);
    EXPECT_FALSE(app::doc_moban->IsOpen());
    const size_t calls_before = second.calls().size();
    EXPECT_THROW(app::doc_moban->Sections().Count(), word::Error);
    EXPECT_EQ(second.calls().size(), calls_before);
    messages.clear();
    app::open_file1 = "C:\\d\\x.docx";
    EXPECT_TRUE(app::guarded(app::copy_run));
    EXPECT_THAT(messages, ElementsAre("请选择模板"));
    EXPECT_EQ(app::doc_moban, nullptr);

    // A new template choice works, without trying to close the lost one.
    messages.clear();
    EXPECT_TRUE(app::guarded([] { app::choose_template(docops::path_from_utf8("C:\\t\\模板.docx")); }));
    EXPECT_THAT(messages, ElementsAre("模板选择完成"));
    EXPECT_TRUE(app::guarded(app::copy_run));
    EXPECT_THAT(messages, ElementsAre("模板选择完成", "COPY完毕"));
    EXPECT_EQ(second.document("C:\\d\\x.docx")->writes, 1);
}

TEST_F(Bound, TheWholeRunFailsAtTheBlockedCallAndTakesTheBound)
{
    // Formatting a document: the replace-all hangs.
    first.hang("Document[a.docx].ActiveWindow.Selection.Find.Execute", 1);
    app::open_file = "C:\\in\\a.docx";
    bool ok = true;
    const auto took = timed(app::format_run, ok);
    EXPECT_FALSE(ok);
    EXPECT_GE(took, bound);
    EXPECT_LT(took, bound + std::chrono::seconds(8)) << "the run fails within the bound";
    EXPECT_THAT(messages, IsEmpty()) << "a failed run shows no message";
    EXPECT_TRUE(first.ended());

    ok = false;
    timed(app::format_run, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(second.document("C:\\in\\a.docx")->writes, 1);
    EXPECT_THAT(messages, ElementsAre("处理完毕"));
}

// A changed document that Word holds read-only would make Word show Save As
// on Close: the backend refuses before, so nothing waits.
TEST_F(Bound, ReadOnlyDocumentIsRefusedBeforeWordCanAskWhereToSave)
{
    first.opens_read_only("C:\\in\\locked.docx");
    app::open_file = "C:\\in\\locked.docx";
    bool ok = true;
    const auto took = timed(app::format_run, ok);
    EXPECT_FALSE(ok);
    EXPECT_LT(took, bound);
    EXPECT_FALSE(first.ended());
    EXPECT_THAT(with_member(first, "Close"), IsEmpty());
    const fake::Document* locked = first.document("C:\\in\\locked.docx");
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(locked->open);
    EXPECT_EQ(locked->writes, 0);
}

// At the end of the program too: a Word that does not answer is ended, and
// the program is not kept waiting beyond the bound.
TEST_F(Bound, ProgramEndIsBoundedToo)
{
    app::open_file = "C:\\in\\a.docx";
    first.refuse("Document[a.docx].ActiveWindow.Selection.Font.Size", 1, "refused");
    EXPECT_FALSE(app::guarded(app::format_run));
    first.hang("Document[a.docx].Close", 1);
    const auto start = Clock::now();
    app::w.reset();
    const auto took = Clock::now() - start;
    EXPECT_GE(took, bound);
    EXPECT_LT(took, bound + std::chrono::seconds(8));
    EXPECT_TRUE(first.ended());
    EXPECT_EQ(first.quits(), 0);
}

namespace {

// Fakes started one after the other by a launcher of the test's: each one's
// process as `ending` says it ends, and its start held back until `release`
// is set while `held` is on.
class Starts : public ::testing::Test {
protected:
    void TearDown() override
    {
        application.reset();
        for (auto& word : words)
            word.end();
        CloseHandle(release);
    }

    word::com::Launcher launcher()
    {
        return [this](const word::com::Identified& identified) {
            if (launches >= static_cast<int>(std::size(words)))
                throw word::Error({}, "no more Words in this test");
            fake::Word& started = words[static_cast<size_t>(launches++)];
            const word::com::WordProcess process{[this, &started] {
                                                     if (ending == word::com::Ending::ended)
                                                         started.end();
                                                     return ending;
                                                 },
                                                 {},
                                                 {}};
            if (held)
                WaitForSingleObject(release, INFINITE); // inside COM's start of Word, say
            else
                identified(process);
            started.application()->AddRef();
            return word::com::Launched{started.application(), held ? word::com::WordProcess{} : process};
        };
    }

    // Waits at most 10 s for `done`.
    template <class Done>
    static bool within_seconds(Done done)
    {
        for (int i = 0; i < 200 && !done(); ++i)
            Sleep(50);
        return done();
    }

    fake::Word words[4];
    int launches = 0;
    word::com::Ending ending = word::com::Ending::ended;
    bool held = false;
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::unique_ptr<word::Application> application;
};

} // namespace

// Starting Word counts as a call: a Word that stops answering while it
// starts (a dialog of its own before it is ready) is ended by the same bound,
// the call that needed it fails, and the next one starts a fresh Word.
TEST_F(Starts, AWordThatHangsWhileItStartsIsEndedByTheBoundAndReplaced)
{
    application = word::com::create_application_with(launcher(), bound);
    words[0].hang("Application.Documents.Open", 1);
    words[1].hang("Application.AutomationSecurity", 1);
    const auto open = [this](const char* path) {
        const auto start = Clock::now();
        try {
            application->Documents().Open(path)->Close();
        } catch (const word::Error& e) {
            return std::pair(std::string(e.reason()), Clock::now() - start);
        }
        return std::pair(std::string(), Clock::now() - start);
    };
    const auto [first, first_took] = open("C:\\in\\a.docx");
    EXPECT_THAT(first, HasSubstr("that Word was ended"));
    EXPECT_TRUE(words[0].ended());
    const auto [second, second_took] = open("C:\\in\\b.docx");
    EXPECT_THAT(second, HasSubstr("AutomationSecurity"));
    EXPECT_THAT(second, HasSubstr("Word stopped answering"));
    EXPECT_THAT(second, HasSubstr("that Word was ended"));
    EXPECT_GE(second_took, bound);
    EXPECT_LT(second_took, bound + std::chrono::seconds(8));
    EXPECT_TRUE(words[1].ended());
    const auto [third, third_took] = open("C:\\in\\c.docx");
    EXPECT_EQ(third, "");
    EXPECT_EQ(launches, 3);
    ASSERT_NE(words[2].document("C:\\in\\c.docx"), nullptr);
    EXPECT_FALSE(words[2].document("C:\\in\\c.docx")->open);
}

// A Word that stopped answering and could not be ended (its process not
// known) may still hold its dialog: no second Word is started beside it.
// Once someone answers that dialog, it is asked to quit and given back
// (unless its user's Word has joined it: then it shows, and their document
// stays), and a fresh Word serves the next call.
TEST_F(Starts, AWordThatCouldNotBeEndedStopsTheNextStartUntilItAnswersAndThenQuits)
{
    for (const bool users : {false, true}) {
        SCOPED_TRACE(users ? "its user's Word joined it" : "hidden");
        fake::Word& stuck = words[launches];
        ending = word::com::Ending::not_ended;
        const int before = launches;
        application = word::com::create_application_with(launcher(), bound);
        if (users)
            stuck.user_opens("Application.Documents.Count", 1, "C:\\users\\me\\mine.docx");
        stuck.hang("Application.Documents.Open", 1);
        try {
            application->Documents().Open("C:\\in\\a.docx");
            ADD_FAILURE() << "no word::Error";
        } catch (const word::Error& e) {
            EXPECT_THAT(e.reason(), HasSubstr("that Word could not be ended and was left running"));
        }
        const auto start = Clock::now();
        try {
            application->Documents().Open("C:\\in\\b.docx");
            ADD_FAILURE() << "no word::Error";
        } catch (const word::Error& e) {
            EXPECT_THAT(e.reason(), HasSubstr("no Word is started"));
        }
        EXPECT_LT(Clock::now() - start, bound) << "refused at once";
        EXPECT_EQ(launches, before + 1);

        stuck.answer_dialog();
        EXPECT_TRUE(within_seconds([&] { return stuck.references() == 0; })) << stuck.references() << " references";
        EXPECT_EQ(stuck.quits(), users ? 0 : 1);
        if (users) {
            ASSERT_NE(stuck.document("C:\\users\\me\\mine.docx"), nullptr);
            EXPECT_TRUE(stuck.document("C:\\users\\me\\mine.docx")->open) << "their document was closed";
        }
        EXPECT_THAT(stuck.unbalanced(), IsEmpty());
        ending = word::com::Ending::ended;
        application->Documents().Open("C:\\in\\b.docx")->Close();
        EXPECT_EQ(launches, before + 2);
        application.reset();
    }
}

// A start that stops inside COM's start of Word, before its process is known,
// cannot be ended then; when it comes back after all, that Word is asked to
// quit and given back, never left running.
TEST_F(Starts, AStartThatComesBackAfterTheBoundQuitsTheWordItBrings)
{
    held = true;
    const auto start = Clock::now();
    try {
        application = word::com::create_application_with(launcher(), bound);
        ADD_FAILURE() << "no word::Error";
    } catch (const word::Error& e) {
        EXPECT_THAT(e.reason(), HasSubstr("Word stopped answering"));
        EXPECT_THAT(e.reason(), HasSubstr("could not be ended"));
    }
    EXPECT_LT(Clock::now() - start, bound + std::chrono::seconds(8));
    SetEvent(release);
    EXPECT_TRUE(within_seconds([&] { return words[0].quits() == 1 && words[0].references() == 0; }))
        << "quits " << words[0].quits() << ", references " << words[0].references();
    EXPECT_THAT(words[0].unbalanced(), IsEmpty());
}
