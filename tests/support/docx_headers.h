// Test support: the headers and footers a saved .docx shows, section by
// section and position by position, read as Word reads them: a section
// without a reference of a type shows the previous section's; a first-page
// story shows only with the section's w:titlePg, an even-page one only with
// the document's w:evenAndOddHeaders.
#pragma once

#include "support/support.h"

#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Word's header and footer positions, as the engine counts them.
enum Position { primary = 0, first_page = 1, even_pages = 2 };
const char* position_name(int position);

class DocxHeaders {
public:
    explicit DocxHeaders(const Docx& docx);

    struct Shown {
        std::string part; // e.g. "word/header2.xml"; empty: nothing there
        std::string text; // its paragraphs' texts, "\n" between paragraphs, without
                          // what fields show (a page number's digits); "" when empty
    };
    int sections() const { return static_cast<int>(sections_.size()); }
    bool odd_and_even() const { return odd_and_even_; }
    bool title_page(int section) const { return sections_.at(section).title_page; }
    // Whether the section starts on the same page as the one before it (a
    // continuous section break).
    bool continuous(int section) const { return sections_.at(section).continuous; }
    // What the section shows at the position, or nothing when the position is
    // not in use (a first page without w:titlePg, even pages without
    // w:evenAndOddHeaders).
    std::optional<Shown> shown(int section, int position, bool header) const;
    // Whether the section has references of its own (any type).
    bool own_references(int section) const { return sections_.at(section).own; }

    // In a header or footer part: a field whose code starts with `name`
    // ("PAGE", "NUMPAGES"), as w:fldSimple or w:instrText; a table; a picture
    // whose relationship leads to a part of the package.
    bool has_field(const std::string& part, const std::string& name) const;
    bool has_table(const std::string& part) const;
    bool has_image(const std::string& part) const;

    // How `after` differs from what a copy of `templ`'s headers and footers
    // into `before` leaves, one line per difference: "different first page"
    // and "odd and even pages" the template's, and at each position the
    // target shows, the template's story (its text and its fields, tables and
    // pictures) or nothing where the template shows none there. A section
    // that starts on the same page as the one before (in the template or the
    // target) shows its own headers only on pages that start in it, and
    // LibreOffice keeps one set for both (Writer holds such a section in the
    // page style of the one before; a plain round trip also writes it without
    // headers of its own): there the template's section before may stand.
    static std::vector<std::string> differences_from_copy(const DocxHeaders& templ, const DocxHeaders& before,
                                                          const DocxHeaders& after);
    // How `after` differs from `before` at every position (even pages only
    // when the odd-and-even setting is the same in both).
    static std::vector<std::string> differences(const DocxHeaders& before, const DocxHeaders& after);

private:
    struct Section {
        bool title_page = false;
        bool own = false;
        bool continuous = false;
        std::string header[3], footer[3]; // effective parts by position
    };
    const Docx& docx_;
    bool odd_and_even_ = false;
    std::vector<Section> sections_;
};

// Differences for a failure message, each on a line of its own.
std::string as_lines(const std::vector<std::string>& differences);

} // namespace testsupport
