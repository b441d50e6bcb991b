// The formatting job end to end, and the character and paragraph formatting
// members it uses.
#include "engine_fixture.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "support/docx_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace enginetest {
namespace {

// ---------------------------------------------------------------------------
// The formatting job, end to end

class Formatting : public ::testing::Test {
protected:
    void SetUp() override { app::set_defaults(); }
    void TearDown() override { app::set_defaults(); }
    TempDir dir;
};

TEST_F(Formatting, HouseStyleReachesTheSavedDocxAndItsPdf)
{
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    app::w2pdf = true;
    docops::formate_doc(file);

    Docx docx(file);
    auto doc = docx.document();
    // A4 portrait.
    auto pgsz = find_first(doc, "w:pgSz");
    EXPECT_EQ(attr(pgsz, "w:w"), "11906");
    EXPECT_EQ(attr(pgsz, "w:h"), "16838");
    EXPECT_NE(attr(pgsz, "w:orient"), "landscape");

    // Body: 宋体 for Chinese, Times New Roman for Latin, 10.5 pt, fixed 18 pt lines.
    auto body = run_props(doc, "会议于");
    ASSERT_TRUE(body);
    EXPECT_EQ(attr(body.child("w:rFonts"), "w:eastAsia"), "宋体");
    EXPECT_EQ(attr(body.child("w:rFonts"), "w:ascii"), "Times New Roman");
    EXPECT_EQ(attr(body.child("w:sz"), "w:val"), "21");
    EXPECT_FALSE(testsupport::toggle_on(body, "w:b"));
    auto spacing = paragraph_with(docx, doc, "会议于").child("w:pPr").child("w:spacing");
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
    EXPECT_EQ(attr(title.child("w:rFonts"), "w:ascii"), "黑体");
    EXPECT_EQ(attr(title.child("w:sz"), "w:val"), "32");
    EXPECT_FALSE(testsupport::toggle_on(title, "w:b")) << "the title's bold was direct formatting";

    // Latin letters in Times New Roman italics.
    auto latin = run_props(doc, "Revenue");
    ASSERT_TRUE(latin);
    EXPECT_TRUE(testsupport::toggle_on(latin, "w:i"));
    EXPECT_EQ(attr(latin.child("w:rFonts"), "w:ascii"), "Times New Roman");
    auto chinese = run_props(doc, "会议于");
    EXPECT_FALSE(testsupport::toggle_on(chinese, "w:i")) << "Chinese text is not italic";

    // Full stops: every "." but a decimal point between digits.
    const std::string text = body_text(file);
    for (const char* expected : {"会议于3.14日召开。地点在A楼。", "Revenue grew。 Pi is 3.14 and 10.5 stays。",
                                 "a。。b", "。。。", "表格。内容", "cell。"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    // Headers and footers are not the main text (the header the page shows;
    // Writer also writes the even and first-page ones it does not show).
    const auto header = testsupport::DocxHeaders(docx).shown(0, testsupport::primary, true);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->text, "页眉 header.");
    auto header_doc = docx.xml(header->part);
    EXPECT_FALSE(testsupport::toggle_on(run_props(header_doc, "header"), "w:i"));

    // The PDF beside it.
    const fs::path pdf = dir / "basic.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const std::string pdf_text = testsupport::pdf_text(pdf);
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
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) << "not an OLE2 file";
    // Read back through the engine: the text was formatted.
    auto doc = w().Documents().Open(file);
    const fs::path pdf = dir / "back.pdf";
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
    doc->Select();
    auto& font = w().Selection().Font();
    font.Name("Arial");        // Latin face: the Latin font only
    font.Bold(true);
    font.Italic(true);
    font.Size(12);
    doc->Paragraphs(2)->Range()->Font().Name("仿宋"); // East Asian face: both
    doc->Close();

    Docx docx(file);
    auto xml = docx.document();
    auto rpr = run_props(xml, "Revenue");
    ASSERT_TRUE(rpr);
    EXPECT_EQ(attr(rpr.child("w:rFonts"), "w:ascii"), "Arial");
    EXPECT_NE(attr(rpr.child("w:rFonts"), "w:eastAsia"), "Arial");
    for (const char* name : {"w:b", "w:bCs", "w:i", "w:iCs"})
        EXPECT_TRUE(testsupport::toggle_on(rpr, name)) << name;
    EXPECT_EQ(attr(rpr.child("w:sz"), "w:val"), "24");
    EXPECT_EQ(attr(rpr.child("w:szCs"), "w:val"), "24");
    auto second = run_props(xml, "会议于");
    EXPECT_EQ(attr(second.child("w:rFonts"), "w:eastAsia"), "仿宋");
    EXPECT_EQ(attr(second.child("w:rFonts"), "w:ascii"), "仿宋");
}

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
        w().Selection().ClearFormatting();
        doc->Close();
    }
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
    const std::pair<int, const char*> cases[] = {{0, "left"}, {1, "center"}, {2, "right"}, {3, "both"}};
    for (int i = 0; i < 4; ++i)
        doc->Paragraphs(i + 1)->Range()->ParagraphFormat().Alignment(cases[i].first);
    EXPECT_THROW(doc->Paragraphs(1)->Range()->ParagraphFormat().Alignment(4), word::Error);
    EXPECT_THROW(doc->Paragraphs(0), word::Error);
    EXPECT_THROW(doc->Paragraphs(99), word::Error);
    doc->Close();
    Docx docx(file);
    auto xml = docx.document();
    const char* texts[] = {"通知", "会议于", "Revenue", "a..b"};
    for (int i = 0; i < 4; ++i) {
        auto jc = attr(paragraph_with(docx, xml, texts[i]).child("w:pPr").child("w:jc"), "w:val");
        // Writer writes "start" for left in some versions.
        if (cases[i].first == 0)
            EXPECT_TRUE(jc == "left" || jc == "start" || jc.empty()) << jc;
        else
            EXPECT_EQ(jc, cases[i].second) << texts[i];
    }
}

} // namespace
} // namespace enginetest
