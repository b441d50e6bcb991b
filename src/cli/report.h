// What a run tells: a line per document, a summary, the JSON report, and a
// progress line for a terminal.
#pragma once

#include "cli/batch.h"
#include "cli/options.h"
#include "cli/work.h"

#include <chrono>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace cli {

// "STATUS<tab>PATH", and "<tab>REASON" when there is one; a tab, a line
// break or a carriage return inside the path or the reason is written \t, \n, \r.
std::string result_line(const std::string& status, const docops::Path& path, const std::string& reason);

struct Counts {
    std::size_t ok = 0, failed = 0, skipped = 0;
};
// "summary: N documents, N ok, N failed, N skipped, T s"
std::string summary_line(const Counts& counts, double seconds);

// The results as JSON: the job and its options, every document with its
// status and reason, the paths skipped, the counts and the exit status.
// Written to a temporary file renamed over `file`; throws std::runtime_error.
void write_report(const docops::Path& file, const Settings& settings, const Batch& batch,
                  const std::vector<Result>& results, double seconds, int exit_status);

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

} // namespace cli
