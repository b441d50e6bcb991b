// What the start buttons and the template choice do once pressed, apart from
// the window: the checks in their order with their messages, then the job.
// They call the engine and may throw word::Error; `guarded` applies the
// program's failure rule around them.
#pragma once

#include <filesystem>
#include <functional>

namespace app {

void format_run(); // "格式化"
void pdf_run();    // "开始转换"
void copy_run();   // "开始COPY"
// "选择模板" after the dialog was confirmed with `chosen`.
void choose_template(const std::filesystem::path& chosen);

// Runs `run`. An engine failure (word::Error) ends it where it happened: the
// user is shown nothing, the state and the open documents stay as they are,
// and the document's path and the engine's reason go to standard error.
// Returns false after such a failure. Any other exception passes on.
bool guarded(const std::function<void()>& run);

} // namespace app
