// Which office serves a call: a fresh one for the next call that needs the
// engine after the last one was lost, and a renewed one between documents
// when the serving office has passed a bound (office/bounds.h).
//
// A document belongs to the office it was loaded into. When that office dies,
// the document stays a failed handle: its calls throw word::Error saying so.
// When the office is renewed (only when a document is about to be opened),
// every document open in it is unchanged, or the renewal waits for the next
// Open: each is set aside, closed in the old office, and loaded again from
// its file by its next call, so a held template costs one reload. What the
// clipboard or a range Selection held lived in the old office and is dropped
// with it; a whole-document Selection stays.
#pragma once

#include "docops/word/uno/office/bounds.h"
#include "docops/word/uno/props.h"

#include <string>

namespace word::uno {

struct Core;
struct DocImpl;

// What renewal keeps for the Application: its bounds, the documents loaded
// into the current office, and the offices renewed so far.
struct Renewals {
    Renewal bounds;
    int loads = 0;
    int renewed = 0; // offices replaced for their memory or document count
};

// What renewal keeps of a document: whether it is set aside (unchanged and
// loaded in no office, it is loaded again from its file by its next call),
// and why it can serve no more (a reload that failed).
struct SetAside {
    bool parked = false;
    std::string unusable;
};

// Makes ready the office for a call that needs the engine: a fresh one after
// the last was lost, or (may_renew: before a document is opened) a renewed
// one when the current one passed a bound and every document open in it can
// be set aside unchanged. Throws word::Error with the path when no office can
// be started.
void serve(Core& core, const fs::path& path, bool may_renew);

// Loads a document set aside into the office that serves now. Throws
// word::Error, the document then unusable, when its file changed meanwhile
// or it cannot be loaded again.
void reload(DocImpl& doc);

} // namespace word::uno
