// What the run journal costs a run, printed:
//   journal_bench [rounds=3]
// The documents are the test fixtures and, when present, the Word-made
// corpus. In each round every document is worked on twice, on two fresh
// copies, side by side: once kept in a run journal first and noted after
// (what a start button's run and quorvel-cli do), once without a journal;
// which of the two goes first alternates from one document to the next. The
// journal is on the documents' file system, so that it keeps each original
// by a hard link. For the format job, the format job with its PDF and the
// PDF job: the seconds with and without the journal in each round; their
// ratio over the whole set, each document counted with its median of the
// rounds (so that a one-off stall, such as the office being renewed after
// its thousandth document, does not decide it; target <= 1.05); and the
// journal's own time per document (keeping and noting), with the machine's
// load.
#include "bench_support.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "docops/journal.h"
#include "docops/word/word.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::since;

struct Job {
    const char* name;
    const char* journal_job;
    bool pdf;
    void (*work)(const fs::path&);
    docops::Touches (*touches)(const fs::path&);
};

struct Round {
    double with = 0, without = 0, journal = 0;
    int done = 0;
};

void start_engine()
{
    app::w = word::create_application();
    app::w->Visible(false);
    app::w->DisplayAlerts(0);
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        bench::Scratch scratch;
        const fs::path root = scratch.path();
        // The journal beside the documents, on their file system.
        setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
        std::printf("load average at the start: %s\n", bench::load_average().c_str());
        app::set_defaults();
        start_engine();
        const auto files = bench::mixed_documents(QUORVEL_BENCH_DATA, QUORVEL_CORPUS);
        const fs::path work = root / "work";
        fs::create_directories(work);
        int copies = 0;
        auto fresh = [&](const fs::path& f) {
            const fs::path copy = work / ("doc-" + std::to_string(++copies) + f.extension().string());
            fs::copy_file(f, copy);
            return copy;
        };
        docops::formate_doc(fresh(files.front())); // the office warmed up

        const Job jobs[] = {
            {"format job", "format", false, docops::formate_doc, docops::formate_touches},
            {"format job with PDF", "format", true, docops::formate_doc, docops::formate_touches},
            {"PDF job", "pdf", false, docops::doc2pdf, docops::doc2pdf_touches},
        };
        for (const Job& job : jobs) {
            app::w2pdf = job.pdf;
            std::vector<double> shares;
            // Each document's seconds in each round, with and without; empty when it failed.
            std::vector<std::vector<double>> withs(files.size()), withouts(files.size());
            for (int r = 0; r < rounds; ++r) {
                Round round;
                docops::RunJournal journal(job.journal_job, {work}, docops::format_options());
                for (std::size_t i = 0; i < files.size(); ++i) {
                    const fs::path kept = fresh(files[i]), plain = fresh(files[i]);
                    double with = 0, without = 0, own = 0;
                    try {
                        for (int turn = 0; turn < 2; ++turn) {
                            if ((turn == 0) == (i % 2 == 0)) {
                                // What journaled() does around the work, each part timed.
                                const auto t0 = Clock::now();
                                const int entry = journal.keep(job.touches(kept));
                                const double keeping = since(t0);
                                const auto t1 = Clock::now();
                                job.work(kept);
                                const double working = since(t1);
                                const auto t2 = Clock::now();
                                journal.left(entry, true, {});
                                own = keeping + since(t2);
                                with = own + working;
                            } else {
                                const auto t = Clock::now();
                                job.work(plain);
                                without = since(t);
                            }
                        }
                    } catch (const word::Error& e) {
                        std::printf("  %s: %s (left out)\n", files[i].filename().c_str(), e.what());
                        app::w.reset();
                        start_engine();
                        continue;
                    }
                    round.with += with;
                    round.without += without;
                    round.journal += own;
                    ++round.done;
                    withs[i].push_back(with);
                    withouts[i].push_back(without);
                }
                shares.push_back(round.journal / round.done);
                std::printf("  %s, round %d, %d documents: with the journal %.2f s, without %.2f s, the journal's "
                            "own time %.1f ms a document\n",
                            job.name, r + 1, round.done, round.with, round.without, 1000 * round.journal / round.done);
            }
            double with = 0, without = 0;
            for (std::size_t i = 0; i < files.size(); ++i)
                if (withs[i].size() == std::size_t(rounds)) {
                    with += bench::median(withs[i]);
                    without += bench::median(withouts[i]);
                }
            std::printf("%s: with the journal / without: %.3f (each document's median of %d rounds; target <= 1.05); "
                        "the journal's own time %.1f ms a document (median of the rounds)\n",
                        job.name, with / without, rounds, 1000 * bench::median(shares));
        }
        app::w.reset();
        std::printf("load average at the end: %s\n", bench::load_average().c_str());
    } catch (const std::exception& ex) {
        std::printf("error: %s\n", ex.what());
        app::w.reset();
        return 1;
    }
    return 0;
}
