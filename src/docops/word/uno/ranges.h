// Ranges: a paragraph of the main text, or a header or footer story of a
// section; formatting them, and copy and paste between them (through the
// engine's own clipboard, story_copy.h).
#pragma once

#include "docops/word/uno/headers.h"
#include "docops/word/word.h"

#include <functional>
#include <memory>

namespace word::uno {

struct DocImpl;

// Paragraph n (from 1) of the document's main text, counting the paragraphs
// inside tables, as Word's Paragraphs collection does; throws word::Error
// past the last one.
std::shared_ptr<word::Paragraph> paragraph(DocImpl& doc, int n);

// A range over a header or footer story, resolved at each call (switch_on:
// make the story shown for writing, where the position allows it).
std::shared_ptr<word::Range> story_range(std::shared_ptr<DocImpl> doc, std::function<Story(bool switch_on)> story);

} // namespace word::uno
