// Faces in the main text, as formatting sets them and Word shows them.
//
// - Symbols: characters inserted as symbols (Word's w:sym, which the office
//   holds as text in a face of the symbol character set) and text in a
//   symbol face (Symbol, Wingdings, ...) are pictures, not letters: they
//   keep their face when the text around them takes another, and the letter
//   pass leaves them out.
// - A face set on text replaces the theme's face the text named (the office
//   keeps that name for a faithful round trip, writes it beside the new face,
//   and Word shows the theme's).
// - A face set on text in a character style of another face is written as
//   the text's own: the office writes no face of a run that equals its
//   paragraph style's, even where the run's character style names another,
//   which Word then shows.
#pragma once

#include "docops/word/uno/props.h"

#include <com/sun/star/text/XTextRange.hpp>

#include <optional>
#include <utility>
#include <vector>

namespace word::uno {

struct DocImpl;
struct Targets;

// The symbols of a document and their faces, found when formatting takes
// the document's view (formatting.h) and let go with it.
struct Symbols {
    std::vector<std::pair<Reference<css::text::XTextRange>, Props>> runs;
};

// Finds the document's symbols.
Symbols find_symbols(DocImpl& doc);
// Gives the symbols their faces again.
void keep_symbols(const Symbols& symbols);

// Whether properties set a face (of any script).
bool sets_face(const Props& props);
// After `props` were set on `targets`: no theme face named where a face was
// set, and a face set in a character style of another face written.
void mend_faces(DocImpl& doc, const Targets& targets, const Props& props);

} // namespace word::uno
