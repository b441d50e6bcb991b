// The LibreOffice engine's costs, printed:
//   engine_bench [documents=100] [runs=3]
// - start to connected (warm profile), over several starts;
// - per document: load, store (after a change) and PDF export, medians;
// - the whole folder exported to PDF by the engine (start included) against
//   one `soffice --headless --convert-to pdf` call on the same folder with a
//   warm profile of its own; medians of `runs` runs and their ratio.
// Everything happens under a temporary folder (HOME and XDG_CACHE_HOME too).
#include "docops/word/uno/application.h"

#include "bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::median;
using bench::since;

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

double engine_run(const std::vector<fs::path>& files, const fs::path& out)
{
    fs::remove_all(out);
    fs::create_directories(out);
    const auto t = Clock::now();
    auto app = word::uno::start_application(nullptr);
    const double started = since(t);
    for (const auto& f : files) {
        auto doc = app->Documents().Open(f);
        doc->SaveAs(out / f.filename().replace_extension(".pdf"), word::wdFormatPDF);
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
    try {
        bench::Scratch scratch;
        const fs::path root = scratch.path();
        const auto files = make_folder(root / "docs", count);

        // Start-up: the first start makes the profile; the others reuse it.
        std::vector<double> starts;
        double first = 0;
        for (int i = 0; i < 6; ++i) {
            word::uno::EngineInfo info;
            auto app = word::uno::start_application(&info);
            (i == 0 ? first : starts.emplace_back()) = info.start_seconds;
        }
        std::printf(
            "start to connected: new profile %.3f s, warm profile median %.3f s (min %.3f, max %.3f, %zu starts)\n",
            first, median(starts), *std::min_element(starts.begin(), starts.end()),
            *std::max_element(starts.begin(), starts.end()), starts.size());

        // Per document.
        {
            auto app = word::uno::start_application(nullptr);
            std::vector<double> load, store, pdf, close;
            const fs::path out = root / "per-doc";
            fs::create_directories(out);
            for (const auto& f : files) {
                auto t = Clock::now();
                auto doc = app->Documents().Open(f);
                load.push_back(since(t));
                t = Clock::now();
                doc->SaveAs(out / f.filename().replace_extension(".pdf"), word::wdFormatPDF);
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
            std::printf(
                "per document (%d): load %.1f ms, store %.1f ms, PDF %.1f ms, close unchanged %.1f ms (medians)\n",
                count, 1000 * median(load), 1000 * median(store), 1000 * median(pdf), 1000 * median(close));
        }

        // Whole runs, both on warm profiles.
        const fs::path convert_profile = root / "convert-profile";
        bench::convert_to_pdf(convert_profile, {files.front()}, root / "warm-up");
        engine_run({files.front()}, root / "warm-up-engine");
        std::vector<double> engine, convert;
        for (int r = 0; r < runs; ++r) {
            engine.push_back(engine_run(files, root / "engine-out"));
            convert.push_back(bench::convert_to_pdf(convert_profile, files, root / "convert-out"));
        }
        const double e = median(engine), c = median(convert);
        std::printf(
            "whole folder to PDF (%d documents, median of %d runs): engine %.2f s, soffice --convert-to %.2f s, "
            "ratio %.2f\n",
            count, runs, e, c, e / c);
    } catch (const std::exception& ex) {
        std::printf("error: %s\n", ex.what());
        return 1;
    }
    return 0;
}
