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

const std::vector<std::string> shapes{"primary", "first", "even", "all", "shared",
                                      "inherit", "none",  "rich", "one", "comment"};

// Targets only: a header with a floating text box, which a paste replaces
// but which cannot be copied.
const std::vector<std::string> targets_only{"textbox"};

fs::path shape(const std::string& name) { return data_dir() / "headers" / (name + ".docx"); }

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
        out.push_back(xpath(size, "@w:w") + "x" + xpath(size, "@w:h") + xpath(size, "@w:orient"));
    return out;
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
        std::vector<std::string> targets = shapes;
        targets.insert(targets.end(), targets_only.begin(), targets_only.end());
        for (const auto& g : targets) {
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
                const auto differences = DocxHeaders::differences_from_copy(template_headers, was, is);
                EXPECT_TRUE(differences.empty()) << testsupport::as_lines(differences);
            } else {
                EXPECT_EQ(messages.said, std::vector<std::string>{"节数不同，copy将不会进行"});
                const auto differences = DocxHeaders::differences(was, is);
                EXPECT_TRUE(differences.empty())
                    << "its own headers and footers:" << testsupport::as_lines(differences);
            }
        }
        app::doc_moban->Close();
        app::doc_moban.reset();
        EXPECT_EQ(file_bytes(templ), template_bytes) << t << ": the template was written";
    }
    // No copy of a template is left open, and the office still serves.
    auto doc = w().Documents().Open(dir / "rich-from-all.docx");
    doc->SaveAs(dir / "rich.pdf", word::wdFormatPDF);
    doc->Close();
    const std::string pdf = testsupport::pdf_text(dir / "rich.pdf");
    EXPECT_NE(pdf.find("ALL S1 HEADER PRIMARY"), std::string::npos) << pdf;
}

// A header holding a floating text box cannot be copied: the job's call
// fails with word::Error before the target changed, the office lives, and the
// template's other stories still copy.
TEST(HeaderTransfer, AStoryThatCannotBeCopiedFailsBeforeTheTargetChanges)
{
    TempDir dir;
    const fs::path target = dir.copy(shape("primary"));
    const std::string target_bytes = file_bytes(target);
    app::doc_moban = w().Documents().Open(dir.copy(shape("textbox")));
    try {
        docops::paste(target);
        ADD_FAILURE() << "the text box's header was copied";
    } catch (const word::Error& e) {
        EXPECT_NE(e.reason().find("floating"), std::string::npos) << e.reason();
    }
    ASSERT_TRUE(running(office().pid)) << "the office died";
    EXPECT_EQ(file_bytes(target), target_bytes) << "the target changed";

    app::doc_moban->Sections().Item(1)->Headers().Item(0)->Range()->Copy();
    auto again = w().Documents().Open(target);
    again->Sections().Item(1)->Headers().Item(0)->Range()->Paste();
    again->Close();
    app::doc_moban->Close();
    app::doc_moban.reset();
    const Docx after(target);
    EXPECT_EQ(DocxHeaders(after).shown(1, testsupport::primary, true)->text, "TEXTBOX S2 HEADER PRIMARY");
}

// A document written back keeps its headers and footers at every position of
// every section, "different first page" and "odd and even pages", also where
// a section shows the headers of the one before (the job's refusals, which
// write only the odd-and-even setting, are read back above): each shape with
// its first paragraph made bold, so that Close writes it.
TEST(HeaderTransfer, WritingBackKeepsEveryHeaderAndFooter)
{
    TempDir dir;
    for (const auto& g : shapes) {
        SCOPED_TRACE(g);
        const fs::path changed = dir.copy(shape(g));
        auto doc = w().Documents().Open(changed);
        doc->Paragraphs(1)->Range()->Font().Bold(true);
        doc->Close();
        EXPECT_NE(file_bytes(changed), file_bytes(shape(g))) << "not written";
        const Docx before(shape(g)), after(changed);
        const DocxHeaders was(before), is(after);
        EXPECT_EQ(is.odd_and_even(), was.odd_and_even());
        const auto differences = DocxHeaders::differences(was, is);
        EXPECT_TRUE(differences.empty()) << testsupport::as_lines(differences);
    }
}

} // namespace
} // namespace enginetest
