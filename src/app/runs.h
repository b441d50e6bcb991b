// What the start buttons and the template choice do once pressed, apart from
// the window: the checks in their order with their messages, then the job.
// They call the engine and may throw word::Error; `guarded` applies the
// program's failure rule around them.
#pragma once

#include "docops/word/word.h"

#include <filesystem>
#include <functional>
#include <string>

namespace app {

// Each keeps a run journal (docops/journal.h) of what it changes.
void format_run(); // "格式化"
void pdf_run();    // "开始转换"
void copy_run();   // "开始COPY"
// "选择模板" after the dialog was confirmed with `chosen`.
void choose_template(const std::filesystem::path& chosen);

// Runs `run`. An engine failure (word::Error) ends it where it happened: the
// user is shown nothing, the state and the open documents stay as they are,
// and the document's path, the engine's reason and the engine's version go
// to the log (app/log.h) and standard error. A document the run journal
// could not keep (docops::JournalError) ends it in the same way, the
// document unchanged. A folder run that its observer
// stopped (docops::Stopped) ends with stopped_message instead of its
// completion message; the state stays as it is (a template stays held).
// Returns false after either. Any other exception passes on.
bool guarded(const std::function<void()>& run);

// What a stopped run shows: how many documents were finished.
std::string stopped_message(int done);
// The log line of an engine failure.
std::string failure_line(const word::Error& e);

} // namespace app
