// Sections, headers and footers, and copy and paste between documents.
#include "engine_fixture.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "support/docx_headers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace enginetest {
namespace {

TEST(Sections, WordSectionsAsImported)
{
    const std::pair<const char*, int> cases[] = {
        {"template.docx", 2}, {"template.doc", 2},    {"target.docx", 2},
        {"single.docx", 1},   {"continuous.docx", 3}, {"basic.docx", 1},
    };
    for (const auto& [name, count] : cases) {
        SCOPED_TRACE(name);
        auto doc = w().Documents().Open(data_dir() / name);
        EXPECT_EQ(doc->Sections().Count(), count);
        EXPECT_THROW(doc->Sections().Item(count), word::Error);
        EXPECT_THROW(doc->Sections().Item(-1), word::Error);
        auto s = doc->Sections().Item(count - 1);
        EXPECT_EQ(s->Headers().Count(), 3);
        EXPECT_EQ(s->Footers().Count(), 3);
        EXPECT_THROW(s->Headers().Item(3), word::Error);
        doc->Close();
    }
}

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
    EXPECT_TRUE(xpath_exists(Docx(on).settings(), "//w:evenAndOddHeaders"));
    EXPECT_FALSE(xpath_exists(Docx(off).settings(), "//w:evenAndOddHeaders"));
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
    app::doc_moban = w().Documents().Open(templ);
    docops::paste(target);
    docops::paste(single); // a differing number of sections: only the odd/even setting
    app::doc_moban->Close();
    app::doc_moban.reset();
    EXPECT_EQ(file_bytes(templ), template_bytes);

    Docx docx(target);
    EXPECT_TRUE(xpath_exists(docx.settings(), "//w:evenAndOddHeaders"));
    auto headers = stories(docx.headers());
    auto footers = stories(docx.footers());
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
    for (const auto& [key, text] : headers)
        EXPECT_EQ(text.find("OLD"), std::string::npos) << key.first << " " << key.second;
    // The header's table and its live page number came along.
    bool table = false, page_field = false;
    for (const auto& s : docx.headers()) {
        if (s.section != 0 || s.type != "default")
            continue;
        auto part = docx.xml(s.part);
        table = xpath_exists(part, "//w:tbl");
        page_field |=
            xpath_exists(part, "//w:instrText[contains(., 'PAGE')] | //w:fldSimple[contains(@w:instr, 'PAGE')]");
    }
    EXPECT_TRUE(table);
    EXPECT_TRUE(page_field);
    // A PDF of the target shows the page number, not the field code.
    auto doc = w().Documents().Open(target);
    doc->SaveAs(dir / "target.pdf", word::wdFormatPDF);
    doc->Close();
    const std::string pdf = testsupport::pdf_text(dir / "target.pdf");
    EXPECT_NE(pdf.find("TPL-H1 page 1"), std::string::npos) << pdf;

    Docx one(single);
    EXPECT_TRUE(xpath_exists(one.settings(), "//w:evenAndOddHeaders") || one.headers().empty());
    for (const auto& s : one.headers())
        EXPECT_EQ(s.text.find("TPL"), std::string::npos);
}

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
    to->Sections().Item(0)->Headers().Item(1)->Range()->Paste();
    // Even pages while the source shares odd and even: empty, into a shown even story.
    from->Sections().Item(0)->Footers().Item(2)->Range()->Copy();
    to->Sections().Item(0)->Footers().Item(2)->Range()->Paste();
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

TEST(HeaderCopy, IntoADocumentWithoutHeadersSwitchesThemOn)
{
    TempDir dir;
    const fs::path target = dir.copy(data_dir() / "single.docx");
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
// paragraph (Word makes such footers; LibreOffice 7.4's XTextCopy died on
// them): it arrives whole, the office survives, the header beside it is
// copied too and the template stays as it was.
TEST(HeaderCopy, AFooterOfEmptyParagraphThenTableArrivesAndTheOfficeSurvives)
{
    TempDir dir;
    std::vector<fs::path> sources{data_dir() / "template-table-footer.docx"};
    if (*QUORVEL_CORPUS)
        sources.push_back(fs::path(QUORVEL_CORPUS) / "blk-paras-and-tables.docx");
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        ASSERT_TRUE(fs::exists(source));
        const fs::path target = dir.copy(data_dir() / "target.docx");
        const fs::path templ = dir.copy(source, "template.docx");
        const std::string template_bytes = file_bytes(templ);
        auto from = w().Documents().Open(templ);
        auto to = w().Documents().Open(target);
        from->Sections().Item(0)->Footers().Item(0)->Range()->Copy();
        to->Sections().Item(0)->Footers().Item(0)->Range()->Paste();
        ASSERT_TRUE(enginetest::running(enginetest::office().pid)) << "the office died";
        from->Sections().Item(0)->Headers().Item(0)->Range()->Copy();
        to->Sections().Item(1)->Headers().Item(0)->Range()->Paste();
        to->Close();
        from->Close();
        EXPECT_EQ(file_bytes(templ), template_bytes) << "the template was written";
        const Docx was(source), is(target);
        const testsupport::DocxHeaders before(was), after(is);
        const auto footer = after.shown(0, testsupport::primary, false);
        ASSERT_TRUE(footer);
        EXPECT_EQ(footer->text, before.shown(0, testsupport::primary, false)->text);
        EXPECT_TRUE(after.has_table(footer->part));
        EXPECT_EQ(after.shown(1, testsupport::primary, true)->text, before.shown(0, testsupport::primary, true)->text);
        // The office still serves, and its PDF shows the footer's table.
        auto next = w().Documents().Open(target);
        next->SaveAs(dir / "target.pdf", word::wdFormatPDF);
        next->Close();
        const std::string cell = footer->text.substr(footer->text.find_first_not_of('\n'));
        EXPECT_NE(testsupport::pdf_text(dir / "target.pdf").find(cell.substr(0, cell.find('\n'))), std::string::npos);
    }
}

TEST(RangeCopy, ABodyParagraphIntoAnother)
{
    TempDir dir;
    const fs::path target = dir.copy(data_dir() / "single.docx");
    auto from = w().Documents().Open(data_dir() / "basic.docx");
    auto to = w().Documents().Open(target);
    from->Paragraphs(3)->Range()->Copy();
    to->Paragraphs(1)->Range()->Paste();
    from->Close();
    to->Close();
    const std::string text = body_text(target);
    EXPECT_NE(text.find("Revenue grew."), std::string::npos) << text;
    EXPECT_EQ(text.find("单节文档"), std::string::npos) << text;
}

// A body range goes into a header through the document's view, which
// reaches only what a page shows: a one-page section's primary header takes
// it; the primary header of a section whose only page is its first page is
// refused, and keeps its text.
TEST(RangeCopy, ABodyParagraphIntoAHeaderThatAPageShowsOrRefused)
{
    TempDir dir;
    const std::pair<const char*, bool> cases[] = {{"primary", true}, {"first", false}};
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(name);
        const fs::path target = dir.copy(data_dir() / "headers" / (std::string(name) + ".docx"));
        auto from = w().Documents().Open(data_dir() / "basic.docx");
        auto to = w().Documents().Open(target);
        from->Paragraphs(3)->Range()->Copy();
        auto header = to->Sections().Item(0)->Headers().Item(0)->Range();
        if (shown)
            header->Paste();
        else
            EXPECT_THROW(header->Paste(), word::Error);
        to->Close();
        from->Close();
        const Docx docx(target);
        EXPECT_EQ(testsupport::DocxHeaders(docx).shown(0, testsupport::primary, true)->text,
                  shown ? "Revenue grew. Pi is 3.14 and 10.5 stays." : "FIRST S1 HEADER PRIMARY");
    }
}

} // namespace
} // namespace enginetest
