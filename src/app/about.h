// What the two programs say about themselves with --version: the program's
// version, the engine this build drives, and the office's product and
// version as a started engine tells them.
#pragma once

#include "docops/word/word.h"

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace app {

// The program's version ("0.1") and the engine of this build, as the build
// names them ("LibreOffice Writer through its UNO API").
inline constexpr const char* program_version = QUORVEL_VERSION;
inline constexpr const char* engine_name = QUORVEL_ENGINE_NAME;

// Writes "PROGRAM VERSION", "engine: …" and "office: …" on three lines. The
// office's line needs the engine started (and ended again): when it cannot
// be, the line gives the reason and 1 is returned; otherwise 0.
int print_version(std::ostream& out, const std::string& program,
                  const std::function<std::unique_ptr<word::Application>()>& make_engine);

} // namespace app
