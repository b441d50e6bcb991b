// quorvel-cli as a whole, apart from main() so that tests can run it with an
// engine of their own.
#pragma once

#include "cli/work.h"

#include <ostream>

namespace cli {

// Reads the command line, gathers the documents, runs the job on them (in
// this process with --jobs 1, else in worker processes, see workers.h),
// writes a line per document and the summary to out, the optional JSON
// report, and a progress line to err when `progress` is on. Returns the exit
// status: 0 every document done, 1 any failed, 2 wrong usage.
int program(int argc, const char* const* argv, const EngineFactory& make_engine, std::ostream& out, std::ostream& err,
            bool progress);

// program() with standard output and error, progress when standard error is a terminal.
int main_program(int argc, const char* const* argv, const EngineFactory& make_engine);

} // namespace cli
