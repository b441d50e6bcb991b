/*
 * Stateless helpers that turn raw pieces of a .docx into comparable text: field codes into names
 * and link targets, image bytes into a digest, relationship files into a map by id, and symbol
 * characters into short codes. The field helpers go through normalised() first, so spacing does
 * not matter to them, and symbol_codes() splits UTF-8 with char_length() and passes each code
 * point to symbol_code().
 */
#include "story_text.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace testsupport::story {

bool named(const Node& n, std::string_view name) { return std::string_view(n.name()) == name; }

std::string normalised(const std::string& code)
{
    std::istringstream in(code);
    std::string word, out;
    while (in >> word)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

std::string field_name(const std::string& code)
{
    // With no space in the code, find() gives npos and the whole code is the name; an empty code
    // gives an empty name.
    std::string name = normalised(code).substr(0, normalised(code).find(' '));
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
    return name;
}

// The target of a HYPERLINK field's code.
std::string field_target(const std::string& code)
{
    const std::string c = normalised(code);
    bool local = c.find("\\l") != std::string::npos;
    std::vector<std::string> quoted;
    for (std::size_t i = c.find('"'); i != std::string::npos; i = c.find('"', i + 1)) {
        const std::size_t j = c.find('"', i + 1);
        if (j == std::string::npos)
            break;
        quoted.push_back(c.substr(i + 1, j - i - 1));
        i = j;
    }
    if (quoted.empty())
        return {};
    // With \l the last quoted string is the place inside the target: "a.docx" \l "x" gives
    // "a.docx#x", and \l "x" alone gives "#x".
    if (local)
        return (quoted.size() > 1 ? quoted.front() : std::string()) + "#" + quoted.back();
    return quoted.front();
}

// The start of the UTF-8 character that ends at `end`.
std::size_t previous_char(const std::string& s, std::size_t end)
{
    std::size_t i = end;
    while (i > 0) {
        --i;
        // Bytes of the form 10xxxxxx continue a character, so the walk back stops at the first
        // other byte. In "a。", four bytes long, end 4 gives 1; end 0 gives 0.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            break;
    }
    return i;
}

// Counts the byte at `at` plus the continuation bytes behind it, without reading the length from
// the lead byte; a text cut short ends the count early.
std::size_t char_length(const std::string& s, std::size_t at)
{
    std::size_t n = 1;
    while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

std::string hex_digest(const std::string& bytes)
{
    // FNV-1a, 64 bits: enough to tell pictures apart.
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    std::ostringstream out;
    out << std::hex << h;
    return out.str();
}

// The package's relationships of one part: id -> (type, target).
std::map<std::string, std::pair<std::string, std::string>> relationships(const Docx& docx, const std::string& part)
{
    std::map<std::string, std::pair<std::string, std::string>> out;
    const std::size_t slash = part.rfind('/');
    // "word/document.xml" has its relationships in "word/_rels/document.xml.rels". For a part with
    // no slash, npos + 1 wraps to 0 and the folder is empty.
    const std::string rels = part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
    if (!docx.has_part(rels))
        return out;
    auto xml = docx.xml(rels);
    for (const auto& r : xml.child("Relationships").children("Relationship")) {
        std::string type = r.attribute("Type").value();
        type = type.substr(type.rfind('/') + 1);
        std::string target = r.attribute("Target").value();
        // Internal targets become part names without a leading slash: "media/a.png" and
        // "/word/media/a.png" both give "word/media/a.png". An external URL stays as written.
        if (std::string(r.attribute("TargetMode").value()) != "External" && !target.empty() && target[0] != '/')
            target = "word/" + target;
        else if (!target.empty() && target[0] == '/')
            target = target.substr(1);
        out[r.attribute("Id").value()] = {type, target};
    }
    return out;
}

bool symbol_face(const std::string& face)
{
    static const char* const faces[] = {"Symbol",   "Wingdings", "Wingdings 2",  "Wingdings 3", "Webdings",
                                        "MT Extra", "Marlett",   "ZapfDingbats", "OpenSymbol",  "MS Outlook"};
    for (const char* f : faces)
        if (face == f)
            return true;
    return false;
}

std::string symbol_code(unsigned long code)
{
    static const char hex[] = "0123456789ABCDEF";
    // The same symbol may be stored as F0B7 or as B7; folding the private-use range makes both
    // read "B7".
    if (code >= 0xF000 && code <= 0xF0FF)
        code -= 0xF000;
    // Larger codes have to leave here, since code >> 4 would run past the sixteen digits of the
    // table.
    if (code > 0xFF)
        return "U+" + std::to_string(code);
    return {hex[code >> 4], hex[code & 15]};
}

std::vector<std::string> symbol_codes(const std::string& utf8)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = char_length(utf8, i);
        const auto lead = static_cast<unsigned char>(utf8[i]);
        // The mask keeps the payload bits of the lead byte. For EF 82 B7, n is 3 and the mask 0F;
        // adding six bits from each following byte gives F0B7, listed as "B7".
        unsigned long code = n == 1 ? lead : lead & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n && i + k < utf8.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out.push_back(symbol_code(code));
        i += n;
    }
    return out;
}

} // namespace testsupport::story
