// Find and replace over the main text.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace enginetest {
namespace {

TEST(Find, RefusesWhatTheJobsDoNotUseAndChangesNothing)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    const std::string before = file_bytes(file);
    auto doc = w().Documents().Open(file);
    doc->Select();
    auto& find = w().Selection().Find();
    find.ClearFormatting();
    find.Replacement().ClearFormatting();
    struct Call {
        const char* what;
        std::string text;
        bool match_case, whole, wildcards;
        int wrap, replace;
    };
    const Call calls[] = {
        {"match case", ".", true, false, false, 1, 2}, {"whole word", ".", false, true, false, 1, 2},
        {"wrap 0", ".", false, false, false, 0, 2},    {"wrap 2", ".", false, false, false, 2, 2},
        {"replace one", ".", false, false, false, 1, 1}, {"replace none", ".", false, false, false, 1, 0},
        {"star", "a*", false, false, true, 1, 2},      {"paragraph code", "^p", false, false, false, 1, 2},
    };
    for (const auto& c : calls)
        EXPECT_THROW(find.Execute(c.text, c.match_case, c.whole, c.wildcards, false, false, true, c.wrap, false,
                                  "x", c.replace),
                     word::Error)
            << c.what;
    EXPECT_THROW(find.Execute(".", false, false, false, true, false, true, 1, false, "x", 2), word::Error);
    EXPECT_THROW(find.Execute(".", false, false, false, false, true, true, 1, false, "x", 2), word::Error);
    doc->Close();
    EXPECT_EQ(file_bytes(file), before) << "a refused search changed the document";
}

TEST(Find, LiteralTextAndTheFoundText)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    auto doc = w().Documents().Open(file);
    doc->Paragraphs(3)->Range()->Select(); // the replace-all covers the whole main text anyway
    auto& find = w().Selection().Find();
    find.Replacement().ClearFormatting();
    EXPECT_TRUE(find.Execute("a..b", false, false, false, false, false, true, 1, false, "[^&]", 2));
    EXPECT_TRUE(find.Execute("通知", false, false, false, false, false, true, 1, false, "公告&$1", 2));
    EXPECT_FALSE(find.Execute("nowhere", false, false, false, false, false, true, 1, false, "x", 2));
    doc->Close();
    const std::string text = body_text(file);
    EXPECT_NE(text.find("[a..b]"), std::string::npos) << text;
    EXPECT_NE(text.find("公告&$1"), std::string::npos) << text;
}

} // namespace
} // namespace enginetest
