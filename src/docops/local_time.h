// Moments as this machine's local time shows them, for what the program
// writes for people (the log, the journal's names, the command line's lines
// and report, the undo window).
#pragma once

#include <ctime>
#include <string>

namespace docops {

// The moment `t` in the local time zone, as strftime's `format` writes it
// ("%Y-%m-%d %H:%M:%S").
std::string local_time_text(std::time_t t, const char* format);

} // namespace docops
