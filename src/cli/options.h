// The command line of quorvel-cli: its subcommands and flags, read with CLI11.
//
// The formatting flags are read straight into the program state (app::font1 …
// app::w2pdf), so the state's own values are the defaults the help shows and
// the jobs get exactly what the window's options would give them.
#pragma once

#include "docops/paths.h"

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

enum class Job { format, pdf, headers };

// "format", "pdf" or "headers": the subcommand's name.
const char* job_name(Job job);

// A job, or one of the run journal's commands (cli/undo.h).
enum class Command { job, runs, undo };

struct Settings {
    Command command = Command::job;
    Job job = Job::pdf;
    std::vector<docops::Path> inputs;   // files and folders, as given
    unsigned jobs = 1;                  // offices at once
    std::optional<docops::Path> report; // --report FILE
    docops::Path template_path;         // headers: --template FILE
    bool worker = false;                // the hidden worker mode (workers.h)
    std::string run;                    // undo: the run named; empty: the last one
    bool dry_run = false;               // undo --dry-run
};

// Whether this build can run several offices at once. Microsoft Word serves a
// program with one instance, so the Word build runs one.
bool several_offices();

// --jobs when not given: half the cores, at least 1 (1 where only one office runs).
unsigned default_jobs();

// A size flag's value as a point text: a Chinese size name ("小四") becomes its
// point text ("12"); a positive decimal number of points stays as it is.
// Throws std::invalid_argument (with the reason) for anything else.
std::string size_argument(const std::string& value);

// Reads the command line (UTF-8) into settings and the program state. Returns
// the exit status when the program is to end at once: 0 after --help, 2 after
// a usage error (its message written to err); no value otherwise.
std::optional<int> parse(int argc, const char* const* argv, Settings& settings, std::ostream& out, std::ostream& err);

// The arguments after the program's name that start a worker for the same job
// with the options the program state holds now.
std::vector<std::string> worker_arguments(const Settings& settings);

} // namespace cli
