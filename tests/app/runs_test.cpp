// What the start buttons run: the checks in their order with their messages,
// folder before file, and the failure rule, against the recording engine.
#include "app/log.h"
#include "app/runs.h"
#include "docops/job_fixture.h"
#include "docops/progress.h"
#include "docops/undo.h"

#include <gmock/gmock.h>

#include <fstream>
#include <regex>
#include <sstream>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace {

// Drives the functions behind the start buttons by setting the app's global choices, calling a run
// and then reading what the engine recorded, which messages were shown and what went to standard
// error. The choices and settings are globals, so a test that loops over cases resets a slot or
// clears the records itself between rounds. Failures are planted with `engine->reject(call, n,
// reason)`, where n counts the calls of that name already on record too. Later tests add a
// folder-run observer, the log file and the undo journal on real files under `root`.
class RunTest : public JobTest {
protected:
    // Runs `run` through the failure rule, capturing standard error.
    bool guarded(void (*run)())
    {
        // `log` is assigned, not appended to, so it holds the standard error of the latest guarded
        // run alone; a test that checks two runs must look at it in between. The old buffer goes
        // back before `err` is destroyed, or std::cerr would write into a dead object.
        std::stringstream err;
        auto* old = std::cerr.rdbuf(err.rdbuf());
        const bool ok = app::guarded(run);
        std::cerr.rdbuf(old);
        log = err.str();
        return ok;
    }
    std::string log;
};

TEST_F(RunTest, NothingChosenShowsOneMessageAndCallsNoEngine)
{
    // A missing choice is answered with a message and still counts as success: guarded() returns
    // true. Where template and target are both missing, the copy run mentions the template alone.
    struct Case {
        void (*run)();
        const char* message;
    };
    const Case cases[] = {
        {app::format_run, "先选择文件或文件夹"},
        {app::pdf_run, "先选择文件或文件夹"},
        {app::copy_run, "请选择模板"},
    };
    for (const auto& c : cases) {
        messages.clear();
        EXPECT_TRUE(guarded(c.run));
        EXPECT_THAT(messages, ElementsAre(c.message));
    }
    EXPECT_THAT(engine->calls, IsEmpty());
}

TEST_F(RunTest, CopyAsksForTheTemplateBeforeTheTarget)
{
    app::open_file1 = "/t/target.docx";
    app::copy_run();
    EXPECT_THAT(messages, ElementsAre("请选择模板"));

    // The reverse case: a template but no target. Choosing the template shows a message and opens
    // the document in the engine, so both records are cleared before the run whose silence is
    // checked.
    app::open_file1.reset();
    app::choose_template("/t/moban.docx");
    messages.clear();
    engine->calls.clear();
    app::copy_run();
    EXPECT_THAT(messages, ElementsAre("先选择文件或文件夹"));
    EXPECT_THAT(engine->calls, IsEmpty());
    EXPECT_TRUE(app::doc_moban) << "the template stays held";
}

TEST_F(RunTest, FormatAndPdfRunsDoTheFolderBeforeTheFileAndEndWithOneMessage)
{
    const auto in_folder = file("T/in.docx");
    struct Case {
        // Pointers to the app's own slots, so that one loop can fill, check and empty the pair
        // belonging to each button.
        std::optional<std::filesystem::path>*file, *dir;
        void (*run)();
        const char* done;
    };
    const Case cases[] = {
        {&app::open_file, &app::open_dir, app::format_run, "处理完毕"},
        {&app::open_file2, &app::open_dir2, app::pdf_run, "转换完毕"},
    };
    for (const auto& c : cases) {
        *c.file = "/t/chosen.doc";
        *c.dir = root / "T";
        engine->calls.clear();
        messages.clear();

        EXPECT_TRUE(guarded(c.run));

        // ElementsAre compares order as well as content: the document found in T must be opened
        // before the single file, though the loop sets the file first.
        EXPECT_THAT(engine->calls_of("Documents.Open"),
                    ElementsAre("Documents.Open(" + in_folder.string() + ")", "Documents.Open(/t/chosen.doc)"))
            << c.done;
        EXPECT_THAT(messages, ElementsAre(c.done));
        EXPECT_TRUE(*c.file && *c.dir) << "a run leaves its selection as it was";
        // Emptied by hand because the run leaves its selection in place, as the line above has
        // just checked.
        c.file->reset();
        c.dir->reset();
    }
}

TEST_F(RunTest, CopyRunsOnAFolderOrAFileThenLetTheTemplateGo)
{
    const auto in_folder = file("T/in.docx");
    struct Case {
        std::optional<std::filesystem::path>* slot;
        std::filesystem::path value;
        std::string opened;
    };
    const Case cases[] = {
        {&app::open_dir1, root / "T", in_folder.string()},
        {&app::open_file1, "/t/chosen.doc", "/t/chosen.doc"},
    };
    for (const auto& c : cases) {
        // Chosen anew in each round, since a copy run that completes gives the template up. The
        // records are cleared afterwards, so the template's own Documents.Open is not in the list
        // compared below.
        app::choose_template("/t/moban.docx");
        *c.slot = c.value;
        engine->calls.clear();
        messages.clear();

        EXPECT_TRUE(guarded(app::copy_run));

        EXPECT_THAT(engine->calls_of("Documents.Open"), ElementsAre("Documents.Open(" + c.opened + ")"));
        EXPECT_EQ(engine->calls.back(), "Document.Close()") << "the template is closed last";
        EXPECT_THAT(messages, ElementsAre("COPY完毕"));
        EXPECT_FALSE(app::doc_moban);
        EXPECT_TRUE(engine->still_open().empty());
        // The target stays chosen while the template does not, so a second copy run needs a new
        // template but no new target.
        EXPECT_EQ(*c.slot, c.value);
        c.slot->reset();
    }
}

TEST_F(RunTest, AFailedFolderRunStopsAtTheFailingDocumentAndKeepsEverything)
{
    // Three documents, so that a failure at the second leaves one finished before it and one
    // untouched after it.
    for (const char* name : {"1.docx", "2.docx", "3.docx"})
        file(std::string("T/") + name);
    app::open_dir = root / "T";
    app::bl = true;
    app::font1 = "仿宋";
    // During the second document.
    engine->reject("Selection.Font.Size", 2, "damaged: the file is broken (not repaired)");

    EXPECT_FALSE(guarded(app::format_run));

    // ASSERT, because the lines below index opened[1]. Paths are taken from the engine's record
    // instead of being written out, as the order in which the folder is listed decides which
    // document comes second.
    ASSERT_EQ(engine->opened.size(), 2u) << "the third document is never opened";
    EXPECT_THAT(messages, ElementsAre("处理中止：已完成 1 个文件，其余文件未处理。\n出错的文件：" +
                                      engine->opened[1]->path.string() + "\n原因：文件已损坏"))
        << "no completion message: one message that says which document failed, why, and how far the run got";
    EXPECT_FALSE(engine->opened[0]->open) << "the first document is done and closed";
    EXPECT_EQ(engine->writes[engine->opened[0]->path], 1);
    EXPECT_TRUE(engine->opened[1]->open) << "the failing document stays open";
    // Asked with count(), which looks the path up without indexing the record as the line for the
    // first document does.
    EXPECT_EQ(engine->writes.count(engine->opened[1]->path), 0u) << "and nothing of it is written";
    EXPECT_EQ(app::open_dir, root / "T");
    EXPECT_FALSE(app::open_file);
    EXPECT_TRUE(app::bl);
    EXPECT_EQ(app::font1, "仿宋");
    EXPECT_THAT(log, HasSubstr(engine->opened[1]->path.string()));
    EXPECT_THAT(log, HasSubstr("damaged: the file is broken (not repaired)")) << "the log keeps the engine's words";

    // The next run works again, on the same choice.
    engine->reject("Selection.Font.Size", 0);
    messages.clear();
    EXPECT_TRUE(guarded(app::format_run));
    EXPECT_THAT(messages, ElementsAre("处理完毕"));
}

TEST_F(RunTest, AFailedPdfRunEndsWithoutItsCompletionMessage)
{
    for (const char* name : {"1.docx", "2.docx", "3.docx"})
        file(std::string("T/") + name);
    app::open_dir2 = root / "T";
    // The second export fails, so one document is done when the run stops. The text in brackets
    // does not reach the user; the message has just the Chinese wording for a full disk.
    engine->reject("Document.SaveAs", 2, "no space left on the device (the PDF was not written)");

    EXPECT_FALSE(guarded(app::pdf_run));

    ASSERT_EQ(engine->opened.size(), 2u) << "the third document is never opened";
    EXPECT_THAT(messages, ElementsAre("处理中止：已完成 1 个文件，其余文件未处理。\n出错的文件：" +
                                      engine->opened[1]->path.string() + "\n原因：磁盘空间不足"))
        << "no \"转换完毕\": the failure's message instead";
    EXPECT_FALSE(engine->opened[0]->open) << "the first document's export is done";
    EXPECT_TRUE(engine->opened[1]->open) << "the failing document stays open";
    // Two calls for one finished export: the engine records a call that it then rejects.
    EXPECT_EQ(engine->calls_of("Document.SaveAs").size(), 2u);
    EXPECT_TRUE(engine->writes.empty()) << "a PDF run writes no document";
    EXPECT_EQ(app::open_dir2, root / "T");
    EXPECT_THAT(log, HasSubstr(engine->opened[1]->path.string()));

    engine->reject("Document.SaveAs", 0);
    messages.clear();
    EXPECT_TRUE(guarded(app::pdf_run));
    EXPECT_THAT(messages, ElementsAre("转换完毕"));
}

TEST_F(RunTest, AFailedCopyRunKeepsTheTemplateHeld)
{
    app::choose_template("/t/moban.docx");
    // Kept to check after the failure that the very same document is held, not one opened again
    // from the same path.
    const auto moban = app::doc_moban;
    app::open_file1 = "/t/target.docx";
    // Without a reason argument the engine says "Range.Paste rejected by the test engine". That
    // has no Chinese wording, so the message below quotes it in brackets.
    engine->reject("Range.Paste", 1);
    messages.clear();

    EXPECT_FALSE(guarded(app::copy_run));

    EXPECT_EQ(app::doc_moban, moban);
    // With a single file chosen the message opens with 处理失败 and the file, and gives no count of
    // finished documents, unlike the 处理中止 form of a folder run.
    EXPECT_THAT(messages, ElementsAre("处理失败：/t/target.docx\n原因：文档引擎拒绝了此操作（Range.Paste rejected by "
                                      "the test engine）"))
        << "a run on one file: which file and the engine's own words for a reason it does not know";
    EXPECT_EQ(engine->still_open().size(), 2u) << "the template and the target stay open";
    messages.clear();

    // Pressed again without a new choice, the run completes and lets the template go.
    EXPECT_TRUE(guarded(app::copy_run));
    EXPECT_THAT(messages, ElementsAre("COPY完毕"));
    EXPECT_FALSE(app::doc_moban);

    // A third press: the target is still chosen but the template went with the completed run, so
    // the user is asked for one and the run counts as no failure.
    messages.clear();
    EXPECT_TRUE(guarded(app::copy_run));
    EXPECT_THAT(messages, ElementsAre("请选择模板"));
}

// A template the engine no longer holds (its instance ended after a call
// stopped answering) counts as none: the copy run asks for a template, and a
// new choice does not try to close the lost one.
TEST_F(RunTest, ATemplateTheEngineLostIsChosenAgain)
{
    app::choose_template("/t/moban.docx");
    engine->opened[0]->open = false; // as an ended engine instance leaves it
    app::open_file1 = "/t/target.docx";
    messages.clear();

    EXPECT_TRUE(guarded(app::copy_run));
    EXPECT_THAT(messages, ElementsAre("请选择模板"));
    EXPECT_FALSE(app::doc_moban);
    // The one open on record is the template's, so the run stopped before it touched the target.
    EXPECT_THAT(engine->calls_of("Documents.Open"), ElementsAre("Documents.Open(/t/moban.docx)"));

    app::choose_template("/t/moban.docx");
    // opened[1] is the template chosen on the line above, the second document this engine opened;
    // it is lost in the same way.
    engine->opened[1]->open = false;
    EXPECT_TRUE(guarded([] { app::choose_template("/t/other.docx"); }));
    // The messages have piled up since they were last cleared: the request from the copy run, then
    // one confirmation for each of the two choices after it.
    EXPECT_THAT(messages, ElementsAre("请选择模板", "模板选择完成", "模板选择完成"));
    // Neither lost template was closed, although each was followed by a new choice. This has to be
    // checked before the next copy run, which closes the template it completes with.
    EXPECT_THAT(engine->calls_of("Document.Close"), IsEmpty());
    EXPECT_TRUE(guarded(app::copy_run));
    EXPECT_EQ(messages.back(), "COPY完毕");
}

TEST_F(RunTest, ANewTemplateReplacesTheHeldOneWhichIsClosedUnwritten)
{
    app::choose_template("/t/first.docx");
    app::choose_template("/t\\second.docx");

    EXPECT_THAT(messages, ElementsAre("模板选择完成", "模板选择完成"));
    ASSERT_EQ(engine->opened.size(), 2u);
    EXPECT_FALSE(engine->opened[0]->open);
    EXPECT_TRUE(engine->opened[1]->open);
    EXPECT_EQ(engine->opened[1]->path, "/t\\second.docx") << "a backslash is a character of the name here";
    EXPECT_TRUE(engine->writes.empty());

    app::open_file1 = "/t/target.docx";
    app::copy_run();
    EXPECT_THAT(engine->calls_of("Documents.Open"),
                ElementsAre("Documents.Open(/t/first.docx)", "Documents.Open(/t\\second.docx)",
                            "Documents.Open(/t/target.docx)"));
    // Covers the first template too: it was closed when the second replaced it, and the run closed
    // the target and the second template.
    EXPECT_TRUE(engine->still_open().empty());
}

TEST_F(RunTest, ARejectedTemplateChoiceLeavesTheHeldTemplate)
{
    app::choose_template("/t/first.docx");
    const auto held = app::doc_moban;
    // The held template was open number 1, so number 2 is the choice that follows.
    engine->reject("Documents.Open", 2, "password-protected: it opens only with its password");
    messages.clear();

    // Choices go through guarded_choice instead of guarded: its message says that the template
    // cannot be opened, where a failed run speaks of processing.
    EXPECT_FALSE(app::guarded_choice([] { app::choose_template("/t/broken.docx"); }));

    EXPECT_EQ(app::doc_moban, held);
    EXPECT_TRUE(engine->opened[0]->open);
    EXPECT_THAT(messages, ElementsAre("模板无法打开：/t/broken.docx\n原因：文件受密码保护"));
}

// The reasons the engine gives, in its own words, and what the user reads.
TEST_F(RunTest, AFailedRunSaysWhyInChineseForTheReasonsTheEngineKnows)
{
    struct Case {
        const char* reason;
        const char* told;
    };
    // The start of a reason decides the wording and its details are dropped. For a lock, the name
    // between "locked by" and the bracket is carried into the message, while "another user" and
    // "another program" have Chinese words of their own. Several reasons may share one text, as
    // the three for an engine that has stopped do. The last row matches nothing and is quoted
    // whole.
    const Case cases[] = {
        {"damaged: the office could not load it", "文件已损坏"},
        {"password-protected: it opens only with its password", "文件受密码保护"},
        {"locked by 张三 (LibreOffice on pc-7 since 18.12.2026 09:30, lock file .~lock.a.docx#)",
         "文件正被张三打开（已锁定），无法写入"},
        {"locked by zhao (Word's owner file ~$a.docx)", "文件正被zhao打开（已锁定），无法写入"},
        {"locked by another user (Word's owner file ~$a.docx)", "文件正被其他用户打开（已锁定），无法写入"},
        {"locked by another program", "文件正被其他程序打开（已锁定），无法写入"},
        {"write-protected: a password is needed to modify it (the document was not written)", "文件受写保护（只读）"},
        {"no space left on the device", "磁盘空间不足"},
        {"not a Word document: it loads as \"writer8\"", "不是 Word 文档"},
        {"not found: no such file", "找不到文件"},
        {"permission denied: the file cannot be written", "没有访问权限"},
        {"the office process has gone away (soffice.bin killed by signal 9 (Killed))", "文档引擎已停止运行"},
        {"the office it was loaded into has been replaced", "文档引擎已停止运行"},
        {"Word stopped answering (no answer within 60 s); it was ended", "文档引擎已停止运行"},
        {"changed by another program since it was opened (the document was not written)",
         "文件在处理期间已被其他程序修改，未写入"},
        {"too large or too slow for the office (one call took longer than 600 s; the office was ended)",
         "文件过大或处理时间过长，文档引擎已停止处理"},
        {"cannot be written back: this engine writes no document of Word 6.0/95 (the office reads it as \"MS Word "
         "95\"); the file is as it was, and its PDF can be made",
         "无法按原格式保存此文件（旧版 Word 格式），文件未被改动"},
        {"a symbolic link stands at that name (the PDF /t/T/报告.pdf was not written)",
         "PDF 的文件名处是符号链接，不是普通文件，PDF 未写入"},
        {"an answer nobody expected", "文档引擎拒绝了此操作（an answer nobody expected）"},
    };
    const auto doc = file("T/报告.docx");
    app::open_dir = root / "T";
    for (const auto& c : cases) {
        messages.clear();
        // Aims at the next open, whatever came before: in the first round no open is on record and
        // number 1 is rejected, in the second round one is and number 2 is rejected. A fixed
        // number would fail in the first round alone.
        engine->reject("Documents.Open", int(engine->calls_of("Documents.Open").size()) + 1, c.reason);
        EXPECT_FALSE(guarded(app::format_run));
        EXPECT_THAT(messages, ElementsAre("处理中止：已完成 0 个文件，其余文件未处理。\n出错的文件：" + doc.string() +
                                          "\n原因：" + c.told))
            << c.reason;
        EXPECT_THAT(log, HasSubstr(c.reason)) << "the log has the engine's own words";
    }
}

// A failure about another file than the chosen one (the template, whose
// range could not be copied) names the chosen file and says which one failed.
TEST_F(RunTest, AFailureAboutTheTemplateNamesTheTargetAndTheTemplate)
{
    app::choose_template("/t/模板.docx");
    app::open_file1 = "/t/目标.docx";
    // Copying from the template fails, so the error carries the template's path while the chosen
    // file is the target. The message puts the target in its first line and the template's path in
    // front of the reason.
    engine->reject("Range.Copy", 1, "the office process has gone away (soffice.bin killed by signal 9 (Killed))");
    messages.clear();

    EXPECT_FALSE(guarded(app::copy_run));

    EXPECT_THAT(messages, ElementsAre("处理失败：/t/目标.docx\n原因：/t/模板.docx：文档引擎已停止运行"));
}

// A format run whose folder went through and whose chosen file then failed
// counts the folder's documents as done.
TEST_F(RunTest, AFailureAfterTheFolderCountsItsDocumentsAndNamesTheFile)
{
    file("T/1.docx");
    file("T/2.docx");
    app::open_dir = root / "T";
    app::open_file = "/t/选中.doc";
    // Opens 1 and 2 are the folder's documents and open 3 is the chosen file, because the folder
    // goes first.
    engine->reject("Documents.Open", 3, "not found: no such file");

    EXPECT_FALSE(guarded(app::format_run));

    // The counting form is used although the failing document was chosen singly: a folder was part
    // of this run and its two documents are finished.
    EXPECT_THAT(messages,
                ElementsAre("处理中止：已完成 2 个文件，其余文件未处理。\n出错的文件：/t/选中.doc\n原因：找不到文件"));
    EXPECT_EQ(engine->writes.size(), 2u) << "the folder's documents keep their changes";
}

// ---------------------------------------------------------------------------
// The observer of folder runs, and stopping a run between two documents.

// Writes down what it is told; asks to stop after the document numbered
// `stop_after` (counted from 1), if any.
class Watcher : public docops::RunObserver {
public:
    // Registers itself for as long as it lives and puts the earlier observer back when destroyed.
    // The tests therefore keep it in a block of its own, so that it is gone before the next one or
    // an unobserved run begins.
    explicit Watcher(int stop_after = 0) : stop_after_(stop_after) { previous_ = docops::set_observer(this); }
    ~Watcher() override { docops::set_observer(previous_); }
    void starting(const docops::Path& document, int done) override
    {
        // `done` counts finished documents. It is 0 when the first one starts and 1 when that one
        // has finished, as `finished` counts the document it reports.
        told.push_back("starting " + document.filename().string() + " " + std::to_string(done));
    }
    bool finished(const docops::Path& document, int done) override
    {
        told.push_back("finished " + document.filename().string() + " " + std::to_string(done));
        // False asks the run to stop. With stop_after 2, done 1 gives true and done 2 gives false.
        // The default 0 never asks, because done is at least 1 here.
        return done != stop_after_;
    }
    void ended(int done) override { told.push_back("ended " + std::to_string(done)); }
    void abandoned(const docops::Path& document, int done) override
    {
        told.push_back("abandoned " + document.filename().string() + " " + std::to_string(done));
    }
    std::vector<std::string> told;

private:
    int stop_after_;
    docops::RunObserver* previous_;
};

TEST_F(RunTest, AFolderRunTellsItsObserverAboutEachDocumentInTurn)
{
    for (const char* name : {"1.docx", "2.docx"})
        file(std::string("T/") + name);
    app::open_dir2 = root / "T";
    // Filled from the first run and used again for the second, which lists the same unchanged
    // folder.
    std::string a, b; // in the folder's listing order
    {
        Watcher watcher;
        EXPECT_TRUE(guarded(app::pdf_run));
        ASSERT_EQ(engine->opened.size(), 2u);
        a = engine->opened[0]->path.filename().string();
        b = engine->opened[1]->path.filename().string();
        EXPECT_THAT(watcher.told, ElementsAre("starting " + a + " 0", "finished " + a + " 1", "starting " + b + " 1",
                                              "finished " + b + " 2", "ended 2"));
        EXPECT_THAT(messages, ElementsAre("转换完毕"));
    }
    {
        // A failure: the observer hears that the run was abandoned there, and of no end.
        Watcher watcher;
        // Two opens are on record from the block above, so this rejects number 4, the second
        // document of the coming run.
        engine->reject("Documents.Open", int(engine->calls_of("Documents.Open").size()) + 2);
        EXPECT_FALSE(guarded(app::pdf_run));
        // The abandoned document comes with 1, not 2, since it was not finished.
        EXPECT_THAT(watcher.told, ElementsAre("starting " + a + " 0", "finished " + a + " 1", "starting " + b + " 1",
                                              "abandoned " + b + " 1"));
    }
    {
        // A single document is no folder run.
        Watcher watcher;
        // The rejection of open number 4 is still set but already used up; the open made here is
        // number 5. The folder has to be unset, or the run would go through it as well and the
        // watcher would hear of it.
        app::open_file2 = root / "T" / a;
        app::open_dir2.reset();
        EXPECT_TRUE(guarded(app::pdf_run));
        EXPECT_THAT(watcher.told, IsEmpty());
    }
}

TEST_F(RunTest, AStoppedRunEndsAfterTheCurrentDocumentAndSaysHowManyWereDone)
{
    for (const char* name : {"1.docx", "2.docx", "3.docx", "4.docx"})
        file(std::string("T/") + name);
    app::open_dir = root / "T";
    app::font1 = "楷体";
    {
        Watcher watcher(2);
        // A stop makes guarded() return false just as a failure does. What tells them apart is the
        // message and, further down, the empty standard error.
        EXPECT_FALSE(guarded(app::format_run));
    }
    EXPECT_THAT(messages, ElementsAre("已取消：已完成 2 个文件，其余文件未处理")) << "instead of 处理完毕";
    ASSERT_EQ(engine->opened.size(), 2u) << "the documents after the second are not opened";
    for (const auto& doc : engine->opened) {
        EXPECT_FALSE(doc->open) << doc->path;
        EXPECT_EQ(engine->writes[doc->path], 1) << doc->path;
    }
    EXPECT_EQ(app::open_dir, root / "T");
    EXPECT_EQ(app::font1, "楷体");
    EXPECT_THAT(log, IsEmpty()) << "a stop is no failure";

    // A stopped copy run keeps its template, as a failed one does.
    app::choose_template(root / "moban.docx");
    const auto moban = app::doc_moban;
    app::open_dir1 = root / "T";
    messages.clear();
    {
        Watcher watcher(1);
        EXPECT_FALSE(guarded(app::copy_run));
    }
    // The count begins again with each run: 1 here, not added to the 2 of the format run.
    EXPECT_THAT(messages, ElementsAre("已取消：已完成 1 个文件，其余文件未处理"));
    EXPECT_EQ(app::doc_moban, moban);
    const auto still_open = engine->still_open();
    ASSERT_THAT(still_open, SizeIs(1));
    EXPECT_EQ(still_open[0]->path, root / "moban.docx") << "the template alone stays open";
}

// ---------------------------------------------------------------------------
// The diagnostic log.

std::string read_file(const std::filesystem::path& file)
{
    // Opened as binary so that the bytes come back as stored. A file that cannot be opened gives
    // an empty string, not an error.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines_of(const std::string& text)
{
    // A newline at the end adds no empty entry: "a\nb\n" gives two lines. The number of lines can
    // thus be compared with the number of failures.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

TEST_F(RunTest, EachFailedRunIsAppendedToTheLogWithTimeDocumentReasonAndEngineVersion)
{
    const std::filesystem::path expected = root / "state/quorvel/quorvel.log";
    EXPECT_EQ(app::log_path(), expected);
    file("T/报告.docx");
    app::open_dir = root / "T";
    // Two failures at different steps of the same document, so that the two log lines differ in
    // the engine call they name.
    engine->reject("Documents.Open", 1);
    EXPECT_FALSE(guarded(app::format_run));
    engine->reject("Selection.Font.Size", 1);
    EXPECT_FALSE(guarded(app::format_run));

    EXPECT_THAT(messages, SizeIs(2)) << "one message for each failed run";
    const auto lines = lines_of(read_file(expected));
    ASSERT_THAT(lines, SizeIs(2));
    const std::string doc = (root / "T/报告.docx").string();
    // Date, time to the second and offset from UTC in square brackets, then a space. The pattern
    // checks the shape alone, since the time of the run is not known beforehand.
    const std::string stamp = R"(\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [+-][0-9]{4}\] )";
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(stamp + "engine call failed: .*"))) << lines[0];
    // Cuts the stamp off by starting after the first "] ", which comes before the path and the
    // reason.
    EXPECT_EQ(lines[0].substr(lines[0].find("] ") + 2),
              "engine call failed: " + doc +
                  ": Documents.Open rejected by the test engine (office: recording engine 1.0)");
    EXPECT_EQ(lines[1].substr(lines[1].find("] ") + 2),
              "engine call failed: " + doc +
                  ": Selection.Font.Size rejected by the test engine (office: recording engine 1.0)");
    // Standard error has it too.
    EXPECT_THAT(log, HasSubstr("quorvel: engine call failed: " + doc + ": Selection.Font.Size rejected"));
    // The mask limits the comparison to the read, write and execute bits of owner, group and
    // others; the result must be exactly read and write for the owner.
    EXPECT_EQ(std::filesystem::status(expected).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the log names the user's documents: for the user alone";

    // An engine that does not tell its version, and a reason over two lines.
    engine->version.clear();
    // An error without a path is logged as "(no document)", and the line break in its reason
    // becomes a space. One failure thus stays one line of the log, which the count of 3 relies on.
    EXPECT_FALSE(guarded([] { throw word::Error({}, "first line\nsecond line"); }));
    const auto more = lines_of(read_file(expected));
    ASSERT_THAT(more, SizeIs(3));
    EXPECT_THAT(more[2],
                HasSubstr("engine call failed: (no document): first line second line (office: version unknown)"));
}

TEST_F(RunTest, ALargeLogIsRotatedAndTheLogFollowsTheStateFolder)
{
    const std::filesystem::path log_file = root / "state/quorvel/quorvel.log";
    std::filesystem::create_directories(log_file.parent_path());
    // One byte over the limit. The old content must move as a whole to the name ending in .1, and
    // the new log then begins with just the line of this failure.
    const std::string old(app::log_rotate_bytes + 1, 'x');
    std::ofstream(log_file, std::ios::binary) << old;
    EXPECT_FALSE(guarded([] { throw word::Error("/t/a.docx", "refused"); }));
    EXPECT_EQ(read_file(std::filesystem::path(log_file).concat(".1")), old);
    EXPECT_THAT(lines_of(read_file(log_file)), ElementsAre(HasSubstr("/t/a.docx: refused")));

    // A relative XDG_STATE_HOME is not used; the home's .local/state is.
    const char* home = std::getenv("HOME");
    // Copied into a string before the environment is changed, because the pointer from getenv may
    // no longer be valid after setenv or unsetenv.
    const std::string home_before = home ? home : "";
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(app::log_path(), root / "home/.local/state/quorvel/quorvel.log");
    EXPECT_FALSE(guarded([] { throw word::Error("/t/b.docx", "refused"); }));
    EXPECT_THAT(read_file(root / "home/.local/state/quorvel/quorvel.log"), HasSubstr("/t/b.docx: refused"));
    // Without a home there is no log file; standard error still has the line.
    unsetenv("HOME");
    unsetenv("XDG_STATE_HOME");
    // An empty path is how log_path says that there is no place for a log.
    EXPECT_EQ(app::log_path(), std::filesystem::path());
    EXPECT_FALSE(guarded([] { throw word::Error("/t/c.docx", "refused"); }));
    EXPECT_THAT(log, HasSubstr("/t/c.docx: refused"));
    // The environment belongs to the whole process, so HOME is put back for the tests that run
    // after this one.
    setenv("HOME", home_before.c_str(), 1);
}

// The log names the user's documents and is appended to by whoever runs the
// program (root too): it is never written through a link, nor into a folder
// that another user could change.
TEST_F(RunTest, TheLogIsNeverWrittenThroughALinkNorIntoAFolderOthersMayChange)
{
    const std::filesystem::path log_file = root / "state/quorvel/quorvel.log";
    const std::filesystem::path victim = root / "victim.conf";
    // The unnamed stream is closed at the end of the statement, so the content is on disk before
    // the link to it is made and used.
    std::ofstream(victim, std::ios::binary) << "precious\n";
    std::filesystem::create_directories(log_file.parent_path());
    std::filesystem::create_symlink(victim, log_file);
    EXPECT_FALSE(guarded([] { throw word::Error("/t/a.docx", "refused"); }));
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_TRUE(std::filesystem::is_symlink(log_file));
    EXPECT_THAT(log, HasSubstr("/t/a.docx: refused")) << "standard error still has the line";

    // A log folder every user may write: refused, and said so on standard error.
    std::filesystem::remove(log_file);
    std::filesystem::permissions(log_file.parent_path(), std::filesystem::perms::all);
    EXPECT_FALSE(guarded([] { throw word::Error("/t/b.docx", "refused"); }));
    EXPECT_FALSE(std::filesystem::exists(log_file));
    EXPECT_THAT(log, HasSubstr("the log is not written: " + log_file.parent_path().string() + ": not private: "));
    EXPECT_THAT(log, HasSubstr("/t/b.docx: refused"));
}

TEST_F(RunTest, OnlyEngineErrorsAreCaught)
{
    // Any other exception passes through unchanged and is not turned into a message and a false
    // result; an engine error, by contrast, is caught.
    EXPECT_THROW(app::guarded([] { throw std::logic_error("a bug"); }), std::logic_error);
    EXPECT_FALSE(guarded([] { throw word::Error({}, "engine gone"); }));
    EXPECT_THAT(log, HasSubstr("engine gone"));
}

std::string bytes_of(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// As an engine writes: a new file renamed over the old one.
void replace(const std::filesystem::path& file, const std::string& bytes)
{
    // Placed in the same folder so that the rename stays within one file system and puts the new
    // file in the old one's place in one step. The stream is closed before the rename, so the
    // bytes are complete.
    const auto temporary = file.parent_path() / ".~engine.tmp";
    std::ofstream(temporary, std::ios::binary) << bytes;
    std::filesystem::rename(temporary, file);
}

TEST_F(RunTest, EveryStartButtonsRunKeepsAJournalOfWhatItChangedThatUndoesIt)
{
    // The recording engine writes nothing; here it writes as a real one would.
    engine->on_call = [&](const std::string& member) {
        // Works on the document opened last. In a copy run that is the target, since the template
        // was opened before it.
        const auto document = engine->opened.empty() ? std::filesystem::path() : engine->opened.back()->path;
        if (member == "Document.SaveAs")
            replace(docops::pdf_path(document), "pdf");
        // The check of `open` matters in a copy run: the target is closed first and the template
        // last. At the template's close the target is still the last one opened and still marked
        // as changed, but it is closed, so it is not written twice.
        if (member == "Document.Close" && engine->opened.back()->changed && engine->opened.back()->open)
            replace(document, "changed");
    };
    const auto doc = file("T/a.docx");
    struct Case {
        const char* job;
        std::optional<std::filesystem::path>* slot;
        void (*run)();
        const char* done;
        // What the journal must record for the job, and nothing beyond it: the pdf and headers
        // cases expect no font options although the loop sets the same fonts for them.
        docops::RunOptions options;
        int documents, pdfs;
    };
    const Case cases[] = {
        {"format",
         &app::open_dir,
         app::format_run,
         "处理完毕",
         {{"chinese-font", "楷体"},
          {"size", "10.5"},
          {"title-font", "黑体"},
          {"title-size", "16"},
          {"english-font", "Times New Roman"},
          {"italic", "1"},
          {"pdf", "1"}},
         1,
         1},
        {"pdf", &app::open_dir2, app::pdf_run, "转换完毕", {}, 0, 1},
        {"headers", &app::open_dir1, app::copy_run, "COPY完毕", {{"template", (root / "moban.docx").string()}}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        // The expected format options come from two places: 楷体, italic and pdf from the three
        // lines after this one, the rest from the defaults.
        app::set_defaults();
        app::font1 = "楷体";
        app::It = true;
        app::w2pdf = true;
        if (c.run == app::copy_run)
            app::choose_template(root / "moban.docx");
        *c.slot = root / "T";
        messages.clear();
        EXPECT_TRUE(guarded(c.run)) << log;
        EXPECT_THAT(messages, ElementsAre(c.done)) << "the journal shows nothing";

        const auto runs = docops::list_runs();
        // Exactly one, because the end of each round deletes the journal folder; otherwise the
        // second round would find two runs and runs[0] might not be its own.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].job, c.job);
        EXPECT_THAT(runs[0].inputs, ElementsAre(root / "T"));
        EXPECT_EQ(runs[0].options, c.options);
        EXPECT_EQ(runs[0].documents_changed, c.documents);
        EXPECT_EQ(runs[0].pdfs_written, c.pdfs);
        // No file may be reported as left. The checks after it confirm this on disk: the document
        // has its first content "x" again and the PDF is gone.
        docops::undo_run({}, false, [](const docops::FileUndo& f) { EXPECT_NE(f.what, docops::FileUndo::left); });
        EXPECT_EQ(bytes_of(doc), "x");
        EXPECT_FALSE(std::filesystem::exists(root / "T/a.pdf"));
        std::filesystem::remove_all(root / "state" / "quorvel" / "runs");
    }
}

TEST_F(RunTest, ADocumentTheJournalCannotKeepEndsTheRunAsAFailedRunDoesSaysWhyAndStaysUntouched)
{
    for (const char* name : {"1.docx", "2.docx"})
        file(std::string("T/") + name);
    // The journal's folder is a link somebody put there.
    std::filesystem::create_directories(root / "state" / "elsewhere");
    std::filesystem::create_directory_symlink(root / "state" / "elsewhere", root / "state" / "quorvel");
    app::open_dir = root / "T";
    EXPECT_FALSE(guarded(app::format_run));
    ASSERT_EQ(messages.size(), 1u) << "no completion message; the failure is told once";
    // Matched by its beginning and a part of it, not as a whole: no document was opened, so the
    // engine cannot tell which of the two the listing put first.
    EXPECT_THAT(messages[0], StartsWith("处理中止：已完成 0 个文件，其余文件未处理。\n出错的文件："));
    EXPECT_THAT(messages[0], HasSubstr("原因：无法在处理记录中保存它的原件，文件未被改动（"));
    // The original must be in the journal before the document is opened, so a journal that cannot
    // be kept ends the run before the first engine call.
    EXPECT_THAT(engine->calls, IsEmpty()) << "no document was opened";
    EXPECT_THAT(log, HasSubstr("the run journal: "));
    EXPECT_THAT(log, HasSubstr("not private: it is a symbolic link"));
    EXPECT_THAT(log, HasSubstr("so it was left as it was"));
    EXPECT_EQ(app::open_dir, root / "T") << "the choice stays";
    // (The log still follows the link: the log's folder is not yet held to the journal's rule.)
    EXPECT_FALSE(std::filesystem::exists(root / "state" / "elsewhere" / "runs")) << "no journal where the link leads";
    for (const char* name : {"1.docx", "2.docx"})
        EXPECT_EQ(bytes_of(root / "T" / name), "x");
}

} // namespace
