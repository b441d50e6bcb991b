// quorvel-cli end to end: the real program, the real office, real .doc and
// .docx files, good and bad side by side. What it wrote is read back without
// the engine (the .docx parts, pdftotext of the PDFs, the bytes of the files).
// One office and four give the same files; Chinese names work in any locale;
// a SIGTERM ends a batch in order; awkward folders are told as they are.
#include "docops/paths.h"
#include "run_program.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::Docx;

namespace {

// Where each fixture goes in the folder run, and whether a run can succeed on it.
struct Fixture {
    const char* from; // under tests/data
    const char* to;   // under the folder
    // False means the document must fail in both the pdf and the format job;
    // expect_every_document_named then wants a reason for it, and expect_bad_ones_untouched wants
    // its bytes unchanged.
    bool good;
    // Another user has it open: it may be read (its PDF written) but not written.
    bool locked = false;
    // A job other than "pdf" counts as one that writes the document. For locked.docx,
    // good_for("pdf") is true and good_for("format") is false; for damaged.docx both are false.
    bool good_for(const std::string& job) const { return good && !(locked && job != "pdf"); }
};
// The expected counts come from this table, so a new row needs no number changed elsewhere: the 13
// rows give 8 ok and 5 failed for pdf, 7 and 6 for format. No path may be the beginning of
// another, because result lines are looked up by the start of the path; that is why basic.doc and
// basic.docx stand in different folders. The blocked.docx row fails in the format job because that
// test passes --pdf.
const Fixture folder_set[] = {
    {"basic.docx", "basic.docx", true},
    {"single.docx", "single.docx", true},
    {"continuous.docx", "continuous.docx", true},
    {"target.docx", "target.docx", true},
    {"jobs/notice.docx", "sub/notice.docx", true},
    {"jobs/memo.doc", "sub/memo.doc", true},
    {"basic.doc", "sub/deeper/basic.doc", true},
    {"damaged.docx", "damaged.docx", false},
    {"encrypted.docx", "encrypted.docx", false},
    {"encrypted.doc", "sub/encrypted.doc", false},
    // An OpenDocument text with a macro, named .docx: refused, the macro never runs.
    {"macro.docx", "macro.docx", false},
    // Its PDF cannot be written: a folder stands at the PDF's path.
    {"basic.docx", "blocked.docx", false},
    {"basic.docx", "locked.docx", true, true},
};

// The lock file another user's LibreOffice keeps beside a document it has open.
const char* const foreign_lock = ",lisi,pc-lisi,18.12.2026 09:30,file:///home/lisi/.config/libreoffice/4;";

// LibreOffice looks for exactly this name, so sub/a.docx gives sub/.~lock.a.docx#. The checks
// after a run use the same function to find the lock again.
fs::path lock_file(const fs::path& document)
{
    return document.parent_path() / (".~lock." + document.filename().string() + "#");
}

// Googletest builds a new object for each test, so the documents, reports and journal under `dir`
// are not shared between tests. Within one test they are: a second cli() call sees the journal the
// first one left.
class CliEndToEnd : public ::testing::Test {
protected:
    // A fresh copy of the set under `name`.
    fs::path make_set(const std::string& name)
    {
        // The name must be new within a test: copy_file without options throws when its target
        // exists.
        const fs::path root = dir.path() / name;
        for (const auto& f : folder_set) {
            // Needed for rows such as sub/deeper/basic.doc, whose folders nothing else makes;
            // folders already there are no error.
            fs::create_directories((root / f.to).parent_path());
            fs::copy_file(testsupport::data_dir() / f.from, root / f.to);
            if (f.locked)
                std::ofstream(lock_file(root / f.to), std::ios::binary) << foreign_lock;
        }
        // A folder cannot be replaced by a regular file, so the PDF of blocked.docx has nowhere to
        // go, while the document itself is a good copy of basic.docx.
        fs::create_directories(root / "blocked.pdf");
        return root;
    }

    // Calls within a test share this state folder, which is how `runs` and `undo` find the run
    // made by an earlier call, and the journal of whoever runs the tests stays out of it.
    clitest::Ran cli(std::vector<std::string> args)
    {
        args.insert(args.begin(), QUORVEL_CLI_PROGRAM);
        // The run journal in the test's folder.
        return clitest::run_program(args, {{"XDG_STATE_HOME", (dir.path() / "state").string()}});
    }

    // The result lines with the folder's own path taken out, without the summary.
    static std::vector<std::string> results(const clitest::Ran& r, const fs::path& root)
    {
        std::vector<std::string> out;
        // The bound is written i + 1 < size because size() - 1 would wrap round to a huge number
        // when the program printed nothing.
        for (std::size_t i = 0; i + 1 < r.lines.size(); ++i) {
            std::string line = r.lines[i];
            // A reason can name the path as well, so the line is searched again after each
            // replacement: "ok\t/tmp/x/one/basic.docx" becomes "ok\tROOT/basic.docx". Without
            // this, runs over the folders "one" and "four" could never compare equal.
            for (std::size_t at; (at = line.find(root.string())) != std::string::npos;)
                line.replace(at, root.string().size(), "ROOT");
            // The lines keep the order in which they were printed, so comparing two results also
            // demands that four offices report in the same order as one.
            out.push_back(line);
        }
        return out;
    }

    // Every document of the set has one line, good ones "ok", the others
    // "failed" with a reason; the summary and the JSON report agree.
    static void expect_every_document_named(const clitest::Ran& r, const fs::path& root, const fs::path& report,
                                            const char* job)
    {
        // The set has failing rows for either job, so the run as a whole must end with 1 although
        // other documents succeeded.
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const auto json = nlohmann::json::parse(testsupport::file_bytes(report));
        EXPECT_EQ(json["job"], job);
        EXPECT_EQ(json["exit_status"], 1);
        // A path listed twice in the report would collapse into one entry here; the comparison of
        // json["documents"].size() with the size of the set below catches that.
        std::map<std::string, nlohmann::json> entries;
        for (const auto& d : json["documents"])
            entries[d["path"].get<std::string>()] = d;
        std::size_t good = 0;
        for (const auto& f : folder_set) {
            SCOPED_TRACE(f.to);
            const std::string path = (root / f.to).string();
            const auto line = std::find_if(r.lines.begin(), r.lines.end(), [&](const std::string& l) {
                return l.find("\t" + path) != std::string::npos;
            });
            // The iterator is dereferenced below, so a missing line has to stop the function.
            // ASSERT leaves just this helper, not the test that called it, and it needs a function
            // returning void.
            ASSERT_NE(line, r.lines.end()) << r.out;
            // Checked before entries[path], which would otherwise insert an empty entry for a
            // missing document.
            ASSERT_EQ(entries.count(path), 1u);
            const auto& entry = entries[path];
            if (f.good_for(job)) {
                ++good;
                // Equality, not a prefix: a successful document has nothing after its path.
                EXPECT_EQ(*line, "ok\t" + path);
                EXPECT_EQ(entry["status"], "ok");
            } else {
                EXPECT_THAT(*line, StartsWith("failed\t" + path + "\t"));
                const std::string reason = line->substr(("failed\t" + path + "\t").size());
                EXPECT_GT(reason.size(), 10u) << "a reason, not a word";
                EXPECT_EQ(entry["status"], "failed");
                EXPECT_EQ(entry["reason"], reason);
                if (f.locked) {
                    EXPECT_THAT(reason, StartsWith("locked by"));
                }
            }
        }
        // Skipped must be 0 and the document count must equal the table, so neither the lock file
        // nor the folder blocked.pdf may be counted as a document.
        const std::size_t all = std::size(folder_set);
        EXPECT_EQ(json["documents"].size(), all);
        EXPECT_EQ(json["summary"]["ok"], good);
        EXPECT_EQ(json["summary"]["failed"], all - good);
        EXPECT_THAT(r.lines.back(),
                    StartsWith("summary: " + std::to_string(all) + " documents, " + std::to_string(good) + " ok, " +
                               std::to_string(all - good) + " failed, 0 skipped, "));
    }

    // A failed document is left as it was.
    static void expect_bad_ones_untouched(const fs::path& root, const std::string& job)
    {
        for (const auto& f : folder_set) {
            if (f.good_for(job))
                continue;
            // For blocked.docx in a format run with --pdf this means that a PDF that cannot be
            // written must leave the Word document unformatted too: the two results stand or fall
            // together.
            EXPECT_EQ(testsupport::file_bytes(root / f.to), testsupport::file_bytes(testsupport::data_dir() / f.from))
                << f.to;
            if (f.locked) {
                EXPECT_EQ(testsupport::file_bytes(lock_file(root / f.to)), foreign_lock)
                    << "their lock file stays as it was";
            }
        }
    }

    // The PDFs of the documents the job did: there, with text, the same in
    // both folders. A document the format job could not write gets none.
    static void expect_same_pdfs(const fs::path& one, const fs::path& four, const std::string& job)
    {
        for (const auto& f : folder_set) {
            // f.to is relative, so the PDF's path is relative as well and can be put under either
            // folder.
            const fs::path pdf = docops::pdf_path(f.to);
            if (!f.good_for(job)) {
                // is_regular_file and not exists, because at blocked.pdf a folder stands and is
                // meant to stay.
                EXPECT_FALSE(fs::is_regular_file(one / pdf)) << pdf;
                continue;
            }
            // The text is compared and not the bytes, since a PDF carries its time of creation and
            // two good runs would differ there. The check for empty text keeps two blank PDFs from
            // passing as equal.
            const std::string text = testsupport::pdf_text(one / pdf);
            EXPECT_FALSE(text.empty()) << pdf;
            EXPECT_EQ(testsupport::pdf_text(four / pdf), text) << pdf;
        }
    }

    testsupport::TempDir dir;
};

// A .docx by its parts, without what LibreOffice writes by the clock: the
// time of saving, the editing time, and the statistics (pages, words, …),
// which it writes only once its background count has run.
std::map<std::string, std::string> inventory(const fs::path& file)
{
    const Docx docx(file);
    std::map<std::string, std::string> parts;
    for (const auto& name : docx.part_names())
        parts[name] = docx.raw(name);
    // The element is emptied, not removed, so a file that lacks it altogether still differs from
    // one that has it. A package without this part is left as it is.
    if (auto core = parts.find("docProps/core.xml"); core != parts.end())
        core->second = std::regex_replace(core->second, std::regex("<dcterms:modified[^>]*>[^<]*</dcterms:modified>"),
                                          "<dcterms:modified/>");
    // These elements are taken out whole, because one file may have <Pages>3</Pages> and the other
    // no such element at all. The \1 makes the closing tag match the opening one.
    if (auto app = parts.find("docProps/app.xml"); app != parts.end())
        app->second = std::regex_replace(
            app->second,
            std::regex("<(TotalTime|Pages|Words|Characters|CharactersWithSpaces|Paragraphs|Lines)>[^<]*</\\1>"), "");
    return parts;
}

// The map is sorted by name, so the lists compare which parts there are and not their order inside
// the package.
std::vector<std::string> names(const std::map<std::string, std::string>& parts)
{
    std::vector<std::string> out;
    for (const auto& [name, bytes] : parts)
        out.push_back(name);
    return out;
}

// Where two texts part: 80 characters of each from a little before.
std::string first_difference(const std::string& a, const std::string& b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    // With the first difference at 100 the excerpt runs from 60 to 179; with it at 10 it starts at
    // 0. `from` is never beyond i, and i is at most the length of the shorter text, so substr does
    // not throw even when one text is the beginning of the other.
    const std::size_t from = i > 40 ? i - 40 : 0;
    return a.substr(from, 120) + "\n" + b.substr(from, 120);
}

// The span of time in which the office saved the files compared.
struct Span {
    // Both ends count as inside. Set `from` before the first run compared and `to` after the last,
    // or correct times of saving are taken for real differences.
    std::chrono::system_clock::time_point from, to;
};

// The caller makes sure that at + n lies within the bytes, and n may be at most 8. It goes from
// the highest byte down: 34 12 gives 0x12 first and then 0x1234. The cast to unsigned char keeps a
// byte such as 0x94 from being sign-extended and filling the upper bits with ones.
std::uint64_t little_endian(const std::string& bytes, std::size_t at, int n)
{
    std::uint64_t value = 0;
    for (int k = n - 1; k >= 0; --k)
        value = value << 8 | static_cast<unsigned char>(bytes[at + k]);
    return value;
}

// Whether the 8 bytes at `at` are a FILETIME (100 ns since 1601, UTC) within
// the span: the summary information's time of the last save.
bool filetime_in(const std::string& bytes, std::size_t at, const Span& span)
{
    if (at + 8 > bytes.size())
        return false;
    // The constant is the distance from 1601 to 1970 in units of 100 ns, 11644473600 seconds. A
    // stored value of 116444736010000000 leaves 10000000 units, one second after the start of
    // 1970.
    const auto since_1970 = static_cast<std::int64_t>(little_endian(bytes, at, 8)) - 116444736000000000LL;
    const std::chrono::system_clock::time_point t(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(since_1970) * 100));
    return t >= span.from && t <= span.to;
}

// Whether the 4 bytes at `at` are a DTTM of Word's (local time to the minute:
// minute, hour, day, month, year since 1900, weekday in bit fields) within
// the span: the document properties' time of the last revision.
bool dttm_in(const std::string& bytes, std::size_t at, const Span& span)
{
    if (at + 4 > bytes.size())
        return false;
    const auto v = static_cast<std::uint32_t>(little_endian(bytes, at, 4));
    std::tm parts{};
    // From the lowest bit up: 6 bits of minute, 5 of hour, 5 of day, 4 of month, 9 of year. A time
    // of 09:30 is 9 * 64 + 30 = 606 in the low bits: 606 & 0x3F is 30 and 606 >> 6 is 9. The month
    // is stored from 1 and tm counts from 0; the year counts from 1900 in both. The weekday in the
    // top three bits is not read.
    parts.tm_min = int(v & 0x3F);
    parts.tm_hour = int((v >> 6) & 0x1F);
    parts.tm_mday = int((v >> 11) & 0x1F);
    parts.tm_mon = int((v >> 16) & 0xF) - 1;
    parts.tm_year = int((v >> 20) & 0x1FF);
    // The field holds local time without saying whether summer time applied, so mktime has to work
    // that out; a fixed 0 would shift times of saving in summer by an hour.
    parts.tm_isdst = -1;
    // This has to come before mktime, which does not refuse such values but carries them over:
    // 09:61 would become 10:01, and day 0 the last day of the month before. An empty field of
    // zeros is turned away here as well.
    if (parts.tm_mday == 0 || parts.tm_mon < 0 || parts.tm_min > 59 || parts.tm_hour > 23)
        return false;
    const auto t = std::chrono::system_clock::from_time_t(std::mktime(&parts));
    // The stored time has lost its seconds. With a span starting at 09:30:20, a save at 09:30:40
    // is stored as 09:30:00, before the span; the extra minute lets it in.
    return t >= span.from - std::chrono::minutes(1) && t <= span.to;
}

// Two .doc files that are the same output: of one size, and where their bytes
// differ, each stretch lies in a field that holds, in both, a time of saving
// within the span (the office writes it twice: to the minute, and in a
// FILETIME; runs either side of a minute boundary differ in both). Empty when
// they are; else where they part.
std::string doc_difference(const std::string& a, const std::string& b, const Span& span, int* minute_fields = nullptr)
{
    // The offsets below are used on both files, so equal sizes are a precondition for the rest and
    // not merely a first check.
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    std::vector<std::pair<std::size_t, std::size_t>> stretches; // first and last byte that differ
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            // Two times can have equal bytes between differing ones, so gaps of up to two equal
            // bytes do not split a stretch: differences at 100 and 103 are one stretch, at 100 and
            // 104 two.
            if (!stretches.empty() && i - stretches.back().second <= 3)
                stretches.back().second = i;
            else
                stretches.emplace_back(i, i);
        }
    for (const auto& [first, last] : stretches) {
        bool a_time = false;
        // Tries the places where an 8-byte field would cover the whole stretch. For bytes 100 to
        // 102 these are 95 to 100. A stretch longer than 8 bytes has no such place, so the loop
        // does not run and the difference stands. The value must be a time within the span in both
        // files, which chance bytes hardly are.
        for (std::size_t at = last >= 7 ? last - 7 : 0; at <= first && !a_time; ++at)
            a_time = filetime_in(a, at, span) && filetime_in(b, at, span);
        // The same for 4-byte fields, 98 to 100 for a stretch of 100 to 101, tried when no
        // FILETIME fitted. The assignment comes before the test of minute_fields so that a_time is
        // set also when the caller wants no count; once it is true the loop ends, so a stretch is
        // counted once.
        for (std::size_t at = last >= 3 ? last - 3 : 0; at <= first && !a_time; ++at)
            if ((a_time = dttm_in(a, at, span) && dttm_in(b, at, span)) && minute_fields)
                ++*minute_fields;
        if (!a_time)
            return "bytes " + std::to_string(first) + " to " + std::to_string(last) +
                   " differ and hold no time of saving";
    }
    return {};
}

TEST_F(CliEndToEnd, PdfJobNamesEveryBadDocumentAndFourOfficesWriteWhatOneWrites)
{
    // Two separate copies: in a shared folder the second run would find the PDFs of the first, and
    // a run that wrote nothing would go unnoticed.
    const auto one = make_set("one"), four = make_set("four");
    const auto r1 = cli({"pdf", "--jobs", "1", "--report", (dir.path() / "one.json").string(), one.string()});
    const auto r4 = cli({"pdf", "--jobs", "4", "--report", (dir.path() / "four.json").string(), four.string()});
    expect_every_document_named(r1, one, dir.path() / "one.json", "pdf");
    expect_every_document_named(r4, four, dir.path() / "four.json", "pdf");
    EXPECT_EQ(results(r4, four), results(r1, one));
    expect_same_pdfs(one, four, "pdf");
    // Runs over the failing rows too, so a document that could not be converted must be unchanged
    // as well as one that was.
    for (const auto& f : folder_set) {
        EXPECT_EQ(testsupport::file_bytes(four / f.to), testsupport::file_bytes(testsupport::data_dir() / f.from))
            << "the PDF job changes no document: " << f.to;
    }
}

TEST_F(CliEndToEnd, FormatJobWithFlagsGivesTheSameDocumentsWithOneOfficeOrFour)
{
    const auto one = make_set("one"), four = make_set("four");
    const std::vector<std::string> flags{"format", "--size", "小四", "--title-size", "二号", "--bold", "--pdf"};
    // The report is named after the folder, one.json or four.json, which is where the checks below
    // look for it.
    auto with = [&](const char* jobs, const fs::path& root) {
        auto args = flags;
        for (const auto& a : {std::string("--jobs"), std::string(jobs), std::string("--report"),
                              (dir.path() / (root.filename().string() + ".json")).string(), root.string()})
            args.push_back(a);
        return cli(args);
    };
    // The clock is read before the first run and again after the second, so one span covers the
    // saves of both. doc_difference accepts differing times only inside it.
    Span saved{std::chrono::system_clock::now(), {}};
    const auto r1 = with("1", one);
    const auto r4 = with("4", four);
    saved.to = std::chrono::system_clock::now();
    expect_every_document_named(r1, one, dir.path() / "one.json", "format");
    expect_every_document_named(r4, four, dir.path() / "four.json", "format");
    EXPECT_EQ(results(r4, four), results(r1, one));
    expect_bad_ones_untouched(one, "format");
    expect_bad_ones_untouched(four, "format");
    expect_same_pdfs(one, four, "format");

    for (const auto& f : folder_set) {
        if (!f.good_for("format"))
            continue;
        SCOPED_TRACE(f.to);
        const auto a = one / f.to, b = four / f.to;
        // Guards the comparison that follows: two runs that both left the document alone would
        // give equal files and prove nothing.
        EXPECT_NE(testsupport::file_bytes(a), testsupport::file_bytes(testsupport::data_dir() / f.from)) << "formatted";
        if (a.extension() == ".docx") {
            // The packages are compared part by part and not as files, because inventory() first
            // has to take out what depends on the clock.
            const auto parts_a = inventory(a), parts_b = inventory(b);
            EXPECT_EQ(names(parts_a), names(parts_b));
            for (const auto& [name, bytes] : parts_a) {
                // A part the second file lacks is compared as empty text instead of letting at()
                // throw, so the remaining parts are still compared; the missing name itself is
                // reported by the comparison of names.
                const auto other = parts_b.count(name) ? parts_b.at(name) : std::string();
                EXPECT_TRUE(bytes == other) << name << " differs:\n" << first_difference(bytes, other);
            }
        } else {
            // A .doc has no parts that could be masked by name, so its raw bytes are compared and
            // only differences inside a time of saving are let through.
            int minute_fields = 0;
            EXPECT_EQ(doc_difference(testsupport::file_bytes(a), testsupport::file_bytes(b), saved, &minute_fields),
                      "");
            if (minute_fields > 0)
                std::printf("%s: saved either side of a minute boundary, alike but for the times of saving\n", f.to);
        }
    }
    // The flags reached the document: 小四 is 12 points (w:sz 24), 二号 22 (44), bold on.
    const std::string xml = Docx(one / "basic.docx").raw("word/document.xml");
    // w:sz counts half points, hence twice the size in the flags, while the report checked below
    // gives the size in points and as a string.
    EXPECT_THAT(xml, HasSubstr("<w:sz w:val=\"24\"/>"));
    EXPECT_THAT(xml, HasSubstr("<w:sz w:val=\"44\"/>"));
    EXPECT_THAT(xml, HasSubstr("<w:b/>"));
    const auto json = nlohmann::json::parse(testsupport::file_bytes(dir.path() / "four.json"));
    EXPECT_EQ(json["options"]["size"], "12");
    EXPECT_EQ(json["options"]["title_size"], "22");
    EXPECT_EQ(json["options"]["bold"], true);
    EXPECT_EQ(json["jobs"], 4);
}

TEST_F(CliEndToEnd, HeaderJobCopiesIntoEqualSectionCountsAndFailsTheOthersWithTheJobsMessage)
{
    const auto data = testsupport::data_dir() / "jobs";
    const fs::path root = dir.path() / "targets";
    fs::create_directories(root);
    // target2 has two sections like the template, target1 a different number. The second copy of
    // target2 gives two documents that succeed in one run beside two that fail for different
    // reasons.
    fs::copy_file(data / "target2.docx", root / "two.docx");
    fs::copy_file(data / "target2.docx", root / "two-again.docx");
    fs::copy_file(data / "target1.docx", root / "one.docx");
    fs::copy_file(testsupport::data_dir() / "damaged.docx", root / "damaged.docx");
    // The template stays outside the folder given to the job, otherwise it would be counted among
    // the targets and the summary would not say 4 documents.
    const auto moban = dir.copy(data / "moban2.docx", "moban.docx");
    const auto moban_bytes = testsupport::file_bytes(moban);

    const auto r = cli({"headers", "--template", moban.string(), "--jobs", "2", root.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.lines, testing::Contains("ok\t" + (root / "two.docx").string()));
    EXPECT_THAT(r.lines, testing::Contains("ok\t" + (root / "two-again.docx").string()));
    // The whole line is compared, so the job's message has to arrive word for word; the reason for
    // the damaged file is left open.
    EXPECT_THAT(r.lines, testing::Contains("failed\t" + (root / "one.docx").string() + "\t节数不同，copy将不会进行"));
    EXPECT_THAT(r.lines, testing::Contains(StartsWith("failed\t" + (root / "damaged.docx").string() + "\t")));
    EXPECT_THAT(r.lines.back(), StartsWith("summary: 4 documents, 2 ok, 2 failed, 0 skipped, "));
    EXPECT_EQ(testsupport::file_bytes(moban), moban_bytes) << "the template is only read";

    for (const char* name : {"two.docx", "two-again.docx"}) {
        SCOPED_TRACE(name);
        const Docx docx(root / name);
        // Sections count from 0 in the parsed document and from 1 in the template's texts: s = 0
        // looks for a header beginning with 模板第1节首要页眉.
        for (int s = 0; s < 2; ++s) {
            const std::string n = std::to_string(s + 1);
            bool header = false, footer = false;
            // rfind with position 0 tests for a beginning. A document has several headers, so one
            // that matches section, type and text is enough. The number in the text shows that
            // each section got its own header and not that of the other section.
            for (const auto& story : docx.headers())
                header |= story.section == s && story.type == "default" &&
                          story.text.rfind("模板第" + n + "节首要页眉", 0) == 0;
            for (const auto& story : docx.footers())
                footer |= story.section == s && story.type == "default" &&
                          story.text.rfind("模板第" + n + "节首要页脚", 0) == 0;
            EXPECT_TRUE(header) << "section " << n;
            EXPECT_TRUE(footer) << "section " << n;
        }
    }
}

// The lines of an undo by status and path (the order is the run's, backwards).
std::map<std::string, std::string> undo_lines(const clitest::Ran& r)
{
    std::map<std::string, std::string> out;
    for (std::size_t i = 0; i + 1 < r.lines.size(); ++i) {
        const auto tab = r.lines[i].find('\t');
        // "restored\t/a/b.docx" has no second tab, so the path is the rest of the line; in
        // "left\t/a/b.docx\treason" it ends at the second tab.
        const auto end = r.lines[i].find('\t', tab + 1);
        out[r.lines[i].substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1)] =
            r.lines[i].substr(0, tab);
    }
    return out;
}

TEST_F(CliEndToEnd, AFormatRunOverAFolderUndoneGivesBackEveryFileByteForByte)
{
    const fs::path root = dir.path() / "undo";
    // Five documents that can be formatted and one that cannot. The counts below, 5 changed and 10
    // undone, depend on this list and have to follow a change to it.
    const std::pair<const char*, const char*> documents[] = {
        {"basic.docx", "basic.docx"},
        {"single.docx", "single.docx"},
        {"jobs/memo.doc", "sub/memo.doc"},
        {"basic.doc", "sub/deeper/basic.doc"},
        {"jobs/notice.docx", "sub/notice.docx"},
        {"damaged.docx", "damaged.docx"},
    };
    for (const auto& [from, to] : documents) {
        fs::create_directories((root / to).parent_path());
        fs::copy_file(testsupport::data_dir() / from, root / to);
    }
    // A PDF there before the run: the run replaces it, undo brings it back.
    const std::string old_pdf = "%PDF-1.4 the PDF that was there before\n";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program starts.
    std::ofstream(root / "single.pdf", std::ios::binary) << old_pdf;

    const auto r = cli({"format", "--pdf", "--bold", "--jobs", "2", root.string()});
    ASSERT_EQ(r.status, 1) << r.out << r.err; // the damaged one
    for (const auto& [from, to] : documents) {
        // The damaged document has to be left out: the job fails on it and it stays equal to its
        // source.
        if (std::string(from) != "damaged.docx") {
            EXPECT_NE(testsupport::file_bytes(root / to), testsupport::file_bytes(testsupport::data_dir() / from))
                << to << " formatted";
        }
    }
    EXPECT_NE(testsupport::file_bytes(root / "single.pdf"), old_pdf);
    // The journal is new in this test, so there is exactly one run to list. The failed document
    // counts neither among the changed nor among the PDFs.
    const auto runs = cli({"runs"});
    ASSERT_EQ(runs.lines.size(), 1u) << runs.out << runs.err;
    EXPECT_THAT(runs.lines[0], HasSubstr("\t5 documents changed\t5 PDFs written\t"));

    const auto undone = cli({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    const auto lines = undo_lines(undone);
    // Five documents and their five PDFs. The damaged one was never changed, so undo has no line
    // for it.
    EXPECT_EQ(lines.size(), 10u) << undone.out;
    for (const auto& [from, to] : documents) {
        SCOPED_TRACE(to);
        // Stands before the skip below, so the damaged document is compared too: undo must not
        // touch what the run did not.
        EXPECT_EQ(testsupport::file_bytes(root / to), testsupport::file_bytes(testsupport::data_dir() / from));
        if (std::string(from) == "damaged.docx")
            continue;
        // at() throws when undo did not mention the path, which fails the test; operator[] would
        // quietly add an empty status.
        EXPECT_EQ(lines.at((root / to).string()), "restored");
        const fs::path pdf = docops::pdf_path(root / to);
        // What undo does to a PDF depends on what was there before: single.pdf replaced an older
        // file and gets it back, the other four were new and are removed. With the 5 documents
        // this makes the 6 restored and 4 removed of the summary.
        if (pdf.filename() == "single.pdf") {
            EXPECT_EQ(lines.at(pdf.string()), "restored");
            EXPECT_EQ(testsupport::file_bytes(pdf), old_pdf);
        } else {
            EXPECT_EQ(lines.at(pdf.string()), "removed");
            EXPECT_FALSE(fs::exists(pdf));
        }
    }
    EXPECT_THAT(undone.lines.back(), StartsWith("summary: 10 files, 6 restored, 4 removed, 0 left, 0 failed (run "));
}

TEST_F(CliEndToEnd, AHeaderCopyRunUndoneLeavesADocumentEditedSinceAndRestoresTheOthers)
{
    const auto data = testsupport::data_dir() / "jobs";
    const fs::path root = dir.path() / "undo-headers";
    fs::create_directories(root);
    fs::copy_file(data / "target2.docx", root / "two.docx");
    fs::copy_file(data / "target2.docx", root / "edited.docx");
    const auto moban = dir.copy(data / "moban2.docx", "moban.docx");
    const auto r = cli({"headers", "--template", moban.string(), "--jobs", "1", root.string()});
    // Both documents must have been changed by the run, or there would be nothing to undo and the
    // checks below would say nothing about undo.
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Someone saves one of them again after the run.
    const std::string edited = testsupport::file_bytes(root / "edited.docx") + "appended by another program";
    // Overwrites the run's output with the same bytes and a tail, so the file matches neither the
    // original nor what the run wrote.
    std::ofstream(root / "edited.docx", std::ios::binary) << edited;

    const auto undone = cli({"undo"});
    // A file left as it is makes undo end with 1, unlike the complete undo in the test above,
    // which ends with 0.
    EXPECT_EQ(undone.status, 1) << undone.out << undone.err;
    const auto lines = undo_lines(undone);
    EXPECT_EQ(lines.at((root / "two.docx").string()), "restored");
    EXPECT_EQ(lines.at((root / "edited.docx").string()), "left");
    EXPECT_THAT(undone.out, HasSubstr("left\t" + (root / "edited.docx").string() +
                                      "\tit was changed after the run: left as it is (its original is kept at "));
    EXPECT_EQ(testsupport::file_bytes(root / "two.docx"), testsupport::file_bytes(data / "target2.docx"));
    // The later edit wins: undo must not put the original over work done after the run.
    EXPECT_EQ(testsupport::file_bytes(root / "edited.docx"), edited);
    EXPECT_EQ(testsupport::file_bytes(moban), testsupport::file_bytes(data / "moban2.docx"));
}

// The three jobs on Chinese names, with the locale a bare environment or a
// service has: every document is done, as in a UTF-8 locale.
TEST_F(CliEndToEnd, EveryJobWorksOnChineseNamesUnderTheCAndPosixLocales)
{
    const auto data = testsupport::data_dir();
    for (const char* locale : {"C", "POSIX"}) {
        SCOPED_TRACE(locale);
        const fs::path root = dir.path() / locale;
        fs::create_directories(root / "公文/子目录");
        fs::create_directories(root / "目标");
        fs::copy_file(data / "basic.docx", root / "公文/报告.docx");
        fs::copy_file(data / "jobs/memo.doc", root / "公文/子目录/备忘录.doc");
        fs::copy_file(data / "jobs/moban2.docx", root / "模板.docx");
        fs::copy_file(data / "jobs/target2.docx", root / "目标/通知.docx");
        // LC_ALL outranks the other locale variables, so it alone decides the character set the
        // program is told of.
        const std::map<std::string, std::string> env{{"LC_ALL", locale}, {"LANG", "(unset)"}, {"LANGUAGE", "(unset)"}};
        auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin(), QUORVEL_CLI_PROGRAM);
            return clitest::run_program(args, env);
        };

        const auto format = run({"format", "--pdf", "--jobs", "2", (root / "公文").string()});
        EXPECT_EQ(format.status, 0) << format.out << format.err;
        EXPECT_THAT(format.lines, testing::Contains("ok\t" + (root / "公文/报告.docx").string()));
        // w:w is in twentieths of a point: 11906 is 595.3 points or 210 mm, the width of A4. It
        // serves as a sign that formatting reached the document under its Chinese name.
        EXPECT_EQ(testsupport::xpath(Docx(root / "公文/报告.docx").document(), "(//w:pgSz)[1]/@w:w"), "11906");
        // The signature of the compound file format: the document was saved as a binary .doc again
        // and not as a .docx under the old name. The comparison after it shows that it was changed
        // at all.
        EXPECT_EQ(testsupport::file_bytes(root / "公文/子目录/备忘录.doc").substr(0, 4), "\xD0\xCF\x11\xE0");
        EXPECT_NE(testsupport::file_bytes(root / "公文/子目录/备忘录.doc"),
                  testsupport::file_bytes(data / "jobs/memo.doc"));
        for (const char* pdf : {"公文/报告.pdf", "公文/子目录/备忘录.pdf"}) {
            EXPECT_FALSE(testsupport::pdf_text(root / pdf).empty()) << pdf;
        }

        // Here the argument is a single document and not a folder, so a Chinese name is also tried
        // directly on the command line.
        const auto pdf = run({"pdf", "--jobs", "1", (root / "目标/通知.docx").string()});
        EXPECT_EQ(pdf.status, 0) << pdf.out << pdf.err;
        EXPECT_FALSE(testsupport::pdf_text(root / "目标/通知.pdf").empty());

        fs::remove(root / "目标/通知.pdf");
        const auto headers =
            run({"headers", "--template", (root / "模板.docx").string(), "--jobs", "1", (root / "目标").string()});
        EXPECT_EQ(headers.status, 0) << headers.out << headers.err;
        bool copied = false;
        for (const auto& story : Docx(root / "目标/通知.docx").headers())
            copied |= story.text.rfind("模板第1节首要页眉", 0) == 0;
        EXPECT_TRUE(copied) << "the template's header is in the target";
    }
}

// The offices working for a program, as the process table shows them: those
// on a profile under `cache`, each with the name of its pipe and the
// temporary folder it was given.
struct SeenOffice {
    // Stays empty when the command line names no pipe, as `temporary` does when TMPDIR is not in
    // the environment; the test checks both for that.
    std::string pipe;
    fs::path temporary;
};
std::map<pid_t, SeenOffice> offices_under(const fs::path& cache)
{
    std::map<pid_t, SeenOffice> found;
    // With the error code, a /proc that cannot be opened gives an empty result instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename();
        // Names made of digits alone are processes; the other entries of /proc are passed over,
        // which also makes the stoi below valid.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string cmdline, environment;
        try {
            cmdline = testsupport::file_bytes(entry.path() / "cmdline");
            // The variables are separated by zero bytes, with none before the first. The one put
            // in front lets the search for "\0TMPDIR=" find the variable in first place too,
            // without matching a longer name that ends in TMPDIR.
            environment = std::string(1, '\0') + testsupport::file_bytes(entry.path() / "environ");
        } catch (const std::exception&) {
            // A process can end between the listing and the reading, and the environment of
            // another user's process cannot be read; neither may stop the search.
            continue;
        }
        // The slash after the cache path keeps a folder whose name merely begins the same, such as
        // cache10 beside cache1, from matching. Offices that other programs have running are left
        // out the same way.
        if (cmdline.find("soffice.bin") == std::string::npos ||
            cmdline.find("UserInstallation=file://" + cache.string() + "/") == std::string::npos)
            continue;
        SeenOffice office;
        // The 10 added below is the length of "pipe,name=". For "pipe,name=abc;urp" the name runs
        // from there to the semicolon, which gives abc.
        const auto at = cmdline.find("pipe,name=");
        const auto end = cmdline.find(';', at);
        if (at != std::string::npos)
            office.pipe = cmdline.substr(at + 10, end - at - 10);
        // The length 8 has to be given: the literal begins with a zero byte, and a string built
        // without it would be empty and found at position 0.
        const auto tmp = environment.find(std::string("\0TMPDIR=", 8));
        // The end is searched from tmp + 1, past the zero byte that opens the match; from tmp
        // itself it would find that same byte.
        if (tmp != std::string::npos)
            office.temporary = environment.substr(tmp + 8, environment.find('\0', tmp + 1) - tmp - 8);
        found[std::stoi(name)] = office;
    }
    return found;
}

// SIGTERM while offices work: the documents in progress are finished, no
// other is started, every office is ended in order (nothing of it stays in
// the temporary folder, its own or the user's, no pipe of it is left), and
// the lines, the summary and the report are complete.
TEST_F(CliEndToEnd, SigtermMidBatchEndsItInOrderAndLeavesNothingBehind)
{
    const auto original = testsupport::file_bytes(testsupport::data_dir() / "basic.docx");
    // Three offices and one, each round with its own documents, temporary folder, cache and
    // report, so nothing left by the first round can be taken for a fault of the second.
    for (const char* jobs : {"3", "1"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const fs::path root = dir.path() / (std::string("batch") + jobs);
        fs::create_directories(root);
        // Enough documents that the signal, sent after three lines, arrives with most of the batch
        // still to do.
        for (int i = 0; i < 40; ++i)
            fs::copy_file(testsupport::data_dir() / "basic.docx", root / ("通知" + std::to_string(i) + ".docx"));
        const fs::path tmp = dir.path() / (std::string("tmp") + jobs);
        fs::create_directories(tmp);
        const fs::path report = dir.path() / (std::string("r") + jobs + ".json");

        const fs::path cache = dir.path() / (std::string("cache") + jobs);

        clitest::Run how;
        // Stands for the user's temporary folder. It starts empty and must be empty at the end, so
        // whatever an office drops there is seen.
        how.env["TMPDIR"] = tmp.string();
        how.env["XDG_CACHE_HOME"] = cache.string();
        std::map<pid_t, SeenOffice> offices;
        bool sent = false;
        how.on_output = [&](pid_t pid, const std::string& out) {
            // Three finished lines mean that documents have been done, which is why at least 3 ok
            // can be demanded below. `sent` keeps later output from sending a second signal.
            if (!sent && std::count(out.begin(), out.end(), '\n') >= 3) {
                // Looked up before the signal: afterwards the offices are ending, and their pipes
                // and folders could no longer be learnt from the process table.
                offices = offices_under(cache);
                kill(pid, SIGTERM);
                sent = true;
            }
            return true;
        };
        const auto r = clitest::run_program({QUORVEL_CLI_PROGRAM, "format", "--jobs", jobs, "--report", report.string(),
                                             root.string()},
                                            how);

        // If the program ended before three lines had come, nothing was interrupted and the checks
        // below would have no meaning.
        ASSERT_TRUE(sent) << r.out << r.err;
        // 128 + 15, the usual exit status for an end by SIGTERM; the report must record the same
        // number.
        EXPECT_EQ(r.status, 143) << r.out << r.err;
        EXPECT_EQ(offices.size(), std::size_t(std::stoi(jobs))) << "the offices at work when the signal came";
        const auto json = nlohmann::json::parse(testsupport::file_bytes(report));
        EXPECT_EQ(json["interrupted"], true);
        EXPECT_EQ(json["exit_status"], 143);
        // The report has to account for the documents never started as well, so the count is 40
        // whenever the signal came.
        ASSERT_EQ(json["documents"].size(), 40u);
        std::size_t ok = 0;
        for (const auto& d : json["documents"]) {
            const fs::path doc = d["path"].get<std::string>();
            SCOPED_TRACE(doc.string());
            if (d["status"] == "ok") {
                ++ok;
                EXPECT_THAT(r.lines, testing::Contains("ok\t" + doc.string()));
                EXPECT_EQ(testsupport::xpath(Docx(doc).document(), "(//w:pgSz)[1]/@w:w"), "11906");
            } else {
                // A document is either done or not processed. One that was in work when the signal
                // came must not appear as failed.
                EXPECT_EQ(d["status"], "not_processed");
                EXPECT_EQ(testsupport::file_bytes(doc), original) << "a document not processed is as it was";
            }
        }
        EXPECT_GE(ok, 3u);
        // Fewer than 40, or the signal stopped nothing. With 5 done, the summary below has to say
        // 5 ok and 35 not processed.
        EXPECT_LT(ok, 40u);
        EXPECT_THAT(r.lines.back(),
                    StartsWith("summary: 40 documents, " + std::to_string(ok) + " ok, 0 failed, 0 skipped, " +
                               std::to_string(40 - ok) + " not processed (interrupted), "));
        EXPECT_TRUE(offices_under(cache).empty()) << "an office outlived the program";
        EXPECT_TRUE(fs::is_empty(tmp)) << "the offices left files in the user's temporary folder";
        for (const auto& [pid, office] : offices) {
            EXPECT_FALSE(office.pipe.empty()) << pid;
            // symlink_status looks at the entry itself without following it, so a link left
            // pointing nowhere would still count as left behind.
            EXPECT_FALSE(
                fs::exists(fs::symlink_status("/tmp/OSL_PIPE_" + std::to_string(geteuid()) + "_" + office.pipe)))
                << "the pipe of office " << pid << " is left";
            // Empty would mean that no TMPDIR was found for the office, and a path under `tmp`
            // that it worked in the user's folder. Either would make the check for leftovers that
            // follows worthless.
            EXPECT_FALSE(office.temporary.empty() || office.temporary.string().starts_with(tmp.string()))
                << "office " << pid << " has a temporary folder of its own";
            EXPECT_FALSE(fs::exists(office.temporary)) << "office " << pid << " left " << office.temporary;
        }
    }
}

// Awkward folders through the real program, one row per scene in one folder:
// what each job says about the entry (its line, the path escaped as `ls -b`
// writes it), and the run's exit status.
TEST_F(CliEndToEnd, HostileFoldersAreToldAsTheyAre)
{
    const auto data = testsupport::data_dir();
    const fs::path root = dir.path() / "hostile";
    fs::create_directories(root);
    struct Row {
        const char* what;
        // Written with C++ escapes on top of the program's own: the literal "a\\nb.docx" is a,
        // backslash, n, b as printed for a real line break, while a real backslash is printed
        // doubled. So the two similar names below give different lines.
        std::string shown;                              // the entry's path in its line, below the folder
        std::function<void(const fs::path& root)> make; // makes the scene
        // Split at the first tab: "failed\tlocked by ..." has the status failed and the rest as
        // reason, "ok" has no reason.
        std::string pdf, format;                        // the line's status and reason, after the path
        bool only_as_ordinary_user = false;
    };
    // 200 bytes stay within the 255 allowed for one name; with its slash a level adds 201 to the
    // path.
    const std::string deep_part(200, 'd');
    // The rows are made together in one folder and can act on each other: the owner file of the
    // first row is what locks 报告.docx in the second. The functions hold `data` and `deep_part` by
    // reference, so both must outlive the table.
    const std::vector<Row> rows{
        {"Word's owner file of a document open in Word", "~$报告.docx",
         [&](const fs::path& r) {
             // The user's name stands in the file twice: a length byte 4 and "wang", then, at byte
             // 54, the length 2 and two UTF-16 characters, low byte first: 8B 73 is U+738B and 94
             // 4E is U+4E94. The whole is 162 bytes long. The format job is expected to report the
             // second form.
             std::string bytes(1, char(4));
             bytes += "wang";
             bytes.resize(54, ' ');
             bytes += {char(2), char(0), char(0x8B), char(0x73), char(0x94), char(0x4E)}; // 王五 in UTF-16
             bytes.resize(162, ' ');
             std::ofstream(r / "~$报告.docx", std::ios::binary) << bytes;
         },
         "skipped\towner file of a document open in Word", "skipped\towner file of a document open in Word"},
        {"the document open in Word: it may be read, not written", "报告.docx",
         [&](const fs::path& r) { fs::copy_file(data / "basic.docx", r / "报告.docx"); }, "ok",
         "failed\tlocked by 王五 (Word's owner file ~$报告.docx)"},
        {"a PDF named .docx", "扫描件.docx",
         [&](const fs::path& r) {
             // The start of a PDF is enough here, since the reason expected is about what the file
             // is and not about its name.
             std::ofstream(r / "扫描件.docx", std::ios::binary) << "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
         },
         "failed\tnot a Word document: it is a PDF file", "failed\tnot a Word document: it is a PDF file"},
        {"a PNG named .docx", "照片.docx",
         [&](const fs::path& r) {
             // The length 16 is given because the bytes contain zeros, at the first of which a
             // plain literal would end.
             std::ofstream(r / "照片.docx", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
         },
         "failed\tnot a Word document: it is a PNG image", "failed\tnot a Word document: it is a PNG image"},
        {"a line break in the name", "a\\nb.docx",
         [&](const fs::path& r) { fs::copy_file(data / "basic.docx", r / "a\nb.docx"); }, "ok", "ok"},
        {"a backslash and an n in the name", "a\\\\nb.docx",
         [&](const fs::path& r) { fs::copy_file(data / "basic.docx", r / "a\\nb.docx"); }, "ok", "ok"},
        {"a name that is not valid UTF-8", "\\377\\376.doc",
         [&](const fs::path& r) { fs::copy_file(data / "basic.doc", r / "\xff\xfe.doc"); }, "ok", "ok"},
        {"a folder deeper than the longest path", "deep/" + deep_part + "/",
         [&](const fs::path& r) {
             fs::create_directories(r / "deep");
             // A path longer than PATH_MAX cannot be passed to one call, so each level is made and
             // opened relative to the one above it.
             int fd = open((r / "deep").c_str(), O_RDONLY | O_DIRECTORY);
             // Goes well past the limit. With PATH_MAX at 4096 and a start of 60 characters, 22
             // levels are made and the path reaches 4482.
             for (std::size_t length = (r / "deep").string().size(); length < PATH_MAX + 200; length += 201) {
                 mkdirat(fd, deep_part.c_str(), 0755);
                 // The lower folder is opened before the upper one is closed, because the upper
                 // one is the only way to reach it.
                 const int next = openat(fd, deep_part.c_str(), O_RDONLY | O_DIRECTORY);
                 close(fd);
                 fd = next;
             }
             close(fd);
         },
         "skipped\tthe folder cannot be entered: File name too long",
         "skipped\tthe folder cannot be entered: File name too long"},
        {"a folder of mode 000", "locked",
         [&](const fs::path& r) {
             // The document has to be copied in before the rights are taken away; afterwards an
             // ordinary user could no longer do it.
             fs::create_directories(r / "locked");
             fs::copy_file(data / "basic.docx", r / "locked/inside.docx");
             fs::permissions(r / "locked", fs::perms::none);
         },
         "skipped\tthe folder cannot be entered: Permission denied",
         "skipped\tthe folder cannot be entered: Permission denied", true},
    };
    // Root passes over the permission bits, so the folder of mode 000 would be entered and the
    // line expected for it would not come.
    const bool ordinary_user = geteuid() != 0;
    for (const char* job : {"pdf", "format"}) {
        SCOPED_TRACE(job);
        std::error_code ec;
        // Gives the rights back so that rm can empty the folder. In the first pass it does not
        // exist yet, and the error code keeps that from throwing.
        fs::permissions(root / "locked", fs::perms::owner_all, ec);
        // Each job starts from a fresh scene, and the status is checked because leftovers, such as
        // the PDFs of the pdf job, would be carried into the format run.
        EXPECT_EQ(std::system(("rm -rf '" + root.string() + "'").c_str()), 0);
        fs::create_directories(root);
        for (const auto& row : rows)
            if (ordinary_user || !row.only_as_ordinary_user)
                row.make(root);
        const auto r = cli({job, "--jobs", "2", root.string()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const auto& row : rows) {
            if (row.only_as_ordinary_user && !ordinary_user)
                continue; // root enters every folder
            SCOPED_TRACE(row.what);
            const std::string& said = std::string(job) == "pdf" ? row.pdf : row.format;
            const std::string status = said.substr(0, said.find('\t'));
            // The tab stays at the front, so ends_with below also demands that the reason begin
            // where its column begins. For "ok" the reason is empty and ends_with is always true.
            const std::string reason = said.find('\t') == std::string::npos ? "" : said.substr(said.find('\t'));
            const std::string path = root.string() + "/" + row.shown;
            // Matches status and path as a beginning, because the line for the deep folder goes on
            // with more levels than `shown` gives: where exactly the path becomes too long depends
            // on the length of the temporary folder's name.
            const auto line = std::find_if(r.lines.begin(), r.lines.end(),
                                           [&](const std::string& l) { return l.starts_with(status + "\t" + path); });
            ASSERT_NE(line, r.lines.end()) << r.out;
            EXPECT_TRUE(line->ends_with(reason)) << *line;
        }
        // Done after each job, so that the folder can be entered again when it is cleared, by the
        // next pass or by the removal after the loop.
        fs::permissions(root / "locked", fs::perms::owner_all, ec);
    }
    EXPECT_EQ(std::system(("rm -rf '" + root.string() + "'").c_str()), 0);
}

} // namespace
