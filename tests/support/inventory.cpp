#include "inventory.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace testsupport {

namespace {

using Node = pugi::xml_node;

bool named(const Node& n, std::string_view name)
{
    return std::string_view(n.name()) == name;
}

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
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            break;
    }
    return i;
}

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

std::string roman(int n, bool upper)
{
    static const std::pair<int, const char*> table[] = {{1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"},
                                                        {100, "c"},  {90, "xc"},  {50, "l"},  {40, "xl"},
                                                        {10, "x"},   {9, "ix"},   {5, "v"},   {4, "iv"},
                                                        {1, "i"}};
    std::string out;
    for (const auto& [v, s] : table)
        while (n >= v) {
            out += s;
            n -= v;
        }
    if (upper)
        std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
    return out;
}

std::string number_text(int n, const std::string& format)
{
    if (format == "lowerLetter" || format == "upperLetter") {
        const char base = format == "lowerLetter" ? 'a' : 'A';
        const int k = n > 0 ? n - 1 : 0;
        return std::string(static_cast<std::size_t>(k / 26 + 1), static_cast<char>(base + k % 26));
    }
    if (format == "lowerRoman" || format == "upperRoman")
        return roman(n, format == "upperRoman");
    if (format == "decimal" || format.empty())
        return std::to_string(n);
    return format + ":" + std::to_string(n);
}

// The package's relationships of one part: id -> (type, target).
std::map<std::string, std::pair<std::string, std::string>> relationships(const Docx& docx, const std::string& part)
{
    std::map<std::string, std::pair<std::string, std::string>> out;
    const std::size_t slash = part.rfind('/');
    const std::string rels = part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
    if (!docx.has_part(rels))
        return out;
    auto xml = docx.xml(rels);
    for (const auto& r : xml.child("Relationships").children("Relationship")) {
        std::string type = r.attribute("Type").value();
        type = type.substr(type.rfind('/') + 1);
        std::string target = r.attribute("Target").value();
        if (std::string(r.attribute("TargetMode").value()) != "External" && !target.empty() && target[0] != '/')
            target = "word/" + target;
        else if (!target.empty() && target[0] == '/')
            target = target.substr(1);
        out[r.attribute("Id").value()] = {type, target};
    }
    return out;
}

// Reads the text of a story (the body, a note, a comment, a header, a text
// box) in document order into one stream, its paragraphs ended by "\n".
class Reader {
public:
    Reader(const Docx& docx, Inventory* inventory,
           const std::map<std::string, std::pair<std::string, std::string>>* rels)
        : docx_(docx), inv_(inventory), rels_(rels) {}

    std::string stream;
    std::vector<std::pair<std::size_t, std::size_t>> paragraph_ranges; // [start, end) without the "\n"
    std::vector<Node> paragraph_nodes;

    void story(const Node& node) { children(node); }

    // Text of a story that is not the main text.
    static std::string text_of(const Docx& docx, const Node& node)
    {
        Reader r(docx, nullptr, nullptr);
        r.story(node);
        std::string s = r.stream;
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }

    // The cells of the top-level tables: a name and their paragraphs [first, last).
    struct Cell {
        std::string name;
        std::size_t first, last;
    };
    std::vector<Cell> cells;
    std::vector<bool> in_table; // for each paragraph
    std::function<void(const std::string& kind, const std::string& id)> on_note;

private:
    struct Field {
        std::string code;
        bool in_result = false;
        bool hyperlink = false;
        std::size_t start = 0;
    };
    struct Open {
        std::string name;
        std::size_t start;
    };
    struct Marked {
        std::string name;
        std::size_t start, end;
    };

    bool main() const { return inv_ != nullptr; }

    // Whether text reaches the stream now: not inside a field's code, nor in
    // the result of a field other than a hyperlink.
    bool shown(std::size_t depth) const
    {
        for (std::size_t i = 0; i < depth; ++i)
            if (!fields_[i].in_result || !fields_[i].hyperlink)
                return false;
        return true;
    }
    void emit(const std::string& text)
    {
        if (!fields_.empty() && !fields_.back().in_result) {
            fields_.back().code += text;
            return;
        }
        if (shown(fields_.size()))
            stream += text;
    }

    void field_code_done(Field& f)
    {
        f.in_result = true;
        if (main())
            inv_->fields.push_back(normalised(f.code));
        f.hyperlink = field_name(f.code) == "HYPERLINK";
        if (f.hyperlink)
            f.start = stream.size();
        else if (shown(fields_.size() - 1))
            stream += "{" + field_name(f.code) + "}";
    }
    void field_end()
    {
        if (fields_.empty())
            return;
        Field f = fields_.back();
        if (!f.in_result)
            field_code_done(fields_.back()), f = fields_.back();
        fields_.pop_back();
        if (f.hyperlink && main())
            links_.push_back({field_target(f.code), f.start, stream.size()});
    }

    Span span(std::size_t a, std::size_t b) const
    {
        Span s;
        s.text = stream.substr(a, b - a);
        if (a > 0) {
            const std::size_t p = previous_char(stream, a);
            s.before = stream.substr(p, a - p);
        }
        if (b < stream.size())
            s.after = stream.substr(b, char_length(stream, b));
        return s;
    }

    void children(const Node& node)
    {
        for (const auto& c : node.children())
            element(c);
    }

    void element(const Node& n)
    {
        const std::string_view name = n.name();
        if (name == "w:p") {
            paragraph(n);
        } else if (name == "w:tbl") {
            if (++table_depth == 1) {
                ++tables_;
                rows_ = 0;
            }
            children(n);
            --table_depth;
        } else if (name == "w:tr") {
            if (table_depth == 1) {
                ++rows_;
                columns_ = 0;
            }
            children(n);
        } else if (name == "w:tc" && table_depth == 1) {
            const std::size_t first = paragraph_ranges.size();
            children(n);
            cells.push_back({"table " + std::to_string(tables_) + " row " + std::to_string(rows_) + " cell " +
                                 std::to_string(++columns_),
                             first, paragraph_ranges.size()});
        } else if (name == "w:r") {
            run(n);
        } else if (name == "w:hyperlink") {
            const std::size_t start = stream.size();
            children(n);
            if (main()) {
                std::string target;
                if (const auto id = n.attribute("r:id"); id && rels_) {
                    auto it = rels_->find(id.value());
                    if (it != rels_->end())
                        target = it->second.second;
                }
                if (const auto anchor = n.attribute("w:anchor"))
                    target += std::string("#") + anchor.value();
                links_.push_back({target, start, stream.size()});
            }
        } else if (name == "w:fldSimple") {
            Field f;
            f.code = n.attribute("w:instr").value();
            fields_.push_back(f);
            field_code_done(fields_.back());
            children(n);
            field_end();
        } else if (name == "w:bookmarkStart") {
            if (main())
                bookmarks_[n.attribute("w:id").value()] = {n.attribute("w:name").value(), stream.size()};
        } else if (name == "w:bookmarkEnd") {
            auto it = bookmarks_.find(n.attribute("w:id").value());
            if (main() && it != bookmarks_.end()) {
                marks_.push_back({it->second.name, it->second.start, stream.size()});
                bookmarks_.erase(it);
            }
        } else if (name == "w:commentRangeStart") {
            if (main())
                comment_starts_[n.attribute("w:id").value()] = stream.size();
        } else if (name == "w:commentRangeEnd") {
            if (main())
                comment_ends_[n.attribute("w:id").value()] = stream.size();
        } else if (name == "w:del" || name == "w:moveFrom" || name == "w:pPr" || name == "w:rPr" ||
                   name == "w:sectPr" || name == "w:tblPr" || name == "w:tblGrid" || name == "w:trPr" ||
                   name == "w:tcPr" || name == "w:sdtPr" || name == "w:sdtEndPr") {
            // Deleted text and properties: nothing to read.
        } else if (name == "mc:AlternateContent") {
            if (auto choice = n.child("mc:Choice"))
                children(choice);
            else
                children(n.child("mc:Fallback"));
        } else {
            children(n); // w:sdt, w:sdtContent, w:customXml, w:smartTag, w:ins, table rows and cells ...
        }
    }

    void paragraph(const Node& p)
    {
        const std::size_t start = stream.size();
        children(p);
        paragraph_ranges.push_back({start, stream.size()});
        paragraph_nodes.push_back(p);
        in_table.push_back(table_depth > 0);
        stream += "\n";
    }

    void run(const Node& r)
    {
        for (const auto& c : r.children()) {
            const std::string_view name = c.name();
            if (name == "w:t") {
                emit(c.text().get());
            } else if (name == "w:tab") {
                emit("\t");
            } else if (name == "w:br" || name == "w:cr") {
                const std::string type = c.attribute("w:type").value();
                if (type.empty() || type == "textWrapping")
                    emit("\v");
            } else if (name == "w:noBreakHyphen") {
                emit("-");
            } else if (name == "w:sym") {
                emit(std::string("[sym ") + c.attribute("w:char").value() + "]");
            } else if (name == "w:instrText") {
                if (!fields_.empty() && !fields_.back().in_result)
                    fields_.back().code += c.text().get();
            } else if (name == "w:fldChar") {
                const std::string type = c.attribute("w:fldCharType").value();
                if (type == "begin")
                    fields_.push_back({});
                else if (type == "separate" && !fields_.empty() && !fields_.back().in_result)
                    field_code_done(fields_.back());
                else if (type == "end")
                    field_end();
            } else if (name == "w:footnoteReference" || name == "w:endnoteReference") {
                const bool foot = name == "w:footnoteReference";
                emit(foot ? "[fn]" : "[en]");
                if (on_note)
                    on_note(foot ? "footnote" : "endnote", c.attribute("w:id").value());
            } else if (name == "w:commentReference") {
                if (main())
                    comment_refs_.push_back(c.attribute("w:id").value());
            } else if (name == "w:drawing" || name == "w:pict" || name == "w:object" ||
                       name == "mc:AlternateContent") {
                if (main())
                    graphics(c);
            }
        }
    }

    // Pictures and text boxes of the main text.
    void graphics(const Node& node)
    {
        Node n = node;
        if (named(n, "mc:AlternateContent"))
            n = n.child("mc:Choice") ? n.child("mc:Choice") : n.child("mc:Fallback");
        struct Walker : pugi::xml_tree_walker {
            Reader* self;
            bool for_each(pugi::xml_node& x) override
            {
                const std::string_view name = x.name();
                if (name == "mc:Fallback")
                    return true; // (its content is skipped below)
                for (auto p = x.parent(); p; p = p.parent())
                    if (named(p, "mc:Fallback"))
                        return true;
                if (name == "w:txbxContent") {
                    self->inv_->text_boxes.push_back(text_of(self->docx_, x));
                } else if (name == "a:blip" || name == "v:imagedata") {
                    const char* attr = name == "a:blip" ? "r:embed" : "r:id";
                    std::string entry = "picture";
                    if (auto id = x.attribute(attr); id && self->rels_) {
                        auto it = self->rels_->find(id.value());
                        if (it != self->rels_->end() && self->docx_.has_part(it->second.second)) {
                            const auto& bytes = self->docx_.raw(it->second.second);
                            entry += " " + std::to_string(bytes.size()) + " bytes " + hex_digest(bytes);
                        }
                    }
                    self->inv_->images.push_back(entry);
                }
                return true;
            }
        } walker;
        walker.self = this;
        n.traverse(walker);
    }

public:
    // Hyperlinks, bookmarks and comments, once the whole story has been read
    // (a span's following character is known then).
    void finish(const std::map<std::string, std::pair<std::string, std::string>>& comment_texts)
    {
        for (const auto& l : links_)
            inv_->hyperlinks.push_back({l.name, span(l.start, l.end)});
        for (const auto& m : marks_)
            inv_->bookmarks.push_back({m.name, span(m.start, m.end)});
        for (const auto& id : comment_refs_) {
            auto t = comment_texts.find(id);
            inv_->comments.push_back(t == comment_texts.end() ? "(missing " + id + ")"
                                                              : t->second.first + ": " + t->second.second);
            auto a = comment_starts_.find(id);
            auto b = comment_ends_.find(id);
            inv_->comment_anchors.push_back(a != comment_starts_.end() && b != comment_ends_.end() &&
                                                    a->second <= b->second
                                                ? span(a->second, b->second)
                                                : Span{});
        }
    }
    std::string slice(std::size_t paragraph) const
    {
        const auto [a, b] = paragraph_ranges[paragraph];
        return stream.substr(a, b - a);
    }

private:
    const Docx& docx_;
    Inventory* inv_;
    const std::map<std::string, std::pair<std::string, std::string>>* rels_;
    std::vector<Field> fields_;
    int table_depth = 0, tables_ = 0, rows_ = 0, columns_ = 0;
    std::map<std::string, Open> bookmarks_;
    std::vector<Marked> links_, marks_;
    std::map<std::string, std::size_t> comment_starts_, comment_ends_;
    std::vector<std::string> comment_refs_;
};

// List numbering as the reader sees it: each numbered paragraph's label.
class Numbering {
public:
    explicit Numbering(const Docx& docx)
    {
        if (docx.has_part("word/numbering.xml")) {
            numbering_ = docx.xml("word/numbering.xml");
            for (const auto& a : numbering_.child("w:numbering").children("w:abstractNum"))
                abstract_[a.attribute("w:abstractNumId").value()] = a;
            for (const auto& n : numbering_.child("w:numbering").children("w:num"))
                num_[n.attribute("w:numId").value()] = n;
        }
        if (docx.has_part("word/styles.xml")) {
            styles_ = docx.xml("word/styles.xml");
            for (const auto& s : styles_.child("w:styles").children("w:style"))
                style_[s.attribute("w:styleId").value()] = s;
        }
    }

    // The label of a paragraph, "" when it has none.
    std::string label(const Node& p)
    {
        std::string num, level = "0";
        auto ppr = p.child("w:pPr");
        if (auto np = ppr.child("w:numPr")) {
            num = np.child("w:numId").attribute("w:val").value();
            if (auto l = np.child("w:ilvl"))
                level = l.attribute("w:val").value();
        }
        if (num.empty()) {
            std::string style = ppr.child("w:pStyle").attribute("w:val").value();
            for (int depth = 0; num.empty() && !style.empty() && depth < 10; ++depth) {
                auto s = style_.find(style);
                if (s == style_.end())
                    break;
                if (auto np = s->second.child("w:pPr").child("w:numPr")) {
                    num = np.child("w:numId").attribute("w:val").value();
                    if (auto l = np.child("w:ilvl"))
                        level = l.attribute("w:val").value();
                }
                style = s->second.child("w:basedOn").attribute("w:val").value();
            }
        }
        if (num.empty() || num == "0" || !num_.count(num))
            return {};
        const Node n = num_[num];
        const Node a = abstract_[n.child("w:abstractNumId").attribute("w:val").value()];
        const int lvl = std::atoi(level.c_str());
        auto level_node = [&](int l) {
            for (const auto& o : n.children("w:lvlOverride"))
                if (std::atoi(o.attribute("w:ilvl").value()) == l && o.child("w:lvl"))
                    return o.child("w:lvl");
            for (const auto& x : a.children("w:lvl"))
                if (std::atoi(x.attribute("w:ilvl").value()) == l)
                    return x;
            return Node();
        };
        auto start = [&](int l) {
            for (const auto& o : n.children("w:lvlOverride"))
                if (std::atoi(o.attribute("w:ilvl").value()) == l && o.child("w:startOverride"))
                    return std::atoi(o.child("w:startOverride").attribute("w:val").value());
            const Node x = level_node(l);
            return x.child("w:start") ? std::atoi(x.child("w:start").attribute("w:val").value()) : 1;
        };
        auto& counters = counters_[num];
        counters.resize(10, 0);
        std::vector<bool>& seen = seen_[num];
        seen.resize(10, false);
        counters[lvl] = seen[lvl] ? counters[lvl] + 1 : start(lvl);
        seen[lvl] = true;
        for (int deeper = lvl + 1; deeper < 10; ++deeper)
            seen[deeper] = false;
        const Node x = level_node(lvl);
        const std::string format = x.child("w:numFmt").attribute("w:val").value();
        std::string text = x.child("w:lvlText").attribute("w:val").value();
        if (format == "bullet")
            return "bullet " + text;
        for (int l = 0; l < 9; ++l) {
            const std::string key = "%" + std::to_string(l + 1);
            const std::string value =
                number_text(seen[l] ? counters[l] : start(l), level_node(l).child("w:numFmt").attribute("w:val").value());
            for (std::size_t i = text.find(key); i != std::string::npos; i = text.find(key, i + value.size()))
                text.replace(i, key.size(), value);
        }
        return text;
    }

private:
    pugi::xml_document numbering_, styles_;
    std::map<std::string, Node> abstract_, num_, style_;
    std::map<std::string, std::vector<int>> counters_;
    std::map<std::string, std::vector<bool>> seen_;
};

std::map<std::string, Node> notes_by_id(const pugi::xml_document& part, const char* tag)
{
    std::map<std::string, Node> out;
    for (const auto& n : part.first_child().children(tag))
        out[n.attribute("w:id").value()] = n;
    return out;
}

} // namespace

Inventory read_inventory(const Path& file)
{
    const Docx docx(file);
    Inventory inv;
    const auto doc = docx.document();
    const auto body = doc.child("w:document").child("w:body");
    const auto rels = relationships(docx, "word/document.xml");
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

    Reader reader(docx, &inv, &rels);
    reader.on_note = [&](const std::string& kind, const std::string& id) {
        const auto& notes = kind == "footnote" ? footnote : endnote;
        auto& out = kind == "footnote" ? inv.footnotes : inv.endnotes;
        auto it = notes.find(id);
        out.push_back(it == notes.end() ? "(missing " + id + ")" : Reader::text_of(docx, it->second));
    };
    reader.story(body);

    for (std::size_t i = 0; i < reader.paragraph_ranges.size(); ++i)
        if (!reader.in_table[i])
            inv.paragraphs.push_back(reader.slice(i));
    for (const auto& cell : reader.cells) {
        std::string text;
        for (std::size_t i = cell.first; i < cell.last; ++i)
            text += (i > cell.first ? "\n" : "") + reader.slice(i);
        inv.cells.push_back(cell.name + ": " + text);
    }
    Numbering numbering(docx);
    for (std::size_t i = 0; i < reader.paragraph_nodes.size(); ++i)
        if (auto label = numbering.label(reader.paragraph_nodes[i]); !label.empty())
            inv.lists.push_back("paragraph " + std::to_string(i + 1) + ": " + label);

    std::map<std::string, std::pair<std::string, std::string>> comment_texts;
    for (const auto& c : comments.first_child().children("w:comment"))
        comment_texts[c.attribute("w:id").value()] = {c.attribute("w:author").value(), Reader::text_of(docx, c)};
    reader.finish(comment_texts);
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
    const bool even_pages = settings.child("w:settings").child("w:evenAndOddHeaders") &&
                            std::string(settings.child("w:settings").child("w:evenAndOddHeaders").attribute("w:val")
                                            .value()) != "false" &&
                            std::string(settings.child("w:settings").child("w:evenAndOddHeaders").attribute("w:val")
                                            .value()) != "0";
    std::map<std::string, std::string> shown; // "header default" -> text
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::string n = "section " + std::to_string(i + 1);
        const std::string kind = sections[i].child("w:type").attribute("w:val").value();
        inv.sections.push_back(n + ": " + (kind.empty() ? "nextPage" : kind));
        for (const auto& ref : sections[i].children()) {
            const bool header = named(ref, "w:headerReference");
            if (!header && !named(ref, "w:footerReference"))
                continue;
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

std::vector<std::string> differences(const Inventory& expected, const Inventory& found, const TextRule& rule)
{
    std::vector<std::string> out;
    auto plain = [](const std::string& s) { return show(s); };
    auto main_text = [&](const std::string& s) { return show(rule("", s, "")); };
    auto span_text = [&](const Span& s) { return show(rule(s.before, s.text, s.after)); };
    auto named_span = [&](const std::pair<std::string, Span>& p) { return p.first + " " + span_text(p.second); };
    auto cell_text = [&](const std::string& s) {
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
    auto compare_mapped = [&](const char* what, const auto& e, const auto& f, auto show_expected, auto show_found) {
        std::vector<std::string> a, b;
        for (const auto& x : e)
            a.push_back(show_expected(x));
        for (const auto& x : f)
            b.push_back(show_found(x));
        compare_lists(what, a, b, [](const std::string& s) { return s; }, out);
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
    return out;
}

std::string full_stop_rule(const std::string& before, const std::string& text, const std::string& after)
{
    auto digit = [](const std::string& c) { return c.size() == 1 && c[0] >= '0' && c[0] <= '9'; };
    std::string out;
    std::string previous = before;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = char_length(text, i);
        const std::string c = text.substr(i, n);
        const std::string next = i + n < text.size() ? text.substr(i + n, char_length(text, i + n)) : after;
        out += c == "." && !(digit(previous) && digit(next)) ? "。" : c;
        previous = c;
        i += n;
    }
    return out;
}

} // namespace testsupport
