// quorvel-cli as a whole, apart from main() so that tests can run it with an
// engine of their own.
#pragma once

#include "cli/work.h"

#include <ostream>

namespace cli {

// Reads the command line, gathers the documents, runs the job on them (in
// this process with --jobs 1, else in worker processes, see workers.h),
// writes a line per document and the summary to out (to err when the report
// goes to out), the optional JSON report, and a progress line to err when
// `progress` is on. A signal or an output that cannot be written ends the
// batch early (interrupt.h). Returns the exit status: 0 every document done,
// 1 any failed or not reached, 2 wrong usage, 128 + N after signal N (141
// for the output).
int program(int argc, const char* const* argv, const EngineFactory& make_engine, std::ostream& out, std::ostream& err,
            bool progress);

// program() with standard output and error, progress when standard error is
// a terminal that takes escape codes (TERM set, not "dumb"); a character type
// that is not UTF-8 is made UTF-8 first (app/locale.h).
int main_program(int argc, const char* const* argv, const EngineFactory& make_engine);

} // namespace cli
