// The formatting job changes formatting and full stops, and nothing else. An
// inventory of each document read without the engine (support/inventory.h)
// is taken after the job and after a control: the engine's own open and store
// of the same file with one formatting change and no job. The main text may
// differ only by the full-stop rule; notes, comments, fields, hyperlinks,
// bookmarks, pictures, lists, sections, headers, footers and text boxes must
// be what the control keeps. Tracked changes are compared both as accepted
// and as rejected; no run or paragraph properties of a saved document hold
// an element twice.
#include "engine_env.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "support/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Inventory;
using testsupport::TempDir;

std::string lines(const std::vector<std::string>& v)
{
    std::string out;
    for (const auto& s : v)
        out += "  " + s + "\n";
    return out;
}

// The control: opened and stored by the engine, with the first paragraph
// centred so that the document is written.
void control_round_trip(const fs::path& file)
{
    auto doc = app::w->Documents().Open(file);
    doc->Paragraphs(1)->Range()->ParagraphFormat().Alignment(1);
    doc->Close();
}

// The full-stop rule, but for the text of a hyperlink to a place in another
// file (an address with "#"): LibreOffice saves such a link as a field that
// ends with the first run of its text, and a "。" among Latin letters would
// start a run, so the job leaves its stops alone.
testsupport::TextRule job_rule(const Inventory& control)
{
    std::vector<std::string> kept;
    for (const auto& [target, span] : control.hyperlinks)
        if (const auto hash = target.find('#'); hash != std::string::npos && hash > 0)
            kept.push_back(span.text);
    return [kept](const std::string& before, const std::string& text, const std::string& after) {
        std::string out = testsupport::full_stop_rule(before, text, after);
        for (const auto& link : kept) {
            const std::string changed = testsupport::full_stop_rule("", link, "");
            for (auto i = out.find(changed); !changed.empty() && i != std::string::npos;
                 i = out.find(changed, i + link.size()))
                out.replace(i, changed.size(), link);
        }
        return out;
    };
}

struct Outcome {
    Inventory original, control, formatted;
    Inventory rejected_original, rejected_control, rejected_formatted; // tracked changes rejected
};

// What a saved document must never hold: a property element twice.
void expect_properties_once(const fs::path& saved)
{
    const auto repeated = testsupport::repeated_properties(saved);
    EXPECT_TRUE(repeated.empty()) << saved.filename().string() << ":\n" << lines(repeated);
}

// Formats a copy of the document and compares it with the control; a
// document that the office cannot serve fails the check (and a new office
// serves the rest).
Outcome format_and_compare(const fs::path& original, const TempDir& dir)
{
    Outcome out;
    const std::string name = original.filename().string();
    const fs::path control = dir.copy(original, "control-" + name);
    const fs::path formatted = dir.copy(original, "formatted-" + name);
    try {
        control_round_trip(control);
        docops::formate_doc(formatted);
    } catch (const word::Error& e) {
        ADD_FAILURE() << e.what();
        if (e.reason().find("gone away") != std::string::npos)
            app::w = word::uno::start_application(nullptr);
        return out;
    }
    using testsupport::Changes;
    out.original = testsupport::read_inventory(original);
    out.control = testsupport::read_inventory(control);
    out.formatted = testsupport::read_inventory(formatted);
    out.rejected_original = testsupport::read_inventory(original, Changes::rejected);
    out.rejected_control = testsupport::read_inventory(control, Changes::rejected);
    out.rejected_formatted = testsupport::read_inventory(formatted, Changes::rejected);
    const auto diffs = testsupport::differences(out.control, out.formatted, job_rule(out.control));
    EXPECT_TRUE(diffs.empty()) << "formatting changed content that the control keeps:\n" << lines(diffs);
    const auto rejected =
        testsupport::differences(out.rejected_control, out.rejected_formatted, job_rule(out.rejected_control));
    EXPECT_TRUE(rejected.empty()) << "with its tracked changes rejected, formatting changed content that the "
                                     "control keeps:\n"
                                  << lines(rejected);
    expect_properties_once(control);
    expect_properties_once(formatted);
    const auto letters = testsupport::letters_not_in(formatted, app::font3);
    EXPECT_TRUE(letters.empty()) << "letters not in the English font:\n" << lines(letters);
    return out;
}

class Content : public ::testing::Test {
protected:
    void SetUp() override { app::set_defaults(); }
    void TearDown() override { app::set_defaults(); }
    TempDir dir;
};

// The project's fixtures hold each kind of content once; the control keeps
// all of it, so what the job brings back is checked against the original.
TEST_F(Content, FixturesKeepNotesFieldsLinksBookmarksCommentsAndBoxes)
{
    const auto files = testsupport::docx_files(testsupport::data_dir() / "content");
    ASSERT_EQ(files.size(), 13u) << "tests/data/content/make_fixtures.py writes thirteen documents";
    const auto same = [](const std::string&, const std::string& t, const std::string&) { return t; };
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const Outcome o = format_and_compare(file, dir);
        const auto kept = testsupport::differences(o.original, o.control, same);
        EXPECT_TRUE(kept.empty()) << "the control round trip itself lost content:\n" << lines(kept);
        const auto kept_rejected = testsupport::differences(o.rejected_original, o.rejected_control, same);
        EXPECT_TRUE(kept_rejected.empty()) << "the control round trip itself lost content of tracked changes:\n"
                                           << lines(kept_rejected);
    }
    // What the fixtures hold, read back after the job: the cases are there
    // (also where the text's own character scaling and spacing make the
    // search go match by match).
    for (const char* name : {"formatted-marks.docx", "formatted-marks-spaced.docx"}) {
        SCOPED_TRACE(name);
        const Inventory marks = testsupport::read_inventory(dir / name);
        EXPECT_EQ(marks.footnotes.size(), 2u);
        EXPECT_EQ(marks.endnotes.size(), 2u);
        EXPECT_EQ(marks.fields.size(), 3u);
        EXPECT_EQ(marks.hyperlinks.size(), 4u);
        EXPECT_EQ(marks.bookmarks.size(), 4u);
        ASSERT_GE(marks.paragraphs.size(), 7u);
        EXPECT_EQ(marks.paragraphs[3], "共{NUMPAGES}页。 第{PAGE}页。 Page p{PAGE}。");
        EXPECT_EQ(marks.paragraphs[2], "尾注标记 endnote[en]。 Letters around a mark x[en]y end。");
        EXPECT_EQ(marks.paragraphs[6], "圆周率3.14, 版本1.2.3, a。。5 和目录。。。。。。5 结束。");
    }
    const Inventory boxes = testsupport::read_inventory(dir / "formatted-style-title.docx");
    EXPECT_EQ(boxes.comments.size(), 1u);
    EXPECT_EQ(boxes.text_boxes.size(), 1u);
    EXPECT_EQ(boxes.stories.size(), 4u);
}

// A body that is one table, or that ends with one, is formatted like any
// other: its cells' stops become "。" and its letters end in the English font
// and in italics, on an A4 page.
TEST_F(Content, ABodyThatIsOrEndsWithATableIsFormatted)
{
    for (const char* name : {"table-only.docx", "table-last.docx"}) {
        SCOPED_TRACE(name);
        const fs::path file = dir.copy(testsupport::data_dir() / "content" / name);
        ASSERT_NO_THROW(docops::formate_doc(file));
        const testsupport::Docx docx(file);
        const auto document = docx.document();
        EXPECT_EQ(testsupport::xpath(document, "(//w:pgSz)[1]/@w:w"), "11906");
        const Inventory inv = testsupport::read_inventory(file);
        ASSERT_FALSE(inv.cells.empty());
        EXPECT_EQ(inv.cells.back().substr(inv.cells.back().find(": ") + 2),
                  std::string(name) == "table-only.docx" ? "end。" : "Last cell。");
        EXPECT_EQ(testsupport::letters_not_in(file, "Times New Roman"), std::vector<std::string>{});
        for (const auto& r : testsupport::find_all(document, "w:r")) {
            if (const std::string text = testsupport::Docx::text(r); text.find_first_of("eL") != std::string::npos) {
                EXPECT_TRUE(testsupport::toggle_on(r.child("w:rPr"), "w:i")) << text;
            }
        }
    }
}

// Tracked changes, with tracking off and on: the document's text as accepted
// and as rejected is what it was, the full-stop rule applied; a tracked
// deletion stays a deletion (its stop a deleted "。"), an insertion holds its
// own; the job records no changes of its own and leaves tracking as it was.
TEST_F(Content, TrackedChangesKeepEachStateWithTheFullStopRule)
{
    using testsupport::Changes;
    for (const char* name : {"revisions.docx", "tracked.docx"}) {
        SCOPED_TRACE(name);
        const fs::path original = testsupport::data_dir() / "content" / name;
        const fs::path file = dir.copy(original);
        ASSERT_NO_THROW(docops::formate_doc(file));
        const Inventory accepted = testsupport::read_inventory(file);
        const Inventory rejected = testsupport::read_inventory(file, Changes::rejected);
        const auto accepted_diffs =
            testsupport::differences(testsupport::read_inventory(original), accepted, testsupport::full_stop_rule);
        EXPECT_TRUE(accepted_diffs.empty()) << "accepted:\n" << lines(accepted_diffs);
        const auto rejected_diffs = testsupport::differences(testsupport::read_inventory(original, Changes::rejected),
                                                             rejected, testsupport::full_stop_rule);
        EXPECT_TRUE(rejected_diffs.empty()) << "rejected:\n" << lines(rejected_diffs);
        ASSERT_GE(accepted.paragraphs.size(), 7u);
        ASSERT_GE(rejected.paragraphs.size(), 7u);
        EXPECT_EQ(accepted.paragraphs[3], "句号 与插入。 结束");
        EXPECT_EQ(rejected.paragraphs[3], "句号。 与插入 结束");
        EXPECT_EQ(accepted.paragraphs[4], "版本15 与 2.5 数字");
        EXPECT_EQ(rejected.paragraphs[4], "版本1.5 与 25 数字");
        for (const auto& change : accepted.revisions)
            EXPECT_EQ(change.find("Unknown Author"), std::string::npos) << change;
        const testsupport::Docx docx(file);
        // Nothing of the job's own marks in any recorded state.
        EXPECT_FALSE(testsupport::xpath_exists(docx.document(), "//w:rPrChange//w:w[@w:val='1']"));
        EXPECT_FALSE(testsupport::xpath_exists(docx.document(), "//w:rPrChange//w:spacing"));
        EXPECT_EQ(testsupport::xpath_exists(docx.settings(), "//w:trackRevisions"), std::string(name) == "tracked.docx")
            << "change tracking is not as it was";
    }
}

// Links to files by relative address keep their meaning: written relative
// to the document's own folder (as the original had them), by every job
// that writes the document.
TEST_F(Content, RelativeLinksKeepTheirMeaning)
{
    const fs::path original = testsupport::data_dir() / "content" / "links.docx";
    const Inventory was = testsupport::read_inventory(original);
    ASSERT_EQ(was.hyperlinks.size(), 3u);
    const fs::path file = dir.copy(original);
    ASSERT_NO_THROW(docops::formate_doc(file));
    const Inventory is = testsupport::read_inventory(file);
    ASSERT_EQ(is.hyperlinks.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(is.hyperlinks[i].first, was.hyperlinks[i].first);
    EXPECT_EQ(is.hyperlinks[0].first, "court-exif.jpg");
    ASSERT_EQ(is.images.size(), 1u);
    EXPECT_EQ(is.images[0], "picture linked to images/court-exif.png");
}

// Characters inserted as symbols, and letters in symbol faces, keep their
// face through the body's fonts and the letter pass.
TEST_F(Content, SymbolsKeepTheirFace)
{
    const fs::path original = testsupport::data_dir() / "content" / "symbols.docx";
    const fs::path file = dir.copy(original);
    ASSERT_NO_THROW(docops::formate_doc(file));
    const std::vector<std::string> faces{"Symbol DA", "Symbol DA", "Wingdings 4A", "Symbol 61",
                                         "Symbol 62", "Symbol 70", "Wingdings 4A"};
    EXPECT_EQ(testsupport::read_inventory(original).symbols, faces);
    EXPECT_EQ(testsupport::read_inventory(file).symbols, faces);
    // The Latin text beside them still ends in the English font.
    EXPECT_EQ(testsupport::letters_not_in(file, "Times New Roman"), std::vector<std::string>{});
}

// Every run of Latin letters ends in the English font, also where the face
// came from a theme named in the run or from a character style.
TEST_F(Content, LettersEndInTheEnglishFontWhereverTheirFaceCameFrom)
{
    const fs::path original = testsupport::data_dir() / "content" / "latin-faces.docx";
    ASSERT_EQ(testsupport::letters_not_in(original, "Times New Roman").size(), 3u);
    const fs::path file = dir.copy(original);
    ASSERT_NO_THROW(docops::formate_doc(file));
    EXPECT_EQ(testsupport::letters_not_in(file, "Times New Roman"), std::vector<std::string>{});
}

// Equations come back as equations.
TEST_F(Content, EquationsAreKept)
{
    const fs::path original = testsupport::data_dir() / "content" / "equation.docx";
    const fs::path file = dir.copy(original);
    ASSERT_NO_THROW(docops::formate_doc(file));
    const std::vector<std::string> equations{"a+b=c", "x2"};
    EXPECT_EQ(testsupport::read_inventory(original).equations, equations);
    EXPECT_EQ(testsupport::read_inventory(file).equations, equations);
}

TEST_F(Content, WordMadeCorpusKeepsWhatTheControlKeeps)
{
    const auto files = testsupport::docx_files(QUORVEL_CORPUS);
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << QUORVEL_CORPUS << ": the Word-made documents are not on this machine";
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        format_and_compare(file, dir);
    }
}

} // namespace
