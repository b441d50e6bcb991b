/*
 * Takes stock of a .docx as lists of plain strings and named spans, and compares two such
 * inventories list by list. read_inventory loads the note and comment parts, lets one Reader go
 * through the body, and then builds paragraphs, cells, list labels, sections and header stories
 * from what the Reader collected. differences applies a text rule, such as full_stop_rule, to the
 * expected side before comparing. Two further checks read a file directly: one for property
 * elements held twice, one for Latin letters shown in another face than the one asked for.
 */
#include "inventory.h"

#include "list_labels.h"
#include "story_text.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

namespace testsupport {

namespace {

using story::named;
using story::Node;
using story::Reader;

// The nodes are handles into `part`, so that document must live as long as the map. An empty
// document has no first child and gives an empty map.
std::map<std::string, Node> notes_by_id(const pugi::xml_document& part, const char* tag)
{
    std::map<std::string, Node> out;
    for (const auto& n : part.first_child().children(tag))
        out[n.attribute("w:id").value()] = n;
    return out;
}

} // namespace

// The order of steps matters: the notes are loaded and on_note is set before the story is read,
// and paragraphs, cells, lists and sections use what the Reader holds afterwards.
Inventory read_inventory(const Path& file, Changes changes)
{
    const Docx docx(file);
    Inventory inv;
    const auto doc = docx.document();
    const auto body = doc.child("w:document").child("w:body");
    const auto rels = story::relationships(docx, "word/document.xml");
    // Gives the first part of the type that is really in the package. An empty name means there is
    // none; the matching document then stays empty, and so do the lists made from it.
    auto part_of_type = [&](const std::string& type) {
        for (const auto& [id, r] : rels)
            if (r.first == type && docx.has_part(r.second))
                return r.second;
        return std::string();
    };
    pugi::xml_document footnotes, endnotes, comments;
    if (auto p = part_of_type("footnotes"); !p.empty())
        footnotes = docx.xml(p);
    if (auto p = part_of_type("endnotes"); !p.empty())
        endnotes = docx.xml(p);
    if (auto p = part_of_type("comments"); !p.empty())
        comments = docx.xml(p);
    const auto footnote = notes_by_id(footnotes, "w:footnote");
    const auto endnote = notes_by_id(endnotes, "w:endnote");

    Reader reader(docx, &inv, &rels, changes == Changes::rejected);
    reader.on_note = [&](const std::string& kind, const std::string& id) {
        const auto& notes = kind == "footnote" ? footnote : endnote;
        auto& out = kind == "footnote" ? inv.footnotes : inv.endnotes;
        auto it = notes.find(id);
        // A reference without a note still gets an entry, so the notes after it keep their numbers
        // in the comparison.
        out.push_back(it == notes.end() ? "(missing " + id + ")" : Reader::text_of(docx, it->second));
    };
    reader.story(body);

    // paragraph_ranges and in_table share their index. Paragraphs in tables are left out here
    // because the cells below carry their text.
    for (std::size_t i = 0; i < reader.paragraph_ranges.size(); ++i)
        if (!reader.in_table[i])
            inv.paragraphs.push_back(reader.slice(i));
    for (const auto& cell : reader.cells) {
        std::string text;
        // The range is half open: first 4 and last 6 join slices 4 and 5 with one newline between
        // them.
        for (std::size_t i = cell.first; i < cell.last; ++i)
            text += (i > cell.first ? "\n" : "") + reader.slice(i);
        inv.cells.push_back(cell.name + ": " + text);
    }
    // One ListLabels serves the whole loop, since the number of a list item depends on the items
    // before it. The paragraph number counts paragraph_nodes and need not be a position in
    // inv.paragraphs, which leaves table paragraphs out.
    ListLabels numbering(docx);
    for (std::size_t i = 0; i < reader.paragraph_nodes.size(); ++i)
        if (auto label = numbering.label(reader.paragraph_nodes[i]); !label.empty())
            inv.lists.push_back("paragraph " + std::to_string(i + 1) + ": " + label);

    // Comment id to author and text, handed to the Reader once the story has been read.
    std::map<std::string, std::pair<std::string, std::string>> comment_texts;
    for (const auto& c : comments.first_child().children("w:comment"))
        comment_texts[c.attribute("w:id").value()] = {c.attribute("w:author").value(), Reader::text_of(docx, c)};
    reader.finish(comment_texts);
    // Ordered by name, so that two files holding the same bookmarks in another order compare
    // equal; those of one name keep the order in which they were found.
    std::stable_sort(inv.bookmarks.begin(), inv.bookmarks.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Sections: each paragraph's w:sectPr ends one, the body's ends the last.
    std::vector<Node> sections;
    for (const auto& p : reader.paragraph_nodes)
        if (auto sp = p.child("w:pPr").child("w:sectPr"))
            sections.push_back(sp);
    if (auto sp = body.child("w:sectPr"))
        sections.push_back(sp);
    // The headers and footers a reader sees: the primary ones, the first
    // page's with a distinct first page, the even pages' with distinct odd
    // and even pages; a section without one of its own shows the previous
    // section's.
    const auto settings = docx.settings();
    // The element counts as on when it is there and its value is neither "false" nor "0", so one
    // without w:val is on.
    const bool even_pages =
        settings.child("w:settings").child("w:evenAndOddHeaders") &&
        std::string(settings.child("w:settings").child("w:evenAndOddHeaders").attribute("w:val").value()) != "false" &&
        std::string(settings.child("w:settings").child("w:evenAndOddHeaders").attribute("w:val").value()) != "0";
    // Declared outside the loop because this is how a section inherits: a reference replaces its
    // entry, and what is not replaced is the previous section's. A "header default" given in
    // section 1 alone is therefore listed for section 2 as well.
    std::map<std::string, std::string> shown; // "header default" -> text
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string n = "section " + std::to_string(i + 1);
        const std::string kind = sections[i].child("w:type").attribute("w:val").value();
        // A section without w:type starts on a new page, which is the format's default.
        inv.sections.push_back(n + ": " + (kind.empty() ? "nextPage" : kind));
        for (const auto& ref : sections[i].children()) {
            const bool header = named(ref, "w:headerReference");
            if (!header && !named(ref, "w:footerReference"))
                continue;
            // Stays when the id leads to no part of the package, so that a broken reference shows
            // up as a story of its own.
            std::string text = "(missing part)";
            auto it = rels.find(ref.attribute("r:id").value());
            if (it != rels.end() && docx.has_part(it->second.second)) {
                auto part = docx.xml(it->second.second);
                text = Reader::text_of(docx, part.first_child());
            }
            shown[std::string(header ? "header " : "footer ") + ref.attribute("w:type").value()] = text;
        }
        const auto title = sections[i].child("w:titlePg");
        const bool first_page = title && std::string(title.attribute("w:val").value()) != "false" &&
                                std::string(title.attribute("w:val").value()) != "0";
        for (const char* story : {"header", "footer"})
            for (const char* type : {"default", "first", "even"}) {
                // An unused first or even story is not listed, but its entry stays in `shown`: a
                // later section that turns on w:titlePg can still inherit it.
                if ((type == std::string("first") && !first_page) || (type == std::string("even") && !even_pages))
                    continue;
                const std::string key = std::string(story) + " " + type;
                auto it = shown.find(key);
                if (it != shown.end())
                    inv.stories.push_back(n + " " + key + ": " + it->second);
            }
    }
    return inv;
}

namespace {

// Makes line breaks and tabs visible, so that a reported difference stays on one line.
std::string show(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\v')
            out += "\\v";
        else
            out += c;
    }
    return out + "\"";
}

// Compares by position and by shown form: an item inserted early also makes the ones after it
// differ, and the limit of five keeps such a report short. For {a, b} against {a, c, d}, item 2
// reads "expected b, found c" and item 3 "expected nothing, found d".
template <class T, class Show>
void compare_lists(const char* what, const std::vector<T>& expected, const std::vector<T>& found, Show show_item,
                   std::vector<std::string>& out)
{
    const std::size_t n = std::max(expected.size(), found.size());
    int reported = 0;
    for (std::size_t i = 0; i < n && reported < 5; ++i) {
        const bool e = i < expected.size(), f = i < found.size();
        if (e && f && show_item(expected[i]) == show_item(found[i]))
            continue;
        ++reported;
        out.push_back(std::string(what) + " " + std::to_string(i + 1) + ": expected " +
                      (e ? show_item(expected[i]) : "nothing") + ", found " + (f ? show_item(found[i]) : "nothing"));
    }
}

} // namespace

// The rule changes what is expected of paragraphs, cells, hyperlinks, bookmarks and comment
// anchors. The other lists, such as footnotes, fields and header stories, have to be the same on
// both sides.
std::vector<std::string> differences(const Inventory& expected, const Inventory& found, const TextRule& rule)
{
    std::vector<std::string> out;
    auto plain = [](const std::string& s) { return show(s); };
    auto main_text = [&](const std::string& s) { return show(rule("", s, "")); };
    // A span goes to the rule with its neighbours, because they can decide the result: under
    // full_stop_rule a span "." between "3" and "5" stays, while without them it would become "。".
    auto span_text = [&](const Span& s) { return show(rule(s.before, s.text, s.after)); };
    auto named_span = [&](const std::pair<std::string, Span>& p) { return p.first + " " + span_text(p.second); };
    auto cell_text = [&](const std::string& s) {
        // A cell entry is "name: text". The first ": " parts them, so the rule does not touch the
        // name, and a ": " within the text does no harm.
        const std::size_t colon = s.find(": ");
        return s.substr(0, colon) + " " + show(rule("", s.substr(colon + 2), ""));
    };
    // What was found is shown as it is (the rule applies to what is expected).
    auto found_main = [&](const std::string& s) { return show(s); };
    auto found_span = [&](const std::pair<std::string, Span>& p) { return p.first + " " + show(p.second.text); };
    auto found_anchor = [&](const Span& s) { return show(s.text); };
    auto found_cell = [&](const std::string& s) {
        const std::size_t colon = s.find(": ");
        return s.substr(0, colon) + " " + show(s.substr(colon + 2));
    };
    // The two sides need different functions to show them, so both are turned into strings first
    // and compare_lists gets an identity function.
    auto compare_mapped = [&](const char* what, const auto& e, const auto& f, auto show_expected, auto show_found) {
        std::vector<std::string> a, b;
        for (const auto& x : e)
            a.push_back(show_expected(x));
        for (const auto& x : f)
            b.push_back(show_found(x));
        compare_lists(
            what, a, b, [](const std::string& s) { return s; }, out);
    };
    compare_mapped("paragraph", expected.paragraphs, found.paragraphs, main_text, found_main);
    compare_mapped("cell", expected.cells, found.cells, cell_text, found_cell);
    compare_mapped("hyperlink", expected.hyperlinks, found.hyperlinks, named_span, found_span);
    compare_mapped("bookmark", expected.bookmarks, found.bookmarks, named_span, found_span);
    compare_mapped("comment anchor", expected.comment_anchors, found.comment_anchors, span_text, found_anchor);
    compare_lists("footnote", expected.footnotes, found.footnotes, plain, out);
    compare_lists("endnote", expected.endnotes, found.endnotes, plain, out);
    compare_lists("comment", expected.comments, found.comments, plain, out);
    compare_lists("field", expected.fields, found.fields, plain, out);
    compare_lists("image", expected.images, found.images, plain, out);
    compare_lists("list", expected.lists, found.lists, plain, out);
    compare_lists("section", expected.sections, found.sections, plain, out);
    compare_lists("header/footer", expected.stories, found.stories, plain, out);
    compare_lists("text box", expected.text_boxes, found.text_boxes, plain, out);
    compare_lists("equation", expected.equations, found.equations, plain, out);
    compare_lists("symbol", expected.symbols, found.symbols, plain, out);
    compare_lists("tracked change", expected.revisions, found.revisions, plain, out);
    return out;
}

std::vector<std::string> repeated_properties(const Path& file)
{
    const Docx docx(file);
    std::vector<std::string> out;
    for (const auto& part : docx.part_names()) {
        // Takes the XML parts below word/; relationship files such as
        // "word/_rels/document.xml.rels" end differently and drop out.
        if (part.rfind("word/", 0) != 0 || part.size() < 4 || part.compare(part.size() - 4, 4, ".xml") != 0)
            continue;
        const auto xml = docx.xml(part);
        for (const char* name : {"w:rPr", "w:pPr"})
            for (const auto& props : find_all(xml, name)) {
                std::map<std::string, int> seen;
                for (const auto& child : props.children())
                    if (child.type() == pugi::node_element && ++seen[child.name()] == 2)
                        out.push_back(part + ": " + props.parent().name() + "/" + name + " holds " + child.name() +
                                      " twice");
            }
    }
    return out;
}

namespace {

// The Latin face that w:rFonts gives: a theme's ("theme minorHAnsi") before
// a face's name; "" when it names none.
std::string latin_face_of(const pugi::xml_node& fonts)
{
    for (const char* theme : {"w:asciiTheme", "w:hAnsiTheme"})
        if (const auto t = fonts.attribute(theme))
            return std::string("theme ") + t.value();
    for (const char* name : {"w:ascii", "w:hAnsi"})
        if (const auto f = fonts.attribute(name))
            return f.value();
    return {};
}

} // namespace

// Looks for a run's face in the order run properties, character style, paragraph style, document
// defaults, and takes the first that names one. `face` is compared with the form latin_face_of
// gives, so a theme's face is passed as "theme minorHAnsi".
std::vector<std::string> letters_not_in(const Path& file, const std::string& face)
{
    const Docx docx(file);
    pugi::xml_document styles;
    if (docx.has_part("word/styles.xml"))
        styles = docx.xml("word/styles.xml");
    const auto all = styles.child("w:styles");
    // Both id and type must match. Without a match the null node comes back; its children are null
    // as well, so a face sought through it is "".
    auto style = [&](const std::string& id, const char* type) {
        for (const auto& s : all.children("w:style"))
            if (id == s.attribute("w:styleId").value() && std::string(type) == s.attribute("w:type").value())
                return s;
        return pugi::xml_node();
    };
    auto default_style = [&](const char* type) {
        for (const auto& s : all.children("w:style"))
            if (std::string(type) == s.attribute("w:type").value() && toggle_on(s, "w:default"))
                return s;
        return pugi::xml_node();
    };
    // A style's face, through the styles it is based on.
    auto style_face = [&](pugi::xml_node s) {
        // The limit ends the walk when styles are based on each other in a circle.
        for (int depth = 0; s && depth < 20; ++depth) {
            if (const std::string f = latin_face_of(s.child("w:rPr").child("w:rFonts")); !f.empty())
                return f;
            s = style(s.child("w:basedOn").attribute("w:val").value(), s.attribute("w:type").value());
        }
        return std::string();
    };
    const std::string defaults =
        latin_face_of(all.child("w:docDefaults").child("w:rPrDefault").child("w:rPr").child("w:rFonts"));
    std::vector<std::string> out;
    const auto document = docx.document();
    for (const auto& p : docx.paragraphs(document)) {
        // A paragraph without w:pStyle takes the default paragraph style. One that names an
        // unknown style gets the null node, and its runs fall through to the document defaults.
        const auto para_style_id = p.child("w:pPr").child("w:pStyle").attribute("w:val");
        const auto para_style = para_style_id ? style(para_style_id.value(), "paragraph") : default_style("paragraph");
        auto in_box = [](pugi::xml_node n) {
            for (; n; n = n.parent())
                if (std::string_view(n.name()) == "w:txbxContent")
                    return true;
            return false;
        };
        if (in_box(p))
            continue;
        // The runs are tested again because a text box hangs inside a run of an outer paragraph,
        // so its runs can come up under that paragraph too.
        for (const auto& r : find_all(p, "w:r")) {
            if (in_box(r))
                continue;
            std::string text;
            for (const auto& t : r.children("w:t"))
                text += t.text().get();
            // A run counts only if it has a letter; digits, spaces and punctuation alone are
            // passed over. The parameter is unsigned char because isalpha is undefined for
            // negative values, which UTF-8 bytes can be as plain char.
            if (std::none_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); }))
                continue;
            const auto props = r.child("w:rPr");
            std::string shown = latin_face_of(props.child("w:rFonts"));
            if (shown.empty())
                shown = style_face(style(props.child("w:rStyle").attribute("w:val").value(), "character"));
            if (shown.empty())
                shown = style_face(para_style);
            if (shown.empty())
                shown = defaults;
            // A symbol face draws signs in place of letters, so a run in one is not reported.
            if (shown != face && !story::symbol_face(shown))
                out.push_back(text + ": " + shown);
        }
    }
    return out;
}

// Turns each "." into "。" unless a digit stands on both sides: "a.b" gives "a。b", "3.5" stays.
// `before` and `after` are the characters around the text, so "3." stays when `after` is "5" and
// becomes "3。" when it is empty.
std::string full_stop_rule(const std::string& before, const std::string& text, const std::string& after)
{
    // An empty neighbour, at the edge of the text, or a character of several bytes is no digit.
    auto digit = [](const std::string& c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; };
    std::string out;
    std::string previous = before;
    for (std::size_t i = 0; i < text.size();) {
        // Goes by whole characters, not bytes, so that `next` and `previous` are never a fragment
        // of one.
        const std::size_t n = story::char_length(text, i);
        const std::string c = text.substr(i, n);
        const std::string next = i + n < text.size() ? text.substr(i + n, story::char_length(text, i + n)) : after;
        out += c == "." && !(digit(previous) && digit(next)) ? "。" : c;
        // Keeps the character as it was read, not its replacement, so that each stop is judged by
        // the original text.
        previous = c;
        i += n;
    }
    return out;
}

} // namespace testsupport
