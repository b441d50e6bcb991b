// The Microsoft Word backend: word::Application over Word's automation object
// model, reached through IDispatch by name (late binding, no type library).
//
// Every call to Word runs on a thread of the backend's own that owns the COM
// apartment of one Word instance, within a bound: a call that Word does not
// answer in time (a dialog nobody can see) fails with word::Error "Word
// stopped answering", that Word is ended by its process id, and the next
// call that needs Word starts a fresh hidden instance. Handles of documents
// of the ended instance stay failed handles (IsOpen() is false).
#pragma once

#include "docops/word/word.h"

#include <chrono>
#include <functional>
#include <memory>

struct IDispatch;

namespace word::com {

// The bound of one call to Word. A call is one member of the interface: one
// Documents.Open, one replace-all, one export, one Close (with its save).
// The slowest of them on large real documents (a PDF export or a wildcard
// replace-all over a few hundred pages, an old .doc converted as it opens)
// take up to about a minute on an office PC; three minutes leave room for a
// slow or busy machine, and still end a run stuck behind a dialog.
inline constexpr std::chrono::milliseconds call_bound = std::chrono::minutes(3);

// A Word process as it was started for us: its Application object (a
// reference handed over) and how it ends.
struct Launched {
    IDispatch* application = nullptr;
    // Ends that process for good (by its process id). Returns false when it
    // was not ended: it cannot be, or it shows windows of its user's.
    std::function<bool()> end;
    // Called when that Word stays running after the program because its user
    // works in it: from then on it must not end with the program.
    std::function<void()> leave;
};

// Starts Word: runs on the thread of the instance, COM initialised there
// (apartment-threaded). Throws word::Error when Word cannot be started.
using Launcher = std::function<Launched()>;

// The Application over Word instances that `launch` starts, each call bounded
// by `bound`. The first instance is started at once; each instance gets
// AutomationSecurity 3 (force-disable macros) before anything else, so that
// no document opened through it runs its macros, and the Visible and
// DisplayAlerts values set so far. Throws word::Error (with an empty path)
// when the first instance cannot be started or macros cannot be disabled.
std::unique_ptr<word::Application> create_application_with(Launcher launch, std::chrono::milliseconds bound);

// The Application over an Application object of Word (or anything that
// answers like one) that the caller made: a reference of its own is added,
// the caller keeps and releases its own. The object is called from the
// backend's thread (an in-process object needs no marshalling; anything else
// must be callable from any thread). When that Word stops answering, no
// fresh instance can be made: later calls fail.
std::unique_ptr<word::Application> create_application_from(IDispatch* application);

} // namespace word::com
