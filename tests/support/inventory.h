// What a .docx holds, read without any document engine: the content a job
// that only formats must bring back. Two inventories of the same document,
// one after the job and one after a control round trip, are compared item by
// item.
//
// The main text (body paragraphs and table cells) is read as Word shows it:
// a field stands as "{NAME}" (its result is the engine's to recompute), a
// hyperlink field shows its text, a footnote mark as "[fn]", an endnote mark
// as "[en]", a tab as "\t", a line break as "\v", a symbol as "[sym XX]"; of
// tracked changes, as accepted (deleted text left out) or as rejected
// (inserted text left out). A link to a file by file:// URL is read as the
// path from the document's folder, as a relative one is written.
#pragma once

#include "support.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// Text of the main text with one character on either side of it ("" at the
// edge of the text), so that a rule about a character's neighbours applies to
// it as it does in its paragraph.
struct Span {
    std::string text, before, after;
    bool operator==(const Span&) const = default;
};

struct Inventory {
    std::vector<std::string> paragraphs; // body paragraphs outside tables
    std::vector<std::string> cells;      // "table t row r cell c" of top-level tables, then the text
    std::vector<std::string> footnotes;  // texts, in the order the main text refers to them
    std::vector<std::string> endnotes;
    std::vector<std::string> comments;                    // "author: text", in the order of their marks
    std::vector<Span> comment_anchors;                    // the text each comment is attached to (same order)
    std::vector<std::string> fields;                      // codes, spaces normalised, in order
    std::vector<std::pair<std::string, Span>> hyperlinks; // target ("#name" inside the document), text
    std::vector<std::pair<std::string, Span>> bookmarks;  // name, text; sorted by name
    std::vector<std::string> images;                      // size in bytes, a digest of the bytes, extent
    std::vector<std::string> lists;      // "paragraph n: label" (n counts every paragraph of the main text)
    std::vector<std::string> sections;   // "section n: kind"
    std::vector<std::string> stories;    // "section n header|footer kind: text"
    std::vector<std::string> text_boxes; // their texts
    std::vector<std::string> equations;  // the text of each equation (m:oMath)
    std::vector<std::string> symbols;    // "face code" of each character in a symbol face (w:sym or text)
    // Tracked changes in document order: "paragraph n: inserted author",
    // "... deleted author", "... formatted author: the properties before the
    // change" (pieces of one change written run by run count once).
    std::vector<std::string> revisions;
};

enum class Changes { accepted, rejected };

// Throws std::runtime_error when the file is no .docx.
Inventory read_inventory(const Path& docx, Changes changes = Changes::accepted);

// A rule for text of the main text: the text as it should read after a job,
// given the characters before and after it ("" at the edge of the text).
using TextRule =
    std::function<std::string(const std::string& before, const std::string& text, const std::string& after)>;

// The differences between what is expected (main text passed through the
// rule) and what is found, one readable line each; empty when they agree.
std::vector<std::string> differences(const Inventory& expected, const Inventory& found, const TextRule& rule);

// The run and paragraph properties (w:rPr, w:pPr) of every part that hold
// an element twice where the schema allows it once: "part: w:pPr/w:rPr
// holds w:i twice", one line each.
std::vector<std::string> repeated_properties(const Path& docx);

// The runs of the main text with Latin letters whose letters Word shows in
// another face than `face`, as "text: the face shown": the face of the run's
// w:rFonts (a theme font, w:asciiTheme, before w:ascii), else of its
// character style, else of its paragraph's style (each with the styles it is
// based on), else of the document's defaults. Runs in symbol faces are no
// letters.
std::vector<std::string> letters_not_in(const Path& docx, const std::string& face);

// The full-stop rule of the formatting job: "." becomes "。" unless it stands
// between two ASCII digits.
std::string full_stop_rule(const std::string& before, const std::string& text, const std::string& after);

} // namespace testsupport
