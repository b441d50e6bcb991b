// What the benchmark programs share: a clock, medians, a quiet child process
// and LibreOffice's own command-line conversion as the yardstick.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t);
double median(std::vector<double> v);

// Runs a program with no input and its output discarded; its exit status,
// -1 when it could not run or did not exit.
int run_quiet(const std::vector<std::string>& args);

// One `soffice --headless --convert-to pdf` call over the files, with the
// given profile, into `out` (emptied first); the seconds it took. Says so
// when it wrote fewer PDFs than it was given files.
double convert_to_pdf(const fs::path& profile, const std::vector<fs::path>& files, const fs::path& out);

// The fixtures of `data` (tests/data) that stand for ordinary documents, then
// the .docx files of data/content and of `corpus` (when there is one), sorted.
std::vector<fs::path> mixed_documents(const fs::path& data, const fs::path& corpus);

// The machine's load averages, as /proc/loadavg gives them ("1.20 0.98 0.75").
std::string load_average();

// A private folder under /tmp for a benchmark's files, with HOME and
// XDG_CACHE_HOME pointing into it; removed by the destructor.
class Scratch {
public:
    Scratch();
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const fs::path& path() const { return root_; }

private:
    fs::path root_;
};

} // namespace bench
