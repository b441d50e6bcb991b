// What the start buttons run: the checks in their order with their messages,
// folder before file, and the failure rule, against the recording engine.
#include "app/runs.h"
#include "docops/job_fixture.h"

#include <gmock/gmock.h>

#include <sstream>

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

class RunTest : public JobTest {
protected:
    // Runs `run` through the failure rule, capturing standard error.
    bool guarded(void (*run)())
    {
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

        EXPECT_THAT(engine->calls_of("Documents.Open"),
                    ElementsAre("Documents.Open(" + in_folder.string() + ")", "Documents.Open(/t/chosen.doc)"))
            << c.done;
        EXPECT_THAT(messages, ElementsAre(c.done));
        EXPECT_TRUE(*c.file && *c.dir) << "a run leaves its selection as it was";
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
        EXPECT_EQ(*c.slot, c.value);
        c.slot->reset();
    }
}

TEST_F(RunTest, AFailedFolderRunStopsAtTheFailingDocumentAndKeepsEverything)
{
    for (const char* name : {"1.docx", "2.docx", "3.docx"})
        file(std::string("T/") + name);
    app::open_dir = root / "T";
    app::bl = true;
    app::font1 = "仿宋";
    engine->reject("Selection.Font.Size", 2); // during the second document

    EXPECT_FALSE(guarded(app::format_run));

    EXPECT_THAT(messages, IsEmpty()) << "no completion message and no failure message";
    ASSERT_EQ(engine->opened.size(), 2u) << "the third document is never opened";
    EXPECT_FALSE(engine->opened[0]->open) << "the first document is done and closed";
    EXPECT_EQ(engine->writes[engine->opened[0]->path], 1);
    EXPECT_TRUE(engine->opened[1]->open) << "the failing document stays open";
    EXPECT_EQ(engine->writes.count(engine->opened[1]->path), 0u) << "and nothing of it is written";
    EXPECT_EQ(app::open_dir, root / "T");
    EXPECT_FALSE(app::open_file);
    EXPECT_TRUE(app::bl);
    EXPECT_EQ(app::font1, "仿宋");
    EXPECT_THAT(log, HasSubstr(engine->opened[1]->path.string()));
    EXPECT_THAT(log, HasSubstr("rejected by the test engine"));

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
    engine->reject("Document.SaveAs", 2); // the second document's PDF

    EXPECT_FALSE(guarded(app::pdf_run));

    EXPECT_THAT(messages, IsEmpty()) << "no \"转换完毕\" and no failure message";
    ASSERT_EQ(engine->opened.size(), 2u) << "the third document is never opened";
    EXPECT_FALSE(engine->opened[0]->open) << "the first document's export is done";
    EXPECT_TRUE(engine->opened[1]->open) << "the failing document stays open";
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
    const auto moban = app::doc_moban;
    app::open_file1 = "/t/target.docx";
    engine->reject("Range.Paste", 1);
    messages.clear();

    EXPECT_FALSE(guarded(app::copy_run));

    EXPECT_EQ(app::doc_moban, moban);
    EXPECT_THAT(messages, IsEmpty());
    EXPECT_EQ(engine->still_open().size(), 2u) << "the template and the target stay open";

    // Pressed again without a new choice, the run completes and lets the template go.
    EXPECT_TRUE(guarded(app::copy_run));
    EXPECT_THAT(messages, ElementsAre("COPY完毕"));
    EXPECT_FALSE(app::doc_moban);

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
    EXPECT_THAT(engine->calls_of("Documents.Open"), ElementsAre("Documents.Open(/t/moban.docx)"));

    app::choose_template("/t/moban.docx");
    engine->opened[1]->open = false;
    EXPECT_TRUE(guarded([] { app::choose_template("/t/other.docx"); }));
    EXPECT_THAT(messages, ElementsAre("请选择模板", "模板选择完成", "模板选择完成"));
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
    EXPECT_THAT(engine->calls_of("Documents.Open"), ElementsAre("Documents.Open(/t/first.docx)",
                                                                "Documents.Open(/t\\second.docx)",
                                                                "Documents.Open(/t/target.docx)"));
    EXPECT_TRUE(engine->still_open().empty());
}

TEST_F(RunTest, ARejectedTemplateChoiceLeavesTheHeldTemplate)
{
    app::choose_template("/t/first.docx");
    const auto held = app::doc_moban;
    engine->reject("Documents.Open", 2);
    messages.clear();

    EXPECT_FALSE(app::guarded([] { app::choose_template("/t/broken.docx"); }));

    EXPECT_EQ(app::doc_moban, held);
    EXPECT_TRUE(engine->opened[0]->open);
    EXPECT_THAT(messages, IsEmpty());
}

TEST_F(RunTest, OnlyEngineErrorsAreCaught)
{
    EXPECT_THROW(app::guarded([] { throw std::logic_error("a bug"); }), std::logic_error);
    EXPECT_FALSE(guarded([] { throw word::Error({}, "engine gone"); }));
    EXPECT_THAT(log, HasSubstr("engine gone"));
}

} // namespace
