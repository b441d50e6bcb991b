// What Word is asked to do by each job, call by call, as the fake Word saw it:
// arguments in Word's order, named where named, with the VARIANT types Word
// expects.
#include "com_fixture.h"

#include "docops/jobs.h"

#include <clocale>
#include <filesystem>
#include <string>
#include <vector>

using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

namespace {

// The Selection is that of the document's own window.
const std::string sel = "Document[报告.docx].ActiveWindow.Selection";

// The three tests below that format 报告.docx share this list, and two of them insert extra calls
// three places before its end, so Saved, ReadOnly and Close must stay its last three entries. The
// title lines come after the whole-document ones, which would otherwise overwrite them. The first
// full-stop pattern runs twice because matches do not overlap: "a.." becomes "a。." and then "a。。".
// The third catches a stop after a digit, "3.a" to "3。a", while "3.14" fits neither pattern and
// keeps its point.
const std::vector<std::string> format_report = joined({
    opening("C:\\in\\报告.docx"),
    {
        "Document[报告.docx].PageSetup.PaperSize = I4 7",
        "Document[报告.docx].PageSetup.Orientation = I4 0",
        "Document[报告.docx].Select()",
        sel + ".Paragraphs.LineSpacingRule = I4 4",
        sel + ".Paragraphs.LineSpacing = R4 18",
        sel + ".Font.Bold = BOOL false",
        sel + ".Font.Italic = BOOL false",
        sel + ".Font.Name = BSTR \"宋体\"",
        sel + ".Font.NameFarEast = BSTR \"宋体\"",
        sel + ".Font.Name = BSTR \"Times New Roman\"",
        sel + ".Font.Size = R4 10.5",
        sel + ".Find.ClearFormatting()",
        sel + ".Find.Replacement.ClearFormatting()",
        sel + ".Find.Execute(BSTR \"([!0-9]).\", BOOL false, BOOL false, BOOL true, BOOL false, "
              "BOOL false, BOOL true, I4 1, BOOL true, BSTR \"\\1。\", I4 2)",
        sel + ".Find.ClearFormatting()",
        sel + ".Find.Replacement.ClearFormatting()",
        sel + ".Find.Execute(BSTR \"([!0-9]).\", BOOL false, BOOL false, BOOL true, BOOL false, "
              "BOOL false, BOOL true, I4 1, BOOL true, BSTR \"\\1。\", I4 2)",
        sel + ".Find.ClearFormatting()",
        sel + ".Find.Replacement.ClearFormatting()",
        sel + ".Find.Execute(BSTR \".([!0-9])\", BOOL false, BOOL false, BOOL true, BOOL false, "
              "BOOL false, BOOL true, I4 1, BOOL true, BSTR \"。\\1\", I4 2)",
        "Document[报告.docx].Paragraphs(1).Range.Select()",
        sel + ".ClearFormatting()",
        "Document[报告.docx].Paragraphs(1).Range.ParagraphFormat.Reset()",
        "Document[报告.docx].Paragraphs(1).Range.Font.Name = BSTR \"黑体\"",
        "Document[报告.docx].Paragraphs(1).Range.Font.NameFarEast = BSTR \"黑体\"",
        "Document[报告.docx].Paragraphs(1).Range.Font.Size = R4 16",
        "Document[报告.docx].Paragraphs(1).Range.ParagraphFormat.Alignment = I4 1",
        sel + ".Find.ClearFormatting()",
        sel + ".Find.Replacement.Font.Name = BSTR \"Times New Roman\"",
        sel + ".Find.Replacement.Font.Italic = BOOL true",
        sel + ".Find.Execute(BSTR \"^$\", BOOL false, BOOL false, BOOL false, BOOL false, BOOL false, "
              "BOOL true, I4 1, BOOL true, BSTR \"^&\", I4 2)",
        "Document[报告.docx].Saved",
        "Document[报告.docx].ReadOnly",
        "Document[报告.docx].Close(SaveChanges:=I4 -1, OriginalFormat:=I4 1)",
    },
});

} // namespace

// ElementsAreArray compares the whole sequence, so an extra, missing or swapped call fails here,
// not just a wrong value.
TEST_F(ComTest, FormattingOneDocumentMakesWordsCallsInOrder)
{
    docops::formate_doc(u8("C:/in/报告.docx"));

    EXPECT_THAT(msword.effects(), ElementsAreArray(format_report));
    // The fake knows the document by the path Word was given, with backslashes, although the job
    // was called with slashes.
    const fake::Document* report = msword.document("C:\\in\\报告.docx");
    ASSERT_NE(report, nullptr);
    EXPECT_FALSE(report->open);
    EXPECT_EQ(report->writes, 1) << "the formatted document is written once, when it is closed";
    EXPECT_TRUE(report->exports.empty());
}

TEST_F(ComTest, FormattingWithPdfExportsBeforeClosingAndKeepsTheDocumentsName)
{
    // The export is an option of the format run, read from this global, so it has to be set before
    // the job is called.
    app::w2pdf = true;
    docops::formate_doc(u8("C:/in/报告.docx"));

    // The document has changes of its own: the export leaves Saved as it finds it.
    std::vector<std::string> expected = format_report;
    // A document with changes gets its PDF only when Word could write them.
    expected.insert(expected.end() - 3,
                    {"Document[报告.docx].Saved", "Document[报告.docx].ReadOnly",
                     "Document[报告.docx].ExportAsFixedFormat(OutputFileName:=BSTR \"C:\\in\\报告.pdf\", "
                     "ExportFormat:=I4 17, OpenAfterExport:=BOOL false)"});
    EXPECT_THAT(msword.effects(), ElementsAreArray(expected));
    // Exporting leaves the open document under its own path, where a SaveAs to PDF would give it
    // the new name. Finding the .docx here, and nothing under the .pdf path below, tells the two
    // apart.
    const fake::Document* report = msword.document("C:\\in\\报告.docx");
    ASSERT_NE(report, nullptr) << "the document was renamed to its PDF";
    EXPECT_EQ(report->exports, std::vector<std::string>{"C:\\in\\报告.pdf"});
    EXPECT_EQ(report->writes, 1);
    EXPECT_EQ(msword.document("C:\\in\\报告.pdf"), nullptr);
}

// A document whose changes Word tracks: tracking is off while the job
// changes it (its full stops and formatting are no tracked changes of an
// unknown author) and on again in what is written; an unchanged one (the
// PDF job) stays unchanged.
TEST_F(ComTest, TrackingOfChangesIsPausedWhileAJobChangesTheDocument)
{
    msword.tracks_changes("C:\\in\\报告.docx");
    docops::formate_doc(u8("C:/in/报告.docx"));
    std::vector<std::string> expected = format_report;
    // Saved is read before tracking is switched off and put back to true afterwards, so that the
    // switch alone does not count as a change to the document.
    const std::vector<std::string> paused{"Document[报告.docx].Saved",
                                          "Document[报告.docx].TrackRevisions = BOOL false",
                                          "Document[报告.docx].Saved = BOOL true"};
    // The offset counts from the front of the list, so it depends on how many calls opening()
    // yields; a change there moves the place where the pause is expected.
    expected.insert(expected.begin() + 4, paused.begin(), paused.end());
    // Tracking goes on again before the closing Saved, ReadOnly and Close, because Close writes
    // the file and has to write it with tracking on. No "Saved = true" follows this time: the
    // document now has changes, and they must still reach the file.
    expected.insert(expected.end() - 3,
                    {"Document[报告.docx].Saved", "Document[报告.docx].TrackRevisions = BOOL true"});
    EXPECT_THAT(msword.effects(), ElementsAreArray(expected));
    const fake::Document* report = msword.document("C:\\in\\报告.docx");
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(report->track_revisions) << "tracking is not on again";
    EXPECT_EQ(report->writes, 1);

    // The PDF job on a tracked document is the opposite case: nothing is to be written, and
    // tracking must still be on at the end.
    msword.tracks_changes("C:\\in\\a.docx");
    docops::doc2pdf(u8("C:/in/a.docx"));
    const fake::Document* a = msword.document("C:\\in\\a.docx");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->track_revisions);
    EXPECT_EQ(a->writes, 0) << "an exported document was written";
}

// Each option of the format run reaches Word as the value and type Word expects.
TEST_F(ComTest, FormattingOptionsArriveTyped)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; they act only on
        // the app options and the C locale.
        void (*set)();
        std::vector<std::string> lines; // each among the calls
    };
    const std::string sel_a = "Document[a.doc].ActiveWindow.Selection";
    // Each case lists only the lines its options affect. They are looked up one by one, so their
    // order among the calls is not checked here.
    const Case cases[] = {
        {"bold and italic on",
         [] { app::bl = app::It = true; },
         {sel_a + ".Font.Bold = BOOL true", sel_a + ".Font.Italic = BOOL true"}},
        {"body size 小四 (12) and title size 二号 (22)",
         [] {
             app::size1 = "12";
             app::size2 = "22";
         },
         {sel_a + ".Font.Size = R4 12", "Document[a.doc].Paragraphs(1).Range.Font.Size = R4 22"}},
        {"a half-point size under a decimal-comma locale",
         [] {
             // Under a locale with a decimal comma, strtod and its kin stop at the point and would
             // read "7.5" as 7. The expected R4 7.5 shows that the size is converted independently
             // of the locale.
             app::size1 = "7.5";
             app::size2 = "10.5";
             std::setlocale(LC_ALL, "German_Germany.1252");
         },
         {sel_a + ".Font.Size = R4 7.5", "Document[a.doc].Paragraphs(1).Range.Font.Size = R4 10.5"}},
        {"other faces, passed as chosen; the East Asian ones also as NameFarEast",
         [] {
             // The three faces go to different places: font1 to the body, font2 to the title
             // paragraph, and font3 to the Latin text of the body and to the replacement that sets
             // letters in italics.
             app::font1 = "仿宋_GB2312";
             app::font2 = "方正小标宋简体";
             app::font3 = "Arial";
         },
         {sel_a + ".Font.Name = BSTR \"仿宋_GB2312\"", sel_a + ".Font.NameFarEast = BSTR \"仿宋_GB2312\"",
          sel_a + ".Font.Name = BSTR \"Arial\"",
          "Document[a.doc].Paragraphs(1).Range.Font.Name = BSTR \"方正小标宋简体\"",
          "Document[a.doc].Paragraphs(1).Range.Font.NameFarEast = BSTR \"方正小标宋简体\"",
          sel_a + ".Find.Replacement.Font.Name = BSTR \"Arial\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The options are globals and outlast a case, so each case starts from the defaults and
        // differs only in what its own set() changes.
        app::set_defaults();
        c.set();
        // Without this a line left over from an earlier case could satisfy Contains.
        msword.forget_calls();
        docops::formate_doc("C:\\in\\a.doc");
        // The locale belongs to the whole process; it goes back to "C" before the checks and
        // before the next case.
        std::setlocale(LC_ALL, "C");
        for (const auto& line : c.lines)
            EXPECT_THAT(msword.effects(), Contains(line));
        // This has force in the last case, the one that chooses Arial. The substring names no
        // object, so it covers the selection and the title alike.
        EXPECT_THAT(msword.effects(), Not(Contains(::testing::HasSubstr("NameFarEast = BSTR \"Arial\""))))
            << "a Latin face sets only the Latin font";
    }
}

TEST_F(ComTest, GermanLocaleIsAvailableForTheSizeCase)
{
    // The decimal-comma case above is only worth something where the C
    // library really switches: check that it does.
    ASSERT_NE(std::setlocale(LC_ALL, "German_Germany.1252"), nullptr);
    // setlocale returns null and changes nothing when it does not know the name; the size case
    // would then run with a decimal point and pass without testing anything.
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 10.5);
    // The text is already formatted, so the locale can be restored before the comparison, which
    // may fail.
    std::setlocale(LC_ALL, "C");
    EXPECT_STREQ(text, "10,5");
}

// On Windows the slashes of a chosen path become backslashes before Word
// sees it, and the PDF is named from the converted path.
TEST_F(ComTest, ASlashedPathReachesWordWithBackslashes)
{
    // Both kinds of separator are mixed on purpose: the slashes must be converted and the
    // backslash that is already there kept.
    app::open_file2 = u8("C:/out/sub\\报告.docx");
    ASSERT_TRUE(app::guarded(app::pdf_run));
    EXPECT_THAT(msword.effects(), Contains(open_line("C:\\out\\sub\\报告.docx")));
    const fake::Document* doc = msword.document("C:\\out\\sub\\报告.docx");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->exports, std::vector<std::string>{"C:\\out\\sub\\报告.pdf"});
}

// Word runs in a process of its own, with a current folder of its own: a
// relative path reaches it resolved against this program's current folder
// (without the disk being asked), the PDF's too; a refusal names the path as
// the caller gave it.
TEST_F(ComTest, ARelativePathReachesWordResolvedAgainstTheProgramsCurrentFolder)
{
    // The program's current folder for the test: a folder of its own.
    struct InFolder {
        // Members are initialised in the order declared and before the constructor's body runs, so
        // `before` holds the old current folder by the time the body changes it.
        std::filesystem::path folder, before;
        InFolder()
            : folder(std::filesystem::temp_directory_path() / u8("quorvel 相对")),
              before(std::filesystem::current_path())
        {
            std::filesystem::create_directories(folder);
            std::filesystem::current_path(folder);
        }
        ~InFolder()
        {
            // The old folder is restored first because Windows does not remove a folder that is a
            // process's current one. The error_code overload then keeps a failed removal from
            // throwing out of the destructor.
            std::filesystem::current_path(before);
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
        }
    } in;
    const std::string here = docops::path_to_utf8(in.folder);
    const std::string above = docops::path_to_utf8(in.folder.parent_path());
    // A path such as "\c.docx" has a root but no drive, so it resolves to the drive of the current
    // folder, not to the folder itself.
    const std::string drive = docops::path_to_utf8(in.folder.root_name());
    struct Case {
        std::string given;
        std::string opened;
        std::string pdf;
    };
    // In "sub\..\..\b.docx" the first ".." cancels sub and the second leaves the current folder,
    // which gives its parent. The test never creates sub, so the path has to be resolved from its
    // text alone. The last case is already absolute and must come through unchanged.
    const Case cases[] = {
        {"公文\\通知一.docx", here + "\\公文\\通知一.docx", here + "\\公文\\通知一.pdf"},
        {"公文/通知 二.doc", here + "\\公文\\通知 二.doc", here + "\\公文\\通知 二.pdf"},
        {".\\a.docx", here + "\\a.docx", here + "\\a.pdf"},
        {"sub\\..\\..\\b.docx", above + "\\b.docx", above + "\\b.pdf"},
        {"\\c.docx", drive + "\\c.docx", drive + "\\c.pdf"},
        {"D:\\已经\\完整.docx", "D:\\已经\\完整.docx", "D:\\已经\\完整.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        msword.forget_calls();
        docops::doc2pdf(u8(c.given));
        EXPECT_THAT(msword.effects(), Contains(open_line(c.opened)));
        const fake::Document* doc = msword.document(c.opened);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->exports, std::vector<std::string>{c.pdf});
    }
    // The refusal is set for the export, when the path has long been resolved for Word; the error
    // must still carry the relative one.
    msword.refuse("Document[通知一.docx].ExportAsFixedFormat", 1, "The disk is full.");
    try {
        docops::doc2pdf(u8("公文\\通知一.docx"));
        ADD_FAILURE() << "no word::Error";
    } catch (const word::Error& e) {
        EXPECT_EQ(e.path(), u8("公文\\通知一.docx"));
    }
}

TEST_F(ComTest, PdfRunExportsAndClosesWithoutWriting)
{
    app::open_file2 = u8("C:\\out\\旧 文件.doc");
    ASSERT_TRUE(app::guarded(app::pdf_run));

    // Saved is asked before the export and again before Close. ReadOnly is not asked, unlike in a
    // format run with PDF, since this document has no changes that Word would need to write.
    EXPECT_THAT(msword.effects(),
                ElementsAreArray(joined({
                    opening("C:\\out\\旧 文件.doc"),
                    {
                        "Document[旧 文件.doc].Saved",
                        "Document[旧 文件.doc].ExportAsFixedFormat(OutputFileName:=BSTR \"C:\\out\\旧 文件.pdf\", "
                        "ExportFormat:=I4 17, OpenAfterExport:=BOOL false)",
                        "Document[旧 文件.doc].Saved",
                        "Document[旧 文件.doc].Saved",
                        "Document[旧 文件.doc].Close(SaveChanges:=I4 0, OriginalFormat:=I4 1)",
                    },
                })));
    const fake::Document* doc = msword.document("C:\\out\\旧 文件.doc");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->writes, 0);
    EXPECT_EQ(doc->exports, std::vector<std::string>{"C:\\out\\旧 文件.pdf"});
    EXPECT_THAT(messages, ElementsAreArray({"转换完毕"}));
}

// Header and footer content crosses with FormattedText, never through the
// system clipboard (Copy and Paste of Word's Range). The calls that check the
// structure first (link to previous, distinct first page) and keep Saved as
// reading found it are left out here; the structure has tests of its own.
TEST_F(ComTest, HeaderAndFooterCopyGoesThroughEveryPositionOfEverySection)
{
    // Each of the six texts is different, so a header copied into a footer, or into another
    // position, shows up in the comparison at the end.
    fake::SectionStories template_section;
    template_section.headers = {"T-H1", "T-H2", "T-H3"};
    template_section.footers = {"T-F1", "T-F2", "T-F3"};
    msword.stories("C:\\t\\模板.docx", {template_section});
    // The template has odd and even pages set apart and the target does not, so the true found in
    // the target later can only have come from the copy.
    msword.layout("C:\\t\\模板.docx", 1, true);
    msword.layout("C:\\d\\x.docx", 1, false);
    app::choose_template(u8("C:/t/模板.docx"));
    app::open_file1 = "C:\\d\\x.docx";
    ASSERT_TRUE(app::guarded(app::copy_run));

    const std::string t = "Document[模板.docx]";
    const std::string x = "Document[x.docx]";
    std::vector<std::string> calls;
    // Only the calls left out by name are dropped; an unexpected call of another kind still
    // reaches the exact comparison below.
    for (const auto& line : msword.effects())
        if (line.find(".Saved") == std::string::npos && line.find(".LinkToPrevious") == std::string::npos &&
            line.find(".DifferentFirstPageHeaderFooter") == std::string::npos &&
            line.find(".ReadOnly") == std::string::npos)
            calls.push_back(line);
    std::vector<std::string> expected = joined({
        opening("C:\\t\\模板.docx"),
        opening("C:\\d\\x.docx"),
        {t + ".PageSetup.OddAndEvenPagesHeaderFooter", x + ".PageSetup.OddAndEvenPagesHeaderFooter = BOOL true",
         t + ".Sections.Count", x + ".Sections.Count", t + ".Sections(1).Headers.Count"},
    });
    // Position is the outer loop and kind the inner one, so the order is Headers(1), Footers(1),
    // Headers(2) and so on, six assignments for the one section.
    for (const char* position : {"1", "2", "3"})
        for (const char* kind : {"Headers", "Footers"})
            expected.push_back(x + ".Sections(1)." + kind + "(" + position + ").Range.FormattedText = DISPATCH");
    // The target is closed first and written; the template, the source of the copied content, is
    // closed last and without saving.
    expected.insert(expected.end(), {x + ".Close(SaveChanges:=I4 -1, OriginalFormat:=I4 1)",
                                     t + ".Close(SaveChanges:=I4 0, OriginalFormat:=I4 1)"});
    EXPECT_THAT(calls, ElementsAreArray(expected));
    EXPECT_THAT(msword.lines(), Not(Contains(::testing::HasSubstr(".Copy()"))));
    EXPECT_THAT(msword.lines(), Not(Contains(::testing::HasSubstr(".Paste()"))));

    const fake::Document* target = msword.document("C:\\d\\x.docx");
    EXPECT_EQ(target->stories.at(0).headers, template_section.headers);
    EXPECT_EQ(target->stories.at(0).footers, template_section.footers);
    EXPECT_EQ(target->writes, 1);
    EXPECT_TRUE(target->odd_and_even);
    EXPECT_EQ(msword.document("C:\\t\\模板.docx")->writes, 0)
        << "the template is only read from (reading its empty headers does not make Close write it)";
    // The run also lets go of the template it has closed, so no reference to a closed document
    // stays behind.
    EXPECT_EQ(app::doc_moban, nullptr);
    EXPECT_THAT(messages, ElementsAreArray({"模板选择完成", "COPY完毕"}));
}

// Word counts its collections from 1. With two sections the last write is to
// Sections(2).Footers(3), and a Sections(3) among the calls would mean the loop ran past the end.
TEST_F(ComTest, HeaderAndFooterCopyReachesTheSecondSectionAsItemTwo)
{
    msword.layout("C:\\t\\two.docx", 2, false);
    msword.layout("C:\\d\\2.docx", 2, false);
    app::choose_template("C:\\t\\two.docx");
    // Drops the calls made while the template was opened, leaving only those of paste().
    msword.forget_calls();
    docops::paste("C:\\d\\2.docx");

    const auto effects = msword.effects();
    EXPECT_THAT(effects, Contains("Document[2.docx].Sections(2).Footers(3).Range.FormattedText = DISPATCH"));
    EXPECT_THAT(effects, Not(Contains(::testing::HasSubstr("Sections(3)"))));
}

// With two sections against one there is no pairing to copy by, so the target must keep both its
// content and its links. The "=" in "LinkToPrevious =" limits that check to assignments; reading
// the property is allowed.
TEST_F(ComTest, DifferentSectionCountsCopyNothing)
{
    msword.layout("C:\\t\\t.docx", 2, false);
    msword.layout("C:\\d\\y.docx", 1, false);
    app::choose_template("C:\\t\\t.docx");
    docops::paste("C:\\d\\y.docx");

    EXPECT_THAT(msword.effects(), Not(Contains(::testing::HasSubstr(".FormattedText"))));
    EXPECT_THAT(msword.effects(), Not(Contains(::testing::HasSubstr("LinkToPrevious ="))));
    EXPECT_THAT(messages, Contains("节数不同，copy将不会进行"));
    // Refusing the copy must not leave the target open in Word.
    EXPECT_FALSE(msword.document("C:\\d\\y.docx")->open);
}
