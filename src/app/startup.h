// Start-up and the life of the program, apart from main() so that it can be
// run with an engine factory other than the real one.
#pragma once

#include "docops/word/factory.h"

#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

namespace app {

using word::EngineFactory;

// Runs the program: creates the engine with create_engine (hidden, alerts
// off), gives the state its defaults, makes MyApp, which shows the main
// window, and runs the event loop until the window is closed or "退出" is
// pressed; then releases the engine. Returns the exit status.
//
// If the engine cannot be created (word::Error), no window is made: the user
// is told why in a message box, the reason goes to the log (app/log.h) and
// standard error too, and a non-zero status is returned.
int start(int argc, char** argv, const EngineFactory& create_engine);

// Hands MyFrame::information to the document operations as the way they show
// their messages. Part of start; apart so that tests can wire it the same way.
void install_informer();

// The message shown when the engine cannot be started (reason: UTF-8).
wxString engine_failure_message(const std::string& reason);

} // namespace app
