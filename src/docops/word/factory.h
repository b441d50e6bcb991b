// What makes the program's engine instance: word::create_application in the
// programs, an engine of a test's own (a recording or failing one) in tests.
// Start-up and the command line take one.
#pragma once

#include "docops/word/word.h"

#include <functional>
#include <memory>

namespace word {

using EngineFactory = std::function<std::unique_ptr<Application>()>;

} // namespace word
