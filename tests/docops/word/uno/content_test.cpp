// The formatting job changes formatting and full stops, and nothing else. An
// inventory of each document read without the engine (support/inventory.h)
// is taken after the job and after a control: the engine's own open and store
// of the same file with one formatting change and no job. The main text may
// differ only by the full-stop rule; notes, comments, fields, hyperlinks,
// bookmarks, pictures, lists, sections, headers, footers and text boxes must
// be what the control keeps.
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
};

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
    out.original = testsupport::read_inventory(original);
    out.control = testsupport::read_inventory(control);
    out.formatted = testsupport::read_inventory(formatted);
    const auto diffs = testsupport::differences(out.control, out.formatted, job_rule(out.control));
    EXPECT_TRUE(diffs.empty()) << "formatting changed content that the control keeps:\n" << lines(diffs);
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
    ASSERT_EQ(files.size(), 5u) << "tests/data/content/make_fixtures.py writes five documents";
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const Outcome o = format_and_compare(file, dir);
        const auto kept =
            testsupport::differences(o.original, o.control,
                                     [](const std::string&, const std::string& t, const std::string&) { return t; });
        EXPECT_TRUE(kept.empty()) << "the control round trip itself lost content:\n" << lines(kept);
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
