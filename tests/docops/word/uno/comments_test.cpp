// Documents with comments: the office builds a comment's margin from Writer's
// interface files, and a document with a comment goes through the jobs like
// any other (the header job's shapes include one, tests/data/headers).
#include "engine_fixture.h"

#include "app/state.h"
#include "docops/jobs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace enginetest {
namespace {

// The body text between a comment's range start and end.
std::string commented_text(const pugi::xml_document& document, const std::string& id)
{
    std::string out;
    bool inside = false;
    std::function<void(const pugi::xml_node&)> walk = [&](const pugi::xml_node& node) {
        for (const auto& n : node.children()) {
            const std::string name = n.name();
            if (name == "w:commentRangeStart" && xpath(n, "@w:id") == id)
                inside = true;
            else if (name == "w:commentRangeEnd" && xpath(n, "@w:id") == id)
                inside = false;
            else if (name == "w:t" && inside)
                out += n.text().get();
            else
                walk(n);
        }
    };
    walk(find_first(document, "w:body"));
    return out;
}

TEST(Comments, TheFormatJobKeepsACommentsTextAndAnchorAndWritesThePdf)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "headers" / "comment.docx");
    app::set_defaults();
    app::w2pdf = true;
    docops::formate_doc(file);
    app::set_defaults();
    ASSERT_TRUE(running(office().pid)) << "the office died";

    const Docx docx(file);
    ASSERT_TRUE(docx.has_part("word/comments.xml"));
    const auto comments = docx.xml("word/comments.xml");
    const auto comment = find_first(comments, "w:comment");
    ASSERT_TRUE(comment);
    EXPECT_EQ(Docx::text(comment), "COMMENT TEXT of the reviewer");
    EXPECT_EQ(xpath(comment, "@w:author"), "Reviewer");
    const auto document = docx.document();
    EXPECT_EQ(commented_text(document, xpath(comment, "@w:id")), "commented words");
    // The job did its work around it.
    EXPECT_NE(body_text(file).find("in it。"), std::string::npos) << body_text(file);
    EXPECT_NE(testsupport::pdf_text(docops::pdf_path(file)).find("commented words"), std::string::npos);
}

} // namespace
} // namespace enginetest
