// The Microsoft Word backend: word::Application over Word's automation object
// model, reached through IDispatch by name (late binding, no type library).
//
// Every call to Word runs on a thread of the backend's own that owns the COM
// apartment of one Word instance, within a bound: a call that Word does not
// answer in time (a dialog nobody can see) fails with word::Error "Word
// stopped answering", that Word is ended by its process id, and the next
// call that needs Word starts a fresh hidden instance. Handles of documents
// of the ended instance stay failed handles (IsOpen() is false). A Word that
// could not be ended (its process not known) stops the start of another
// until it answers again: then it is asked to quit.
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
// slow or busy machine, and still end a run stuck behind a dialog. Starting
// Word counts as one call.
inline constexpr std::chrono::milliseconds call_bound = std::chrono::minutes(3);

// How long a Word asked to quit is given to exit (it writes its settings and
// Normal template as it goes) before it is ended.
inline constexpr std::chrono::milliseconds exit_bound = std::chrono::seconds(30);

// What became of a Word the program set out to end.
enum class Ending {
    ended,        // its process was ended
    left_to_user, // a window of its user's shows (their Word joined ours): it runs on, theirs
    not_ended,    // its process is not known, or refused to end: it may still run
};

// A Word process started for us, as the program acts on it. Every member may
// be called from any thread; an empty one stands for a process not known.
struct WordProcess {
    // Ends the process for good, unless a window of its user's shows.
    std::function<Ending()> end;
    // Word was asked to quit and the program holds no reference to it any
    // more: waits, within the bound the launcher was given, for the process
    // to exit, and ends it (as `end` does) if it is still there.
    std::function<void()> quitted;
    // Its user works in it: it must not end with the program any more.
    std::function<void()> leave;
};

// Word as it was started: its Application object (a reference handed over)
// and its process.
struct Launched {
    IDispatch* application = nullptr;
    WordProcess process;
};

// Starts Word: runs on the thread of the instance, COM initialised there
// (apartment-threaded). It hands the process to `identified` as soon as it
// knows it, before the calls that finish the start, so that a start that
// stops answering can be ended by the same bound as a call. Throws
// word::Error when Word cannot be started.
using Identified = std::function<void(WordProcess)>;
using Launcher = std::function<Launched(const Identified& identified)>;

// Microsoft Word as the program starts it: a hidden instance of its own (Word
// serves every object made from "Word.Application" from a process of its
// own), its process found by the window Word makes for its application, tied to the
// program's life, and waited for `exit_wait` when it quits.
Launcher word_launcher(std::chrono::milliseconds exit_wait = exit_bound);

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
