// Word's find texts as LibreOffice regular expressions, without an office.
#include "docops/word/uno/wildcards.h"

#include "docops/word/word.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* find;
    const char* replace;
    bool wildcards;
    const char* pattern;
    const char* replacement;
    bool same_text = false;
};

TEST(FindTranslation, TranslatesWhatTheJobsUse)
{
    const Case cases[] = {
        // The full-stop passes of the formatting job: the character kept
        // before or after the stop is context, only the stop is replaced.
        {"([!0-9]).", "\\1。", true, "(?<![0-9])\\.", "。"},
        {".([!0-9])", "。\\1", true, "\\.(?![0-9])", "。"},
        // Every Latin letter, replaced by itself (in runs of words joined by
        // spaces): formatting only.
        {"^$", "^&", false, "[\\p{Latin}&&\\p{L}]+(?:[ \\u00A0]+[\\p{Latin}&&\\p{L}]+)*", "&", true},
        // Literal text: regular-expression characters stay literal.
        {"a.b", "c", false, "a\\.b", "c"},
        {"(x)", "[y]", false, "\\(x\\)", "[y]"},
        {"^$1", "^&!", false, "[\\p{Latin}&&\\p{L}]1", "&!"},
        {"通知.", "通知。", false, "通知\\.", "通知。"},
        // Characters special to the replacement stay literal.
        {"x", "a&b$1\\", false, "x", "a\\&b\\$1\\\\"},
        // Wildcards: classes, escapes, the found text.
        {"[a-c]", "^&^&", true, "[a-c]", "&&"},
        {"[a-c]", "^&", true, "[a-c]", "&", true},
        {"\\(", "\\)", true, "\\(", ")"},
        {"(a)(b)", "\\2\\1", true, "(a)(b)", "$2$1"},
        // Kept groups: a class, literal text, at either end or both; the
        // groups after one that became context move up in number.
        {"([a-c])x", "\\1y", true, "(?<=[a-c])x", "y"},
        {"(ab)c", "\\1d", true, "(?<=ab)c", "d"},
        {"x(\\.)", "z\\1", true, "x(?=\\.)", "z"},
        {"(a)b(c)", "\\1X\\2", true, "(?<=a)b(?=c)", "X"},
        {"(a)(b)c", "\\1\\2", true, "(?<=a)(b)c", "$1"},
        {"(a)(b)c", "\\1\\2Z", true, "(?<=a)(b)c", "$1Z"},
        // Not kept: the group is used twice, moved, with the found text, or
        // it is all there is to find.
        {"(a)b", "\\1\\1", true, "(a)b", "$1$1"},
        {"(a)b", "X\\1", true, "(a)b", "X$1"},
        {"(a)b", "\\1^&", true, "(a)b", "$1&"},
        {"(a)", "\\1", true, "(a)", "$1"},
        {"([!0-9]a)b", "\\1c", true, "((?:[^0-9]|^|$)a)b", "$1c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.find) + " -> " + c.replace);
        const auto p = word::uno::translate_search(c.find, c.replace, c.wildcards);
        EXPECT_EQ(p.find, c.pattern);
        EXPECT_EQ(p.replace, c.replacement);
        EXPECT_EQ(p.same_text, c.same_text);
    }
}

TEST(FindTranslation, RefusesWhatItDoesNotUnderstand)
{
    const struct {
        const char* find;
        const char* replace;
        bool wildcards;
    } refused[] = {
        {"", "x", false},   {"^p", "x", false},   {"a", "^p", false}, {"a^", "x", false},
        {"a*", "x", true},  {"a?", "x", true},    {"a@", "x", true},  {"a{2}", "x", true},
        {"<a>", "x", true}, {"^13", "x", true},   {"(a", "x", true},  {"a)", "x", true},
        {"[ab", "x", true}, {"(a)", "\\2", true}, {"a", "^t", true},  {"a", "x\\", true},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(std::string(r.find) + " -> " + r.replace);
        EXPECT_THROW(word::uno::translate_search(r.find, r.replace, r.wildcards), word::Error);
    }
}

} // namespace
