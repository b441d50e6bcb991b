// When the engine replaces its office by a fresh one. An office keeps memory
// from the documents it served (about 250 MB per 1,000 formatted small
// documents, without end): a long folder run would grow it without bound, so
// it is renewed when a document is about to be opened and the office has
// passed a bound. An office that hangs in a call, or passes one call's bounds
// of time and memory, is ended, and a fresh one serves the next call.
#pragma once

#include <chrono>
#include <cstddef>

namespace word::uno {

// A call during which the office uses no CPU time at all for this long finds
// it hung (a crash handler deadlocked, say): it is killed and the call fails.
// Long documents keep the office busy, never idle.
inline constexpr std::chrono::milliseconds default_stall_bound{20000};

// One call's bounds, as trusted converters have them: an office that works on
// one call for longer than this (it spins, or the document is too large for it
// to finish), or whose resident memory grows above this during a call (a zip
// bomb: 1 MB that unpacks to gigabytes), is ended, and the call fails "too
// large or too slow for the office (...)". Generous: the longest call of an
// ordinary large document, the PDF of a 50,000-paragraph one, takes about
// 90 s and 900 MB (the whole format job on it about 220 s and 500 MB).
inline constexpr std::chrono::milliseconds default_call_bound{std::chrono::minutes(10)};
inline constexpr std::size_t default_call_memory_bound = std::size_t(2) << 30;

struct Renewal {
    // Resident memory of soffice.bin above which it is renewed.
    std::size_t memory_bound = std::size_t(400) << 20;
    // Documents loaded into one office after which it is renewed.
    int document_bound = 1000;
    // The stall bound of its calls (tests and benchmarks set it shorter).
    std::chrono::milliseconds stall_bound = default_stall_bound;
    // The bounds of one call (tests set them small).
    std::chrono::milliseconds call_bound = default_call_bound;
    std::size_t call_memory_bound = default_call_memory_bound;
};

} // namespace word::uno
