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
    EXPECT_EQ(xpath(doc, "(//w:pgSz)[1]/@w:w"), "11906");
    EXPECT_EQ(xpath(doc, "(//w:pgSz)[1]/@w:h"), "16838");
    EXPECT_NE(xpath(doc, "(//w:pgSz)[1]/@w:orient"), "landscape");

    for (const char* text : {"会议于", "表格", "通知", "Revenue"})
        ASSERT_TRUE(run_props(doc, text)) << text;
    const XmlRow runs[] = {
        // Body: 宋体 for Chinese, Times New Roman for Latin, 10.5 pt.
        {"会议于", "w:rFonts/@w:eastAsia", "宋体"},
        {"会议于", "w:rFonts/@w:ascii", "Times New Roman"},
        {"会议于", "w:sz/@w:val", "21"},
        // Table text is body text too.
        {"表格", "w:rFonts/@w:eastAsia", "宋体"},
        {"表格", "w:sz/@w:val", "21"},
        // Title: 黑体 16 pt.
        {"通知", "w:rFonts/@w:eastAsia", "黑体"},
        {"通知", "w:rFonts/@w:ascii", "黑体"},
        {"通知", "w:sz/@w:val", "32"},
        // Latin letters in Times New Roman.
        {"Revenue", "w:rFonts/@w:ascii", "Times New Roman"},
    };
    expect_runs(doc, runs);
    const XmlRow paragraphs[] = {
        // Body lines fixed at 18 pt; the title centred.
        {"会议于", "w:pPr/w:spacing/@w:line", "360"},
        {"会议于", "w:pPr/w:spacing/@w:lineRule", "exact"},
        {"通知", "w:pPr/w:jc/@w:val", "center"},
    };
    expect_paragraphs(docx, doc, paragraphs);
    // The title's own direct formatting cleared.
    EXPECT_FALSE(xpath_exists(paragraph_with(docx, doc, "通知"), "w:pPr/w:ind"))
        << "the title's indent was direct formatting";
    EXPECT_FALSE(testsupport::toggle_on(run_props(doc, "通知"), "w:b")) << "the title's bold was direct formatting";
    EXPECT_FALSE(testsupport::toggle_on(run_props(doc, "会议于"), "w:b"));
    // Italics for Latin letters only.
    EXPECT_TRUE(testsupport::toggle_on(run_props(doc, "Revenue"), "w:i"));
    EXPECT_FALSE(testsupport::toggle_on(run_props(doc, "会议于"), "w:i")) << "Chinese text is not italic";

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
    doc->SaveAs(pdf, word::wdFormatPDF);
    doc->Close();
    EXPECT_NE(testsupport::pdf_text(pdf).find("召开。地点在"), std::string::npos);
}

// The whole main text, and nothing outside it: a table that opens the
// document and one that ends it take the body formatting (the first cell is
// the first paragraph, so the title, as in Word); a title bold through its
// paragraph style loses the bold with the style; headers, footers, notes,
// comments and text boxes keep their own formatting.
TEST_F(Formatting, EverythingIsTheMainTextWhereverItStandsAndNothingElse)
{
    const fs::path tables = dir.copy(data_dir() / "content" / "leading-table.docx");
    const fs::path title = dir.copy(data_dir() / "content" / "style-title.docx");
    const fs::path marks = dir.copy(data_dir() / "content" / "marks.docx");
    for (const auto& f : {tables, title, marks})
        docops::formate_doc(f);

    {
        SCOPED_TRACE("leading-table.docx");
        Docx docx(tables);
        const auto doc = docx.document();
        // Cells of the leading table (but the first, the title) and of the last.
        for (const char* text : {"Head", "单元格", "cell", "尾表", "Tail"}) {
            SCOPED_TRACE(text);
            const auto run = run_with(doc, text);
            ASSERT_TRUE(run);
            EXPECT_EQ(effective(docx, run, "w:rFonts/@w:eastAsia"), "宋体");
            EXPECT_EQ(effective(docx, run, "w:rFonts/@w:ascii"), "Times New Roman");
            EXPECT_EQ(effective(docx, run, "w:sz/@w:val"), "21");
            EXPECT_FALSE(effective_on(docx, run, "w:b")) << "the cell's own bold gives way to the option";
            auto spacing = paragraph_with(docx, doc, text).child("w:pPr").child("w:spacing");
            EXPECT_EQ(xpath(spacing, "@w:line"), "360");
            EXPECT_EQ(xpath(spacing, "@w:lineRule"), "exact");
        }
        for (const char* latin : {"Head", "cell", "Tail"})
            EXPECT_TRUE(effective_on(docx, run_with(doc, latin), "w:i")) << latin;
        EXPECT_FALSE(effective_on(docx, run_with(doc, "单元格"), "w:i"));
        const auto first = run_with(doc, "表头");
        EXPECT_EQ(effective(docx, first, "w:rFonts/@w:eastAsia"), "黑体");
        EXPECT_EQ(effective(docx, first, "w:sz/@w:val"), "32");
        EXPECT_EQ(xpath(paragraph_with(docx, doc, "表头"), "w:pPr/w:jc/@w:val"), "center");
    }
    {
        SCOPED_TRACE("style-title.docx");
        Docx docx(title);
        const auto doc = docx.document();
        const auto run = run_with(doc, "样式加粗的标题");
        ASSERT_TRUE(run);
        EXPECT_FALSE(effective_on(docx, run, "w:b")) << "the title's bold came with its style";
        EXPECT_NE(xpath(paragraph_with(docx, doc, "样式加粗的标题"), "w:pPr/w:pStyle/@w:val"), "Title");
        EXPECT_EQ(effective(docx, run, "w:rFonts/@w:eastAsia"), "黑体");
        EXPECT_EQ(effective(docx, run, "w:sz/@w:val"), "32");
        EXPECT_EQ(xpath(paragraph_with(docx, doc, "样式加粗的标题"), "w:pPr/w:jc/@w:val"), "center");
        const auto latin = run_with(doc, "Title");
        EXPECT_TRUE(effective_on(docx, latin, "w:i"));
        EXPECT_EQ(effective(docx, latin, "w:rFonts/@w:ascii"), "Times New Roman");
        // Outside the main text: the text box, the comment, headers, footers.
        EXPECT_FALSE(effective_on(docx, run_with(doc, "box text"), "w:i"));
        EXPECT_FALSE(effective_on(docx, run_with(docx.xml("word/comments.xml"), "comment"), "w:i"));
        int stories = 0;
        for (const auto& story : docx.headers())
            if (story.text.find("Header") != std::string::npos) {
                ++stories;
                EXPECT_FALSE(effective_on(docx, run_with(docx.xml(story.part), "Header"), "w:i")) << story.part;
            }
        for (const auto& story : docx.footers())
            if (story.text.find("Footer") != std::string::npos) {
                ++stories;
                EXPECT_FALSE(effective_on(docx, run_with(docx.xml(story.part), "Footer"), "w:i")) << story.part;
            }
        EXPECT_GE(stories, 3);
        // The search leaves no trace of its own in the text.
        EXPECT_FALSE(xpath_exists(doc, "//w:rPr/w:w")) << "a character scale was left behind";
    }
    {
        SCOPED_TRACE("marks.docx");
        Docx docx(marks);
        EXPECT_FALSE(effective_on(docx, run_with(docx.xml("word/footnotes.xml"), "Second footnote"), "w:i"));
        EXPECT_FALSE(effective_on(docx, run_with(docx.xml("word/endnotes.xml"), "Second endnote"), "w:i"));
        const auto doc = docx.document();
        EXPECT_TRUE(effective_on(docx, run_with(doc, "Alpha"), "w:i")) << "a bookmark's text is main text";
        // The numbered first paragraph keeps its number as the title.
        EXPECT_TRUE(xpath_exists(paragraph_with(docx, doc, "内容保全测试"), "w:pPr/w:numPr"));
    }
}

// Latin words with accented letters are letters like any other: whole, in
// the English font and in italics, in the saved document and in its PDF.
TEST_F(Formatting, AccentedLatinWordsTakeTheEnglishFontAndItalicsInTheDocxAndThePdf)
{
    const fs::path file = dir.copy(data_dir() / "content" / "accents.docx");
    app::w2pdf = true;
    docops::formate_doc(file);

    Docx docx(file);
    auto doc = docx.document();
    for (const char* word : {"Müller", "Café", "Zürich", "crème", "brûlée", "naïve", "façade"}) {
        SCOPED_TRACE(word);
        const auto run = run_with(doc, word);
        ASSERT_TRUE(run) << "the word is no longer whole in one run";
        EXPECT_TRUE(effective_on(docx, run, "w:i"));
        EXPECT_EQ(effective(docx, run, "w:rFonts/@w:ascii"), "Times New Roman");
        EXPECT_EQ(effective(docx, run, "w:rFonts/@w:hAnsi"), "Times New Roman");
    }
    EXPECT_FALSE(effective_on(docx, run_with(doc, "主持人"), "w:i")) << "Chinese text is not italic";

    const fs::path pdf = dir / "accents.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    const std::string text = testsupport::pdf_text(pdf);
    for (const char* words : {"Müller", "Café Zürich", "crème brûlée", "naïve façade"})
        EXPECT_NE(text.find(words), std::string::npos) << words << " in\n" << text;
    bool english_italic = false, other_latin = false;
    for (const auto& font : testsupport::pdf_fonts(pdf)) {
        english_italic |=
            font.find("Italic") != std::string::npos &&
            (font.find("LiberationSerif") != std::string::npos || font.find("Times") != std::string::npos);
        other_latin |= font.find("Arial") != std::string::npos || font.find("LiberationSans") != std::string::npos;
    }
    EXPECT_TRUE(english_italic) << "no italic Times New Roman (or its metric twin) in the PDF";
    EXPECT_FALSE(other_latin) << "the words' own face is still in the PDF";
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
    font.Name("Arial"); // Latin face: the Latin font only
    font.Bold(true);
    font.Italic(true);
    font.Size(12);
    doc->Paragraphs(2)->Range()->Font().Name("仿宋"); // East Asian face: both
    doc->Close();

    Docx docx(file);
    auto xml = docx.document();
    auto rpr = run_props(xml, "Revenue");
    ASSERT_TRUE(rpr);
    const XmlRow runs[] = {
        // The Latin face and the size on the selection.
        {"Revenue", "w:rFonts/@w:ascii", "Arial"},
        {"Revenue", "w:sz/@w:val", "24"},
        {"Revenue", "w:szCs/@w:val", "24"},
        // The East Asian face on the second paragraph, for both scripts.
        {"会议于", "w:rFonts/@w:eastAsia", "仿宋"},
        {"会议于", "w:rFonts/@w:ascii", "仿宋"},
    };
    expect_runs(xml, runs);
    EXPECT_NE(xpath(rpr, "w:rFonts/@w:eastAsia"), "Arial");
    for (const char* name : {"w:b", "w:bCs", "w:i", "w:iCs"})
        EXPECT_TRUE(testsupport::toggle_on(rpr, name)) << name;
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
        EXPECT_NE(xpath(p, "w:pPr/w:jc/@w:val"), "right");
        EXPECT_FALSE(xpath_exists(p, "w:pPr/w:ind"));
        EXPECT_NE(xpath(p, "w:pPr/w:spacing/@w:before"), "480");
        auto rpr = run_props(xml, "通知");
        EXPECT_EQ(testsupport::toggle_on(rpr, "w:b"), !characters_cleared);
        EXPECT_EQ(xpath(rpr, "w:sz/@w:val") == "40", !characters_cleared);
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
        auto jc = xpath(paragraph_with(docx, xml, texts[i]), "w:pPr/w:jc/@w:val");
        // Writer writes "start" for left in some versions.
        if (cases[i].first == 0)
            EXPECT_TRUE(jc == "left" || jc == "start" || jc.empty()) << jc;
        else
            EXPECT_EQ(jc, cases[i].second) << texts[i];
    }
}

} // namespace
} // namespace enginetest
