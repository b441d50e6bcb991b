// Find and replace over the main text.
#include "engine_fixture.h"

#include "support/inventory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace enginetest {
namespace {

// One open document and one Find take every refused call in turn, so a call that throws must also
// leave nothing behind that reaches the file. The proof is the byte comparison after Close, which
// a mere rewrite of the same content could fail too.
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
    // Each row departs in one respect from a call that the other tests show to work: no case or
    // whole word matching, wrap 1, replace 2. A throw is thus owed to the point named in the row.
    // Wildcards as such are accepted, and so are ^$ and ^&; it is the star and ^p that are
    // refused.
    const Call calls[] = {
        {"match case", ".", true, false, false, 1, 2},   {"whole word", ".", false, true, false, 1, 2},
        {"wrap 0", ".", false, false, false, 0, 2},      {"wrap 2", ".", false, false, false, 2, 2},
        {"replace one", ".", false, false, false, 1, 1}, {"replace none", ".", false, false, false, 1, 0},
        {"star", "a*", false, false, true, 1, 2},        {"paragraph code", "^p", false, false, false, 1, 2},
    };
    for (const auto& c : calls)
        EXPECT_THROW(find.Execute(c.text, c.match_case, c.whole, c.wildcards, false, false, true, c.wrap, false, "x",
                                  c.replace),
                     word::Error)
            << c.what;
    // In the order of Word's Find.Execute these two flags are sounds-like and all word forms, each
    // tried alone.
    EXPECT_THROW(find.Execute(".", false, false, false, true, false, true, 1, false, "x", 2), word::Error);
    EXPECT_THROW(find.Execute(".", false, false, false, false, true, true, 1, false, "x", 2), word::Error);
    doc->Close();
    EXPECT_EQ(file_bytes(file), before) << "a refused search changed the document";
}

// Without wildcards a stop matches just a stop, and in the replacement ^& stands for the text
// found, so a..b becomes [a..b]. A bare & or $1 has no such meaning and must arrive as written.
// Execute's result tells whether anything was found, hence false for the absent word.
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

// What a replace-all changes and what it leaves: the text found is replaced
// by what changes only, so that fields, note marks, bookmarks and hyperlinks
// around or beside it stay; a found text replaced by itself only takes the
// replacement's formatting. Each row works on a fresh copy of a fixture and
// is read back without the engine, against the engine's own round trip of
// the same file.
TEST(Replace, ChangesOnlyWhatTheReplacementChanges)
{
    // The paragraph number indexes the inventory's vector and so counts from 0. Both texts use the
    // inventory's notation, where [fn] and [en] are note marks and {PAGE} is a field.
    struct Row {
        const char* fixture;
        const char* find;
        const char* replace;
        bool wildcards;
        bool italic; // the replacement formatting
        int paragraph;
        const char* before;
        const char* after;
        std::vector<std::string> keep; // "bookmark NAME=TEXT", "link TARGET=TEXT"
    };
    // The kept character is not used up by a match. With .([!0-9]) the text a..5 gives a。.5, as
    // the second stop has a digit after it, and of six stops before a 5 the first five change. The
    // stop ending that paragraph changes too, though no further text follows it. With ([!0-9]). a
    // stop right after a note mark or a field is also replaced, as in p{PAGE}.
    const Row rows[] = {
        // Letters replaced by themselves: formatting only.
        {"marks.docx",
         "^$",
         "^&",
         false,
         true,
         2,
         "尾注标记 endnote[en]. Letters around a mark x[en]y end.",
         "尾注标记 endnote[en]. Letters around a mark x[en]y end.",
         {}},
        {"marks.docx",
         "^$",
         "^&",
         false,
         true,
         4,
         "见Guide. 另见Sites and example.com.后文 Chapter.",
         "见Guide. 另见Sites and example.com.后文 Chapter.",
         {"link https://example.com/guide=Guide", "link https://example.com/site=Site", "link #target=Chapter"}},
        {"marks.docx",
         "^$",
         "^&",
         false,
         true,
         5,
         "Alpha beta. 终点B. 目标章节. 含句号.后文",
         "Alpha beta. 终点B. 目标章节. 含句号.后文",
         {"bookmark letter=Alpha", "bookmark stop=终点B"}},
        // A stop after anything but a digit: the character before it stays.
        {"marks.docx",
         "([!0-9]).",
         "\\1。",
         true,
         false,
         3,
         "共{NUMPAGES}页. 第{PAGE}页. Page p{PAGE}.",
         "共{NUMPAGES}页。 第{PAGE}页。 Page p{PAGE}。",
         {}},
        {"marks.docx",
         "([!0-9]).",
         "\\1。",
         true,
         false,
         1,
         "脚注在句号前[fn]. Footnote after a letter[fn] and more.",
         "脚注在句号前[fn]。 Footnote after a letter[fn] and more。",
         {}},
        {"marks.docx",
         "([!0-9]).",
         "\\1。",
         true,
         false,
         5,
         "Alpha beta. 终点B. 目标章节. 含句号.后文",
         "Alpha beta。 终点B。 目标章节。 含句号。后文",
         {"bookmark stop=终点B", "bookmark dot=含句号。", "bookmark target=目标章节"}},
        {"marks.docx",
         "([!0-9]).",
         "\\1。",
         true,
         false,
         4,
         "见Guide. 另见Sites and example.com.后文 Chapter.",
         "见Guide。 另见Sites and example。com。后文 Chapter。",
         {"link https://example.com/guide=Guide", "link https://example.com/=example。com。", "link #target=Chapter"}},
        // A stop before anything but a digit: the character after it stays.
        {"marks.docx",
         ".([!0-9])",
         "。\\1",
         true,
         false,
         6,
         "圆周率3.14, 版本1.2.3, a..5 和目录......5 结束.",
         "圆周率3.14, 版本1.2.3, a。.5 和目录。。。。。.5 结束。",
         {}},
        // Literal text, in the main text only.
        {"style-title.docx",
         ".",
         "!",
         false,
         false,
         1,
         "有批注的段落: 被批注的文字. 之后.",
         "有批注的段落: 被批注的文字! 之后!",
         {}},
    };
    TempDir dir;
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + ": " + row.find + " -> " + row.replace);
        const fs::path control = dir.copy(data_dir() / "content" / row.fixture, "control-" + std::to_string(n));
        // The number goes up here, after the control's name has used it, so both copies of a row
        // share it.
        const fs::path file = dir.copy(data_dir() / "content" / row.fixture, "replaced-" + std::to_string(n++));
        {
            auto doc = w().Documents().Open(control);
            // The same harmless edit is made to both copies. It gives the control a change to
            // save, so that differences from the engine's own writing show up on both sides and
            // what remains is the work of the replacement.
            doc->Paragraphs(1)->Range()->ParagraphFormat().Alignment(0);
            doc->Close();
        }
        {
            auto doc = w().Documents().Open(file);
            doc->Paragraphs(1)->Range()->ParagraphFormat().Alignment(0);
            doc->Select();
            auto& find = w().Selection().Find();
            find.ClearFormatting();
            // The italic rows run first; without this their formatting could carry over into the
            // later rows.
            find.Replacement().ClearFormatting();
            if (row.italic)
                find.Replacement().Font().Italic(true);
            // The argument after wrap asks for formatting to be applied, so it follows row.italic
            // just as the font setting above does.
            EXPECT_TRUE(
                find.Execute(row.find, false, false, row.wildcards, false, false, true, 1, row.italic, row.replace, 2));
            doc->Close();
        }
        const auto before = testsupport::read_inventory(control);
        const auto after = testsupport::read_inventory(file);
        ASSERT_GT(after.paragraphs.size(), static_cast<std::size_t>(row.paragraph));
        // This checks the control, so a failure here points to the fixture or the round trip and
        // not to the replacement.
        EXPECT_EQ(before.paragraphs[row.paragraph], row.before);
        EXPECT_EQ(after.paragraphs[row.paragraph], row.after);
        // Outside the main text nothing changes; notes and fields stay.
        EXPECT_EQ(after.footnotes, before.footnotes);
        EXPECT_EQ(after.endnotes, before.endnotes);
        EXPECT_EQ(after.fields, before.fields);
        EXPECT_EQ(after.comments, before.comments);
        EXPECT_EQ(after.text_boxes, before.text_boxes);
        EXPECT_EQ(after.stories, before.stories);
        for (const auto& keep : row.keep) {
            const bool link = keep.rfind("link ", 0) == 0;
            // The prefixes are 5 and 9 characters long, and the second argument of substr is a
            // length, so the prefix is taken off the position of the first equals sign. A name or
            // target in a row must therefore hold no equals sign itself.
            const std::string name = keep.substr(link ? 5 : 9, keep.find('=') - (link ? 5 : 9));
            const std::string text = keep.substr(keep.find('=') + 1);
            const auto& items = link ? after.hyperlinks : after.bookmarks;
            const auto it = std::find_if(items.begin(), items.end(), [&](const auto& i) { return i.first == name; });
            ASSERT_NE(it, items.end()) << keep << ": gone";
            // The text expected is the one after the replacement: the bookmark dot must end in the
            // new stop, while the link to example.com keeps its target although its shown text
            // becomes example。com。
            EXPECT_EQ(it->second.text, text) << keep;
        }
        // The replace-all runs over the whole main text, so these words are checked whichever
        // paragraph the row reads. The letters of endnote turn italic and the Chinese characters
        // do not, as ^$ is not to match them.
        if (row.italic) {
            Docx docx(file);
            EXPECT_TRUE(testsupport::toggle_on(run_props(docx.document(), "endnote"), "w:i"));
            EXPECT_FALSE(testsupport::toggle_on(run_props(docx.document(), "尾注标记"), "w:i"));
        }
    }
}

} // namespace
} // namespace enginetest
