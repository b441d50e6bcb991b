// The run journal's commands: `runs` lists the runs it keeps, `undo` puts
// the files of one back as they were before it (docops/undo.h).
#pragma once

#include "cli/options.h"

#include <cstdint>
#include <ostream>
#include <string>

namespace cli {

// Runs settings.command (runs or undo), writing to out and err. Returns the
// exit status: 0 done, 1 a file left or failed (or nothing to undo), 2 a run
// named that the journal does not hold.
int journal_command(const Settings& settings, std::ostream& out, std::ostream& err);

// "12.3 MB": bytes in decimal units.
std::string size_text(std::uint64_t bytes);

} // namespace cli
