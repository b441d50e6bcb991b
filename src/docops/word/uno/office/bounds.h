// When the engine replaces its office by a fresh one. An office keeps memory
// from the documents it served (about 250 MB per 1,000 formatted small
// documents, without end): a long folder run would grow it without bound, so
// it is renewed when a document is about to be opened and the office has
// passed a bound. An office that hangs in a call is ended, and a fresh one
// serves the next call.
#pragma once

#include <chrono>
#include <cstddef>

namespace word::uno {

// A call during which the office uses no CPU time at all for this long finds
// it hung (a crash handler deadlocked, say): it is killed and the call fails.
// Long documents keep the office busy, never idle.
inline constexpr std::chrono::milliseconds default_stall_bound{20000};

struct Renewal {
    // Resident memory of soffice.bin above which it is renewed.
    std::size_t memory_bound = std::size_t(400) << 20;
    // Documents loaded into one office after which it is renewed.
    int document_bound = 1000;
    // The stall bound of its calls (tests and benchmarks set it shorter).
    std::chrono::milliseconds stall_bound = default_stall_bound;
};

} // namespace word::uno
