// Sections, headers and footers: Word's sections as Writer imports them (a
// section break that starts a new page becomes a page style change, a
// continuous one a text section; a table of contents or an index is a text
// section too, but no section of Word's) and the header and footer stories
// of each.
#pragma once

#include "docops/word/uno/props.h"
#include "docops/word/word.h"

#include <com/sun/star/text/XText.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace word::uno {

struct DocImpl;

struct SectionInfo {
    OUString style;  // the page style the section starts with
    OUString follow; // its follow style when that differs (a distinct first page)
    // It starts on the same page as the section before (a continuous break)
    // and is held in that section's page style: what its pages show is that
    // section's headers and footers.
    bool shares_page = false;
};

// A header or footer story of a section.
struct Story {
    Reference<css::text::XText> text; // null: the section does not show it
    OUString style;                   // the page style that holds it
    OUString property;                // and its property ("HeaderTextFirst" ...)
    bool distinct_first = false;      // the section has a distinct first page
    bool shares_page = false;         // see SectionInfo
};

// What the sections keep of a document: its Sections, the sections as last
// read, and the odd-and-even setting last written (Writer keeps it with each
// page style's headers and footers, so a style without them takes it when
// they are switched on; none: as loaded).
struct SectionsState {
    std::unique_ptr<word::Sections> handle;
    std::vector<SectionInfo> list;
    bool read = false;
    std::optional<bool> odd_and_even;
};

std::unique_ptr<word::Sections> make_sections(DocImpl& doc);
// The document's sections, read once.
const std::vector<SectionInfo>& read_sections(DocImpl& doc);
// Gives a section a distinct first page, or none, as Word's "different first
// page" (where its first page has a page style of its own, it stays so).
void distinct_first_page(DocImpl& doc, int section, bool on);
// The page styles the document's pages use (each once).
std::vector<OUString> styles_in_use(DocImpl& doc);

} // namespace word::uno
