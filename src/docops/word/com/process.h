// The process of a Word that COM has just started for the program: found by
// the window Word makes for its application, held by a handle of its own,
// tied to the program's life and ended only through that handle. Internal to
// the COM backend.
#pragma once

#include "docops/word/com/application.h"

#include <chrono>
#include <optional>

namespace word::com {

// The process behind `application`, Word's Application object of a Word just
// started. Word gives the window of its application the Application's
// Caption as its title, from its start on, documents or none: a caption that
// no other window can bear (this program's process id, a count of its starts,
// the time) finds that window among all, and with it the process; the
// caption is then put back. With several Words running, only the one serving
// `application` can show that title.
//
// The process is tied to this program by a job object: it ends with the
// program, also when the program crashes, until a window of its user's shows
// (their own Word joined ours; watched every second from then on): a Word its
// user works in is let go and outlives the program.
//
// On the thread that created `application` (two calls to it, and the one
// that puts the caption back). `identified` gets the process before the
// caption is put back. Nothing when the process cannot be found.
std::optional<WordProcess> take_hold(IDispatch* application, const Identified& identified,
                                     std::chrono::milliseconds exit_wait);

} // namespace word::com
