// Sections, headers and footers: Word's sections as Writer imports them (a
// section break that starts a new page becomes a page style change, a
// continuous one a text section) and the header and footer stories of each.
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
};

// A header or footer story of a section.
struct Story {
    Reference<css::text::XText> text; // null: the section does not show it
    OUString style;                   // the page style that holds it
    OUString property;                // and its property ("HeaderTextFirst" ...)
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
// The page styles the document's pages use (each once).
std::vector<OUString> styles_in_use(DocImpl& doc);

} // namespace word::uno
