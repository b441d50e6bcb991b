// The header and footer job over template × target shapes (tests/data/headers,
// made by its make_fixtures.py): every shape into every other through the
// job's paste, the office alive after each, and the saved target read back
// without the engine, position by position, against what the two fixtures
// show.
#include "engine_fixture.h"

#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"
#include "support/docx_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace enginetest {
namespace {

using testsupport::DocxHeaders;

const std::vector<std::string> shapes{"primary", "first", "even", "all",  "shared",
                                      "inherit", "none",  "rich", "one",  "comment"};

fs::path shape(const std::string& name)
{
    return data_dir() / "headers" / (name + ".docx");
}

// The messages the job shows, instead of a message box.
class Messages {
public:
    Messages() : old_(docops::set_informer([this](const std::string& m) { said.push_back(m); })) {}
    ~Messages() { docops::set_informer(std::move(old_)); }
    std::vector<std::string> said;

private:
    docops::Informer old_;
};

// Each section's page size and orientation.
std::vector<std::string> page_sizes(const Docx& docx)
{
    std::vector<std::string> out;
    const auto document = docx.document();
    for (const auto& size : find_all(document, "w:pgSz"))
        out.push_back(attr(size, "w:w") + "x" + attr(size, "w:h") + attr(size, "w:orient"));
    return out;
}

std::string where(int section, int position, bool header)
{
    return "section " + std::to_string(section + 1) + ", " + testsupport::position_name(position) +
           (header ? " header" : " footer");
}

// The kinds of content a story holds that must arrive with it.
void expect_same_content(const DocxHeaders& from, const std::string& from_part, const DocxHeaders& to,
                         const std::string& to_part, const std::string& at)
{
    for (const char* field : {"PAGE", "NUMPAGES"})
        EXPECT_EQ(to.has_field(to_part, field), from.has_field(from_part, field)) << at << ": field " << field;
    EXPECT_EQ(to.has_table(to_part), from.has_table(from_part)) << at << ": table";
    EXPECT_EQ(to.has_image(to_part), from.has_image(from_part)) << at << ": picture";
}

// Copied: at each position the target shows, the template's story (or
// nothing where the template shows none there); "different first page" stays
// the target's, "odd and even pages" comes from the template.
void expect_copied(const DocxHeaders& templ, const DocxHeaders& before, const DocxHeaders& after)
{
    for (int s = 0; s < after.sections(); ++s) {
        EXPECT_EQ(after.title_page(s), before.title_page(s)) << "section " << s + 1 << ": different first page";
        for (int p = 0; p < 3; ++p)
            for (bool header : {true, false}) {
                const std::string at = where(s, p, header);
                const auto is = after.shown(s, p, header);
                const bool in_use = p == testsupport::primary || (p == testsupport::first_page && before.title_page(s)) ||
                                    (p == testsupport::even_pages && templ.odd_and_even());
                ASSERT_EQ(is.has_value(), in_use) << at;
                if (!is)
                    continue;
                const auto from = templ.shown(s, p, header);
                EXPECT_EQ(is->text, from ? from->text : "") << at;
                if (from)
                    expect_same_content(templ, from->part, after, is->part, at);
            }
    }
}

// Not copied: every position shows what it showed, save even pages when the
// odd-and-even setting changed.
void expect_own(const DocxHeaders& before, const DocxHeaders& after)
{
    ASSERT_EQ(after.sections(), before.sections());
    for (int s = 0; s < after.sections(); ++s) {
        EXPECT_EQ(after.title_page(s), before.title_page(s)) << "section " << s + 1 << ": different first page";
        for (int p = 0; p < 3; ++p)
            for (bool header : {true, false}) {
                if (p == testsupport::even_pages && after.odd_and_even() != before.odd_and_even())
                    continue;
                const std::string at = where(s, p, header);
                const auto was = before.shown(s, p, header), is = after.shown(s, p, header);
                ASSERT_EQ(is.has_value(), was.has_value()) << at;
                if (!is)
                    continue;
                EXPECT_EQ(is->text, was->text) << at;
                expect_same_content(before, was->part, after, is->part, at);
            }
    }
}

TEST(HeaderTransfer, EveryShapeIntoEveryOtherKeepsTheOfficeAndReadsBackPositionByPosition)
{
    TempDir dir;
    for (const auto& t : shapes) {
        const fs::path templ = dir.copy(shape(t), "template-" + t + ".docx");
        const std::string template_bytes = file_bytes(templ);
        const Docx template_docx(shape(t));
        const DocxHeaders template_headers(template_docx);
        app::doc_moban = w().Documents().Open(templ);
        for (const auto& g : shapes) {
            if (g == t)
                continue;
            SCOPED_TRACE(t + " into " + g);
            const fs::path target = dir.copy(shape(g), g + "-from-" + t + ".docx");
            Messages messages;
            docops::paste(target);
            ASSERT_TRUE(running(office().pid)) << "the office died";

            const Docx before(shape(g)), after(target);
            const DocxHeaders was(before), is(after);
            EXPECT_EQ(body_text(target), body_text(shape(g))) << "the body changed";
            EXPECT_EQ(page_sizes(after), page_sizes(before));
            EXPECT_EQ(is.odd_and_even(), template_headers.odd_and_even()) << "odd and even pages";
            if (was.sections() == template_headers.sections()) {
                EXPECT_TRUE(messages.said.empty());
                expect_copied(template_headers, was, is);
            } else {
                EXPECT_EQ(messages.said, std::vector<std::string>{"节数不同，copy将不会进行"});
                expect_own(was, is);
            }
        }
        app::doc_moban->Close();
        app::doc_moban.reset();
        EXPECT_EQ(file_bytes(templ), template_bytes) << t << ": the template was written";
    }
    // No copy of a template is left open, and the office still serves.
    auto doc = w().Documents().Open(dir / "rich-from-all.docx");
    doc->SaveAs(dir / "rich.pdf", 17);
    doc->Close();
    const std::string pdf = testsupport::pdf_text(dir / "rich.pdf");
    EXPECT_NE(pdf.find("ALL S1 HEADER PRIMARY"), std::string::npos) << pdf;
}

} // namespace
} // namespace enginetest
