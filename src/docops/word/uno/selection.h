// The Selection: a document, or a range of it, that the next calls format.
#pragma once

#include "docops/word/uno/props.h"
#include "docops/word/word.h"

#include <com/sun/star/text/XTextRange.hpp>

#include <memory>

namespace word::uno {

struct Core;
struct DocImpl;

// What the Application has selected: a document and a range of it (none: its
// whole main text), once anything was selected.
struct SelectionState {
    std::weak_ptr<DocImpl> doc;
    Reference<css::text::XTextRange> range;
    bool made = false;
};

std::unique_ptr<word::Selection> make_selection(std::shared_ptr<Core> core);

} // namespace word::uno
