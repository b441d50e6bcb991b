// What the formatting and PDF jobs cost beyond the engine's own work, printed:
//   format_bench [rounds=3]
// - the format job against a bare open + change + close of the same
//   documents (the test fixtures and, when present, the Word-made corpus),
//   side by side document by document; the median ratio of the rounds;
// - generated documents of 1,000 and 5,000 paragraphs (Chinese and Latin
//   text with full stops and decimals, a table every 50 paragraphs, a
//   footnote every 25, a header): the job's seconds and their ratio;
// - the PDF job over 100 documents, the engine's start included, against one
//   `soffice --convert-to pdf` call on the same folder; the median ratio.
// Each ratio stands on a line of its own, with the machine's load.
#include "bench_support.h"

#include "app/state.h"
#include "docops/jobs.h"
#include "docops/word/uno/application.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using bench::Clock;
using bench::since;

// A long document written as WordprocessingML.
void write_generated(const fs::path& file, int paragraphs)
{
    const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string ct = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
    // Wraps text in one run. The text goes in unescaped, so it must hold no markup characters;
    // xml:space keeps leading and trailing blanks.
    auto run = [](const std::string& t) { return "<w:r><w:t xml:space=\"preserve\">" + t + "</w:t></w:r>"; };
    std::string body, notes;
    int note = 0;
    for (int i = 1; i <= paragraphs; ++i) {
        std::string p = run("第" + std::to_string(i) + "段：会议于3.14日召开.地点在A楼. Revenue grew by 10.5 percent.");
        // Footnote ids count up from 1, because -1 and 0 are taken by the two separator notes
        // below. The reference in the body and the note text are built together so that their ids
        // match: 1,000 paragraphs give notes 1 to 40.
        if (i % 25 == 0) {
            ++note;
            p += "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:footnoteReference w:id=\"" +
                 std::to_string(note) + "\"/></w:r>";
            notes += "<w:footnote w:id=\"" + std::to_string(note) + "\"><w:p>" +
                     run("注" + std::to_string(note) + ". Source: annual report.") + "</w:p></w:footnote>";
        }
        body += "<w:p>" + p + "</w:p>";
        // The table follows its paragraph as a sibling in the body. Every multiple of 50 is also
        // one of 25, so that paragraph carries a footnote as well; 1,000 paragraphs give 20 tables
        // and 5,000 give 100.
        if (i % 50 == 0) {
            auto cell = [&](const char* c) { return "<w:tc><w:p>" + run(c) + "</w:p></w:tc>"; };
            body += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"2000\"/>"
                    "<w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr>" +
                    cell("项目.") + cell("Value 1.5") + "</w:tr><w:tr>" + cell("合计.") + cell("Total x") +
                    "</w:tr></w:tbl>";
        }
    }
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
    // The package parts, as name and content. They depend on each other: each part named here
    // needs its content type, the relationships lead from the package to the document and on to
    // the header and footnotes, and the id rIdH must be the same in the relationships and in the
    // section properties.
    const std::vector<std::pair<std::string, std::string>> parts{
        {"[Content_Types].xml",
         head +
             "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
             "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
             "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
             "<Override PartName=\"/word/document.xml\" ContentType=\"" +
             ct +
             "document.main+xml\"/>"
             "<Override PartName=\"/word/header1.xml\" ContentType=\"" +
             ct +
             "header+xml\"/>"
             "<Override PartName=\"/word/footnotes.xml\" ContentType=\"" +
             ct + "footnotes+xml\"/></Types>"},
        {"_rels/.rels", head +
                            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                            "<Relationship Id=\"rId1\" Type=\"" +
                            rel +
                            "officeDocument\" Target=\"word/document.xml\"/>"
                            "</Relationships>"},
        {"word/_rels/document.xml.rels",
         head +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
             "<Relationship Id=\"rIdH\" Type=\"" +
             rel +
             "header\" Target=\"header1.xml\"/>"
             "<Relationship Id=\"rIdF\" Type=\"" +
             rel + "footnotes\" Target=\"footnotes.xml\"/></Relationships>"},
        {"word/header1.xml", head + "<w:hdr " + w + "><w:p>" + run("页眉 Header. 第1页.") + "</w:p></w:hdr>"},
        {"word/footnotes.xml",
         head + "<w:footnotes " + w +
             "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/>"
             "</w:r></w:p></w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
             "<w:continuationSeparator/></w:r></w:p></w:footnote>" +
             notes + "</w:footnotes>"},
        {"word/document.xml",
         head + "<w:document " + w + "><w:body>" + body +
             "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdH\"/><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
             "</w:sectPr></w:body></w:document>"},
    };
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("cannot write " + file.string());
    // The sources are made with a free flag of 0, so the archive neither copies nor owns the
    // bytes.
    std::vector<std::string> keep; // libzip reads the buffers when it closes the archive
    // Reserving the full count keeps the strings from being moved as the vector grows, which could
    // invalidate pointers already given to the archive, above all those into short strings.
    keep.reserve(parts.size());
    for (const auto& [name, xml] : parts) {
        keep.push_back(xml);
        zip_source_t* source = zip_source_buffer(zip, keep.back().data(), keep.back().size(), 0);
        zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    // The parts are read and compressed here, so keep must still be alive at this point.
    zip_close(zip);
}

// The yardstick for the format job: the least work that still loads and stores a document. Setting
// the first paragraph bold marks the document as changed, so that Close has to write it; an
// unchanged one would only be closed. It needs a running engine in app::w and alters the file it
// is given.
double bare(const fs::path& file)
{
    const auto t = Clock::now();
    auto doc = app::w->Documents().Open(file);
    doc->Paragraphs(1)->Range()->Font().Bold(true);
    doc->Close();
    return since(t);
}

// Times the whole format job on one file, its own open and save included, so that the result
// compares directly with bare. The file is worked on in place, which is why callers pass a fresh
// copy.
double job(const fs::path& file)
{
    const auto t = Clock::now();
    docops::formate_doc(file);
    return since(t);
}

} // namespace

// The engine lives in the global app::w and goes through three stages: one engine serves the
// format rounds and the generated documents, it is shut down, and then each PDF run starts and
// ends its own.
int main(int argc, char** argv)
{
    // Text that is not a number reads as 0 and is raised to 1, so there is at least one round and
    // the medians have a value.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Line buffering lets each finished line appear at once even when the output goes to a file or
    // pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        // Made before the first engine start, so that the engine already sees the redirected HOME
        // and cache folder.
        bench::Scratch scratch;
        const fs::path root = scratch.path();
        std::printf("load average at the start: %s\n", bench::load_average().c_str());
        app::set_defaults();
        app::w = word::uno::start_application(nullptr);
        const auto files = bench::mixed_documents(QUORVEL_BENCH_DATA, QUORVEL_CORPUS);
        const fs::path work = root / "work";
        fs::create_directories(work);
        // Copies a source into the work folder just before it is used, so that the fixtures stay
        // untouched and no measurement starts from an already formatted file. The prefix keeps the
        // bare and job copies apart; a later copy of the same name overwrites the earlier one.
        auto fresh = [&](const fs::path& f, const char* what) {
            const fs::path copy = work / (std::string(what) + "-" + f.filename().string());
            fs::copy_file(f, copy, fs::copy_options::overwrite_existing);
            return copy;
        };
        // One untimed pass of each kind takes the first-use costs, which would otherwise fall on
        // the first document of round one.
        bare(fresh(files.front(), "warm"));
        job(fresh(files.front(), "warm"));

        // The format job against the bare open + change + close, document by document.
        std::vector<double> ratios;
        for (int r = 0; r < rounds; ++r) {
            double jobs = 0, bares = 0;
            int done = 0;
            for (const auto& f : files) {
                // Both times are added only after both steps succeed, so a document that fails in
                // either one counts in neither sum and the two totals cover the same documents.
                try {
                    const double b = bare(fresh(f, "bare"));
                    const double j = job(fresh(f, "job"));
                    bares += b;
                    jobs += j;
                    ++done;
                } catch (const word::Error& e) {
                    std::printf("  %s: %s\n", f.filename().c_str(), e.what());
                    // Later documents get a new engine after a failure. Its start falls outside
                    // both clocks, so it does not weigh on the ratio.
                    app::w = word::uno::start_application(nullptr);
                }
            }
            // A ratio of sums, so slow documents weigh more than quick ones: bare times of 1 and 9
            // s with job times of 3 and 9 s give 12 / 10 = 1.2, where averaging the two ratios
            // would give 2.
            ratios.push_back(jobs / bares);
            std::printf("  round %d, %d documents: format job %.2f s, bare open + change + close %.2f s\n", r + 1, done,
                        jobs, bares);
        }
        std::printf("ratio format job / bare open + change + close: %.2f (median of %d rounds; target <= 2.0)\n",
                    bench::median(ratios), rounds);

        // Long documents, side by side in each round.
        std::vector<double> small, large;
        // Written once, outside the timing; the rounds work on copies, so each one meets the same
        // input.
        for (int n : {1000, 5000})
            write_generated(work / ("generated-" + std::to_string(n) + ".docx"), n);
        for (int r = 0; r < rounds; ++r) {
            std::printf("  round %d:", r + 1);
            for (int n : {1000, 5000}) {
                const fs::path big = work / ("generated-" + std::to_string(n) + ".docx");
                const double b = bare(fresh(big, "bare"));
                const double j = job(fresh(big, "job"));
                (n == 1000 ? small : large).push_back(j);
                std::printf(" %d paragraphs: format job %.2f s, bare %.2f s;", n, j, b);
            }
            std::printf("\n");
        }
        std::printf("5000-paragraph document formats in %.1f s (median of %d; target < 20)\n", bench::median(large),
                    rounds);
        // Work that grows in step with the length would give about 5. Medians of 2 s and 11 s give
        // 5.5, within the target, while quadratic growth would tend towards 25.
        std::printf("ratio 5000 / 1000 paragraphs: %.2f (medians; target <= 6)\n",
                    bench::median(large) / bench::median(small));
        // Ends the shared engine now, so that the first PDF run pays for a start of its own like
        // the later ones.
        app::w.reset();

        // The PDF job over 100 documents, the engine's start and end included.
        const fs::path folder = root / "pdf";
        fs::create_directories(folder);
        std::vector<fs::path> hundred;
        for (int i = 0; i < 100; ++i) {
            // Goes round the sources until there are 100 files: with 7 sources, number 7 is the
            // first one again. The number keeps the names unique, and the extension is kept so
            // that a .doc is still handled as one.
            const fs::path& f = files[static_cast<std::size_t>(i) % files.size()];
            char name[64];
            std::snprintf(name, sizeof name, "doc-%03d%s", i, f.extension().c_str());
            hundred.push_back(folder / name);
            fs::copy_file(f, hundred.back(), fs::copy_options::overwrite_existing);
        }
        const fs::path profile = root / "convert-profile";
        // The untimed call creates the profile, so the timed conversions do not pay for a first
        // start.
        bench::convert_to_pdf(profile, {hundred.front()}, root / "warm-up");
        std::vector<double> pdf_ratios;
        for (int r = 0; r < rounds; ++r) {
            // Clears PDFs left in the folder by the previous run, so that each run begins with the
            // same contents.
            for (const auto& e : fs::directory_iterator(folder))
                if (e.path().extension() == ".pdf")
                    fs::remove(e.path());
            // The clock takes in start, conversion and shut-down, because the soffice call it is
            // set against also covers a whole process from launch to exit.
            const auto t = Clock::now();
            app::w = word::uno::start_application(nullptr);
            docops::doc2pdf_dir(folder);
            app::w.reset();
            const double engine = since(t);
            const double convert = bench::convert_to_pdf(profile, hundred, root / "convert-out");
            // Below 1 the PDF job is the faster of the two: 18 s against 20 s gives 0.90.
            pdf_ratios.push_back(engine / convert);
            std::printf("  run %d: PDF job %.2f s, soffice --convert-to %.2f s\n", r + 1, engine, convert);
        }
        std::printf(
            "ratio PDF job / soffice --convert-to pdf (100 documents): %.2f (median of %d runs; target <= 1.0)\n",
            bench::median(pdf_ratios), rounds);
        std::printf("load average at the end: %s\n", bench::load_average().c_str());
    } catch (const std::exception& ex) {
        std::printf("error: %s\n", ex.what());
        // The global engine is not released by leaving the try block, so it is ended here before
        // the program returns its failure status.
        app::w.reset();
        return 1;
    }
    return 0;
}
