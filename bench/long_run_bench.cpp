// The office's memory over long runs, with and without its renewal, printed:
//   long_run_bench [documents=2000] [rounds=1] [jobs=pdf,format] [folder]
// For the PDF job and the format job, on `documents` small documents (copies
// of the fixtures in turn, or of the .docx files of `folder`), two runs side
// by side in one program, each with an office of its own, a document of one
// and then a document of the other (in turn first), so that the machine's
// load meets both alike: one with the office never renewed, one with the
// engine's renewal (renewal.h). Printed for each: the resident memory of its
// soffice.bin sampled every 50 ms (peak, end, growth per 1,000 documents as
// the least-squares slope), the time per document over the first and the
// last 100, the offices used and what a renewal costs the document that
// waits for it; then the ratio of the two runs' document times and whether
// they wrote the same files. With rounds > 1 the pair runs again.
// Everything happens under a temporary folder (HOME and XDG_CACHE_HOME too).
#include "app/state.h"
#include "docops/jobs.h"
#include "docops/word/uno/application.h"
#include "support/support.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double MB = 1024.0 * 1024.0;
constexpr auto sample_interval = std::chrono::milliseconds(50);
constexpr std::size_t edge = 100; // documents timed at the start and at the end

// Resident bytes of a process (0 when it has ended).
std::size_t resident(int pid)
{
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t pages = 0, pages_resident = 0;
    if (pid <= 0 || !(statm >> pages >> pages_resident))
        return 0;
    return pages_resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

struct Sample {
    std::size_t done; // documents finished when it was taken
    std::size_t bytes;
};

// What the runs publish for the sampler after each document: the office
// that serves each now and the documents done.
struct Progress {
    std::atomic<int> pid[2] = {-1, -1};
    std::atomic<std::size_t> done{0};
};

// Samples both offices' memory on a thread of its own while the runs go on.
class Sampler {
public:
    explicit Sampler(const Progress& progress) : progress_(progress), thread_([this] { loop(); }) {}
    std::vector<Sample> stop(int run)
    {
        if (running_) {
            running_ = false;
            thread_.join();
        }
        return samples_[run];
    }

private:
    void loop()
    {
        while (running_) {
            for (int run = 0; run < 2; ++run)
                if (const std::size_t bytes = resident(progress_.pid[run].load()); bytes > 0)
                    samples_[run].push_back({progress_.done.load(), bytes});
            std::this_thread::sleep_for(sample_interval);
        }
    }
    const Progress& progress_;
    std::atomic<bool> running_{true};
    std::vector<Sample> samples_[2];
    std::thread thread_;
};

struct Result {
    double seconds = 0;
    double first_ms = 0, last_ms = 0;    // per document, over the first and the last `edge`
    double peak = 0, end = 0, slope = 0; // MB, MB, MB per 1,000 documents
    int offices = 0;
    std::size_t samples = 0;
    std::vector<double> renewal_ms; // the documents that waited for a fresh office
    double median_ms = 0;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Least-squares growth of memory against documents done, per 1,000.
double growth(const std::vector<Sample>& s)
{
    if (s.size() < 2)
        return 0;
    double mx = 0, my = 0;
    for (const auto& p : s) {
        mx += static_cast<double>(p.done);
        my += static_cast<double>(p.bytes) / MB;
    }
    mx /= static_cast<double>(s.size());
    my /= static_cast<double>(s.size());
    double sxy = 0, sxx = 0;
    for (const auto& p : s) {
        const double dx = static_cast<double>(p.done) - mx;
        sxy += dx * (static_cast<double>(p.bytes) / MB - my);
        sxx += dx * dx;
    }
    return sxx > 0 ? 1000 * sxy / sxx : 0;
}

std::vector<fs::path> make_folder(const fs::path& dir, std::size_t count, const std::vector<fs::path>& seeds)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<fs::path> out;
    for (std::size_t i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "doc-%04zu.docx", i);
        out.push_back(dir / name);
        fs::copy_file(seeds[i % seeds.size()], out.back());
    }
    return out;
}

// The two runs side by side, a document of one then a document of the other
// (in turn first), so that the load of the machine meets both alike: run 0
// with the office never renewed, run 1 with the engine's renewal.
std::array<Result, 2> run_pair(const std::array<std::vector<fs::path>, 2>& files, void (*job)(const fs::path&))
{
    std::array<std::unique_ptr<word::Application>, 2> apps{word::uno::start_application(nullptr),
                                                           word::uno::start_application(nullptr)};
    word::uno::set_renewal(*apps[0], {SIZE_MAX, INT_MAX});
    Progress progress;
    std::array<Result, 2> r;
    std::array<std::vector<double>, 2> each;
    std::array<int, 2> offices{1, 1};
    {
        Sampler sampler(progress);
        for (std::size_t i = 0; i < files[0].size(); ++i) {
            for (int k = 0; k < 2; ++k) {
                const int run = (static_cast<int>(i) + k) % 2;
                app::w = std::move(apps[run]);
                const auto t = Clock::now();
                job(files[run][i]);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t).count();
                each[run].push_back(ms);
                r[run].seconds += ms / 1000;
                const auto info = word::uno::office_info(*app::w);
                progress.pid[run] = info.pid;
                if (info.offices != offices[run]) // this document waited for a fresh office
                    r[run].renewal_ms.push_back(ms);
                offices[run] = info.offices;
                apps[run] = std::move(app::w);
            }
            ++progress.done;
        }
        for (int run = 0; run < 2; ++run) {
            const auto samples = sampler.stop(run);
            r[run].samples = samples.size();
            for (const auto& s : samples)
                r[run].peak = std::max(r[run].peak, static_cast<double>(s.bytes) / MB);
            r[run].end = samples.empty() ? 0 : static_cast<double>(samples.back().bytes) / MB;
            r[run].slope = growth(samples);
        }
    }
    for (int run = 0; run < 2; ++run) {
        r[run].offices = word::uno::office_info(*apps[run]).offices;
        apps[run].reset();
        r[run].median_ms = median(each[run]);
        const std::size_t n = std::min(edge, each[run].size());
        for (std::size_t i = 0; i < n; ++i) {
            r[run].first_ms += each[run][i] / static_cast<double>(n);
            r[run].last_ms += each[run][each[run].size() - n + i] / static_cast<double>(n);
        }
    }
    return r;
}

void print(const char* job, const char* mode, std::size_t count, const Result& r)
{
    std::printf("%s, %s: %zu documents in %.1f s (%d office%s, %zu samples)\n", job, mode, count, r.seconds, r.offices,
                r.offices == 1 ? "" : "s", r.samples);
    std::printf("  office memory peak: %.0f MB\n", r.peak);
    std::printf("  office memory at the end: %.0f MB\n", r.end);
    std::printf("  office memory growth per 1,000 documents: %.0f MB\n", std::round(r.slope) + 0.0);
    std::printf("  time per document, first %zu: %.1f ms\n", std::min(edge, count), r.first_ms);
    std::printf("  time per document, last %zu: %.1f ms\n", std::min(edge, count), r.last_ms);
    if (!r.renewal_ms.empty())
        std::printf("  time of a document that waited for a fresh office: %.0f ms (median of %zu; a document's median "
                    "%.1f ms)\n",
                    median(r.renewal_ms), r.renewal_ms.size(), r.median_ms);
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::size_t count = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 2000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const std::string jobs = argc > 3 ? argv[3] : "pdf,format";
    char pattern[] = "/tmp/quorvel-long-run-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    std::vector<fs::path> seeds;
    if (argc > 4) {
        seeds = testsupport::docx_files(argv[4]);
    } else {
        for (const char* name : {"basic.docx", "target.docx", "template.docx", "single.docx", "continuous.docx"})
            seeds.push_back(testsupport::data_dir() / name);
    }
    if (seeds.empty()) {
        std::printf("error: no .docx in %s\n", argv[4]);
        return 1;
    }
    struct Job {
        const char* name;
        void (*run)(const fs::path&);
        // The file each document leaves behind.
        fs::path (*output)(const fs::path&);
        std::string (*difference)(const fs::path&, const fs::path&);
    };
    const Job all[] = {
        {"pdf", docops::doc2pdf, [](const fs::path& f) { return docops::pdf_path(f); }, testsupport::pdf_difference},
        {"format", docops::formate_doc, [](const fs::path& f) { return f; }, testsupport::docx_difference},
    };
    app::set_defaults();
    try {
        // A warm profile for both, as the program has after its first start.
        word::uno::start_application(nullptr).reset();
        for (const auto& job : all) {
            if (jobs.find(job.name) == std::string::npos)
                continue;
            for (int round = 1; round <= rounds; ++round) {
                const std::array<std::vector<fs::path>, 2> files{make_folder(root / "plain", count, seeds),
                                                                 make_folder(root / "renewed", count, seeds)};
                const auto [off, on] = run_pair(files, job.run);
                if (rounds > 1)
                    std::printf("round %d\n", round);
                print(job.name, "office never renewed", count, off);
                print(job.name, "office renewed", count, on);
                std::size_t differ = 0;
                std::string first;
                for (std::size_t i = 0; i < count; ++i)
                    if (auto d = job.difference(job.output(files[0][i]), job.output(files[1][i])); !d.empty()) {
                        if (first.empty())
                            first = d;
                        ++differ;
                    }
                std::printf("%s: files that differ with/without renewal: %zu of %zu%s%s\n", job.name, differ, count,
                            first.empty() ? "" : ", first: ", first.c_str());
                std::printf("%s: cost ratio renewed/never renewed: %.3f\n", job.name, on.seconds / off.seconds);
            }
        }
    } catch (const std::exception& ex) {
        std::printf("error: %s\n", ex.what());
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
