// Several offices at once, against the test engine: quorvel-cli run as a
// program whose workers are processes of their own. The same lines as one
// office, a document never worked on twice, the PDF of a.doc and a.docx in
// scan order, a worker that dies replaced, the template once per office.
#include "docops/paths.h"
#include "run_program.h"
#include "folder.h"
#include "support/support.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// Runs the command line as a child process over folders of small text files, then checks its exit
// status, its lines, the files on disk and the engine log. Each test writes its documents, calls
// cli() and mostly reads by_process() to learn which worker started, opened or closed what. cli()
// clears the log before it runs the program, so by_process() speaks of the latest call alone and
// has to be read before the next one. The journal's state folder is not cleared between calls,
// which is how a later "runs" or "undo" finds the run before it.
class WorkersTest : public ::testing::Test, protected clitest::Folder {
protected:
    clitest::Ran cli(std::vector<std::string> args, std::map<std::string, std::string> env = {})
    {
        // The engine appends to its log, so without this the processes of a one-worker run would
        // be counted together with those of the four-worker run after it.
        std::error_code ec;
        fs::remove(log(), ec);
        args.insert(args.begin(), QUORVEL_CLI_TEST_PROGRAM);
        // Set last, so these two win over a value the test passed under the same name, while its
        // other variables, such as a refusal text, go through.
        env["QUORVEL_TEST_ENGINE_LOG"] = log();
        env["XDG_STATE_HOME"] = at("state");
        return clitest::run_program(args, env);
    }
    std::string log() const { return (dir.path() / "engine.log").string(); }

    // The engine log: for each process, what it noted.
    std::map<std::string, std::vector<std::string>> by_process() const
    {
        std::map<std::string, std::vector<std::string>> out;
        std::ifstream in(log());
        for (std::string line; std::getline(in, line);) {
            // Only the first space splits, since a path may hold more: "41 open /t/a b.docx" gives
            // the key "41" and the event "open /t/a b.docx". Events keep the order they were
            // written in, which the template test depends on.
            const auto space = line.find(' ');
            out[line.substr(0, space)].push_back(line.substr(space + 1));
        }
        return out;
    }

    // The lines without the summary, whose time differs.
    static std::vector<std::string> results(const clitest::Ran& r)
    {
        // The summary is the last line. With no lines at all the end must stay where it is, hence
        // the 0.
        return std::vector<std::string>(r.lines.begin(), r.lines.end() - (r.lines.empty() ? 0 : 1));
    }
};

TEST_F(WorkersTest, FourWorkersGiveTheLinesAndFilesOfOneAndNoDocumentTwice)
{
    // d1, d3 and d5 take 300 ms to open, so four workers finish out of scan order and the
    // comparison with one worker also tests the order of the lines.
    for (int i = 0; i < 6; ++i)
        file("T/d" + std::to_string(i) + ".docx", i % 2 ? "slow " + std::to_string(i) : "good " + std::to_string(i));
    file("T/sub/bad.doc", "damaged");
    file("T/sub/deeper/e.doc", "good e");
    file("T/sub/tab\tand\nbreak.docx", "good odd name");
    // Two documents with one PDF: the earlier in the scan is slow, so that
    // its PDF would come last if the later one did not wait for it.
    std::vector<std::string> pair;
    fs::create_directories(at("T/pair"));
    for (const char* name : {"x.doc", "x.docx"})
        file(std::string("T/pair/") + name);
    // The order of x.doc and x.docx is asked of the scan, not assumed, because the slow text must
    // go to whichever comes first; the files only have to exist for that.
    docops::scan_folder(at("T/pair"), [&](const fs::path& p) { pair.push_back(p.string()); });
    ASSERT_EQ(pair.size(), 2u);
    file(fs::relative(pair[0], dir.path()).string(), "slow first");
    file(fs::relative(pair[1], dir.path()).string(), "good second");

    const auto one = cli({"pdf", "--jobs", "1", at("T")});
    ASSERT_EQ(one.status, 1) << one.out << one.err;
    const auto four = cli({"pdf", "--jobs", "4", "--report", at("r.json"), at("T")});
    ASSERT_EQ(four.status, 1) << four.out << four.err;
    EXPECT_EQ(results(four), results(one));
    EXPECT_THAT(four.lines.back(), HasSubstr("summary: 11 documents, 10 ok, 1 failed, 0 skipped"));
    EXPECT_THAT(four.lines,
                Contains(AllOf(HasSubstr("failed\t"), HasSubstr("bad.doc\tdamaged, says the test engine"))));
    // The line shows the tab and the line break as \t and \n, so that one document stays one line
    // of tab-separated fields; the PDF's name on disk keeps the real characters.
    EXPECT_THAT(four.lines, Contains("ok\t" + at("T/sub/tab\\tand\\nbreak.docx")));
    EXPECT_EQ(testsupport::file_bytes(at("T/pair/x.pdf")), "pdf of good second");
    EXPECT_EQ(testsupport::file_bytes(at("T/sub/tab\tand\nbreak.pdf")), "pdf of good odd name");

    // Four offices, each document opened by exactly one of them.
    const auto processes = by_process();
    EXPECT_EQ(processes.size(), 4u);
    std::multiset<std::string> opened;
    for (const auto& [pid, events] : processes) {
        EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 1) << pid;
        for (const auto& e : events)
            if (e.rfind("open ", 0) == 0)
                opened.insert(e.substr(5));
    }
    // The multiset counts openings, the set counts different paths. Eleven in both means none was
    // opened twice and none was missed: six d files, bad.doc, e.doc, the odd name and the pair.
    EXPECT_EQ(opened.size(), 11u);
    EXPECT_EQ(std::set<std::string>(opened.begin(), opened.end()).size(), 11u);
    const auto report = testsupport::file_bytes(at("r.json"));
    EXPECT_THAT(report, HasSubstr("\"jobs\": 4"));
}

TEST_F(WorkersTest, AWorkerThatDiesIsReplacedAndOnlyItsDocumentFails)
{
    for (int i = 0; i < 8; ++i)
        file("T/d" + std::to_string(i) + ".docx", "slow good");
    std::vector<std::string> order;
    docops::scan_folder(at("T"), [&](const fs::path& p) { order.push_back(p.string()); });
    // The first one handed out dies at once, while the slow others leave work
    // for a worker in its place.
    std::ofstream(order.front()) << "abort";
    const auto r = cli({"format", "--jobs", "3", at("T")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.lines, Contains("failed\t" + order.front() +
                                  "\tthe worker process killed by signal 6 (Aborted) while working on this document"));
    EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.starts_with("ok\t"); }), 7);
    // Three workers, and one more in place of the one that died.
    const auto processes = by_process();
    EXPECT_EQ(processes.size(), 4u);
}

// Unlike an abort, the worker process lives on here but can start no engine again, so the failed
// line carries the engine's own message and not one about a signal.
TEST_F(WorkersTest, AWorkerWhoseOfficeCannotBeReplacedGivesWayToANewWorker)
{
    for (int i = 0; i < 8; ++i)
        file("T/d" + std::to_string(i) + ".docx", "slow good");
    std::vector<std::string> order;
    docops::scan_folder(at("T"), [&](const fs::path& p) { order.push_back(p.string()); });
    // The first one, so that slow others are still waiting when its worker gives way.
    std::ofstream(order.front()) << "gone for good";
    const auto r = cli({"pdf", "--jobs", "2", at("T")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.lines, Contains("failed\t" + order.front() + "\tthe office process has gone away (test engine)"));
    EXPECT_THAT(r.lines.back(), HasSubstr("8 documents, 7 ok, 1 failed"));
    EXPECT_EQ(by_process().size(), 3u) << "two workers and one in place of the one without an office";
}

TEST_F(WorkersTest, EachOfficeOpensTheTemplateOnceAndClosesItAtTheEnd)
{
    const auto moban = file("moban.docx", "sections 2");
    for (int i = 0; i < 9; ++i)
        file("T/t" + std::to_string(i) + ".docx", i == 4 ? "sections 3" : "sections 2");
    const auto r = cli({"headers", "--template", moban, "--jobs", "3", at("T")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.lines, Contains("failed\t" + at("T/t4.docx") + "\t节数不同，copy将不会进行"));
    EXPECT_THAT(r.lines.back(), HasSubstr("9 documents, 8 ok, 1 failed"));
    const auto processes = by_process();
    EXPECT_EQ(processes.size(), 3u);
    for (const auto& [pid, events] : processes) {
        // A start, an open and a close of the template are the least a worker notes, so events[1]
        // exists even for a worker that got no document.
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(events[1], "open " + moban) << "the template first, once";
        EXPECT_EQ(std::count(events.begin(), events.end(), "open " + moban), 1) << pid;
        EXPECT_EQ(events.back(), "close " + moban) << pid;
    }
}

TEST_F(WorkersTest, WorkersWhoseOfficeCannotStartFailEveryDocumentWithTheReason)
{
    for (int i = 0; i < 5; ++i)
        file("T/d" + std::to_string(i) + ".doc");
    const auto r = cli({"pdf", "--jobs", "3", at("T")}, {{"QUORVEL_TEST_ENGINE_REFUSE", "no office here"}});
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(r.lines.size(), 6u) << r.out;
    for (int i = 0; i < 5; ++i)
        EXPECT_THAT(r.lines[i], AllOf(HasSubstr("failed\t"), HasSubstr("\tno office here")));
}

TEST_F(WorkersTest, ARunOfFourWorkersIsOneRunInTheJournalAndUndoneAsOne)
{
    std::vector<std::string> documents;
    for (int i = 0; i < 9; ++i)
        documents.push_back(file("T/d" + std::to_string(i) + ".docx", i % 3 ? "good" : "slow good"));
    const auto r = cli({"format", "--pdf", "--jobs", "4", at("T")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Read before the "runs" call below, because cli() removes the log each time it is called.
    EXPECT_EQ(by_process().size(), 4u);
    const auto runs = cli({"runs"});
    ASSERT_EQ(runs.lines.size(), 1u) << runs.out;
    EXPECT_THAT(runs.lines[0], HasSubstr("\t9 documents changed\t9 PDFs written\t"));
    const auto undone = cli({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    // Nine documents go back to their old content, and nine PDFs are removed because none of them
    // existed before the run: 18 files.
    EXPECT_THAT(undone.lines.back(), HasSubstr("summary: 18 files, 9 restored, 9 removed, 0 left, 0 failed"));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(testsupport::file_bytes(documents[i]), i % 3 ? "good" : "slow good");
        EXPECT_FALSE(fs::exists(docops::pdf_path(documents[i])));
    }
}

TEST_F(WorkersTest, ARunKilledHalfWayIsUndoneForTheDocumentsItFinished)
{
    std::vector<std::string> order;
    for (int i = 0; i < 6; ++i)
        file("T/d" + std::to_string(i) + ".docx", "good " + std::to_string(i));
    docops::scan_folder(at("T"), [&](const fs::path& p) { order.push_back(p.string()); });
    // The program is killed as the engine opens the fourth.
    std::ofstream(order[3]) << "killed";
    const auto r = cli({"format", "--jobs", "1", at("T")});
    // 128 plus the signal number, 9 for SIGKILL: with one job the program itself dies, and no
    // parent is left to report the document or to end the run.
    ASSERT_EQ(r.status, 128 + 9) << r.out << r.err;
    for (int i = 0; i < 3; ++i)
        EXPECT_THAT(testsupport::file_bytes(order[i]), ::testing::EndsWith(" (formatted)"));

    const auto runs = cli({"runs"});
    ASSERT_EQ(runs.lines.size(), 1u) << runs.out;
    EXPECT_THAT(runs.lines[0], HasSubstr("\t3 documents changed\t0 PDFs written\t"));
    EXPECT_THAT(runs.lines[0], ::testing::EndsWith("\tcut short"));
    const auto undone = cli({"undo"});
    EXPECT_EQ(undone.status, 0) << undone.out << undone.err;
    // Undo goes from the last document to the first. The fourth gets no line, since the kill came
    // in Open, before anything was changed.
    EXPECT_EQ(results(undone),
              (std::vector<std::string>{"restored\t" + order[2], "restored\t" + order[1], "restored\t" + order[0]}));
    for (int i = 0; i < 6; ++i) {
        // Scan order need not be the order of the numbers, so the expected text comes from the
        // name: "d4.docx" gives "4", hence "good 4".
        const std::string name = fs::path(order[i]).filename().string();
        EXPECT_EQ(testsupport::file_bytes(order[i]), i == 3 ? "killed" : "good " + name.substr(1, 1)) << name;
    }
}

} // namespace
