// What the start buttons and the template choice do once pressed, apart from
// the window: the checks in their order with their messages, then the job.
// They call the engine and may throw word::Error; `guarded` applies the
// program's failure rule around them.
#pragma once

#include "docops/paths.h"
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
// state and the open documents stay as they are; the document's path, the
// engine's reason and the engine's version go to the log (app/log.h) and
// standard error, and once the run has ended the user is told, in one
// message (failure_message), which document failed, why, and how far the
// run got. A document the run journal could not keep (docops::JournalError)
// ends it in the same way, the document unchanged. A folder run that its
// observer stopped (docops::Stopped) ends with stopped_message instead of
// its completion message; the state stays as it is (a template stays held).
// Returns false after either. Any other exception passes on.
bool guarded(const std::function<void()>& run);
// The same for the template choice, whose failure says the template could
// not be opened.
bool guarded_choice(const std::function<void()>& choose);

// What a stopped run shows: how many documents were finished.
std::string stopped_message(int done);
// The log line of an engine failure.
std::string failure_line(const word::Error& e);

// What a failed run shows. `document` is the one it was working on (empty:
// the one the failure names); `folder` whether the run went through a
// folder, `done` the documents it finished there:
//   "处理中止：已完成 3 个文件，其余文件未处理。\n出错的文件：…\n原因：文件已损坏"
// and for a run on one chosen file, "处理失败：…\n原因：…".
std::string failure_message(const word::Error& e, const docops::Path& document, bool folder, int done);
// What the template choice shows when the template cannot be opened.
std::string template_failure_message(const word::Error& e);
// The engine's reason as the user is told it: in Chinese for the reasons the
// engine knows (damaged, password-protected, locked by …, write-protected,
// no space left, not found, permission denied, not a Word document, the
// office gone); the engine's own words for any other.
std::string reason_in_chinese(const std::string& reason);

} // namespace app
