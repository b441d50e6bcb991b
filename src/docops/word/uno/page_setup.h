// Page setup: paper size, orientation and odd/even headers, kept by Writer
// with each page style the document uses.
#pragma once

#include "docops/word/word.h"

#include <memory>

namespace word::uno {

struct DocImpl;
struct PageStyles;

// What the page setup keeps of a document: its PageSetup, and the page styles
// its pages use as last read, while formatting holds the view (let go with
// it; formatting.h).
struct PageSetupState {
    std::unique_ptr<word::PageSetup> handle;
    std::shared_ptr<PageStyles> known;
};

std::unique_ptr<word::PageSetup> make_page_setup(DocImpl& doc);

} // namespace word::uno
