// Tracked changes. The jobs' own changes are no tracked changes: tracking is
// off from the first call that changes a document until it is written, so
// that a reader who rejects every change sees the document as it was with
// the jobs' formatting and full stops, and one who accepts them sees the
// changed text so too (the recorded changes would hold the jobs' work, and
// the mark of the searches, as a change of an unknown author). The text of
// the recorded insertions and deletions takes the jobs' full stops as any
// other text, and stays what it was: inserted, or deleted.
#pragma once

#include "docops/word/uno/props.h"

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/text/XTextRange.hpp>

#include <functional>
#include <tuple>
#include <vector>

namespace word::uno {

struct DocImpl;

// What tracking keeps of a document: whether it was asked, and whether the
// document tracked changes (then paused).
struct ChangesState {
    bool checked = false;
    bool paused = false;
};

// Before the first call that changes the document: tracking off, the
// document's modified flag as it was. Asks the office once per document.
void pause_tracking(DocImpl& doc);
// Before the document is written: tracking as it was, the modified flag as
// it was.
void resume_tracking(DocImpl& doc);

// A tracked insertion or deletion: its kind ("Insert", "Delete"), its
// author, time and comment, and a cursor over its text.
struct TrackedChange {
    OUString type;
    Sequence<css::beans::PropertyValue> record;
    Reference<css::text::XTextRange> range;
};

// The tracked insertions and deletions whose text `in_main` holds.
std::vector<TrackedChange> tracked_changes(DocImpl& doc,
                                           const std::function<bool(const Reference<css::text::XTextRange>&)>& in_main);

// The matches in a text: where each starts and ends (UTF-16 offsets) and
// what replaces it.
using Matches = std::function<std::vector<std::tuple<sal_Int32, sal_Int32, OUString>>(const OUString& text)>;

// Replaces the matches within each change's text (found with one character
// of the text on either side of it, for what a search looks at around a
// match), the new text a change of the same kind, author and time. Writer's
// own replace would put it outside the change: a deleted stop would become a
// live one. Returns how many it replaced.
sal_Int32 replace_in_changes(const std::vector<TrackedChange>& changes, const Matches& matches);

} // namespace word::uno
