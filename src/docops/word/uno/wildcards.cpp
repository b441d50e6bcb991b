#include "docops/word/uno/wildcards.h"

#include "docops/word/word.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

namespace word::uno {

namespace {

[[noreturn]] void refuse(const std::string& what)
{
    throw word::Error({}, "find: " + what + " is not supported by this engine");
}

// One UTF-8 sequence starting at i (the text is passed on as it is).
std::string next_char(std::string_view s, std::size_t& i)
{
    const auto lead = static_cast<unsigned char>(s[i]);
    std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    n = std::min(n, s.size() - i);
    std::string c(s.substr(i, n));
    i += n;
    return c;
}

bool ascii_punct(const std::string& c)
{
    if (c.size() != 1)
        return false;
    const char ch = c[0];
    return !((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == ' ' ||
             static_cast<unsigned char>(ch) < 0x20);
}

// A literal character in an ICU pattern, outside or inside a class.
std::string literal(const std::string& c) { return ascii_punct(c) ? "\\" + c : c; }

// A literal character in a LibreOffice replacement text.
std::string literal_replacement(const std::string& c)
{
    if (c == "&" || c == "\\" || c == "$")
        return "\\" + c;
    return c;
}

constexpr std::string_view latin_letter = "[\\p{Latin}&&\\p{L}]";

std::string literal_find(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::string c = next_char(s, i);
        if (c == "^") {
            if (i >= s.size())
                refuse("a lone \"^\"");
            std::string code = next_char(s, i);
            if (code != "$")
                refuse("the code \"^" + code + "\"");
            out += latin_letter;
            continue;
        }
        out += literal(c);
    }
    return out;
}

std::string literal_replace(std::string_view s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::string c = next_char(s, i);
        if (c == "^") {
            if (i >= s.size())
                refuse("a lone \"^\" in the replacement");
            std::string code = next_char(s, i);
            if (code != "&")
                refuse("the replacement code \"^" + code + "\"");
            out += "&";
            continue;
        }
        out += literal_replacement(c);
    }
    return out;
}

// One element of a wildcard find text: a literal character, a class, or a
// group of elements. A group of one class or of literal characters only can
// also stand as context: the look-behind or look-ahead it becomes when the
// replacement keeps it in place at the start or end of the match.
struct Element {
    std::string icu;
    int group = 0; // its number, for a group
    std::string behind, ahead;
    bool literal = false; // a literal character
};

class WildcardParser {
public:
    explicit WildcardParser(std::string_view s) : s_(s) {}

    std::vector<Element> parse()
    {
        auto out = elements(false);
        if (i_ < s_.size())
            refuse("an unbalanced \")\"");
        return out;
    }
    int groups() const { return groups_; }

private:
    std::vector<Element> elements(bool in_group)
    {
        std::vector<Element> out;
        while (i_ < s_.size()) {
            if (s_[i_] == ')') {
                if (!in_group)
                    refuse("an unbalanced \")\"");
                return out;
            }
            out.push_back(element());
        }
        if (in_group)
            refuse("an unclosed \"(\"");
        return out;
    }

    Element element()
    {
        std::string c = next_char(s_, i_);
        if (c == "\\") {
            if (i_ >= s_.size())
                refuse("a lone \"\\\"");
            return literal_element(next_char(s_, i_));
        }
        if (c == "(") {
            if (++groups_ > 9)
                refuse("more than nine groups");
            Element g;
            g.group = groups_;
            auto inner = elements(true);
            ++i_; // the ")"
            std::string icu;
            bool literal_only = true;
            for (const auto& e : inner) {
                icu += e.icu;
                literal_only = literal_only && e.literal;
            }
            g.icu = "(" + icu + ")";
            if (inner.size() == 1 && inner[0].group == 0) {
                g.behind = inner[0].behind;
                g.ahead = inner[0].ahead;
            } else if (!inner.empty() && literal_only) {
                g.behind = "(?<=" + icu + ")";
                g.ahead = "(?=" + icu + ")";
            }
            return g;
        }
        if (c == "[")
            return class_element();
        if (c == "*" || c == "?" || c == "@" || c == "{" || c == "}" || c == "<" || c == ">" || c == "^" || c == "]")
            refuse("the wildcard \"" + c + "\"");
        return literal_element(c);
    }

    static Element literal_element(const std::string& c)
    {
        const std::string l = literal(c);
        return {l, 0, "(?<=" + l + ")", "(?=" + l + ")", true};
    }

    Element class_element()
    {
        bool negated = false;
        if (i_ < s_.size() && s_[i_] == '!') {
            negated = true;
            ++i_;
        }
        std::string set;
        bool closed = false;
        bool first = true;
        while (i_ < s_.size()) {
            std::string m = next_char(s_, i_);
            if (m == "]" && !first) {
                closed = true;
                break;
            }
            first = false;
            if (m == "-" && !set.empty() && i_ < s_.size() && s_[i_] != ']') {
                set += "-";
                continue;
            }
            set += (m.size() == 1 && std::string_view("\\^[]-&!").find(m[0]) != std::string_view::npos) ? "\\" + m : m;
        }
        if (!closed)
            refuse("an unclosed \"[\"");
        // Word's paragraph mark is a character no such class contains.
        if (negated)
            return {"(?:[^" + set + "]|^|$)", 0, "(?<![" + set + "])", "(?![" + set + "])"};
        return {"[" + set + "]", 0, "(?<=[" + set + "])", "(?=[" + set + "])"};
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int groups_ = 0;
};

// A wildcard replacement: literal text (escaped for LibreOffice), references
// to groups, the found text.
struct Part {
    int group = 0; // 1..9 a group, -1 the found text, 0 literal text
    std::string text;
};

std::vector<Part> wildcard_replace(std::string_view s, int groups)
{
    std::vector<Part> out;
    auto literal_text = [&](const std::string& t) {
        if (out.empty() || out.back().group != 0)
            out.push_back({});
        out.back().text += t;
    };
    for (std::size_t i = 0; i < s.size();) {
        std::string c = next_char(s, i);
        if (c == "\\") {
            if (i >= s.size())
                refuse("a lone \"\\\" in the replacement");
            std::string r = next_char(s, i);
            if (r.size() == 1 && r[0] >= '1' && r[0] <= '9') {
                if (r[0] - '0' > groups)
                    refuse("the reference \"\\" + r + "\" to a group that the find text lacks");
                out.push_back({r[0] - '0', {}});
            } else {
                literal_text(literal_replacement(r));
            }
        } else if (c == "^") {
            if (i >= s.size() || s[i] != '&')
                refuse("a replacement code other than \"^&\"");
            ++i;
            out.push_back({-1, {}});
        } else {
            literal_text(literal_replacement(c));
        }
    }
    return out;
}

// With wildcards. A group that the replacement puts back where it stood, at
// the start or the end of the match, is no part of what is replaced: it
// becomes context (a look-behind or look-ahead), so that the characters it
// found are left in place, and with them any field, note mark, bookmark or
// hyperlink they belong to.
SearchPattern wildcard_search(std::string_view find, std::string_view replace)
{
    WildcardParser parser(find);
    std::vector<Element> elements = parser.parse();
    std::vector<Part> parts = wildcard_replace(replace, parser.groups());
    auto uses = [&](int group) {
        return std::count_if(parts.begin(), parts.end(), [&](const Part& p) { return p.group == group; });
    };
    const bool whole = uses(-1) != 0;
    std::string behind, ahead;
    std::vector<int> context; // the groups that became context
    auto keeps = [&](const Element& e, const Part& p) {
        return !whole && e.group != 0 && p.group == e.group && uses(e.group) == 1;
    };
    if (elements.size() > 1 && !parts.empty() && keeps(elements.front(), parts.front()) &&
        !elements.front().behind.empty()) {
        behind = elements.front().behind;
        context.push_back(elements.front().group);
        elements.erase(elements.begin());
        parts.erase(parts.begin());
    }
    if (elements.size() > 1 && !parts.empty() && keeps(elements.back(), parts.back()) &&
        !elements.back().ahead.empty()) {
        ahead = elements.back().ahead;
        context.push_back(elements.back().group);
        elements.pop_back();
        parts.pop_back();
    }
    SearchPattern out;
    out.find = behind;
    for (const auto& e : elements)
        out.find += e.icu;
    out.find += ahead;
    // Groups after one that became context move up in number.
    for (const auto& p : parts) {
        if (p.group == 0) {
            out.replace += p.text;
        } else if (p.group < 0) {
            out.replace += "&";
        } else {
            const int n = p.group - static_cast<int>(std::count_if(context.begin(), context.end(),
                                                                   [&](int g) { return g < p.group; }));
            out.replace += "$" + std::to_string(n);
        }
    }
    out.same_text = parts.size() == 1 && parts[0].group == -1 && behind.empty() && ahead.empty();
    return out;
}

} // namespace

SearchPattern translate_search(const std::string& find, const std::string& replace, bool wildcards)
{
    if (find.empty())
        refuse("an empty find text");
    if (!wildcards) {
        // Every Latin letter replaced by itself: runs of letters, and words
        // joined by the spaces between them, are the same replacement in far
        // fewer steps (a space in the replacement's font and slant looks as
        // it did).
        if (find == "^$" && replace == "^&")
            return {std::string(latin_letter) + "+(?:[ \\u00A0]+" + std::string(latin_letter) + "+)*", "&", true};
        const std::string r = literal_replace(replace);
        return {literal_find(find), r, r == "&"};
    }
    return wildcard_search(find, replace);
}

} // namespace word::uno
