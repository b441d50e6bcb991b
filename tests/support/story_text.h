// Reading what a story of a .docx holds (the body, a note, a comment, a
// header, a text box) as text in document order, for the inventory: fields as
// "{NAME}", note marks as "[fn]" and "[en]", and, for the main text, where its
// hyperlinks, bookmarks, comments, pictures, text boxes, tables and notes are.
#pragma once

#include "inventory.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport::story {

using Node = pugi::xml_node;
// A part's relationships: id -> (type, target part or address).
using Relationships = std::map<std::string, std::pair<std::string, std::string>>;

bool named(const Node& n, std::string_view name);
// A field's code with its spaces normalised, its name (upper case), and the
// target of a HYPERLINK field ("#name" for a place in the document).
std::string normalised(const std::string& code);
std::string field_name(const std::string& code);
std::string field_target(const std::string& code);
// UTF-8: the start of the character that ends at `end`; the length of the one at `at`.
std::size_t previous_char(const std::string& s, std::size_t end);
std::size_t char_length(const std::string& s, std::size_t at);
// A short digest of bytes, to tell pictures apart.
std::string hex_digest(const std::string& bytes);
Relationships relationships(const Docx& docx, const std::string& part);
// Whether a face is one of symbols (Symbol, Wingdings, Webdings ...), whose
// characters are pictures rather than letters.
bool symbol_face(const std::string& face);
// A character of a symbol face as its code in the face, two hex digits
// (Word's symbol codes F020..F0FF and the plain ones 20..FF name the same).
std::string symbol_code(unsigned long code);
std::vector<std::string> symbol_codes(const std::string& utf8);

// Reads the text of a story in document order into one stream, its
// paragraphs ended by "\n"; with an inventory, the story is the main text and
// what stands in it is noted there. Tracked changes are read as accepted
// (insertions in, deletions out) or, with `rejected`, as rejected.
class Reader {
public:
    Reader(const Docx& docx, Inventory* inventory,
           const std::map<std::string, std::pair<std::string, std::string>>* rels, bool rejected = false)
        : docx_(docx), inv_(inventory), rels_(rels), rejected_(rejected)
    {
    }

    std::string stream;
    std::vector<std::pair<std::size_t, std::size_t>> paragraph_ranges; // [start, end) without the "\n"
    std::vector<Node> paragraph_nodes;

    void story(const Node& node) { children(node); }

    // Text of a story that is not the main text.
    static std::string text_of(const Docx& docx, const Node& node, bool rejected = false)
    {
        Reader r(docx, nullptr, nullptr, rejected);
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
                        target = docx_.link(it->second.second);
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
        } else if (name == "w:ins" || name == "w:moveTo" || name == "w:del" || name == "w:moveFrom") {
            const bool deletion = name == "w:del" || name == "w:moveFrom";
            if (main())
                revision(n, deletion ? "deleted" : "inserted");
            if (deletion == rejected_)
                children(n);
        } else if (name == "m:oMath") {
            if (main())
                inv_->equations.push_back(math_text(n));
        } else if (name == "w:pPr" || name == "w:rPr" || name == "w:sectPr" || name == "w:tblPr" ||
                   name == "w:tblGrid" || name == "w:trPr" || name == "w:tcPr" || name == "w:sdtPr" ||
                   name == "w:sdtEndPr") {
            // Properties: nothing to read (but what a tracked change of them held).
            if (main())
                for (const char* change : {"w:rPrChange", "w:pPrChange"})
                    if (const auto c = n.child(change))
                        note_change("formatted " + std::string(c.attribute("w:author").value()) + ": " +
                                    properties(c.first_child()));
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

    // A tracked insertion or deletion: its kind and author (its text is
    // read in the view of the changes accepted or rejected).
    void revision(const Node& n, const std::string& kind) { note_change(kind + " " + n.attribute("w:author").value()); }
    // A change by the paragraph it is in; one that an engine wrote in pieces
    // (a run each) counts once.
    void note_change(const std::string& change)
    {
        const std::string entry = "paragraph " + std::to_string(paragraph_ranges.size() + 1) + ": " + change;
        if (inv_->revisions.empty() || inv_->revisions.back() != entry)
            inv_->revisions.push_back(entry);
    }

    // The text of an equation, its pieces in order.
    static std::string math_text(const Node& n)
    {
        std::string out;
        for (const auto& t : n.select_nodes(".//m:t"))
            out += t.node().text().get();
        return out;
    }

    // Run or paragraph properties as "w:b, w:rFonts ascii=Arial".
    static std::string properties(const Node& props)
    {
        std::string out;
        for (const auto& p : props.children()) {
            out += (out.empty() ? "" : ", ") + std::string(p.name());
            for (const auto& a : p.attributes())
                out += " " + std::string(a.name()).substr(std::string(a.name()).find(':') + 1) + "=" + a.value();
        }
        return out;
    }

    // The face a run's direct properties give its Latin text ("" if none).
    static std::string latin_face(const Node& r)
    {
        const auto fonts = r.child("w:rPr").child("w:rFonts");
        const char* ascii = fonts.attribute("w:ascii").value();
        return *ascii ? ascii : fonts.attribute("w:hAnsi").value();
    }

    void run(const Node& r)
    {
        if (const auto change = r.child("w:rPr").child("w:rPrChange"); change && main())
            note_change("formatted " + std::string(change.attribute("w:author").value()) + ": " +
                        properties(change.first_child()));
        const std::string face = latin_face(r);
        for (const auto& c : r.children()) {
            const std::string_view name = c.name();
            if (name == "w:t" || (rejected_ && name == "w:delText")) {
                if (main() && symbol_face(face))
                    for (const auto& code : symbol_codes(c.text().get()))
                        inv_->symbols.push_back(face + " " + code);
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
                const std::string code = symbol_code(std::stoul(c.attribute("w:char").value(), nullptr, 16));
                if (main())
                    inv_->symbols.push_back(std::string(c.attribute("w:font").value()) + " " + code);
                emit("[sym " + code + "]");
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
            } else if (name == "w:drawing" || name == "w:pict" || name == "w:object" || name == "mc:AlternateContent") {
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
                    // A picture linked to a file (a:blip r:link).
                    if (auto id = x.attribute("r:link"); id && self->rels_)
                        if (auto it = self->rels_->find(id.value()); it != self->rels_->end())
                            entry += " linked to " + self->docx_.link(it->second.second);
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
    bool rejected_;
    std::vector<Field> fields_;
    int table_depth = 0, tables_ = 0, rows_ = 0, columns_ = 0;
    std::map<std::string, Open> bookmarks_;
    std::vector<Marked> links_, marks_;
    std::map<std::string, std::size_t> comment_starts_, comment_ends_;
    std::vector<std::string> comment_refs_;
};

} // namespace testsupport::story
