/*
 * Works out which header and footer part each section of a .docx shows, and compares documents by
 * what those parts hold. The constructor walks the sections once, carries the parts of one section
 * forward to the next and keeps their names by position. shown() and the has_ methods open the
 * parts later, through the Docx. The two static comparisons ask shown() for the text at a position
 * and content_differences for fields, tables and pictures; an empty list means that no difference
 * was found.
 */
#include "support/docx_headers.h"

#include <functional>
#include <map>

namespace testsupport {

namespace {

// The w:type values in the order of Position, so that an index into this table is also a position:
// "first" is 1, as first_page is.
constexpr const char* types[3] = {"default", "first", "even"};

// The relationships of a part: id -> target part name.
std::map<std::string, std::string> relationships(const Docx& docx, const std::string& part)
{
    std::map<std::string, std::string> out;
    // For "word/document.xml" dir is "word/" and rels "word/_rels/document.xml.rels". For a name
    // without a slash, npos + 1 wraps to 0, so dir is empty and the whole name is kept.
    const auto slash = part.rfind('/');
    const std::string dir = part.substr(0, slash + 1);
    const std::string rels = dir + "_rels/" + part.substr(slash + 1) + ".rels";
    if (!docx.has_part(rels))
        return out;
    const auto xml = docx.xml(rels);
    for (const auto& r : find_all(xml, "Relationship")) {
        std::string target = r.attribute("Target").value();
        // An external target is an address outside the package, not a part name.
        if (r.attribute("TargetMode").value() == std::string("External"))
            continue;
        // A leading slash counts from the package root, anything else from the folder of the part:
        // for the document, "/word/header1.xml" and "header1.xml" both give "word/header1.xml".
        target = !target.empty() && target[0] == '/' ? target.substr(1) : dir + target;
        out[r.attribute("Id").value()] = target;
    }
    return out;
}

// The text of a story as its paragraphs show it without their fields'
// results: the w:t of each paragraph (those of tables included), paragraphs
// separated by "\n"; what a field shows (after w:fldChar "separate", inside a
// w:fldSimple) is left out.
std::string story_text(const pugi::xml_node& story)
{
    std::string out;
    bool first = true;
    for (const auto& p : find_all(story, "w:p")) {
        if (!first)
            out += "\n";
        first = false;
        // A stack, because fields can nest: "begin" pushes false, "separate" turns the innermost
        // entry true, "end" pops it. The runs "Page ", begin, separate, "3", end, "." give "Page
        // .". It starts empty with each paragraph.
        std::vector<bool> result; // per open field: whether its result runs
        // The paragraph's own elements in document order (not those of a
        // paragraph inside it, which comes on its own, nor a simple field's).
        std::function<void(const pugi::xml_node&)> walk = [&](const pugi::xml_node& node) {
            for (const auto& n : node.children()) {
                const std::string_view name = n.name();
                if (name == "w:p" || name == "w:fldSimple")
                    continue;
                if (name == "w:fldChar") {
                    const std::string type = n.attribute("w:fldCharType").value();
                    if (type == "begin")
                        result.push_back(false);
                    else if (type == "separate" && !result.empty())
                        result.back() = true;
                    else if (type == "end" && !result.empty())
                        result.pop_back();
                } else if (name == "w:t") {
                    if (result.empty() || !result.back())
                        out += n.text().get();
                } else {
                    walk(n);
                }
            }
        };
        walk(p);
    }
    return out;
}

} // namespace

// A number outside 0 to 2 gives "?" instead of a read past the table.
const char* position_name(int position)
{
    static const char* names[3] = {"primary", "first page", "even pages"};
    return position >= 0 && position < 3 ? names[position] : "?";
}

// The Docx is kept by reference and read again by shown(), has_field(), has_table() and
// has_image(), so it must outlive this object.
DocxHeaders::DocxHeaders(const Docx& docx) : docx_(docx)
{
    const auto settings = docx.settings();
    if (auto e = find_first(settings, "w:evenAndOddHeaders"); e) {
        // An on/off element without w:val means on, hence the test for an empty value.
        const std::string v = e.attribute("w:val").value();
        odd_and_even_ = v.empty() || v == "true" || v == "1" || v == "on";
    }
    const auto targets = relationships(docx, "word/document.xml");
    Section previous;
    const auto document = docx.document();
    for (const auto& sect : find_all(document, "w:sectPr")) {
        // A w:sectPr inside w:sectPrChange is a tracked former state.
        if (std::string(sect.parent().name()) == "w:sectPrChange")
            continue;
        // Only the part names pass on; own, continuous and title_page are set anew for the
        // section. If section 1 names header1.xml as its default header and section 2 names
        // nothing, section 2 has header1.xml at header[0] and own is false.
        Section s = previous; // what it does not name, it inherits
        s.own = false;
        s.continuous = std::string(sect.child("w:type").attribute("w:val").value()) == "continuous";
        if (auto t = sect.child("w:titlePg"); t) {
            const std::string v = t.attribute("w:val").value();
            s.title_page = v.empty() || v == "true" || v == "1" || v == "on";
        } else {
            s.title_page = false;
        }
        for (const char* kind : {"w:headerReference", "w:footerReference"})
            for (const auto& ref : sect.children(kind)) {
                std::string type = ref.attribute("w:type").value();
                if (type.empty())
                    type = "default";
                // A type that is none of the three matches no position, and the reference is
                // passed over.
                for (int p = 0; p < 3; ++p)
                    if (type == types[p]) {
                        // An id without a usable relationship stores an empty name over the
                        // inherited one: the position then shows an empty story, not the previous
                        // section's.
                        auto it = targets.find(ref.attribute("r:id").value());
                        const std::string part = it == targets.end() ? std::string() : it->second;
                        (std::string(kind) == "w:headerReference" ? s.header : s.footer)[p] = part;
                        s.own = true;
                    }
            }
        sections_.push_back(s);
        previous = s;
    }
}

// There are three outcomes: nullopt when the position is not in use, an empty part and text when
// it is in use but nothing is there, and otherwise the part with its text. A section out of range
// throws through at(); the position is not checked and must be 0 to 2.
std::optional<DocxHeaders::Shown> DocxHeaders::shown(int section, int position, bool header) const
{
    const Section& s = sections_.at(section);
    if ((position == first_page && !s.title_page) || (position == even_pages && !odd_and_even_))
        return std::nullopt;
    Shown out;
    out.part = (header ? s.header : s.footer)[position];
    if (!out.part.empty() && docx_.has_part(out.part))
        out.text = story_text(docx_.xml(out.part).document_element());
    return out;
}

bool DocxHeaders::has_field(const std::string& part, const std::string& name) const
{
    if (part.empty())
        return false;
    const auto xml = docx_.xml(part);
    auto starts = [&](std::string code) {
        // After the leading spaces, the name must be followed by a space or the end of the code: "
        // PAGE \* MERGEFORMAT" matches "PAGE", "PAGEREF x" does not. A code of spaces alone
        // becomes empty and matches no name.
        code.erase(0, code.find_first_not_of(' '));
        return code.compare(0, name.size(), name) == 0 && (code.size() == name.size() || code[name.size()] == ' ');
    };
    for (const auto& f : find_all(xml, "w:fldSimple"))
        if (starts(f.attribute("w:instr").value()))
            return true;
    for (const auto& i : find_all(xml, "w:instrText"))
        if (starts(i.text().get()))
            return true;
    return false;
}

bool DocxHeaders::has_table(const std::string& part) const
{
    return !part.empty() && find_first(docx_.xml(part), "w:tbl");
}

bool DocxHeaders::has_image(const std::string& part) const
{
    if (part.empty())
        return false;
    // Relationship ids hold only within one part, so the ids in a header are looked up in the
    // header's own relationships, not the document's.
    const auto rels = relationships(docx_, part);
    const auto xml = docx_.xml(part);
    for (const auto& blip : find_all(xml, "a:blip")) {
        auto it = rels.find(blip.attribute("r:embed").value());
        if (it != rels.end() && docx_.has_part(it->second))
            return true;
    }
    return false;
}

namespace {

// Sections count from 0 in the code and from 1 in messages: where(0, first_page, true) is "section
// 1, first page header".
std::string where(int section, int position, bool header)
{
    return "section " + std::to_string(section + 1) + ", " + position_name(position) + (header ? " header" : " footer");
}

// The fields, tables and pictures of one story that another lacks or adds.
void content_differences(const DocxHeaders& from, const std::string& from_part, const DocxHeaders& to,
                         const std::string& to_part, const std::string& at, std::vector<std::string>& out)
{
    // Presence is compared, not number: a story that goes from two tables to one gives no line
    // here.
    auto differ = [&](bool was, bool is, const std::string& what) {
        if (was != is)
            out.push_back(at + ": " + what + (was ? " lost" : " added"));
    };
    // has_field matches from the start of the code, so a NUMPAGES field does not count as PAGE.
    for (const char* field : {"PAGE", "NUMPAGES"})
        differ(from.has_field(from_part, field), to.has_field(to_part, field), std::string("field ") + field);
    differ(from.has_table(from_part), to.has_table(to_part), "table");
    differ(from.has_image(from_part), to.has_image(to_part), "picture");
}

// An unused position has no quotation marks around it, so it differs from an empty story, which
// gives "".
std::string quoted(const std::optional<DocxHeaders::Shown>& s)
{
    return s ? "\"" + s->text + "\"" : std::string("(not in use)");
}

} // namespace

// The section count is held against `before`, the settings and stories against `templ`. `templ` is
// asked for every section of `after`, so it needs at least as many, or at() throws.
std::vector<std::string> DocxHeaders::differences_from_copy(const DocxHeaders& templ, const DocxHeaders& before,
                                                            const DocxHeaders& after)
{
    std::vector<std::string> out;
    // With unequal counts the same index would no longer mean the same section, so nothing further
    // is compared.
    if (after.sections() != before.sections())
        return {"sections: " + std::to_string(before.sections()) + " became " + std::to_string(after.sections())};
    if (after.odd_and_even() != templ.odd_and_even())
        out.push_back("odd and even pages: not the template's");
    for (int s = 0; s < after.sections(); ++s) {
        if (after.title_page(s) != templ.title_page(s))
            out.push_back("section " + std::to_string(s + 1) + ": different first page is not the template's");
        for (int p = 0; p < 3; ++p)
            for (bool header : {true, false}) {
                const std::string at = where(s, p, header);
                const auto is = after.shown(s, p, header);
                // The same condition as in shown(), asked of the template: `after` must use a
                // position exactly where the template does. A mismatch gives one line and the
                // texts are not compared.
                const bool in_use = p == primary || (p == first_page && templ.title_page(s)) ||
                                    (p == even_pages && templ.odd_and_even());
                if (is.has_value() != in_use) {
                    out.push_back(at + ": " + (in_use ? "not in use" : "in use"));
                    continue;
                }
                if (!is)
                    continue;
                auto from = templ.shown(s, p, header);
                if (s > 0 && (before.continuous(s) || templ.continuous(s))) {
                    // One set for both (see above).
                    const auto previous = templ.shown(s - 1, p, header);
                    // The previous section's story is taken only when the section's own does not
                    // match and the previous one does. With template headers "A" and then "B" on a
                    // continuous section, both "A" and "B" pass, while "C" is reported as being
                    // instead of "B".
                    if (previous && (!from || is->text != from->text) && is->text == previous->text)
                        from = previous;
                }
                const std::string expected = from ? from->text : "";
                if (is->text != expected)
                    out.push_back(at + ": " + quoted(is) + " instead of \"" + expected + "\"");
                if (from)
                    content_differences(templ, from->part, after, is->part, at, out);
            }
    }
    return out;
}

std::vector<std::string> DocxHeaders::differences(const DocxHeaders& before, const DocxHeaders& after)
{
    std::vector<std::string> out;
    if (after.sections() != before.sections())
        return {"sections: " + std::to_string(before.sections()) + " became " + std::to_string(after.sections())};
    for (int s = 0; s < after.sections(); ++s) {
        if (after.title_page(s) != before.title_page(s))
            out.push_back("section " + std::to_string(s + 1) + ": different first page changed");
        for (int p = 0; p < 3; ++p)
            for (bool header : {true, false}) {
                // The change of the setting itself gives no line here; a caller that needs it
                // compares odd_and_even().
                if (p == even_pages && after.odd_and_even() != before.odd_and_even())
                    continue;
                const std::string at = where(s, p, header);
                const auto was = before.shown(s, p, header), is = after.shown(s, p, header);
                // Equal quoted forms mean that both are in use or neither is, so once `was` holds
                // a value, `is` can be dereferenced too.
                if (quoted(was) != quoted(is))
                    out.push_back(at + ": " + quoted(was) + " became " + quoted(is));
                else if (was)
                    content_differences(before, was->part, after, is->part, at, out);
            }
    }
    return out;
}

// Each line begins with the newline, so the list starts below the message it is appended to, and
// an empty list adds nothing.
std::string as_lines(const std::vector<std::string>& differences)
{
    std::string out;
    for (const auto& d : differences)
        out += "\n  " + d;
    return out;
}

} // namespace testsupport
