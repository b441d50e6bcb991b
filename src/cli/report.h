// What a run tells: a line per document, a summary, the JSON report, and a
// progress line for a terminal.
#pragma once

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/work.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// A text as a line shows it, so that no two paths or reasons look alike:
// unchanged, but with C-style escapes as `ls -b` writes them: "\\" for a
// backslash (not on Windows, where it is the separator and in no name),
// \a \b \t \n \v \f \r for those, and \ooo (three octal digits) for every
// other control character (C1 included) and for each byte that is not part
// of valid UTF-8. Chinese and other printable text stays as it is.
std::string escaped(const std::string& text);

// "STATUS<tab>PATH", and "<tab>REASON" when there is one, both escaped.
std::string result_line(const std::string& status, const docops::Path& path, const std::string& reason);

struct Counts {
    std::size_t ok = 0, failed = 0, skipped = 0;
    std::size_t unreachable = 0;   // of the skipped: what the walk could not reach
    std::size_t not_processed = 0; // documents an interruption left unstarted
};
// "summary: N documents, N ok, N failed, N skipped, T s", with
// " (N not reached)" after the skipped when some could not be reached, and
// "N not processed (interrupted), " before the time after an interruption.
std::string summary_line(const Counts& counts, double seconds);

// How one run went, for the report.
struct RunRecord {
    std::chrono::system_clock::time_point started, ended;
    double seconds = 0;
    std::string office;       // the engine's version; empty when none was started
    int exit_status = 0;      //
    bool interrupted = false; // ended by a signal or a closed output
};

// The results as JSON (its fields are listed in quorvel-cli(1)): "format" 1,
// the program, the office, the job and its options, the times, every
// document with its status and reason (nothing for a document not
// processed), the paths skipped, the counts and the exit status. Paths are
// kept exact: one that is not valid UTF-8 has "path" with U+FFFD in place of
// what cannot be read and "path_base64", its bytes. Written to a temporary
// file renamed over `file`; throws std::runtime_error.
std::string report_text(const Settings& settings, const Batch& batch, const std::vector<std::optional<Result>>& results,
                        const RunRecord& run);
void write_report(const docops::Path& file, const std::string& text);

// "done/total documents, R/s, about T s left" on a terminal, rewritten in place.
class Progress {
public:
    Progress(std::ostream& err, bool on, std::size_t total);
    void update(std::size_t done);
    // Takes the line away (before other output, and at the end).
    void clear();

private:
    std::ostream& err_;
    bool on_;
    bool shown_ = false;
    std::size_t total_;
    std::chrono::steady_clock::time_point started_;
};

// The local time as ISO 8601 with its offset: "2026-12-18T09:30:00+08:00".
std::string iso_time(std::chrono::system_clock::time_point when);

} // namespace cli
