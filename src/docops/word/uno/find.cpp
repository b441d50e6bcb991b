#include "docops/word/uno/find.h"

#include "docops/word/word.h"

#include <cstdint>
#include <string_view>

namespace quno {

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
std::string literal(const std::string& c)
{
    return ascii_punct(c) ? "\\" + c : c;
}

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

std::string wildcard_find(std::string_view s, int& groups)
{
    std::string out;
    int open = 0;
    groups = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::string c = next_char(s, i);
        if (c == "\\") {
            if (i >= s.size())
                refuse("a lone \"\\\"");
            out += literal(next_char(s, i));
        } else if (c == "(") {
            if (++groups > 9)
                refuse("more than nine groups");
            ++open;
            out += "(";
        } else if (c == ")") {
            if (open == 0)
                refuse("an unbalanced \")\"");
            --open;
            out += ")";
        } else if (c == "[") {
            bool negated = false;
            if (i < s.size() && s[i] == '!') {
                negated = true;
                ++i;
            }
            std::string set;
            bool closed = false;
            bool first = true;
            while (i < s.size()) {
                std::string m = next_char(s, i);
                if (m == "]" && !first) {
                    closed = true;
                    break;
                }
                first = false;
                if (m == "-" && !set.empty() && i < s.size() && s[i] != ']') {
                    set += "-";
                    continue;
                }
                set += (m.size() == 1 && std::string_view("\\^[]-&!").find(m[0]) != std::string_view::npos)
                           ? "\\" + m
                           : m;
            }
            if (!closed)
                refuse("an unclosed \"[\"");
            // Word's paragraph mark is a character no such class contains.
            out += negated ? "(?:[^" + set + "]|^|$)" : "[" + set + "]";
        } else if (c == "*" || c == "?" || c == "@" || c == "{" || c == "}" || c == "<" || c == ">" ||
                   c == "^" || c == "]") {
            refuse("the wildcard \"" + c + "\"");
        } else {
            out += literal(c);
        }
    }
    if (open != 0)
        refuse("an unclosed \"(\"");
    return out;
}

std::string wildcard_replace(std::string_view s, int groups)
{
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        std::string c = next_char(s, i);
        if (c == "\\") {
            if (i >= s.size())
                refuse("a lone \"\\\" in the replacement");
            std::string r = next_char(s, i);
            if (r.size() == 1 && r[0] >= '1' && r[0] <= '9') {
                if (r[0] - '0' > groups)
                    refuse("the reference \"\\" + r + "\" to a group that the find text lacks");
                out += "$" + r;
            } else {
                out += literal_replacement(r);
            }
        } else if (c == "^") {
            if (i >= s.size() || s[i] != '&')
                refuse("a replacement code other than \"^&\"");
            ++i;
            out += "&";
        } else {
            out += literal_replacement(c);
        }
    }
    return out;
}

} // namespace

SearchPattern translate_search(const std::string& find, const std::string& replace, bool wildcards)
{
    if (find.empty())
        refuse("an empty find text");
    if (!wildcards) {
        // Every Latin letter replaced by itself: runs of letters are the same
        // replacement in far fewer steps.
        if (find == "^$" && replace == "^&")
            return {std::string(latin_letter) + "+", "&"};
        return {literal_find(find), literal_replace(replace)};
    }
    int groups = 0;
    std::string pattern = wildcard_find(find, groups);
    return {pattern, wildcard_replace(replace, groups)};
}

} // namespace quno
