// The jobs against the recording engine: the exact calls, in order, with
// their arguments, for one document of each job.
#include "docops/jobs.h"
#include "job_fixture.h"

#include <gmock/gmock.h>

using recording::text;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Pins down the calls the document jobs make on the recording engine: formatting, PDF export and
// copying of headers and footers, for one document and for a folder. This builder gives the calls
// of formatting one document up to, but without, the final Close, so that a test can put SaveAs
// before it. The lists are compared whole, so a call that is added, dropped or moved fails the
// test. The jobs read their options from globals in app, which the fixture resets around each
// test, and the copy tests also need a template held in app::doc_moban before the job runs.
std::vector<std::string> format_sequence(const std::string& path, bool bold, bool italic, const std::string& font1,
                                         const std::string& size1, const std::string& font2, const std::string& size2,
                                         const std::string& font3)
{
    // The title comes after the whole text, or font1 and size1 would overwrite its font2 and
    // size2. The full-stop patterns spare "3.5", which has a digit on both sides. The first runs
    // twice because matches cannot overlap: in "a.." it takes "a." and leaves "a。.", and only the
    // second run sees the remaining stop after a non-digit. The third catches a stop after a digit
    // but before something else, so "3.a" becomes "3。a".
    return {
        "Documents.Open(" + path + ")",
        "PageSetup.PaperSize(7)",
        "PageSetup.Orientation(0)",
        "ActiveDocument()",
        "Document.Select()",
        "Selection.Paragraphs.LineSpacing(18)",
        "Selection.Font.Bold(" + text(bold) + ")",
        "Selection.Font.Italic(" + text(italic) + ")",
        "Selection.Font.Name(" + font1 + ")",
        "Selection.Font.Name(" + font3 + ")",
        "Selection.Font.Size(" + size1 + ")",
        // The full-stop pass, in replace-alls that spare decimal points: where
        // no digit precedes a stop (twice, for runs of stops), then where none
        // follows.
        "Selection.Find.ClearFormatting()",
        "Selection.Find.Replacement.ClearFormatting()",
        "Selection.Find.Execute(([!0-9])., false, false, true, false, false, true, 1, true, \\1。, 2)",
        "Selection.Find.ClearFormatting()",
        "Selection.Find.Replacement.ClearFormatting()",
        "Selection.Find.Execute(([!0-9])., false, false, true, false, false, true, 1, true, \\1。, 2)",
        "Selection.Find.ClearFormatting()",
        "Selection.Find.Replacement.ClearFormatting()",
        "Selection.Find.Execute(.([!0-9]), false, false, true, false, false, true, 1, true, 。\\1, 2)",
        // The title.
        "Paragraphs(1)",
        "Range.Select()",
        "Selection.ClearFormatting()",
        "Paragraphs(1)",
        "Range.ParagraphFormat.Reset()",
        "Range.Font.Name(" + font2 + ")",
        "Range.Font.Size(" + size2 + ")",
        "Range.ParagraphFormat.Alignment(1)",
        // The letter pass.
        "Selection.Find.ClearFormatting()",
        "Selection.Find.Replacement.Font.Name(" + font3 + ")",
        "Selection.Find.Replacement.Font.Italic(true)",
        "Selection.Find.Execute(^$, false, false, false, false, false, true, 1, true, ^&, 2)",
    };
}

TEST_F(JobTest, FormatsOneDocumentWithTheDefaults)
{
    docops::formate_doc("/t/a.docx");

    auto expected = format_sequence("/t/a.docx", false, false, "宋体", "10.5", "黑体", "16", "Times New Roman");
    expected.push_back("Document.Close()");
    EXPECT_THAT(engine->calls, ElementsAreArray(expected));
    EXPECT_EQ(engine->writes[docops::Path("/t/a.docx")], 1) << "closing writes the changes";
    EXPECT_TRUE(engine->still_open().empty());
}

TEST_F(JobTest, FormatsWithTheOptionsAsTheyStandAndWritesThePdfLast)
{
    app::bl = true;
    app::It = true;
    app::font1 = "楷体";
    app::size1 = "12";
    app::font2 = "华文新魏";
    app::size2 = "42";
    app::w2pdf = true;

    // A backslash is a character of the name here, where the separator is "/".
    docops::formate_doc("/t/sub\\报告.doc");

    auto expected = format_sequence("/t/sub\\报告.doc", true, true, "楷体", "12", "华文新魏", "42", "Times New Roman");
    // SaveAs stands between the last formatting call and Close: the PDF has to show the formatted
    // text, and a closed document can no longer be exported.
    expected.push_back("Document.SaveAs(/t/sub\\报告.pdf, 17)");
    expected.push_back("Document.Close()");
    EXPECT_THAT(engine->calls, ElementsAreArray(expected));
}

TEST_F(JobTest, PointTextsCrossAsNumbersWhateverTheirForm)
{
    const std::pair<const char*, double> cases[] = {{"10.5", 10.5}, {"5", 5}, {"5.5", 5.5}, {"42", 42}};
    for (const auto& [textual, number] : cases)
        EXPECT_DOUBLE_EQ(docops::points(textual), number) << textual;
    // "12pt" and " 12" are the telling ones: the standard number parsers stop at the first foreign
    // character and skip leading blanks, so both would pass as 12 unless the whole text is
    // checked.
    for (const char* bad : {"", "10,5", "abc", "12pt", " 12"})
        EXPECT_THROW(docops::points(bad), std::invalid_argument) << bad;
}

TEST_F(JobTest, ExportsOnePdfAndChangesNothing)
{
    struct Case {
        const char* chosen;
        const char* opened;
        const char* pdf;
    };
    // A .doc or .docx ending, in capitals too, is replaced by .pdf; after another ending .pdf is
    // added, so odd.pdf becomes odd.pdf.pdf and the export does not land on its own source.
    // Backslashes and bytes that are not UTF-8 must come through unchanged.
    const Case cases[] = {
        {"/t/report.docx", "/t/report.docx", "/t/report.pdf"},
        {"/t\\x\\memo.doc", "/t\\x\\memo.doc", "/t\\x\\memo.pdf"},
        {"/t/x/\xff\xfememo.doc", "/t/x/\xff\xfememo.doc", "/t/x/\xff\xfememo.pdf"},
        {"/t/REPORT.DOC", "/t/REPORT.DOC", "/t/REPORT.pdf"},
        {"/t/odd.pdf", "/t/odd.pdf", "/t/odd.pdf.pdf"},
    };
    for (const auto& c : cases) {
        engine->calls.clear();
        docops::doc2pdf(c.chosen);
        EXPECT_THAT(engine->calls, ElementsAre(std::string("Documents.Open(") + c.opened + ")",
                                               std::string("Document.SaveAs(") + c.pdf + ", 17)", "Document.Close()"))
            << c.chosen;
    }
    EXPECT_TRUE(engine->writes.empty()) << "an export writes no document";
}

class CopyTest : public JobTest {
protected:
    void hold_template(int sections, bool odd_and_even)
    {
        recording::DocModel model;
        model.sections.resize(sections);
        for (int s = 0; s < sections; ++s)
            for (int h = 0; h < 3; ++h) {
                // The text names its place: "H12" is the header at position 2 of section 1, so a
                // copy to the wrong section, position or kind shows up in the comparison.
                model.sections[s].headers[h] = "H" + std::to_string(s) + std::to_string(h);
                model.sections[s].footers[h] = "F" + std::to_string(s) + std::to_string(h);
            }
        model.odd_and_even = odd_and_even;
        engine->files["/t/moban.docx"] = model;
        app::doc_moban = app::w->Documents().Open("/t/moban.docx");
        // Opening the template is preparation; its call must not stand in front of the job's in
        // the exact lists below.
        engine->calls.clear();
    }
    void target(const docops::Path& path, int sections)
    {
        recording::DocModel model;
        // "old" differs from the template's texts, so a position the job left alone can be told
        // from one it filled.
        model.sections.assign(sections, recording::SectionModel{{"old", "old", "old"}, {"old", "old", "old"}});
        engine->files[path] = model;
    }
};

TEST_F(CopyTest, CopiesEveryPositionOfEverySectionAfterTheOddAndEvenSetting)
{
    hold_template(2, true);
    target("/t/target.docx", 2);

    docops::paste("/t/target.docx");

    std::vector<std::string> expected = {
        "Documents.Open(/t/target.docx)",
        "PageSetup.OddAndEvenPagesHeaderFooter()",
        "PageSetup.OddAndEvenPagesHeaderFooter(true)",
        "Sections.Count()",
        "Sections.Count()",
    };
    for (int s = 0; s < 2; ++s) {
        // Each item is fetched twice, once to copy from the template and once to paste into the
        // target. A section makes 3 + 3 * 2 * 6 = 39 calls, so the list has 5 + 2 * 39 + 1 = 84.
        expected.push_back("Sections.Item(" + std::to_string(s) + ")");
        expected.push_back("Sections.Item(" + std::to_string(s) + ")");
        expected.push_back("Headers.Count()");
        for (int h = 0; h < 3; ++h) {
            const std::string p = std::to_string(h);
            for (const char* kind : {"Headers", "Footers"}) {
                expected.push_back(std::string(kind) + ".Item(" + p + ")");
                expected.push_back("HeaderFooter.Range()");
                expected.push_back("Range.Copy()");
                expected.push_back(std::string(kind) + ".Item(" + p + ")");
                expected.push_back("HeaderFooter.Range()");
                expected.push_back("Range.Paste()");
            }
        }
    }
    expected.push_back("Document.Close()");
    EXPECT_THAT(engine->calls, ElementsAreArray(expected));

    const auto& written = engine->files.at("/t/target.docx");
    EXPECT_TRUE(written.odd_and_even);
    for (int s = 0; s < 2; ++s)
        for (int h = 0; h < 3; ++h) {
            EXPECT_EQ(written.sections[s].headers[h], "H" + std::to_string(s) + std::to_string(h));
            EXPECT_EQ(written.sections[s].footers[h], "F" + std::to_string(s) + std::to_string(h));
        }
    EXPECT_EQ(engine->clipboard, "F12") << "the clipboard holds the last footer copied";
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(app::doc_moban) << "paste leaves the template held";
}

TEST_F(CopyTest, DifferentSectionCountsCopyOnlyTheOddAndEvenSetting)
{
    hold_template(2, true);
    target("/t/one.docx", 1);

    docops::paste("/t/one.docx");

    EXPECT_THAT(messages, ElementsAre("节数不同，copy将不会进行"));
    EXPECT_TRUE(engine->calls_of("Range.").empty());
    EXPECT_EQ(engine->calls.back(), "Document.Close()");
    const auto& written = engine->files.at("/t/one.docx");
    // The setting is copied before the section counts are compared, so it arrives although the
    // headers stay "old".
    EXPECT_TRUE(written.odd_and_even);
    EXPECT_EQ(written.sections[0].headers[0], "old");
}

TEST_F(CopyTest, FolderRunCopiesIntoEachDocumentThenClosesTheTemplate)
{
    hold_template(1, false);
    const auto a = file("T/a.docx");
    const auto b = file("T/sub/b.doc");
    // The file on disk is only there for the scan to find; what the job opens is this model, filed
    // in the engine under the same path.
    target(a, 1);
    target(b, 3);

    docops::HF(root / "T");

    EXPECT_THAT(engine->calls_of("Documents.Open"),
                ElementsAre("Documents.Open(" + a.string() + ")", "Documents.Open(" + b.string() + ")"));
    EXPECT_THAT(messages, ElementsAre("节数不同，copy将不会进行")) << "once, for b with three sections";
    EXPECT_EQ(engine->files.at(a).sections[0].headers[0], "H00");
    EXPECT_EQ(engine->files.at(b).sections[0].headers[0], "old");
    EXPECT_FALSE(app::doc_moban);
    EXPECT_TRUE(engine->still_open().empty()) << "the template is closed too";
    EXPECT_EQ(engine->writes.count("/t/moban.docx"), 0u) << "the template is never written";
}

TEST_F(JobTest, FolderRunsVisitEveryDocumentOfTheTreeInScanOrder)
{
    const auto top = file("T/top.docx");
    const auto deep = file("T/s/t/deep.doc");
    file("T/ignored.txt");

    docops::formate_dir(root / "T");
    docops::doc2pdf_dir(root / "T");

    EXPECT_THAT(engine->calls_of("Documents.Open"),
                ElementsAre("Documents.Open(" + top.string() + ")", "Documents.Open(" + deep.string() + ")",
                            "Documents.Open(" + top.string() + ")", "Documents.Open(" + deep.string() + ")"));
    EXPECT_THAT(engine->calls_of("Document.SaveAs"),
                ElementsAre("Document.SaveAs(" + (root / "T/top.pdf").string() + ", 17)",
                            "Document.SaveAs(" + (root / "T/s/t/deep.pdf").string() + ", 17)"));
    // Checked after both jobs, so a document left open by either of them would be noticed.
    EXPECT_TRUE(engine->still_open().empty());
}

} // namespace
