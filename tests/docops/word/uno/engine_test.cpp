// The LibreOffice backend through a real office, one office for the binary.
// What it wrote is checked without the engine: the .docx XML with libzip and
// pugixml, PDFs with pdftotext.
#include "engine_env.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

// The control office further down is started with a copy of this environment in which one variable
// is replaced.
extern "C" char** environ;

namespace {

using testsupport::Docx;
using testsupport::TempDir;
using testsupport::data_dir;
using testsupport::file_bytes;
using testsupport::find_all;
using testsupport::find_first;
namespace fs = std::filesystem;

// Tests and the docops jobs drive the same Application through this global, so a document a test
// opens is on the office the jobs use. app::w must be set before the first call.
word::Application& w()
{
    return *app::w;
}

// A null node or a missing attribute gives "", because pugixml answers both with an empty value.
// Checks can therefore chain child() without testing each step, but an EXPECT_NE on the result
// also passes when the element is absent.
std::string attr(const pugi::xml_node& n, const char* name)
{
    return n.attribute(name).value();
}

// The w:rPr of the first run whose text contains `text` in a part.
pugi::xml_node run_props(const pugi::xml_document& doc, const std::string& text)
{
    for (const auto& r : find_all(doc, "w:r")) {
        std::string t;
        // The pieces of one run are joined before the search, so text split over several w:t
        // elements is found. Text that spans two runs is not, so callers pass a string that lies
        // within one run.
        for (const auto& x : find_all(r, "w:t"))
            t += x.text().get();
        if (t.find(text) != std::string::npos)
            return r.child("w:rPr");
    }
    // The null node is false in a condition, which is what the ASSERT_TRUE calls on the result
    // rely on.
    return {};
}

// The paragraph of the body whose text contains `text`.
pugi::xml_node paragraph_with(const Docx& docx, const pugi::xml_document& doc, const std::string& text)
{
    for (const auto& p : docx.paragraphs(doc))
        if (Docx::text(p).find(text) != std::string::npos)
            return p;
    return {};
}

// Reads the file from disk, so changes made through the engine show up here once the document has
// been closed. Headers and footers are separate parts of the package and stay outside w:body.
std::string body_text(const fs::path& docx)
{
    Docx d(docx);
    return Docx::text(find_first(d.document(), "w:body"));
}

// ---------------------------------------------------------------------------

TEST(Office, IsPrivateHiddenAndOnItsOwnProfile)
{
    const auto& office = enginetest::office();
    ASSERT_TRUE(enginetest::running(office.pid));
    // The exe link names the binary that really runs, so a process that is merely a launcher
    // script would not pass.
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(office.pid) + "/exe"),
              "/usr/lib/libreoffice/program/soffice.bin");
    std::string cmdline = file_bytes("/proc/" + std::to_string(office.pid) + "/cmdline");
    // The kernel separates the arguments with NUL bytes. As spaces they make one readable line for
    // the failure messages.
    for (auto& c : cmdline)
        if (c == '\0')
            c = ' ';
    EXPECT_NE(cmdline.find("--accept=pipe,name=quorvel-"), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("socket"), std::string::npos) << cmdline;
    EXPECT_NE(cmdline.find("--headless"), std::string::npos);
    EXPECT_EQ(office.profile.parent_path(), enginetest::home() / ".cache" / "quorvel");
    // rfind with position 0 tests for a prefix: it can match at the start of the name or not at
    // all.
    EXPECT_EQ(office.profile.filename().string().rfind("engine-profile-", 0), 0u);
    // The recorded version that lets later starts skip the graphics tests.
    const std::string config = file_bytes(office.profile / "user" / "registrymodifications.xcu");
    EXPECT_NE(config.find("ooSetupLastVersion"), std::string::npos);
    EXPECT_EQ(getppid() == office.pid, false);
}

// ---------------------------------------------------------------------------
// The formatting job, end to end

class Formatting : public ::testing::Test {
protected:
    // The jobs take their options from globals in app, which outlive a test. Resetting before and
    // after keeps an option such as w2pdf from leaking into or out of a test.
    void SetUp() override { app::set_defaults(); }
    void TearDown() override { app::set_defaults(); }
    // formate_doc writes into the file it is given, so each test works on a copy here and the
    // fixtures stay as they are.
    TempDir dir;
};

TEST_F(Formatting, HouseStyleReachesTheSavedDocxAndItsPdf)
{
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    // Makes formate_doc write basic.pdf beside the document as well, which the last part of the
    // test reads.
    app::w2pdf = true;
    docops::formate_doc(file);

    Docx docx(file);
    auto doc = docx.document();
    // A4 portrait.
    auto pgsz = find_first(doc, "w:pgSz");
    // Page sizes are in twentieths of a point. 210 mm is 595.3 pt, which gives 11906, and 297 mm
    // is 841.9 pt, which gives 16838.
    EXPECT_EQ(attr(pgsz, "w:w"), "11906");
    EXPECT_EQ(attr(pgsz, "w:h"), "16838");
    // Portrait may be written out or left away, so the check excludes landscape instead of asking
    // for a value.
    EXPECT_NE(attr(pgsz, "w:orient"), "landscape");

    // Body: 宋体 for Chinese, Times New Roman for Latin, 10.5 pt, fixed 18 pt lines.
    auto body = run_props(doc, "会议于");
    ASSERT_TRUE(body);
    EXPECT_EQ(attr(body.child("w:rFonts"), "w:eastAsia"), "宋体");
    EXPECT_EQ(attr(body.child("w:rFonts"), "w:ascii"), "Times New Roman");
    // w:sz counts half points: 10.5 pt is 21 here, and the title's 16 pt is 32 below.
    EXPECT_EQ(attr(body.child("w:sz"), "w:val"), "21");
    EXPECT_FALSE(testsupport::toggle_on(body, "w:b"));
    auto spacing = paragraph_with(docx, doc, "会议于").child("w:pPr").child("w:spacing");
    // With the rule "exact" the line height is in twentieths of a point, so 18 pt is 360. Under
    // the "auto" rule the same number would mean one and a half lines, hence the check of both
    // attributes.
    EXPECT_EQ(attr(spacing, "w:line"), "360");
    EXPECT_EQ(attr(spacing, "w:lineRule"), "exact");
    // Table text is body text too.
    auto cell = run_props(doc, "表格");
    ASSERT_TRUE(cell);
    EXPECT_EQ(attr(cell.child("w:rFonts"), "w:eastAsia"), "宋体");
    EXPECT_EQ(attr(cell.child("w:sz"), "w:val"), "21");

    // Title: its own direct formatting cleared, then 黑体 16 pt centred.
    auto title_p = paragraph_with(docx, doc, "通知");
    ASSERT_TRUE(title_p);
    EXPECT_EQ(attr(title_p.child("w:pPr").child("w:jc"), "w:val"), "center");
    EXPECT_FALSE(title_p.child("w:pPr").child("w:ind")) << "the title's indent was direct formatting";
    auto title = run_props(doc, "通知");
    EXPECT_EQ(attr(title.child("w:rFonts"), "w:eastAsia"), "黑体");
    // The East Asian face is expected on the Latin letters of the title too, unlike the body,
    // where Latin text has a face of its own.
    EXPECT_EQ(attr(title.child("w:rFonts"), "w:ascii"), "黑体");
    EXPECT_EQ(attr(title.child("w:sz"), "w:val"), "32");
    EXPECT_FALSE(testsupport::toggle_on(title, "w:b")) << "the title's bold was direct formatting";

    // Latin letters in Times New Roman italics.
    auto latin = run_props(doc, "Revenue");
    ASSERT_TRUE(latin);
    EXPECT_TRUE(testsupport::toggle_on(latin, "w:i"));
    EXPECT_EQ(attr(latin.child("w:rFonts"), "w:ascii"), "Times New Roman");
    // The italics must sit on the Latin runs alone. A job that set them on the whole paragraph or
    // document would pass the check above and fail here.
    auto chinese = run_props(doc, "会议于");
    EXPECT_FALSE(testsupport::toggle_on(chinese, "w:i")) << "Chinese text is not italic";

    // Full stops: every "." but a decimal point between digits.
    const std::string text = body_text(file);
    // In "3.14" the dot has a digit on both sides and stays. In "a..b" the first dot has a letter
    // before it and the second a letter after it, so both change. The dot after "Revenue grew" is
    // followed by a space and changes as well.
    for (const char* expected : {"会议于3.14日召开。地点在A楼。", "Revenue grew。 Pi is 3.14 and 10.5 stays。",
                                 "a。。b", "。。。", "表格。内容", "cell。"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    // Headers and footers are not the main text.
    auto headers = docx.headers();
    // Without this stop an empty list would make headers[0] an access out of bounds.
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers[0].text, "页眉 header.");
    auto header_doc = docx.xml(headers[0].part);
    // The italics for Latin letters must stay out of the header as well, not just the full stops.
    EXPECT_FALSE(testsupport::toggle_on(run_props(header_doc, "header"), "w:i"));

    // The PDF beside it.
    const fs::path pdf = dir / "basic.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const std::string pdf_text = testsupport::pdf_text(pdf);
    // The replaced full stop in the PDF text shows that the export came after the formatting and
    // not before it.
    EXPECT_NE(pdf_text.find("召开。地点在"), std::string::npos) << pdf_text;
    EXPECT_NE(pdf_text.find("页眉 header."), std::string::npos) << pdf_text;
    // No temporary file or lock file is left beside the document.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().filename() == "basic.docx" || e.path().filename() == "basic.pdf") << e.path();
}

TEST_F(Formatting, WordDocStaysAWord97File)
{
    const fs::path file = dir.copy(data_dir() / "basic.doc");
    docops::formate_doc(file);
    const std::string bytes = file_bytes(file);
    // The prefix is compared only once the file is known to have eight bytes, so that a truncated
    // file gives a clear failure.
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) << "not an OLE2 file";
    // Read back through the engine: the text was formatted.
    auto doc = w().Documents().Open(file);
    const fs::path pdf = dir / "back.pdf";
    // 17 is Word's SaveAs value for PDF, used for each export in these tests.
    doc->SaveAs(pdf, 17);
    doc->Close();
    EXPECT_NE(testsupport::pdf_text(pdf).find("召开。地点在"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Character and paragraph formatting members

TEST(Fonts, FaceSizeBoldItalicReachEveryScript)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    auto doc = w().Documents().Open(file);
    // Selects the whole document, and w().Selection() then refers to it. The settings that follow
    // reach every script of the run checked below.
    doc->Select();
    auto& font = w().Selection().Font();
    font.Name("Arial");        // Latin face: the Latin font only
    font.Bold(true);
    font.Italic(true);
    font.Size(12);
    // Comes after the setting for the whole document, so in the second paragraph the later face
    // replaces Arial. Paragraphs are counted from 1, and the second is the one with "会议于".
    doc->Paragraphs(2)->Range()->Font().Name("仿宋"); // East Asian face: both
    // Close writes the changes back into the file, so the Docx reader may look at it only from
    // here on.
    doc->Close();

    Docx docx(file);
    auto xml = docx.document();
    auto rpr = run_props(xml, "Revenue");
    ASSERT_TRUE(rpr);
    EXPECT_EQ(attr(rpr.child("w:rFonts"), "w:ascii"), "Arial");
    // "Arial" must not spill into the East Asian slot, where it would replace the face used for
    // Chinese characters.
    EXPECT_NE(attr(rpr.child("w:rFonts"), "w:eastAsia"), "Arial");
    // The names ending in Cs hold the same property for complex scripts such as Arabic. Word keeps
    // them apart, so setting w:b alone would leave such text unbolded.
    for (const char* name : {"w:b", "w:bCs", "w:i", "w:iCs"})
        EXPECT_TRUE(testsupport::toggle_on(rpr, name)) << name;
    // 12 pt in half points.
    EXPECT_EQ(attr(rpr.child("w:sz"), "w:val"), "24");
    EXPECT_EQ(attr(rpr.child("w:szCs"), "w:val"), "24");
    auto second = run_props(xml, "会议于");
    EXPECT_EQ(attr(second.child("w:rFonts"), "w:eastAsia"), "仿宋");
    EXPECT_EQ(attr(second.child("w:rFonts"), "w:ascii"), "仿宋");
}

// Runs the two kinds of clearing on two copies of the same fixture and compares them in one loop.
// Both must drop the title's alignment, indent and spacing, and they differ in whether bold and
// size survive.
TEST(Paragraphs, ResetKeepsCharactersClearFormattingRemovesBoth)
{
    TempDir dir;
    const fs::path reset = dir.copy(data_dir() / "basic.docx", "reset.docx");
    const fs::path cleared = dir.copy(data_dir() / "basic.docx", "cleared.docx");
    {
        auto doc = w().Documents().Open(reset);
        doc->Paragraphs(1)->Range()->ParagraphFormat().Reset();
        doc->Close();
    }
    {
        auto doc = w().Documents().Open(cleared);
        doc->Paragraphs(1)->Range()->Select();
        // ClearFormatting works on the selection, so the paragraph has to be selected first. Reset
        // above goes straight through the paragraph's range.
        w().Selection().ClearFormatting();
        doc->Close();
    }
    // The flag turns the two character checks round. For reset.docx bold and size 40 must still be
    // there, for cleared.docx both must be gone.
    for (const auto& [file, characters_cleared] : {std::pair{reset, false}, std::pair{cleared, true}}) {
        SCOPED_TRACE(file.filename().string());
        Docx docx(file);
        auto xml = docx.document();
        auto p = paragraph_with(docx, xml, "通知");
        ASSERT_TRUE(p);
        EXPECT_NE(attr(p.child("w:pPr").child("w:jc"), "w:val"), "right");
        EXPECT_FALSE(p.child("w:pPr").child("w:ind"));
        EXPECT_NE(attr(p.child("w:pPr").child("w:spacing"), "w:before"), "480");
        auto rpr = run_props(xml, "通知");
        EXPECT_EQ(testsupport::toggle_on(rpr, "w:b"), !characters_cleared);
        // 40 half points is the 20 pt the title has as direct formatting in the fixture.
        EXPECT_EQ(attr(rpr.child("w:sz"), "w:val") == "40", !characters_cleared);
        // Other paragraphs are untouched.
        EXPECT_NE(paragraph_with(docx, xml, "a..b"), pugi::xml_node());
    }
}

TEST(Paragraphs, AlignmentValuesAndRefusals)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    auto doc = w().Documents().Open(file);
    // Word's alignment values with the w:jc text expected for each. "both" is the file format's
    // word for justified.
    const std::pair<int, const char*> cases[] = {{0, "left"}, {1, "center"}, {2, "right"}, {3, "both"}};
    for (int i = 0; i < 4; ++i)
        doc->Paragraphs(i + 1)->Range()->ParagraphFormat().Alignment(cases[i].first);
    // 4 is one past the last accepted value. The refusal comes after paragraph 1 was set to left,
    // and the saved file must still show that.
    EXPECT_THROW(doc->Paragraphs(1)->Range()->ParagraphFormat().Alignment(4), word::Error);
    // Paragraphs are counted from 1, so 0 is refused just like a number past the end.
    EXPECT_THROW(doc->Paragraphs(0), word::Error);
    EXPECT_THROW(doc->Paragraphs(99), word::Error);
    doc->Close();
    Docx docx(file);
    auto xml = docx.document();
    // A text from each of the first four paragraphs, in the order the alignments were applied, so
    // index i means the same paragraph in both arrays.
    const char* texts[] = {"通知", "会议于", "Revenue", "a..b"};
    for (int i = 0; i < 4; ++i) {
        // An empty w:jc is accepted for left further down, because left is what a paragraph
        // without the element gets.
        auto jc = attr(paragraph_with(docx, xml, texts[i]).child("w:pPr").child("w:jc"), "w:val");
        // Writer writes "start" for left in some versions.
        if (cases[i].first == 0)
            EXPECT_TRUE(jc == "left" || jc == "start" || jc.empty()) << jc;
        else
            EXPECT_EQ(jc, cases[i].second) << texts[i];
    }
}

TEST(PageSetup, LandscapeAndRefusedValues)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "template.docx");
    auto doc = w().Documents().Open(file);
    // 7 is Word's value for A4. The size is set before the orientation, and turning the page must
    // then swap width and height.
    doc->PageSetup().PaperSize(7);
    doc->PageSetup().Orientation(1);
    // The refused values come after the good ones, so the checks on the saved file also show that
    // a refusal leaves size and orientation as they were.
    EXPECT_THROW(doc->PageSetup().PaperSize(9), word::Error);
    EXPECT_THROW(doc->PageSetup().Orientation(2), word::Error);
    doc->Close();
    Docx docx(file);
    auto sizes = find_all(docx.document(), "w:pgSz");
    // Each section has a w:pgSz of its own and the template has two sections, so setting just the
    // first one would show here.
    ASSERT_EQ(sizes.size(), 2u) << "every section";
    for (const auto& s : sizes) {
        // The A4 numbers changed places. The width has to be the larger one in addition to the
        // orient attribute.
        EXPECT_EQ(attr(s, "w:w"), "16838");
        EXPECT_EQ(attr(s, "w:h"), "11906");
        EXPECT_EQ(attr(s, "w:orient"), "landscape");
    }
}

// ---------------------------------------------------------------------------
// Find and replace

TEST(Find, RefusesWhatTheJobsDoNotUseAndChangesNothing)
{
    // Calls Execute with arguments that each differ in one respect from the accepted form, and
    // expects an error for each. Comparing the file at the end shows that no call replaced
    // anything before it threw.
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    const std::string before = file_bytes(file);
    auto doc = w().Documents().Open(file);
    doc->Select();
    auto& find = w().Selection().Find();
    // Search and replacement formatting are cleared first, so that a refusal below comes from the
    // arguments of the call itself.
    find.ClearFormatting();
    find.Replacement().ClearFormatting();
    struct Call {
        const char* what;
        std::string text;
        bool match_case, whole, wildcards;
        int wrap, replace;
    };
    // The accepted call has all three flags false, wrap 1 and replace 2. Each row departs from it
    // in one place, or in the last two rows in the search text and, for the star, the wildcard
    // flag it needs.
    const Call calls[] = {
        {"match case", ".", true, false, false, 1, 2}, {"whole word", ".", false, true, false, 1, 2},
        {"wrap 0", ".", false, false, false, 0, 2},    {"wrap 2", ".", false, false, false, 2, 2},
        {"replace one", ".", false, false, false, 1, 1}, {"replace none", ".", false, false, false, 1, 0},
        {"star", "a*", false, false, true, 1, 2},      {"paragraph code", "^p", false, false, false, 1, 2},
    };
    for (const auto& c : calls)
        EXPECT_THROW(find.Execute(c.text, c.match_case, c.whole, c.wildcards, false, false, true, c.wrap, false,
                                  "x", c.replace),
                     word::Error)
            << c.what;
    // This call and the next switch on the fifth and the sixth argument, which in Word's Execute
    // are "sounds like" and "all word forms". The table has no columns for them, so they are tried
    // separately.
    EXPECT_THROW(find.Execute(".", false, false, false, true, false, true, 1, false, "x", 2), word::Error);
    EXPECT_THROW(find.Execute(".", false, false, false, false, true, true, 1, false, "x", 2), word::Error);
    doc->Close();
    // The comparison is on bytes and not on text, so it would also notice a Close that rewrote a
    // document nobody had changed.
    EXPECT_EQ(file_bytes(file), before) << "a refused search changed the document";
}

TEST(Find, LiteralTextAndTheFoundText)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    auto doc = w().Documents().Open(file);
    doc->Paragraphs(3)->Range()->Select(); // the replace-all covers the whole main text anyway
    auto& find = w().Selection().Find();
    find.Replacement().ClearFormatting();
    // In a Word replacement "^&" stands for the text that was found, so "a..b" becomes "[a..b]".
    // The dots in the search text must match dots and not any character.
    EXPECT_TRUE(find.Execute("a..b", false, false, false, false, false, true, 1, false, "[^&]", 2));
    // "&" and "$1" have a meaning in replacements of regular expressions. Here they have to arrive
    // in the document as typed.
    EXPECT_TRUE(find.Execute("通知", false, false, false, false, false, true, 1, false, "公告&$1", 2));
    // Execute tells through its result whether anything was found, and a search without a match is
    // not an error.
    EXPECT_FALSE(find.Execute("nowhere", false, false, false, false, false, true, 1, false, "x", 2));
    doc->Close();
    const std::string text = body_text(file);
    EXPECT_NE(text.find("[a..b]"), std::string::npos) << text;
    EXPECT_NE(text.find("公告&$1"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// PDF export and closing

TEST(Export, PdfLeavesTheDocumentByteIdentical)
{
    // Exports each kind of fixture through the job and compares the source bytes before and after.
    // The refused SaveAs calls are then tried on one more open document.
    TempDir dir;
    for (const char* name : {"basic.docx", "basic.doc", "template.docx"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir.copy(data_dir() / name);
        const std::string before = file_bytes(file);
        const fs::path pdf = dir / (std::string(name) + ".pdf");
        docops::doc2pdf(file);
        EXPECT_EQ(file_bytes(file), before);
        // The job chooses the PDF's name itself, so the test asks pdf_path for it.
        const fs::path written = docops::pdf_path(file);
        ASSERT_TRUE(fs::exists(written));
        EXPECT_FALSE(testsupport::pdf_text(written).empty());
    }
    auto doc = w().Documents().Open(dir / "basic.docx");
    // 16 is Word's value for its default document format. SaveAs refuses it, so a document reaches
    // its own file through Close.
    EXPECT_THROW(doc->SaveAs(dir / "x.docx", 16), word::Error);
    EXPECT_THROW(doc->SaveAs(dir / "basic.docx" / "x.pdf", 17), word::Error) << "a file stands where the folder should be";
    doc->Close();
}

TEST(Close, KeepsPermissionsAndRefusesAfterwards)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    // A mode that a newly created file is unlikely to get by default. If Close put a new file in
    // place without carrying the mode over, the check below would see a different one.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    auto doc = w().Documents().Open(file);
    doc->Select();
    // A change is needed, since an unchanged document would give Close nothing to write and the
    // test would prove nothing about saving.
    w().Selection().Font().Bold(true);
    doc->Close();
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with the set-id and
    // sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // A .docx is a zip archive and starts with these two letters, so the saved file is a package
    // again.
    EXPECT_EQ(file_bytes(file).substr(0, 2), "PK");
    // From here on the object is just a handle to a closed document. A second Close and calls
    // through its members must report that with an exception.
    EXPECT_THROW(doc->Close(), word::Error);
    EXPECT_THROW(doc->Paragraphs(1), word::Error);
    EXPECT_THROW(doc->PageSetup().PaperSize(7), word::Error);
    EXPECT_THROW(doc->Sections().Count(), word::Error);
}

// Makes the last step of saving fail and checks three things: the error names the document, what
// stands at its path is untouched, and the half-finished work is cleaned up.
TEST(Close, AFailedRenameLeavesTheOriginalAndNoTemporaryFile)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    auto doc = w().Documents().Open(file);
    doc->Select();
    w().Selection().Font().Bold(true);
    // The document's name now belongs to a folder that cannot be replaced.
    fs::rename(file, dir / "moved.docx");
    // A file cannot be renamed over a directory, so moving the saved file into place must fail
    // here.
    fs::create_directory(file);
    // With a file inside, the folder cannot be removed as an empty one either.
    std::ofstream(file / "keep.txt") << "x";
    try {
        doc->Close();
        ADD_FAILURE() << "Close() succeeded";
    } catch (const word::Error& e) {
        // The exception carries the path the document was opened under and not that of a temporary
        // file, so the message means something to the user.
        EXPECT_EQ(e.path(), file);
        EXPECT_FALSE(e.reason().empty());
    }
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_TRUE(fs::exists(file / "keep.txt"));
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".~quorvel-"), std::string::npos) << e.path();
    // The document stays open and can still be exported.
    doc->SaveAs(dir / "still.pdf", 17);
    EXPECT_TRUE(fs::exists(dir / "still.pdf"));
}

// ---------------------------------------------------------------------------
// Opening

TEST(Open, HostileFilesFailQuicklyAndTheNextDocumentWorks)
{
    TempDir dir;
    const fs::path fifo = dir / "fifo.docx";
    // Opening a FIFO for reading waits until somebody writes to it. Nobody does here, so an engine
    // that simply opened the file would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening and closing the stream leaves a file of zero bytes.
    std::ofstream(dir / "empty.docx").close();
    std::ofstream(dir / "text.doc") << "plain text, not a Word document\n";
    // Two encrypted files, a damaged one, a FIFO, an empty file, plain text under a .doc name, a
    // path that does not exist and a folder.
    const fs::path cases[] = {data_dir() / "encrypted.docx", data_dir() / "encrypted.doc",
                              data_dir() / "damaged.docx",   fifo,
                              dir / "empty.docx",            dir / "text.doc",
                              dir / "missing.docx",          data_dir()};
    for (const auto& file : cases) {
        SCOPED_TRACE(file.string());
        // The steady clock is not moved by changes of the system time, so the bound further down
        // measures real waiting.
        const auto start = std::chrono::steady_clock::now();
        try {
            w().Documents().Open(file);
            ADD_FAILURE() << "opened";
        } catch (const word::Error& e) {
            EXPECT_EQ(e.path(), file);
            EXPECT_FALSE(e.reason().empty());
        }
        // A prompt would wait forever; a refusal comes at once.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
        // Opened after each failure and not once at the end, so that the case which left the
        // office unusable can be told from the trace.
        auto next = w().Documents().Open(data_dir() / "single.docx");
        EXPECT_EQ(next->Sections().Count(), 1);
        next->Close();
    }
}

// The profile the next Application of this binary takes: the first slot
// under the test home whose lock nobody holds (the engine's own rule).
fs::path next_profile()
{
    const fs::path dir = enginetest::home() / ".cache" / "quorvel";
    // The folder has to exist before a lock file can be created in it, and this may run before an
    // office has made it.
    fs::create_directories(dir);
    for (int n = 0; n < 64; ++n) {
        const std::string slot = "engine-profile-" + std::to_string(n);
        // The lock file is created if it is missing, since a slot that was not used before is free
        // as well. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
        const int fd = open((dir / (slot + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            continue;
        // LOCK_NB makes a held lock fail at once instead of waiting for its owner. The answer is a
        // forecast, because the lock is given up again, so callers compare it with the profile the
        // Application reports.
        const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd); // releases the lock
        if (free)
            return dir / slot;
    }
    // All 64 slots are held. Callers check for the empty path before they touch a profile.
    return {};
}

// One complete item without a line break inside, so that taking it back by dropping its line
// removes the whole item.
constexpr const char* low_macro_security =
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>0</value></prop></item>";

// Sets (or takes back) "low" macro security in a profile that no office runs
// on: every macro runs without a question, the way a careless user set it.
void set_low_macro_security(const fs::path& profile, bool on)
{
    // The office reads this file when it starts and writes it while running, so a change has to be
    // made while no office uses the profile.
    const fs::path xcu = profile / "user" / "registrymodifications.xcu";
    std::string text = fs::exists(xcu) ? file_bytes(xcu) : std::string();
    if (on) {
        if (text.find("</oor:items>") == std::string::npos)
            text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
                   "xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n</oor:items>\n";
        // The item goes right before the closing tag. A file that is missing or has no such tag
        // was replaced by an empty list just above, so the tag is found here.
        text.insert(text.find("</oor:items>"), std::string(low_macro_security) + "\n");
    } else {
        // The office writes one item a line.
        std::string kept, line;
        // Dropping lines by the property's name also removes the item if the office has rewritten
        // it in its own form in the meantime.
        std::istringstream in(text);
        while (std::getline(in, line))
            if (line.find("MacroSecurityLevel") == std::string::npos)
                kept += line + "\n";
        text = kept;
    }
    // A profile that was not used before has no user folder yet.
    fs::create_directories(xcu.parent_path());
    std::ofstream(xcu, std::ios::binary | std::ios::trunc) << text;
}

// Turns a path into the URL form that -env:UserInstallation expects. Letters, digits and a few
// marks stay, and other bytes are percent-encoded one by one.
std::string file_url(const fs::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    // The bytes are taken as unsigned. A negative char would be outside the range isalnum accepts
    // and would give a wrong index into hex.
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-._~", c))
            url += static_cast<char>(c);
        else
            url += {'%', hex[c >> 4], hex[c & 15]};
    }
    return url;
}

// The control: a soffice.bin of the test's own (not the engine's), on a new
// profile with low macro security, given the document on its command line the
// way a person opens it. Whether `mark` appears before the bound; the office
// is killed afterwards.
bool macro_writes_mark_when_allowed(const fs::path& document, const fs::path& mark)
{
    // The folder is deleted when the function returns, which is after the office has been killed
    // and waited for.
    TempDir profile;
    set_low_macro_security(profile.path(), true);
    const std::vector<std::string> args{"/usr/lib/libreoffice/program/soffice.bin",
                                        "-env:UserInstallation=" + file_url(profile.path()),
                                        "--headless", "--invisible", "--norestore", "--nologo", "--nolockcheck",
                                        document.string()};
    std::vector<std::string> env;
    // An inherited mark variable is left out, 19 being the length of its name with the equals
    // sign. With two entries of the same name it would be unclear which one the macro reads.
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QUORVEL_MACRO_MARK=", 19) != 0)
            env.emplace_back(*e);
    env.push_back("QUORVEL_MACRO_MARK=" + mark.string());
    // These arrays point into the strings of args and env, so both vectors must be complete by now
    // and must outlive the last spawn. They are built before the fork, which leaves the child
    // little to do but exec.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    // A lambda because the office may have to be started more than once with the same arguments.
    auto spawn = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            // The kernel kills the office if the test process dies before it can do so itself. The
            // setting survives the execve.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execve(argv[0], argv.data(), envp.data());
            // Reached only when execve failed. _exit leaves the test's copied buffers and exit
            // handlers alone, which exit would run a second time.
            _exit(127);
        }
        return pid;
    };
    pid_t pid = spawn();
    int restarts = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool seen = false;
    // Ends when the mark appears, the time is up, or pid is -1 because the office exited for good
    // or could not be started.
    while (pid > 0 && !(seen = fs::exists(mark)) && std::chrono::steady_clock::now() < end) {
        int status = 0;
        // WNOHANG returns at once while the office is still running. When it has ended, this call
        // also reaps it.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A new profile asks to be started again once.
            pid = WIFEXITED(status) && WEXITSTATUS(status) == 81 && restarts++ < 3 ? spawn() : -1;
            // Goes back to the condition without the pause: a new office is then watched, or a pid
            // of -1 ends the loop.
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A positive pid still belongs to a running or unreaped office. Waiting for it after the kill
    // makes sure it has let go of the profile before the folder is deleted.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    // Looks once more, because the office may have written the mark and exited between two rounds.
    // The loop then stops on the pid without checking for the file again.
    return seen || fs::exists(mark);
}

// The engine's Open of the document on an Application; nothing it does may
// run the document's macro (a refusal as not a Word document is fine).
void open_and_close(word::Application& app, const fs::path& file)
{
    // The refusal is swallowed on purpose: what counts is whether the macro's mark exists
    // afterwards, and the caller checks that.
    try {
        auto doc = app.Documents().Open(file);
        doc->Close();
    } catch (const word::Error&) {
    }
    // More work on the office's own thread, for anything the load left queued.
    auto other = app.Documents().Open(data_dir() / "single.docx");
    other->Close();
}

TEST(Open, AnOnLoadMacroDoesNotRun)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "macro.docx");

    // The fixture's macro does run where macros are allowed...
    const fs::path control = dir / "control-ran.txt";
    // Without this control a missing mark later on could simply mean that the fixture's macro is
    // broken.
    ASSERT_TRUE(macro_writes_mark_when_allowed(file, control))
        << "the fixture's OnLoad macro did not write " << control << " even with macros allowed";
    EXPECT_NE(file_bytes(control).find("macro ran"), std::string::npos);

    // ... but not through the engine: neither on a profile whose macro
    // security is low too, nor on the binary's own office.
    std::error_code ec;
    // A mark left from before would look like a macro that ran. The error code overload keeps a
    // failed removal from throwing.
    fs::remove(enginetest::macro_mark(), ec);
    const fs::path profile = next_profile();
    ASSERT_FALSE(profile.empty());
    // Written before the Application starts, while nobody holds the profile, so that its office
    // reads the setting.
    set_low_macro_security(profile, true);
    {
        quno::EngineInfo info;
        auto low = quno::start_application(&info);
        // If another slot had been taken, the low setting would lie in an unused profile and the
        // test would pass without testing anything.
        ASSERT_EQ(info.profile, profile);
        // The setting must still be there after the start. Had the engine replaced the profile,
        // the office would be running with ordinary security.
        EXPECT_NE(file_bytes(profile / "user" / "registrymodifications.xcu").find("MacroSecurityLevel"),
                  std::string::npos);
        open_and_close(*low, file);
        EXPECT_FALSE(fs::exists(enginetest::macro_mark())) << "the macro ran on the low-security profile";
    }
    // The Application went out of scope above, so its office is gone and the file can be changed.
    // Later tests take the same slot and must not inherit the low setting.
    set_low_macro_security(profile, false);
    open_and_close(w(), file);
    EXPECT_FALSE(fs::exists(enginetest::macro_mark())) << "the macro ran in the binary's office";
}

TEST(Open, SameFileTwiceGivesTwoDocumentsAndTheLastIsActive)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    // Every part of this name matters in a URL: "%41" would be read as "A", "#" would begin a
    // fragment, and the space and the Chinese characters need encoding.
    const fs::path odd = dir.copy(data_dir() / "single.docx", "名字 %41#.docx");
    auto first = w().Documents().Open(file);
    auto second = w().Documents().Open(file);
    EXPECT_NE(first, second);
    EXPECT_EQ(w().ActiveDocument(), second);
    auto third = w().Documents().Open(odd);
    EXPECT_EQ(w().ActiveDocument(), third);
    EXPECT_EQ(third->Sections().Count(), 1);
    third->Close();
    // Closing the active document makes the one opened before it active again, and the same
    // happens once more after second is closed.
    EXPECT_EQ(w().ActiveDocument(), second);
    // Changing one leaves the other alone.
    second->Paragraphs(1)->Range()->Font().Size(30);
    // The export happens while second holds an unsaved change. It must neither fail nor save first
    // over the file.
    first->SaveAs(dir / "first.pdf", 17);
    second->Close();
    EXPECT_EQ(w().ActiveDocument(), first);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".~lock"), std::string::npos) << "lock file " << e.path();
    // first has no changes of its own, so its Close must not write. Otherwise it would put the old
    // title size back over what second saved.
    first->Close();
    // 30 pt in half points, as second saved it.
    EXPECT_EQ(attr(run_props(Docx(file).document(), "通知").child("w:sz"), "w:val"), "60");
    // This document was opened, counted and closed without a change, so its bytes must be the
    // fixture's.
    EXPECT_EQ(file_bytes(odd), file_bytes(data_dir() / "single.docx"));
}

// ---------------------------------------------------------------------------
// Sections, headers and footers

TEST(Sections, WordSectionsAsImported)
{
    const std::pair<const char*, int> cases[] = {
        {"template.docx", 2}, {"template.doc", 2}, {"target.docx", 2}, {"single.docx", 1},
        {"continuous.docx", 3}, {"basic.docx", 1},
    };
    for (const auto& [name, count] : cases) {
        SCOPED_TRACE(name);
        auto doc = w().Documents().Open(data_dir() / name);
        EXPECT_EQ(doc->Sections().Count(), count);
        // Sections are counted from 0, unlike paragraphs, so count itself is already one past the
        // end.
        EXPECT_THROW(doc->Sections().Item(count), word::Error);
        EXPECT_THROW(doc->Sections().Item(-1), word::Error);
        auto s = doc->Sections().Item(count - 1);
        // Three positions exist for each section whatever the file defines: 0 is the default
        // story, 1 the first page and 2 the even pages.
        EXPECT_EQ(s->Headers().Count(), 3);
        EXPECT_EQ(s->Footers().Count(), 3);
        EXPECT_THROW(s->Headers().Item(3), word::Error);
        doc->Close();
    }
}

// Takes one fixture with the setting off and one with it on, switches each to the other state, and
// checks the getter in the open document and the element in the saved settings.
TEST(Sections, OddAndEvenSettingReadAndWritten)
{
    TempDir dir;
    const fs::path on = dir.copy(data_dir() / "target.docx", "on.docx");
    const fs::path off = dir.copy(data_dir() / "template.docx", "off.docx");
    {
        auto doc = w().Documents().Open(on);
        EXPECT_FALSE(doc->PageSetup().OddAndEvenPagesHeaderFooter());
        doc->PageSetup().OddAndEvenPagesHeaderFooter(true);
        EXPECT_TRUE(doc->PageSetup().OddAndEvenPagesHeaderFooter());
        doc->Close();
    }
    {
        auto doc = w().Documents().Open(off);
        EXPECT_TRUE(doc->PageSetup().OddAndEvenPagesHeaderFooter());
        doc->PageSetup().OddAndEvenPagesHeaderFooter(false);
        doc->Close();
    }
    // Word stores the setting as an element that is present when it is on, so the switched-off
    // file must have lost it.
    EXPECT_TRUE(find_first(Docx(on).settings(), "w:evenAndOddHeaders"));
    EXPECT_FALSE(find_first(Docx(off).settings(), "w:evenAndOddHeaders"));
}

// The texts of a saved document's headers or footers by section and type.
std::map<std::pair<int, std::string>, std::string> stories(const std::vector<Docx::Story>& list)
{
    std::map<std::pair<int, std::string>, std::string> out;
    for (const auto& s : list)
        out[{s.section, s.type}] = s.text;
    return out;
}

std::string at(const std::map<std::pair<int, std::string>, std::string>& m, int section, const char* type)
{
    auto it = m.find({section, type});
    return it == m.end() ? std::string("<none>") : it->second;
}

TEST(HeaderCopy, TemplateHeadersReplaceTheTargetsAndTheTemplateStaysUntouched)
{
    TempDir dir;
    const fs::path templ = dir.copy(data_dir() / "template.docx");
    const fs::path target = dir.copy(data_dir() / "target.docx");
    const fs::path single = dir.copy(data_dir() / "single.docx");
    const std::string template_bytes = file_bytes(templ);
    // docops::paste takes the headers from this global document, so it has to be open before the
    // first paste and stay open through the last.
    app::doc_moban = w().Documents().Open(templ);
    docops::paste(target);
    docops::paste(single); // a differing number of sections: only the odd/even setting
    app::doc_moban->Close();
    // The global is cleared too, or later code would find a closed document in it.
    app::doc_moban.reset();
    EXPECT_EQ(file_bytes(templ), template_bytes);

    Docx docx(target);
    EXPECT_TRUE(find_first(docx.settings(), "w:evenAndOddHeaders"));
    auto headers = stories(docx.headers());
    auto footers = stories(docx.footers());
    // The first header holds a table, text and a page number, so it is searched for pieces. The
    // plain stories are compared whole.
    EXPECT_NE(at(headers, 0, "default").find("TPL-H1-TABLE"), std::string::npos);
    EXPECT_NE(at(headers, 0, "default").find("TPL-H1 page"), std::string::npos);
    EXPECT_EQ(at(headers, 0, "even"), "TPL-H1-EVEN");
    EXPECT_EQ(at(footers, 0, "default"), "TPL-F1");
    EXPECT_EQ(at(footers, 0, "even"), "TPL-F1-EVEN");
    EXPECT_EQ(at(headers, 1, "default"), "TPL-H2");
    EXPECT_EQ(at(headers, 1, "even"), "TPL-H2-EVEN");
    EXPECT_EQ(at(footers, 1, "default"), "TPL-F2");
    // The target shows no distinct first page: nothing of it replaced another story.
    for (const auto& [key, text] : headers)
        EXPECT_EQ(text.find("FIRST"), std::string::npos) << key.first << " " << key.second;
    // The target's own headers carry "OLD" in their text, so any trace of it would be a story that
    // was not replaced.
    for (const auto& [key, text] : headers)
        EXPECT_EQ(text.find("OLD"), std::string::npos) << key.first << " " << key.second;
    // The header's table and its live page number came along.
    bool table = false, page_field = false;
    for (const auto& s : docx.headers()) {
        if (s.section != 0 || s.type != "default")
            continue;
        auto part = docx.xml(s.part);
        // The node converts to true when the header part contains a table.
        table = find_first(part, "w:tbl");
        // A field can be stored in two ways: as runs with the code in w:instrText, or as one
        // w:fldSimple with the code in an attribute. Either form counts, as the writer is free to
        // choose.
        for (const auto& i : find_all(part, "w:instrText"))
            page_field |= std::string(i.text().get()).find("PAGE") != std::string::npos;
        for (const auto& f : find_all(part, "w:fldSimple"))
            page_field |= attr(f, "w:instr").find("PAGE") != std::string::npos;
    }
    EXPECT_TRUE(table);
    EXPECT_TRUE(page_field);
    // A PDF of the target shows the page number, not the field code.
    auto doc = w().Documents().Open(target);
    doc->SaveAs(dir / "target.pdf", 17);
    doc->Close();
    const std::string pdf = testsupport::pdf_text(dir / "target.pdf");
    EXPECT_NE(pdf.find("TPL-H1 page 1"), std::string::npos) << pdf;

    Docx one(single);
    EXPECT_TRUE(find_first(one.settings(), "w:evenAndOddHeaders") || one.headers().empty());
    for (const auto& s : one.headers())
        EXPECT_EQ(s.text.find("TPL"), std::string::npos);
}

// Copies in the opposite direction to the test above, from the target into the template, because
// the template shows first and even pages and the target does not.
TEST(HeaderCopy, HiddenPositionsCarryEmptyContentAndPasteOnlyWhereShown)
{
    TempDir dir;
    const fs::path templ = dir.copy(data_dir() / "template.docx");
    const fs::path target = dir.copy(data_dir() / "target.docx");
    auto from = w().Documents().Open(target);
    auto to = w().Documents().Open(templ);
    // The target's section has no distinct first page: its first-page story is empty...
    from->Sections().Item(1)->Headers().Item(1)->Range()->Copy();
    // ... and replaces the template's shown first-page header.
    to->Sections().Item(1)->Headers().Item(1)->Range()->Paste();
    // A shown story pasted into the template's first section's hidden first page: no change.
    from->Sections().Item(0)->Headers().Item(0)->Range()->Copy();
    // Position 1 is the first page, which this section does not show. The check on the default
    // story at the end would notice content that landed there instead.
    to->Sections().Item(0)->Headers().Item(1)->Range()->Paste();
    // Even pages while the source shares odd and even: empty, into a shown even story.
    from->Sections().Item(0)->Footers().Item(2)->Range()->Copy();
    to->Sections().Item(0)->Footers().Item(2)->Range()->Paste();
    // Closing the source also ends what was copied from it: the next Paste throws. Copied content
    // therefore has to be pasted while its document is open.
    from->Close();
    EXPECT_THROW(to->Sections().Item(0)->Headers().Item(0)->Range()->Paste(), word::Error)
        << "the clipboard's source was closed";
    to->Close();

    Docx docx(templ);
    auto headers = stories(docx.headers());
    auto footers = stories(docx.footers());
    EXPECT_EQ(at(headers, 1, "first"), "");
    EXPECT_EQ(at(headers, 1, "default"), "TPL-H2");
    EXPECT_NE(at(headers, 0, "default").find("TPL-H1-TABLE"), std::string::npos);
    EXPECT_EQ(at(headers, 0, "even"), "TPL-H1-EVEN");
    EXPECT_EQ(at(footers, 0, "even"), "");
    EXPECT_EQ(at(footers, 0, "default"), "TPL-F1");
    for (const auto& [key, text] : headers)
        EXPECT_EQ(text.find("OLD"), std::string::npos) << key.first << " " << key.second;
}

// single.docx has no header or footer to paste over, so Paste has to switch them on first. The two
// are done separately, each with its own Copy, because a new Copy replaces the last one.
TEST(HeaderCopy, IntoADocumentWithoutHeadersSwitchesThemOn)
{
    TempDir dir;
    const fs::path target = dir.copy(data_dir() / "single.docx");
    // Opened straight from the fixtures, as it is just the source of the copies and nothing
    // changes it.
    auto from = w().Documents().Open(data_dir() / "target.docx");
    auto to = w().Documents().Open(target);
    from->Sections().Item(1)->Headers().Item(0)->Range()->Copy();
    to->Sections().Item(0)->Headers().Item(0)->Range()->Paste();
    from->Sections().Item(1)->Footers().Item(0)->Range()->Copy();
    to->Sections().Item(0)->Footers().Item(0)->Range()->Paste();
    to->Close();
    from->Close();
    Docx docx(target);
    EXPECT_EQ(at(stories(docx.headers()), 0, "default"), "OLD-H2");
    EXPECT_EQ(at(stories(docx.footers()), 0, "default"), "OLD-F2");
}

// A footer that starts with an empty paragraph, then a table, then a
// paragraph (LibreOffice 7.4 dies when XTextCopy copies such a story from a
// Word-made document): Paste refuses it before the copy, the office survives,
// the target keeps its footer and the header beside it is still copied.
TEST(HeaderCopy, AFooterOfEmptyParagraphThenTableIsRefusedAndTheOfficeSurvives)
{
    TempDir dir;
    // Made once, before the loop, so the second source is pasted into the target as the first
    // round saved it.
    const fs::path target = dir.copy(data_dir() / "target.docx");
    for (const fs::path& source : {data_dir() / "template-table-footer.docx",
                                  fs::path("/work/shared/corpus/word-made/blk-paras-and-tables.docx")}) {
        SCOPED_TRACE(source.string());
        // A source that this machine does not have is passed over, so the test can run on the
        // first one alone.
        if (!fs::exists(source))
            continue;
        const fs::path templ = dir.copy(source, "template.docx");
        const std::string template_bytes = file_bytes(templ);
        auto from = w().Documents().Open(templ);
        auto to = w().Documents().Open(target);
        from->Sections().Item(0)->Footers().Item(0)->Range()->Copy();
        EXPECT_THROW(to->Sections().Item(0)->Footers().Item(0)->Range()->Paste(), word::Error);
        // Stops the test here, because with a dead office the calls below would all fail and hide
        // the cause.
        ASSERT_TRUE(enginetest::running(enginetest::office().pid)) << "the office died";
        from->Sections().Item(0)->Headers().Item(0)->Range()->Copy();
        // Goes into the second section, so the refused footer and the copied header can be checked
        // independently in the same file.
        to->Sections().Item(1)->Headers().Item(0)->Range()->Paste();
        to->Close();
        from->Close();
        EXPECT_EQ(file_bytes(templ), template_bytes) << "the template was written";
        Docx docx(target);
        // The refused Paste must leave the old footer whole, not empty it before giving up.
        EXPECT_EQ(at(stories(docx.footers()), 0, "default"), "OLD-F1");
        EXPECT_NE(at(stories(docx.headers()), 1, "default"), "OLD-H2");
    }
    // The office still serves.
    auto next = w().Documents().Open(target);
    next->SaveAs(dir / "target.pdf", 17);
    next->Close();
    EXPECT_NE(testsupport::pdf_text(dir / "target.pdf").find("OLD-F1"), std::string::npos);
}

TEST(RangeCopy, ABodyParagraphIntoAnother)
{
    TempDir dir;
    const fs::path target = dir.copy(data_dir() / "single.docx");
    auto from = w().Documents().Open(data_dir() / "basic.docx");
    auto to = w().Documents().Open(target);
    from->Paragraphs(3)->Range()->Copy();
    // Paste replaces what the range covers. The paragraph's old text must be gone from the file,
    // as the last check says.
    to->Paragraphs(1)->Range()->Paste();
    from->Close();
    to->Close();
    const std::string text = body_text(target);
    EXPECT_NE(text.find("Revenue grew."), std::string::npos) << text;
    EXPECT_EQ(text.find("单节文档"), std::string::npos) << text;
}

// ---------------------------------------------------------------------------
// The engine's life

TEST(Lifecycle, ASecondApplicationHasItsOwnOfficeAndEndsIt)
{
    // start_application fills this in with the process and profile of the new office, which the
    // test needs to tell the two offices apart.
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
    // Kept beyond the document's Close on purpose: a range that was fetched earlier must refuse to
    // work afterwards as well.
    auto header = doc->Sections().Item(0)->Headers().Item(0)->Range();
    EXPECT_THROW(header->Paste(), word::Error) << "empty clipboard";
    // Both offices serve at once.
    auto mine = w().Documents().Open(data_dir() / "basic.docx");
    doc->SaveAs(dir / "a.pdf", 17);
    mine->SaveAs(dir / "b.pdf", 17);
    mine->Close();
    // The selection now points at a document that is closed in the next line, so the following use
    // of it has to throw and not reach into another document.
    doc->Select();
    doc->Close();
    EXPECT_THROW(second->Selection().Font().Bold(true), word::Error) << "the selected document is closed";
    EXPECT_THROW(header->Copy(), word::Error);
    EXPECT_NE(testsupport::pdf_text(dir / "a.pdf").find("目标第一节"), std::string::npos);
    EXPECT_NE(testsupport::pdf_text(dir / "b.pdf").find("通知"), std::string::npos);
    // Destroying the Application ends its office. Up to ten seconds are allowed, and the shared
    // office must go on running.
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
    // Fetched while the office lives, since after the kill the calls leading to it would throw and
    // header->Copy() itself would not be tested.
    auto header = doc->Sections().Item(0)->Headers().Item(0)->Range();
    const auto before = enginetest::our_offices();
    ASSERT_EQ(kill(info.pid, SIGKILL), 0);
    // A killed child stays in the process table until its parent collects it. If it is still
    // listed after the wait, waitpid collects it here and returns its pid.
    ASSERT_TRUE(enginetest::gone_within(info.pid, 10) || waitpid(info.pid, nullptr, WNOHANG) == info.pid);
    EXPECT_THROW(doc->PageSetup().PaperSize(7), word::Error);
    EXPECT_THROW(doc->Paragraphs(1), word::Error);
    EXPECT_THROW(header->Copy(), word::Error);
    EXPECT_THROW(second->Selection().Font().Bold(true), word::Error);
    EXPECT_THROW(second->Documents().Open(data_dir() / "basic.docx"), word::Error);
    EXPECT_THROW(second->ActiveDocument(), word::Error);
    EXPECT_THROW(doc->Close(), word::Error);
    // Setting a property that needs no document must fail too, rather than be ignored quietly.
    EXPECT_THROW(second->Visible(false), word::Error);
    const auto after = enginetest::our_offices();
    // One office fewer than before the kill. An engine that started a replacement on its own would
    // bring the count back up.
    EXPECT_EQ(after.size() + 1, before.size()) << "a new office appeared";
    // Destroying an Application whose office is already dead must neither throw nor touch the
    // shared one.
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
    // Replaces the content with 3000 bytes that are not valid UTF-8, followed by a broken tag, so
    // no XML parser can accept the file.
    auto garbage = [](const fs::path& file) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(3000, '\x9c') << "<not xml";
    };
    const Damage cases[] = {
        {"safe-mode flag", [](const fs::path& p) { std::ofstream(p / "safemode") << ""; }, false},
        {"safe-mode restart flag", [](const fs::path& p) { std::ofstream(p / "safemode_restart") << ""; }, false},
        {"every file garbage",
         [&](const fs::path& p) {
             // Only contents are overwritten, so the tree of folders stays as it was and the loop
             // does not change what it walks over.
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
             // Read and search permission remain, so the office can find the profile but cannot
             // create files in it.
             fs::permissions(p / "user", fs::perms::owner_read | fs::perms::owner_exec);
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec);
         },
         true},
    };
    TempDir dir;
    // Determined once, as every start below is expected to take this same slot again after the one
    // before has released it.
    const fs::path profile = next_profile();
    ASSERT_FALSE(profile.empty());
    // Loads a document, exports it and looks for its text in the PDF. An office that started but
    // cannot do its work would fail here.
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
            // Exists just to fill the profile. The end of the block shuts the office down and
            // frees the slot, so the damage is done while nobody uses the files.
            auto app = quno::start_application(&info);
            ASSERT_EQ(info.profile, profile);
        }
        c.apply(profile);
        {
            quno::EngineInfo info;
            auto app = quno::start_application(&info);
            EXPECT_EQ(info.profile, profile);
            // For the cases that put a file in place of a folder this shows that the folder is
            // back.
            EXPECT_TRUE(fs::is_directory(profile / "user"));
            EXPECT_FALSE(fs::exists(profile / "safemode") || fs::exists(profile / "safemode_restart"));
            EXPECT_TRUE(works(*app, "damaged"));
        }
        // The replacement is a profile like any other: kept and warm.
        std::ofstream(profile / "user" / "kept-by-the-test") << "x";
        {
            quno::EngineInfo info;
            // The second start after the damage. It has to find the new profile in order, with
            // nothing to repair.
            auto app = quno::start_application(&info);
            EXPECT_EQ(info.profile, profile);
            EXPECT_EQ(info.launches, 1) << "the office asked to be restarted";
            EXPECT_FALSE(info.profile_replaced);
            // The test put this file into the profile after the repair. If the profile had been
            // replaced again, the file would be gone even if the engine did not report it.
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
    // The child's standard output comes back through this pipe. The caller gets the reading end as
    // a FILE and has to close it, and it also has to wait for the child.
    int fds[2];
    if (pipe(fds) != 0)
        return {-1, -1};
    const pid_t pid = fork();
    if (pid == 0) {
        // Standard output becomes the writing end. The two original descriptors are then not
        // needed, since descriptor 1 is a copy of its own.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        // The path of the child program doubles as argv[0], and the caller's arguments follow it.
        std::vector<char*> argv{const_cast<char*>(QUORVEL_ENGINE_CHILD)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // The parent must give up its writing end. While it stayed open, a read would not see the end
    // of the stream when the child died, and the fscanf below could wait forever.
    close(fds[1]);
    *out = fdopen(fds[0], "r");
    int office = -1;
    // Waits until the child has reported its office or has ended. The line break after the number
    // stays unread in the stream, which matters to a caller that reads on.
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
    // SIGKILL cannot be caught, so no destructor or handler of the child gets to run. The office
    // has to go without any help from its program.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    fclose(out);
    EXPECT_TRUE(enginetest::gone_within(office, 10)) << "soffice.bin " << office << " outlived its program";
}

TEST(Lifecycle, AnotherProgramWorksWithItsOwnOfficeAtTheSameTime)
{
    TempDir dir;
    // Held open while the other program works, and exported afterwards to show that the other
    // office did not disturb it.
    auto mine = w().Documents().Open(data_dir() / "basic.docx");
    FILE* out = nullptr;
    const auto [child, office] =
        start_child({"pdf", (data_dir() / "template.docx").string(), (dir / "child.pdf").string()}, &out);
    ASSERT_GT(child, 0);
    EXPECT_NE(office, enginetest::office().pid);
    char line[256] = {};
    // The first fgets takes the rest of the "office" line that start_child left unread, the second
    // the answer itself. That leaves "done" in the buffer for the check below.
    const bool answered = std::fgets(line, sizeof line, out) && std::fgets(line, sizeof line, out);
    int status = 0;
    // Waits for a normal end, so the exit status can be checked and the office has a moment from
    // which it should disappear.
    waitpid(child, &status, 0);
    fclose(out);
    EXPECT_TRUE(answered);
    EXPECT_EQ(std::string(line), "done\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(testsupport::pdf_text(dir / "child.pdf").find("模板第一节"), std::string::npos);
    mine->SaveAs(dir / "mine.pdf", 17);
    mine->Close();
    EXPECT_TRUE(fs::exists(dir / "mine.pdf"));
    // A program that ends in the ordinary way must not leave its office behind either.
    EXPECT_TRUE(enginetest::gone_within(office, 10));
}

} // namespace
