// The formatting job over documents made by Word itself: every one opens,
// formats, exports and closes, and the headers of multi-section documents
// survive the round trip.
#include "engine_env.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testsupport::Docx;

std::vector<fs::path> corpus()
{
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(QUORVEL_CORPUS, ec))
        if (e.path().extension() == ".docx")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The distinct non-empty texts of the headers and footers a document shows.
std::set<std::string> story_texts(const Docx& docx)
{
    std::set<std::string> out;
    for (const auto& s : docx.headers())
        if (!s.text.empty())
            out.insert(s.text);
    for (const auto& s : docx.footers())
        if (!s.text.empty())
            out.insert(s.text);
    return out;
}

// Documents on which LibreOffice 7.4 itself crashes while loading them hidden
// through the API (its own --convert-to survives them). The engine must report
// the crash as word::Error; the program then needs a new Application.
const std::set<std::string> office_crashes{
    "comments-rich-para.docx",
};

TEST(Corpus, EveryDocumentFormatsExportsAndCloses)
{
    if (!*QUORVEL_CORPUS)
        GTEST_SKIP() << "no corpus: QUORVEL_CORPUS is empty (configure with -DQUORVEL_CORPUS=<a folder of Word-made "
                        ".docx files>)";
    const auto files = corpus();
    if (files.empty())
        GTEST_SKIP() << "no corpus at " << QUORVEL_CORPUS << ": the Word-made documents are not on this machine";
    testsupport::TempDir dir;
    app::set_defaults();
    app::w2pdf = true;
    for (const auto& original : files) {
        SCOPED_TRACE(original.filename().string());
        const fs::path file = dir.copy(original);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        int sections = 0;
        try {
            auto doc = app::w->Documents().Open(file);
            sections = doc->Sections().Count();
            doc->Close();
            docops::formate_doc(file);
            if (office_crashes.count(original.filename().string())) {
                // The office may die only after the load has returned: the
                // next document would then meet a dead office. A new one serves
                // the rest, and a document that no longer crashes it is noticed.
                std::this_thread::sleep_for(std::chrono::seconds(1));
                bool died = false;
                try {
                    app::w->Documents().Open(files.front())->Close();
                } catch (const word::Error&) {
                    died = true;
                }
                EXPECT_TRUE(died) << "no longer crashes the office";
                app::w = quno::start_application(nullptr);
            }
        } catch (const word::Error& e) {
            const bool known = office_crashes.count(original.filename().string()) != 0;
            EXPECT_TRUE(known) << e.what();
            if (e.reason().find("gone away") != std::string::npos) {
                // Every later call fails: a new engine serves the rest.
                EXPECT_THROW(app::w->Documents().Open(original), word::Error);
            }
            if (known)
                app::w = quno::start_application(nullptr);
            continue;
        }
        EXPECT_TRUE(fs::exists(docops::pdf_path(file)));
        const Docx before(original), after(file);
        EXPECT_TRUE(after.has_part("word/document.xml"));
        if (sections > 1) {
            // Word's headers are the same texts after the round trip (Writer may
            // write them out once per section, so compare the distinct texts).
            const auto was = story_texts(before), is = story_texts(after);
            for (const auto& text : was)
                EXPECT_TRUE(is.count(text)) << "lost header/footer text: " << text;
            // Reopened, it still has its sections.
            auto doc = app::w->Documents().Open(file);
            EXPECT_EQ(doc->Sections().Count(), sections);
            doc->Close();
        }
    }
    app::set_defaults();
}

} // namespace
