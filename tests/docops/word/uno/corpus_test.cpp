// The jobs over documents made by Word itself: every one opens, formats,
// exports and closes with its headers and footers, and takes a template's.
#include "engine_env.h"

#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"
#include "support/docx_headers.h"
#include "support/inventory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::Docx;
using testsupport::DocxHeaders;

// The body's text, paragraph by paragraph, without empty paragraphs: Writer
// joins a paragraph that holds nothing but a section break to the paragraph
// before it when it loads a document, so an empty line before a section
// break is not written back (whatever the job).
std::string body_text(const Docx& docx)
{
    const auto document = docx.document();
    std::string out;
    for (const auto& p : docx.paragraphs(document))
        if (const std::string text = Docx::text(p); !text.empty())
            out += text + "\n";
    return out;
}

// What LibreOffice 25.2 itself loses: the second section of
// sct-first-page-hdrftr.docx has no header references of its own and a
// distinct first page, and shows the first section's first-page header (which
// that section has but does not show). Writer imports the section with its
// primary header on the first page instead; no model property holds the text
// for that section, so writing it back shows the primary header there.
bool known_import_loss(const std::string& file, const std::string& difference)
{
    return file == "sct-first-page-hdrftr.docx" && difference.rfind("section 2, first page header:", 0) == 0;
}

// Every document opens, formats, exports to PDF and closes, with its headers
// and footers where they were at every position of every section; then, as
// the target of a two-section template, it takes the template's headers and
// footers (two sections) or keeps its own (any other count). The office never
// dies; no saved document holds a property element twice, and every run of
// Latin letters ends in the English font.
TEST(Corpus, EveryDocumentFormatsExportsAndTakesHeaders)
{
    if (!*QUORVEL_CORPUS)
        GTEST_SKIP() << "no corpus: QUORVEL_CORPUS is empty (configure with -DQUORVEL_CORPUS=<a folder of Word-made "
                        ".docx files>)";
    const auto files = testsupport::docx_files(QUORVEL_CORPUS);
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << QUORVEL_CORPUS << ": the Word-made documents are not on this machine";
    testsupport::TempDir dir;
    app::set_defaults();
    app::w2pdf = true;
    const auto office = enginetest::office().pid;
    const fs::path templ = dir.copy(testsupport::data_dir() / "headers" / "all.docx", "template.docx");
    const Docx template_docx(templ);
    const DocxHeaders template_headers(template_docx);
    auto previous = docops::set_informer([](const std::string&) {});
    // One template for the whole run, as a folder run holds it.
    app::doc_moban = app::w->Documents().Open(templ);
    for (const auto& original : files) {
        const std::string name = original.filename().string();
        SCOPED_TRACE(name);
        const Docx before(original);
        const DocxHeaders was(before);
        const fs::path file = dir.copy(original);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        int sections = 0;
        try {
            auto doc = app::w->Documents().Open(file);
            sections = doc->Sections().Count();
            doc->Close();
            docops::formate_doc(file);
        } catch (const word::Error& e) {
            ADD_FAILURE() << e.what();
        }
        ASSERT_TRUE(enginetest::running(office)) << "the office died";
        EXPECT_TRUE(fs::exists(docops::pdf_path(file)));
        const Docx after(file);
        EXPECT_TRUE(after.has_part("word/document.xml"));
        EXPECT_EQ(testsupport::repeated_properties(file), std::vector<std::string>{}) << "formatted";
        EXPECT_EQ(testsupport::letters_not_in(file, app::font3), std::vector<std::string>{}) << "formatted";
        for (const auto& d : DocxHeaders::differences(was, DocxHeaders(after)))
            if (!known_import_loss(name, d))
                ADD_FAILURE() << "formatted: " << d;
        if (sections > 1) {
            // Reopened, it still has its sections.
            auto doc = app::w->Documents().Open(file);
            EXPECT_EQ(doc->Sections().Count(), sections);
            doc->Close();
        }

        const fs::path target = dir.copy(original, "target-" + name);
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
        try {
            docops::paste(target);
        } catch (const word::Error& e) {
            ADD_FAILURE() << e.what();
        }
        ASSERT_TRUE(enginetest::running(office)) << "the office died";
        const Docx copied(target);
        EXPECT_EQ(body_text(copied), body_text(before)) << "the body changed";
        EXPECT_EQ(testsupport::repeated_properties(target), std::vector<std::string>{}) << "copied";
        const DocxHeaders is(copied);
        if (was.sections() == template_headers.sections()) {
            const auto differences = DocxHeaders::differences_from_copy(template_headers, was, is);
            EXPECT_TRUE(differences.empty()) << "copied:" << testsupport::as_lines(differences);
        } else {
            for (const auto& d : DocxHeaders::differences(was, is))
                if (!known_import_loss(name, d))
                    ADD_FAILURE() << "refused, its own: " << d;
        }
    }
    app::doc_moban->Close();
    app::doc_moban.reset();
    docops::set_informer(std::move(previous));
    app::set_defaults();
}

} // namespace
