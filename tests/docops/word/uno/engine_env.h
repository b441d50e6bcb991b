// One office for a whole test binary: a ::testing::Environment that starts the
// engine into app::w, with HOME and XDG_CACHE_HOME in a temporary folder so
// that the tests never touch the user's own profile, and ends it at the end.
#pragma once

#include "docops/word/uno/application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace enginetest {

// The office that serves the binary's Application now (pid, profile; it
// changes when the office dies or is renewed) and the temporary home.
word::uno::EngineInfo office();
const std::filesystem::path& home();
// The file an on-load macro would write (in $QUORVEL_MACRO_MARK).
const std::filesystem::path& macro_mark();

// Whether a process runs (and is no zombie).
bool running(pid_t pid);
// Waits up to the bound for a process to be gone.
bool gone_within(pid_t pid, double seconds);
// The soffice.bin processes whose parent is this process.
std::vector<pid_t> our_offices();

} // namespace enginetest
