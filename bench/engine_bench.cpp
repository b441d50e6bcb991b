// The LibreOffice engine's costs, printed:
//   engine_bench [documents=100] [runs=3]
// - start to connected (warm profile), over several starts;
// - per document: load, store (after a change) and PDF export, medians;
// - the whole folder exported to PDF by the engine (start included) against
//   one `soffice --headless --convert-to pdf` call on the same folder with a
//   warm profile of its own; medians of `runs` runs and their ratio.
// Everything happens under a temporary folder (HOME and XDG_CACHE_HOME too).
#include "docops/word/uno/engine.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::vector<fs::path> make_folder(const fs::path& dir, int count)
{
    fs::create_directories(dir);
    std::vector<fs::path> out;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "doc-%03d.docx", i);
        out.push_back(dir / name);
        fs::copy_file(QUORVEL_BENCH_SEED, out.back(), fs::copy_options::overwrite_existing);
    }
    return out;
}

int run(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double convert_to(const fs::path& profile, const std::vector<fs::path>& files, const fs::path& out)
{
    fs::remove_all(out);
    fs::create_directories(out);
    std::vector<std::string> args{QUORVEL_LO_PROGRAM "/soffice", "-env:UserInstallation=file://" + profile.string(),
                                  "--headless", "--norestore", "--convert-to", "pdf", "--outdir", out.string()};
    for (const auto& f : files)
        args.push_back(f.string());
    const auto t = Clock::now();
    run(args);
    const double seconds = since(t);
    int made = 0;
    for (const auto& e : fs::directory_iterator(out))
        made += e.path().extension() == ".pdf";
    if (made != static_cast<int>(files.size()))
        std::printf("  (convert-to wrote %d of %zu PDFs)\n", made, files.size());
    return seconds;
}

double engine_run(const std::vector<fs::path>& files, const fs::path& out)
{
    fs::remove_all(out);
    fs::create_directories(out);
    const auto t = Clock::now();
    auto app = quno::start_application(nullptr);
    const double started = since(t);
    for (const auto& f : files) {
        auto doc = app->Documents().Open(f);
        doc->SaveAs(out / f.filename().replace_extension(".pdf"), 17);
        doc->Close();
    }
    const double worked = since(t);
    app.reset();
    const double total = since(t);
    if (files.size() > 1)
        std::printf("  engine run: start %.2f s, documents %.2f s, shut-down %.2f s\n", started, worked - started,
                    total - worked);
    return total;
}

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char pattern[] = "/tmp/quorvel-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const fs::path root = pattern;
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    try {
        const auto files = make_folder(root / "docs", count);

        // Start-up: the first start makes the profile; the others reuse it.
        std::vector<double> starts;
        double first = 0;
        for (int i = 0; i < 6; ++i) {
            quno::EngineInfo info;
            auto app = quno::start_application(&info);
            (i == 0 ? first : starts.emplace_back()) = info.start_seconds;
        }
        std::printf("start to connected: new profile %.3f s, warm profile median %.3f s (min %.3f, max %.3f, %zu starts)\n",
                    first, median(starts), *std::min_element(starts.begin(), starts.end()),
                    *std::max_element(starts.begin(), starts.end()), starts.size());

        // Per document.
        {
            auto app = quno::start_application(nullptr);
            std::vector<double> load, store, pdf, close;
            const fs::path out = root / "per-doc";
            fs::create_directories(out);
            for (const auto& f : files) {
                auto t = Clock::now();
                auto doc = app->Documents().Open(f);
                load.push_back(since(t));
                t = Clock::now();
                doc->SaveAs(out / f.filename().replace_extension(".pdf"), 17);
                pdf.push_back(since(t));
                doc->Paragraphs(1)->Range()->Font().Bold(true);
                t = Clock::now();
                doc->Close(); // changed: written through a temporary file and renamed
                store.push_back(since(t));
                doc = app->Documents().Open(f);
                t = Clock::now();
                doc->Close(); // unchanged: only closed
                close.push_back(since(t));
            }
            std::printf("per document (%d): load %.1f ms, store %.1f ms, PDF %.1f ms, close unchanged %.1f ms (medians)\n",
                        count, 1000 * median(load), 1000 * median(store), 1000 * median(pdf), 1000 * median(close));
        }

        // Whole runs, both on warm profiles.
        const fs::path convert_profile = root / "convert-profile";
        convert_to(convert_profile, {files.front()}, root / "warm-up");
        engine_run({files.front()}, root / "warm-up-engine");
        std::vector<double> engine, convert;
        for (int r = 0; r < runs; ++r) {
            engine.push_back(engine_run(files, root / "engine-out"));
            convert.push_back(convert_to(convert_profile, files, root / "convert-out"));
        }
        const double e = median(engine), c = median(convert);
        std::printf("whole folder to PDF (%d documents, median of %d runs): engine %.2f s, soffice --convert-to %.2f s, "
                    "ratio %.2f\n",
                    count, runs, e, c, e / c);
    } catch (const std::exception& ex) {
        std::printf("error: %s\n", ex.what());
        fs::remove_all(root);
        return 1;
    }
    fs::remove_all(root);
    return 0;
}
