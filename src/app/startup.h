// Start-up and the life of the program, apart from main() so that it can be
// run with an engine factory other than the real one.
#pragma once

#include "docops/word/factory.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace app {

using word::EngineFactory;

// Runs the program: sets the locale (app/locale.h) and reads the command
// line (--help and --version answer on the terminal and end), creates the
// engine with create_engine (hidden, alerts off), gives the state its
// defaults, makes MyApp, which shows the main window, chooses a file given
// on the command line, and runs the event loop until the window is closed
// or "退出" is pressed; then releases the engine. Returns the exit status.
//
// If the engine cannot be created (word::Error), no window is made: the user
// is told why in a message box, the reason goes to the log (app/log.h) and
// standard error too, and a non-zero status is returned. Without a display
// standard error says so, and 1 is returned.
int start(int argc, char** argv, const EngineFactory& create_engine);

// The command line: --help (the usage to out, status 0), --version
// (`version` set), the toolkit's own options (left to it), anything else
// starting with "-" (a usage error to err, status 2); everything else, and
// all after "--", is a file, as its bytes name it.
std::optional<int> read_command_line(int argc, char** argv, std::ostream& out, std::ostream& err, bool& version,
                                     std::vector<std::string>& files);

// A file or folder given on the command line (the first of `files`, as the
// file system names it), chosen on the first tab as 单文件 or 文件夹 chooses
// one, with the same message.
void choose_from_command_line(const std::vector<std::string>& files);

// What --help prints.
extern const char* const usage;

// Hands MyFrame::information to the document operations as the way they show
// their messages. Part of start; apart so that tests can wire it the same way.
void install_informer();

// The message shown when the engine cannot be started (reason: UTF-8).
wxString engine_failure_message(const std::string& reason);

} // namespace app
