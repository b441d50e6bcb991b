// quorvel-cli end to end: the real program, the real office, real .doc and
// .docx files, good and bad side by side. What it wrote is read back without
// the engine (the .docx parts, pdftotext of the PDFs, the bytes of the files).
// One office and four give the same files.
#include "docops/paths.h"
#include "run_program.h"
#include "support/support.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::Docx;

namespace {

// Where each fixture goes in the folder run, and whether a run can succeed on it.
struct Fixture {
    const char* from; // under tests/data
    const char* to;   // under the folder
    bool good;
    // Another user has it open: it may be read (its PDF written) but not written.
    bool locked = false;
    bool good_for(const std::string& job) const { return good && !(locked && job != "pdf"); }
};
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

fs::path lock_file(const fs::path& document)
{
    return document.parent_path() / (".~lock." + document.filename().string() + "#");
}

class CliEndToEnd : public ::testing::Test {
protected:
    // A fresh copy of the set under `name`.
    fs::path make_set(const std::string& name)
    {
        const fs::path root = dir.path() / name;
        for (const auto& f : folder_set) {
            fs::create_directories((root / f.to).parent_path());
            fs::copy_file(testsupport::data_dir() / f.from, root / f.to);
            if (f.locked)
                std::ofstream(lock_file(root / f.to), std::ios::binary) << foreign_lock;
        }
        fs::create_directories(root / "blocked.pdf");
        return root;
    }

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
        for (std::size_t i = 0; i + 1 < r.lines.size(); ++i) {
            std::string line = r.lines[i];
            for (std::size_t at; (at = line.find(root.string())) != std::string::npos;)
                line.replace(at, root.string().size(), "ROOT");
            out.push_back(line);
        }
        return out;
    }

    // Every document of the set has one line, good ones "ok", the others
    // "failed" with a reason; the summary and the JSON report agree.
    static void expect_every_document_named(const clitest::Ran& r, const fs::path& root, const fs::path& report,
                                            const char* job)
    {
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const auto json = nlohmann::json::parse(testsupport::file_bytes(report));
        EXPECT_EQ(json["job"], job);
        EXPECT_EQ(json["exit_status"], 1);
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
            ASSERT_NE(line, r.lines.end()) << r.out;
            ASSERT_EQ(entries.count(path), 1u);
            const auto& entry = entries[path];
            if (f.good_for(job)) {
                ++good;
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
            const fs::path pdf = docops::pdf_path(f.to);
            if (!f.good_for(job)) {
                EXPECT_FALSE(fs::is_regular_file(one / pdf)) << pdf;
                continue;
            }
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
    if (auto core = parts.find("docProps/core.xml"); core != parts.end())
        core->second = std::regex_replace(core->second, std::regex("<dcterms:modified[^>]*>[^<]*</dcterms:modified>"),
                                          "<dcterms:modified/>");
    if (auto app = parts.find("docProps/app.xml"); app != parts.end())
        app->second = std::regex_replace(
            app->second,
            std::regex("<(TotalTime|Pages|Words|Characters|CharactersWithSpaces|Paragraphs|Lines)>[^<]*</\\1>"), "");
    return parts;
}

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
    const std::size_t from = i > 40 ? i - 40 : 0;
    return a.substr(from, 120) + "\n" + b.substr(from, 120);
}

// Two .doc files alike but for the time of saving: the same size, the bytes
// that differ within one stretch of at most 8 (Word's date-and-time field).
bool same_but_the_save_time(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    std::size_t first = a.size(), last = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) {
            first = std::min(first, i);
            last = i;
        }
    return first == a.size() || last - first < 8;
}

TEST_F(CliEndToEnd, PdfJobNamesEveryBadDocumentAndFourOfficesWriteWhatOneWrites)
{
    const auto one = make_set("one"), four = make_set("four");
    const auto r1 = cli({"pdf", "--jobs", "1", "--report", (dir.path() / "one.json").string(), one.string()});
    const auto r4 = cli({"pdf", "--jobs", "4", "--report", (dir.path() / "four.json").string(), four.string()});
    expect_every_document_named(r1, one, dir.path() / "one.json", "pdf");
    expect_every_document_named(r4, four, dir.path() / "four.json", "pdf");
    EXPECT_EQ(results(r4, four), results(r1, one));
    expect_same_pdfs(one, four, "pdf");
    for (const auto& f : folder_set)
        EXPECT_EQ(testsupport::file_bytes(four / f.to), testsupport::file_bytes(testsupport::data_dir() / f.from))
            << "the PDF job changes no document: " << f.to;
}

TEST_F(CliEndToEnd, FormatJobWithFlagsGivesTheSameDocumentsWithOneOfficeOrFour)
{
    const auto one = make_set("one"), four = make_set("four");
    const std::vector<std::string> flags{"format", "--size", "小四", "--title-size", "二号", "--bold", "--pdf"};
    auto with = [&](const char* jobs, const fs::path& root) {
        auto args = flags;
        for (const auto& a : {std::string("--jobs"), std::string(jobs), std::string("--report"),
                              (dir.path() / (root.filename().string() + ".json")).string(), root.string()})
            args.push_back(a);
        return cli(args);
    };
    const auto r1 = with("1", one);
    const auto r4 = with("4", four);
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
        EXPECT_NE(testsupport::file_bytes(a), testsupport::file_bytes(testsupport::data_dir() / f.from)) << "formatted";
        if (a.extension() == ".docx") {
            const auto parts_a = inventory(a), parts_b = inventory(b);
            EXPECT_EQ(names(parts_a), names(parts_b));
            for (const auto& [name, bytes] : parts_a) {
                const auto other = parts_b.count(name) ? parts_b.at(name) : std::string();
                EXPECT_TRUE(bytes == other) << name << " differs:\n" << first_difference(bytes, other);
            }
        } else {
            EXPECT_TRUE(same_but_the_save_time(testsupport::file_bytes(a), testsupport::file_bytes(b)));
        }
    }
    // The flags reached the document: 小四 is 12 points (w:sz 24), 二号 22 (44), bold on.
    const std::string xml = Docx(one / "basic.docx").raw("word/document.xml");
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
    fs::copy_file(data / "target2.docx", root / "two.docx");
    fs::copy_file(data / "target2.docx", root / "two-again.docx");
    fs::copy_file(data / "target1.docx", root / "one.docx");
    fs::copy_file(testsupport::data_dir() / "damaged.docx", root / "damaged.docx");
    const auto moban = dir.copy(data / "moban2.docx", "moban.docx");
    const auto moban_bytes = testsupport::file_bytes(moban);

    const auto r = cli({"headers", "--template", moban.string(), "--jobs", "2", root.string()});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.lines, testing::Contains("ok\t" + (root / "two.docx").string()));
    EXPECT_THAT(r.lines, testing::Contains("ok\t" + (root / "two-again.docx").string()));
    EXPECT_THAT(r.lines, testing::Contains("failed\t" + (root / "one.docx").string() + "\t节数不同，copy将不会进行"));
    EXPECT_THAT(r.lines, testing::Contains(StartsWith("failed\t" + (root / "damaged.docx").string() + "\t")));
    EXPECT_THAT(r.lines.back(), StartsWith("summary: 4 documents, 2 ok, 2 failed, 0 skipped, "));
    EXPECT_EQ(testsupport::file_bytes(moban), moban_bytes) << "the template is only read";

    for (const char* name : {"two.docx", "two-again.docx"}) {
        SCOPED_TRACE(name);
        const Docx docx(root / name);
        for (int s = 0; s < 2; ++s) {
            const std::string n = std::to_string(s + 1);
            bool header = false, footer = false;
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
        const auto end = r.lines[i].find('\t', tab + 1);
        out[r.lines[i].substr(tab + 1, end == std::string::npos ? std::string::npos : end - tab - 1)] =
            r.lines[i].substr(0, tab);
    }
    return out;
}

TEST_F(CliEndToEnd, AFormatRunOverAFolderUndoneGivesBackEveryFileByteForByte)
{
    const fs::path root = dir.path() / "undo";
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
    std::ofstream(root / "single.pdf", std::ios::binary) << old_pdf;

    const auto r = cli({"format", "--pdf", "--bold", "--jobs", "2", root.string()});
    ASSERT_EQ(r.status, 1) << r.out << r.err; // the damaged one
    for (const auto& [from, to] : documents)
        if (std::string(from) != "damaged.docx")
            EXPECT_NE(testsupport::file_bytes(root / to), testsupport::file_bytes(testsupport::data_dir() / from))
                << to << " formatted";
    EXPECT_NE(testsupport::file_bytes(root / "single.pdf"), old_pdf);
    const auto runs = cli({"runs"});
    ASSERT_EQ(runs.lines.size(), 1u) << runs.out << runs.err;
    EXPECT_THAT(runs.lines[0], HasSubstr("\t5 documents changed\t5 PDFs written\t"));

    const auto undone = cli({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    const auto lines = undo_lines(undone);
    EXPECT_EQ(lines.size(), 10u) << undone.out;
    for (const auto& [from, to] : documents) {
        SCOPED_TRACE(to);
        EXPECT_EQ(testsupport::file_bytes(root / to), testsupport::file_bytes(testsupport::data_dir() / from));
        if (std::string(from) == "damaged.docx")
            continue;
        EXPECT_EQ(lines.at((root / to).string()), "restored");
        const fs::path pdf = docops::pdf_path(root / to);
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
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Someone saves one of them again after the run.
    const std::string edited = testsupport::file_bytes(root / "edited.docx") + "appended by another program";
    std::ofstream(root / "edited.docx", std::ios::binary) << edited;

    const auto undone = cli({"undo"});
    EXPECT_EQ(undone.status, 1) << undone.out << undone.err;
    const auto lines = undo_lines(undone);
    EXPECT_EQ(lines.at((root / "two.docx").string()), "restored");
    EXPECT_EQ(lines.at((root / "edited.docx").string()), "left");
    EXPECT_THAT(undone.out, HasSubstr("left\t" + (root / "edited.docx").string() +
                                      "\tit was changed after the run: left as it is (its original is kept at "));
    EXPECT_EQ(testsupport::file_bytes(root / "two.docx"), testsupport::file_bytes(data / "target2.docx"));
    EXPECT_EQ(testsupport::file_bytes(root / "edited.docx"), edited);
    EXPECT_EQ(testsupport::file_bytes(moban), testsupport::file_bytes(data / "moban2.docx"));
}

} // namespace
