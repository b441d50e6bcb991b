// Loading a file into the office for Documents.Open: what is checked before
// the load, the load's arguments, the handler that answers the office's
// questions, and the true reason of a load that failed.
#pragma once

#include "docops/word/uno/core.h"

#include <com/sun/star/beans/PropertyValue.hpp>

#include <string>

namespace word::uno {

// The handler of every load: it answers each question of the office with
// "abort" (a password prompt, a repair offer, an error report) and notes in
// `asked` what the question was. With `approve` (for tests only) it takes
// the approving answer where there is one.
Reference<css::task::XInteractionHandler> make_handler(std::shared_ptr<LoadQuestions> asked, bool approve = false);

// Word filters the engine writes back in the same format. Word 6/95 documents
// load (and export to PDF) but cannot be written back.
bool writable_word_filter(const OUString& f);
bool word_filter(const OUString& f);

// Throws word::Error(shown, reason) unless `file` (absolute) is a non-empty
// regular file this process can read.
void check_loadable(const fs::path& shown, const fs::path& file);

// The load's arguments under the Application's defences: hidden, macros
// never executed, links not updated, questions answered by its handler.
Sequence<css::beans::PropertyValue> load_arguments(Core& core);

// The reason for a load that gave no document: from what the handler was
// asked, else from the office's own message (empty when it said nothing).
std::string load_failure(const LoadQuestions& asked, const std::string& office_message);

} // namespace word::uno
