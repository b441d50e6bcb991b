// The Microsoft Word backend: word::Application over Word's automation object
// model, reached through IDispatch by name (late binding, no type library).
#pragma once

#include "docops/word/word.h"

#include <memory>

struct IDispatch;

namespace word::com {

// Wraps an Application object of Word (or anything that answers like one),
// adding a reference of its own: the caller keeps and releases its own.
// First sets AutomationSecurity to 3 (force-disable macros), so that no
// document opened through it runs its macros; throws word::Error (with an
// empty path) if that is refused. The caller has initialised COM on this
// thread, and every later call happens on it.
std::unique_ptr<word::Application> create_application_from(IDispatch* application);

} // namespace word::com
