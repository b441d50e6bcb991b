// The command line in this process (--jobs 1) against the test engine: the
// flags reaching the program state and the engine, usage errors, the result
// lines, the summary, the exit status and the JSON report, each document done
// once, the header job's template and an engine that dies or cannot start.
#include "app/about.h"
#include "app/state.h"
#include "cli/options.h"
#include "cli/program.h"
#include "cli/report.h"
#include "docops/paths.h"
#include "folder.h"
#include "support/support.h"
#include "test_engine.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

namespace {

// What one run of the program gave back. The status starts at -1, which none of the tests expects
// of a run, so an outcome that was never filled in cannot pass for success.
struct Outcome {
    int status = -1;
    std::string out, err;
    std::vector<std::string> lines; // of out
};

// The program runs inside the test process, so its flags, its engine and its environment are
// process-wide state that would leak from one test to the next. The fixture puts that state back
// before and after each test; the protected base supplies the temporary folder with its file() and
// at() helpers.
class CliTest : public ::testing::Test, protected clitest::Folder {
protected:
    // The earlier XDG_STATE_HOME has to be read before it is overwritten, since TearDown puts it
    // back. The pointer getenv returns is copied into a string at once, because the setenv below
    // may invalidate it.
    void SetUp() override
    {
        // The run journal of each test in its own folder.
        if (const char* state = std::getenv("XDG_STATE_HOME"))
            state_before_ = state;
        setenv("XDG_STATE_HOME", at("state").c_str(), 1);
        app::set_defaults();
        // The counters and logs of the test engine are globals that grow over the runs of a test.
        // Emptied here, they let a test check a count such as one start without subtracting what
        // an earlier test left.
        clitest::starts = 0;
        clitest::refuse.clear();
        clitest::events.clear();
        clitest::calls.clear();
    }
    void TearDown() override
    {
        // These holders live in the app namespace, outside the fixture, so what a run leaves in
        // them would outlive the test unless it is let go here.
        app::w.reset();
        app::doc_moban.reset();
        app::set_defaults();
        // A variable that was unset is removed again and not set to an empty string: to a program
        // that reads it, the two can differ.
        if (state_before_)
            setenv("XDG_STATE_HOME", state_before_->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
    }
    // Empty when XDG_STATE_HOME was not set before the test, which is not the same as set to
    // nothing.
    std::optional<std::string> state_before_;

    // Runs the command line as a process would, but with the output caught in string streams and
    // the engine made by clitest::create. The arguments come by value because argv points into
    // these strings for the whole call.
    Outcome run(std::vector<std::string> args)
    {
        // The program's name goes in before any pointer is taken: an insert moves the strings, and
        // pointers taken earlier would dangle.
        args.insert(args.begin(), "quorvel-cli");
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        std::ostringstream out, err;
        Outcome r;
        r.status = cli::program(int(argv.size()), argv.data(), clitest::create, out, err, false);
        r.out = out.str();
        r.err = err.str();
        // getline drops the line ends, and a last newline adds no empty line, so lines.back() is
        // the summary whenever a batch printed one.
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);)
            r.lines.push_back(line);
        return r;
    }

    // The documents the engine opened, in order.
    std::vector<std::string> opened() const
    {
        std::vector<std::string> out;
        // An event reads "open " and then the path, so five characters are cut: "open /t/a.docx"
        // gives "/t/a.docx". rfind from position 0 matches at the start alone, which keeps out
        // "start", "end" and the close events. The log spans all runs since it was last cleared.
        for (const auto& e : clitest::events)
            if (e.rfind("open ", 0) == 0)
                out.push_back(e.substr(5));
        return out;
    }
};

// Goes through the parser alone, without run(), so no engine is involved: the formatting flags
// land in the app globals, and the job and the inputs in the settings.
TEST_F(CliTest, FormatFlagsReachTheProgramStateByPointsOrChineseSizeNames)
{
    // The state's own values are the defaults: no flag leaves them as they are.
    const std::vector<std::string> defaults{app::font1, app::size1, app::font2, app::size2, app::font3};
    struct Case {
        std::vector<std::string> flags;
        std::vector<std::string> fonts_and_sizes; // font1 size1 font2 size2 font3
        bool bold, italic, pdf;
    };
    // The cases cover both ways to give a value, --size=13.5 and --size 小四, and both kinds of
    // size: 小四 becomes 12, 初号 42 and 七号 5.5. A flag that is not given must leave its default, as
    // the two sizes in the last case do.
    const Case cases[] = {
        {{}, defaults, false, false, false},
        {{"--size", "小四", "--title-size", "初号"},
         {"宋体", "12", "黑体", "42", "Times New Roman"},
         false,
         false,
         false},
        {{"--size=13.5", "--title-size", "七号"},
         {"宋体", "13.5", "黑体", "5.5", "Times New Roman"},
         false,
         false,
         false},
        {{"--chinese-font", "楷体", "--title-font", "仿宋", "--english-font", "Liberation Serif", "--bold", "--italic",
          "--pdf"},
         {"楷体", "10.5", "仿宋", "16", "Liberation Serif"},
         true,
         true,
         true},
    };
    for (const auto& c : cases) {
        // The flags write to globals, so each case starts again from the defaults. Without this
        // the last case would find 13.5 and 5.5 from the case before it where it expects 10.5 and
        // 16.
        app::set_defaults();
        std::vector<std::string> args{"quorvel-cli", "format"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        args.push_back("x.docx");
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        cli::Settings settings;
        std::ostringstream out, err;
        // The result of parse tests false when the arguments are accepted and the job may go on.
        // After a refusal the state below would mean nothing, hence the ASSERT.
        ASSERT_FALSE(cli::parse(int(argv.size()), argv.data(), settings, out, err)) << err.str();
        EXPECT_EQ((std::vector<std::string>{app::font1, app::size1, app::font2, app::size2, app::font3}),
                  c.fonts_and_sizes);
        EXPECT_EQ(app::bl, c.bold);
        EXPECT_EQ(app::It, c.italic);
        EXPECT_EQ(app::w2pdf, c.pdf);
        EXPECT_EQ(settings.job, cli::Job::format);
        EXPECT_THAT(settings.inputs, ElementsAre(fs::path("x.docx")));
    }
    // The first case compares the defaults with themselves and cannot notice a change in them.
    // This check pins their actual values.
    EXPECT_EQ(defaults, (std::vector<std::string>{"宋体", "10.5", "黑体", "16", "Times New Roman"}));
}

TEST_F(CliTest, TheOptionsReachTheEngineThroughTheWindowsFormattingJob)
{
    // Follows the flags one step further than the parser test: through the formatting job down to
    // the calls the test engine records. 小四 has to arrive as 12 points, and a flag that was left
    // out as its default, such as the title font 黑体 or italic switched off.
    const auto doc = file("a.docx");
    const auto r = run({"format", "--size", "小四", "--title-size", "20", "--chinese-font", "楷体", "--bold", "--pdf",
                        "--jobs", "1", doc});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const auto& calls = clitest::calls;
    EXPECT_THAT(calls, Contains("Selection.Font.Size(12)"));
    EXPECT_THAT(calls, Contains("Selection.Font.Name(楷体)"));
    EXPECT_THAT(calls, Contains("Selection.Font.Bold(true)"));
    EXPECT_THAT(calls, Contains("Selection.Font.Italic(false)"));
    EXPECT_THAT(calls, Contains("Range.Font.Size(20)"));
    EXPECT_THAT(calls, Contains("Range.Font.Name(黑体)"));
    EXPECT_THAT(calls, Contains("Document.SaveAs(" + at("a.pdf") + ", 17)"));
    // The test engine writes a PDF as "pdf of " and the content the document was made with, so the
    // bytes show which document a PDF came from.
    EXPECT_EQ(testsupport::file_bytes(at("a.pdf")), "pdf of good");
}

TEST_F(CliTest, SizesArePointsOrChineseSizeNames)
{
    // The size stays a string, so a number of points comes back just as it was typed and 10.5
    // suffers no rounding.
    EXPECT_EQ(cli::size_argument("小四"), "12");
    EXPECT_EQ(cli::size_argument("初号"), "42");
    EXPECT_EQ(cli::size_argument("10.5"), "10.5");
    EXPECT_EQ(cli::size_argument("72"), "72");
    // Each of these is refused whole and not read as far as it makes sense: "12pt" is not 12, and
    // "1e2" is not 100, though a plain conversion to a number would take it. Zero and negative
    // sizes are numbers but no sizes.
    for (const char* bad : {"", "0", "-3", "12pt", "1e2", "大号", "12,5"})
        EXPECT_THROW(cli::size_argument(bad), std::invalid_argument) << bad;
}

TEST_F(CliTest, UsageErrorsExitWith2BeforeAnyEngineStartsAndNameWhatWasWrong)
{
    // The document exists, so a case that passes it can fail only for the argument under test and
    // not for a missing input.
    const auto doc = file("a.docx");
    struct Case {
        std::vector<std::string> args;
        std::string named; // what the message says
    };
    // Each text is searched for within the error output, so it may be just the part that matters.
    // The cases range from the command line as a whole, through the values of single options, to
    // paths that are missing or of the wrong kind.
    const std::vector<Case> cases{
        {{}, "quorvel-cli: a subcommand is required: format, pdf, headers, runs or undo"},
        {{"convert", doc},
         "quorvel-cli: unknown subcommand \"convert\": the subcommands are format, pdf, headers, runs and undo"},
        {{"--bogus"}, "quorvel-cli: unknown option \"--bogus\""},
        {{"-j", "3", "pdf", doc}, "quorvel-cli: unknown option \"-j\" (the options of a job go after its name"},
        {{"format"}, "quorvel-cli: no document or folder given"},
        {{"pdf", "--bogus", doc}, "--bogus"},
        {{"pdf", "--jobs", "0", doc}, "--jobs: must be a whole number from 1 to 256, not \"0\""},
        {{"pdf", "--jobs", "many", doc}, "--jobs: must be a whole number from 1 to 256, not \"many\""},
        {{"format", "--size", "大号", doc}, "--size: \"大号\" is neither a number of points nor a Chinese size name"},
        {{"format", "--title-size", "-2", doc}, "--title-size: a size must be more than 0 points, not -2"},
        {{"format", "--chinese-font", "", doc}, "--chinese-font: may not be empty"},
        {{"format", "--chinese-font=", doc}, "--chinese-font: an empty value"},
        {{"headers", doc}, "--template is required"},
        {{"headers", "--template", at("missing.docx"), doc}, "--template: no such file: " + at("missing.docx")},
        {{"headers", "--template", dir.path().string(), doc}, "--template: is a folder: " + dir.path().string()},
        {{"pdf", "--report", at("no/such/folder/r.json"), doc}, "--report: no such folder: " + at("no/such/folder")},
        {{"pdf", "--report", dir.path().string(), doc}, "--report: is a folder: " + dir.path().string()},
    };
    for (const auto& c : cases) {
        const auto r = run(c.args);
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        EXPECT_EQ(r.status, 2) << shown;
        EXPECT_THAT(r.out, IsEmpty()) << shown;
        EXPECT_THAT(r.err, HasSubstr(c.named)) << shown;
        EXPECT_THAT(r.err, HasSubstr("--help")) << shown;
        // The search minds upper and lower case: the program's own message in the first case says
        // "a subcommand is required" and does not trip it, while the same sentence with a capital
        // would be a second, differently worded message.
        EXPECT_THAT(r.err, Not(HasSubstr("A subcommand is required"))) << shown;
    }
    // The count has grown over all the cases, so one check after the loop covers every refusal
    // above.
    EXPECT_EQ(clitest::starts, 0);
}

TEST_F(CliTest, VersionNamesTheProgramItsEngineAndTheOfficeItStarted)
{
    // The office can name its version only once it runs, so this option does start an engine, and
    // the events show that it is ended again and not left behind.
    auto r = run({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.lines, ElementsAre(std::string("quorvel-cli ") + QUORVEL_VERSION,
                                     std::string("engine: ") + app::engine_name, "office: test engine 1.0"));
    EXPECT_EQ(clitest::starts, 1);
    EXPECT_THAT(clitest::events, ElementsAre("start", "end")) << "the engine asked is ended again";

    // With an engine that refuses to start, the version is still told in three lines. The reason
    // takes the place of the office's name, and the status turns to 1.
    clitest::refuse = "no office here";
    r = run({"--version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.lines, ElementsAre(std::string("quorvel-cli ") + QUORVEL_VERSION, HasSubstr("engine: "),
                                     "office: cannot be started: no office here"));
}

TEST_F(CliTest, HelpInEnglishWithTheWindowsChineseNamesExitsWith0)
{
    auto r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, AllOf(HasSubstr("format"), HasSubstr("pdf"), HasSubstr("headers"), HasSubstr("Exit status")));
    r = run({"format", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.out, AllOf(HasSubstr("--chinese-font"), HasSubstr("中文字体"), HasSubstr("小四"), HasSubstr("--jobs"),
                             HasSubstr("--report"), HasSubstr("宋体")));
    EXPECT_EQ(clitest::starts, 0);
}

TEST_F(CliTest, AFailureInTheMiddleFailsOneLineAndTheRestIsDone)
{
    // Five documents and one file that is none: notes.txt must not come up in the scan. The name
    // with a tab and a newline would break a line of tab-separated fields if it were printed as it
    // is.
    file("T/a.docx");
    file("T/b.docx", "damaged");
    file("T/c.doc");
    file("T/sub/d.docx");
    file("T/sub/tab\tand\nbreak.docx");
    file("T/notes.txt");
    std::vector<std::string> order; // the window's folder scan
    // The expected order is taken from the scan itself and not written down here, so the test asks
    // that the program keeps the scan's order, whatever that is.
    docops::scan_folder(at("T"), [&](const fs::path& p) { order.push_back(p.string()); });
    ASSERT_EQ(order.size(), 5u);

    const auto report = at("report.json");
    const auto r = run({"pdf", "--jobs", "1", "--report", report, at("T")});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(opened(), ElementsAreArray(order)) << "every document tried, in the scan's order";

    std::vector<std::string> expected;
    for (const auto& p : order) {
        // The names are escaped by hand here and not with cli::escaped, so a mistake in that
        // function cannot hide itself. The search goes on from the place of the replacement, where
        // a backslash now stands, so it does not find the same character again.
        std::string shown = p;
        for (auto [from, to] : {std::pair{"\t", "\\t"}, {"\n", "\\n"}})
            for (std::size_t at = 0; (at = shown.find(from, at)) != std::string::npos;)
                shown.replace(at, 1, to);
        expected.push_back(p.ends_with("b.docx") ? "failed\t" + shown + "\tdamaged, says the test engine"
                                                 : "ok\t" + shown);
    }
    ASSERT_EQ(r.lines.size(), order.size() + 1);
    // The last line is the summary, whose end varies from run to run. It is left out of the exact
    // comparison and checked by its beginning below.
    EXPECT_EQ(std::vector<std::string>(r.lines.begin(), r.lines.end() - 1), expected);
    EXPECT_THAT(r.lines.back(), HasSubstr("summary: 5 documents, 4 ok, 1 failed, 0 skipped, "));
    for (const auto& p : order)
        EXPECT_EQ(fs::exists(docops::pdf_path(p)), !p.ends_with("b.docx")) << p;

    const auto json = nlohmann::json::parse(testsupport::file_bytes(report));
    EXPECT_EQ(json["job"], "pdf");
    EXPECT_EQ(json["exit_status"], 1);
    EXPECT_EQ(json["summary"]["documents"], 5);
    EXPECT_EQ(json["summary"]["ok"], 4);
    EXPECT_EQ(json["summary"]["failed"], 1);
    ASSERT_EQ(json["documents"].size(), 5u);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto& d = json["documents"][i];
        // The report holds the path as it is, with a real tab and newline, since JSON does its own
        // escaping. The escaped form belongs to the result lines alone.
        EXPECT_EQ(d["path"], order[i]);
        EXPECT_EQ(d["status"], order[i].ends_with("b.docx") ? "failed" : "ok");
        EXPECT_EQ(d.contains("reason"), order[i].ends_with("b.docx"));
    }
    const auto b = std::find_if(order.begin(), order.end(), [](auto& p) { return p.ends_with("b.docx"); });
    // The documents of the report stand in the scan's order, so the position of b.docx in the scan
    // is its index in the report.
    EXPECT_EQ(json["documents"][b - order.begin()]["reason"], "damaged, says the test engine");

    // All done: status 0.
    fs::remove(at("T/b.docx"));
    EXPECT_EQ(run({"pdf", "--jobs", "1", at("T")}).status, 0);
    // A file named directly is taken as it is, whatever its name.
    clitest::events.clear();
    // The scan passed this file over, but a file given by name is worked on without a look at its
    // extension. The PDF's name comes from replacing that extension.
    EXPECT_EQ(run({"pdf", "--jobs", "1", at("T/notes.txt")}).status, 0);
    EXPECT_THAT(opened(), ElementsAre(at("T/notes.txt")));
    EXPECT_EQ(testsupport::file_bytes(at("T/notes.pdf")), "pdf of good");
}

TEST_F(CliTest, ADocumentReachedTwiceIsDoneOnce)
{
    const auto a = file("T/a.docx");
    file("T/b.docx");
    // The same document under further names: a symbolic link has a path of its own but leads to
    // the same file, and a hard link is an equal name for it. Comparing paths as text would take
    // both for new documents.
    fs::create_symlink(a, at("T/link.docx"));
    fs::create_hard_link(a, at("T/hard.docx"));
    fs::create_directory_symlink(at("T"), at("T/loop")); // not entered by the scan
    fs::create_directory_symlink(at("T"), at("other"));  // named directly: walked, but holds nothing new

    const auto r = run({"pdf", "--jobs", "1", at("T"), a, at("other"), at("T/link.docx")});
    EXPECT_EQ(r.status, 0) << r.out;
    auto seen = opened();
    std::sort(seen.begin(), seen.end());
    // Which of a.docx and its two links comes first is up to the scan, so only the number opened
    // is checked: one for the three names and one for b.docx.
    EXPECT_EQ(seen.size(), 2u) << r.out;
    EXPECT_EQ(std::count_if(r.lines.begin(), r.lines.end(), [](auto& l) { return l.starts_with("ok\t"); }), 2);
    const auto skipped = std::count_if(r.lines.begin(), r.lines.end(), [](auto& l) {
        return l.starts_with("skipped\t") && l.find("\tthe same document as ") != std::string::npos;
    });
    EXPECT_EQ(skipped, 2 + 1 + 4 + 1) << r.out; // link and hard link; a again; other's four; the link again
    // The eight skipped do not count as documents and do not spoil the status: a document met
    // again has been done, so the run is a success.
    EXPECT_THAT(r.lines.back(), HasSubstr("2 documents, 2 ok, 0 failed, 8 skipped"));
}

TEST_F(CliTest, TheHeaderJobOpensTheTemplateOnceAndFailsADifferentSectionCountWithTheJobsMessage)
{
    // The template lies inside the folder it is used on, as it easily does in practice. The walk
    // meets it like any other document, and the job has to leave it out so that it is not copied
    // onto itself.
    const auto moban = file("T/moban.docx", "sections 2");
    file("T/same.docx", "sections 2");
    file("T/other.docx", "sections 1");
    file("T/bad.docx", "damaged");
    const auto report = at("r.json");
    const auto r = run({"headers", "--template", moban, "--jobs", "1", "--report", report, at("T")});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.lines, Contains("skipped\t" + moban + "\tthe template itself"));
    EXPECT_THAT(r.lines, Contains("ok\t" + at("T/same.docx")));
    EXPECT_THAT(r.lines, Contains("failed\t" + at("T/other.docx") + "\t节数不同，copy将不会进行"));
    EXPECT_THAT(r.lines, Contains("failed\t" + at("T/bad.docx") + "\tdamaged, says the test engine"));
    // The template stays open over the whole batch and is not opened again for each document. The
    // count would also be off if it were worked on as a document.
    EXPECT_EQ(std::count(clitest::events.begin(), clitest::events.end(), "open " + moban), 1);
    // Reading the event before the last needs at least two of them; without this check end()[-2]
    // could reach in front of the vector. The template must be closed while its engine still runs,
    // hence the order checked below.
    ASSERT_GE(clitest::events.size(), 2u);
    EXPECT_EQ(clitest::events.end()[-2], "close " + moban) << "the template is closed at the end";
    EXPECT_EQ(clitest::events.back(), "end") << "then the engine ends";
    EXPECT_THAT(clitest::calls, Contains("Range.Paste()"));
    const auto json = nlohmann::json::parse(testsupport::file_bytes(report));
    EXPECT_EQ(json["options"]["template"], moban);
    EXPECT_EQ(json["skipped"][0]["reason"], "the template itself");
}

TEST_F(CliTest, AnEngineThatDiesIsReplacedAndOnlyItsDocumentFails)
{
    // The template lies outside T, so it is not among the documents scanned. The content "gone"
    // makes the test engine die while it has that document.
    const auto moban = file("moban.docx");
    file("T/a.docx");
    file("T/b.docx", "gone");
    file("T/c.docx");
    std::vector<std::string> order;
    docops::scan_folder(at("T"), [&](const fs::path& p) { order.push_back(p.string()); });
    const auto r = run({"headers", "--template", moban, "--jobs", "1", at("T")});
    EXPECT_EQ(r.status, 1);
    for (const auto& p : order)
        EXPECT_THAT(r.lines,
                    Contains(p.ends_with("b.docx") ? "failed\t" + p + "\tthe office process has gone away (test engine)"
                                                   : "ok\t" + p));
    // One start for the batch and one to replace the engine that died. The template was open in
    // the first engine and was lost with it, which is why it is opened a second time.
    EXPECT_EQ(clitest::starts, 2);
    // The new engine has the template open again.
    EXPECT_EQ(std::count(clitest::events.begin(), clitest::events.end(), "open " + moban), 2);

    // One that cannot be replaced: the rest fail with the reason.
    clitest::starts = 0;
    // With this content the engine dies and no other can be started after it.
    file("T/b.docx", "gone for good");
    const auto again = run({"pdf", "--jobs", "1", at("T")});
    EXPECT_EQ(again.status, 1);
    // The position of the fatal document splits the results in three: those before it are ok, it
    // fails with the death of the engine, and those after it fail because there is no engine for
    // them.
    const auto b = std::find(order.begin(), order.end(), at("T/b.docx")) - order.begin();
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string reason = int(i) < b    ? ""
                                   : int(i) == b ? "\tthe office process has gone away (test engine)"
                                                 : "\tno office any more";
        // With one job the lines come in the scan's order, so they can be compared by index.
        EXPECT_EQ(again.lines[i], (reason.empty() ? "ok\t" : "failed\t") + order[i] + reason);
    }
    // An attempt to start counts even when it is refused: the first engine and one failed
    // replacement make two. More would mean a new attempt for each document that was left.
    EXPECT_EQ(clitest::starts, 2);
}

TEST_F(CliTest, AnEngineThatCannotStartFailsEveryDocumentWithItsReason)
{
    clitest::refuse = "no office here";
    file("T/a.docx");
    file("T/b.docx");
    const auto r = run({"format", "--jobs", "1", at("T")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(clitest::starts, 1) << "not tried again for every document";
    // One line for each of the two documents and the summary. The reason for the refused start is
    // repeated for each document, so no line has to be read together with another.
    ASSERT_EQ(r.lines.size(), 3u);
    for (int i = 0; i < 2; ++i)
        EXPECT_THAT(r.lines[i], AllOf(HasSubstr("failed\t"), HasSubstr("\tno office here")));
}

TEST_F(CliTest, NoDocumentIsSuccessWithAWord)
{
    fs::create_directories(at("empty"));
    // Nothing to do is no failure. The remark goes to standard error, so whoever reads standard
    // output finds just the summary, and no engine is started for nothing.
    const auto r = run({"pdf", "--jobs", "1", at("empty")});
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.lines, ElementsAre(HasSubstr("summary: 0 documents")));
    EXPECT_THAT(r.err, HasSubstr("no Word document"));
    EXPECT_EQ(clitest::starts, 0);
}

// A round trip: a command line is parsed, worker_arguments turns the result into a new command
// line, and that is parsed in its turn. Whatever an option sets has to survive, or a worker would
// format with other settings than the program that started it.
TEST_F(CliTest, AWorkerIsGivenTheSameJobAndOptions)
{
    const auto moban = file("moban.docx");
    struct Case {
        std::vector<std::string> args;
    };
    // The values are picked to be awkward to pass on: "A=B C" has an equals sign and a space
    // inside, and one size is a name while the other is a number. The template has to exist,
    // because the parser refuses a missing one.
    const Case cases[] = {
        {{"format", "--size", "小二", "--title-size=9", "--chinese-font", "华文新魏", "--english-font", "A=B C",
          "--italic", "--pdf", "x"}},
        {{"format", "x"}},
        {{"pdf", "x"}},
        {{"headers", "--template", moban, "x"}},
    };
    for (const auto& c : cases) {
        app::set_defaults();
        std::vector<std::string> args{"quorvel-cli"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::vector<const char*> argv;
        for (const auto& a : args)
            argv.push_back(a.c_str());
        cli::Settings parent, worker;
        std::ostringstream out, err;
        ASSERT_FALSE(cli::parse(int(argv.size()), argv.data(), parent, out, err)) << err.str();
        // The formatting options live in the app globals, so they are copied here before the
        // second parse overwrites them.
        const std::vector<std::string> state{
            app::font1, app::size1, app::font2,
            app::size2, app::font3, std::to_string(app::bl) + std::to_string(app::It) + std::to_string(app::w2pdf)};

        std::vector<std::string> wargs{"quorvel-cli"};
        for (const auto& a : cli::worker_arguments(parent))
            wargs.push_back(a);
        argv.clear();
        for (const auto& a : wargs)
            argv.push_back(a.c_str());
        // Without this reset the globals would still hold the parent's values, and the comparison
        // would pass even if the worker were given no options.
        app::set_defaults();
        ASSERT_FALSE(cli::parse(int(argv.size()), argv.data(), worker, out, err)) << err.str();
        EXPECT_TRUE(worker.worker);
        EXPECT_EQ(worker.job, parent.job);
        EXPECT_EQ(worker.template_path, parent.template_path);
        EXPECT_EQ(state, (std::vector<std::string>{app::font1, app::size1, app::font2, app::size2, app::font3,
                                                   std::to_string(app::bl) + std::to_string(app::It) +
                                                       std::to_string(app::w2pdf)}));
    }
}

// The lines of an undo without its summary, and the summary.
std::vector<std::string> file_lines(const Outcome& r)
{
    // An outcome without any line has no summary to drop; stepping back from the end of an empty
    // vector would be undefined.
    return std::vector<std::string>(r.lines.begin(), r.lines.end() - (r.lines.empty() ? 0 : 1));
}

// The files are chosen so that undo meets each of its cases: a PDF that was there before, PDFs the
// run created, a document edited after the run, and one the run failed on and never changed.
TEST_F(CliTest, UndoPutsBackWhatAFormatRunChangedFileByFileAndLeavesAFileChangedSince)
{
    const auto a = file("T/a.docx", "good a");
    const auto a_pdf = file("T/a.pdf", "the PDF that was there");
    const auto b = file("T/sub/b.doc", "good b");
    const auto c = file("T/sub/c.docx", "good c");
    const auto bad = file("T/bad.docx", "damaged");
    const auto r = run({"format", "--pdf", "--size", "小四", "--jobs", "1", at("T")});
    ASSERT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(testsupport::file_bytes(a), "good a (formatted)");
    EXPECT_EQ(testsupport::file_bytes(a_pdf), "pdf of good a");

    // The run as the journal lists it.
    const auto runs = run({"runs"});
    EXPECT_EQ(runs.status, 0);
    ASSERT_EQ(runs.lines.size(), 1u) << runs.out;
    std::vector<std::string> fields;
    std::istringstream line(runs.lines[0]);
    // The line has nine fields with a tab between them. A field too many or too few would shift
    // the rest, so the number is asserted before any is read by its index.
    for (std::string f; std::getline(line, f, '\t');)
        fields.push_back(f);
    ASSERT_EQ(fields.size(), 9u) << runs.lines[0];
    EXPECT_THAT(fields[0], ::testing::MatchesRegex("[0-9]{8}-[0-9]{6}-format"));
    EXPECT_THAT(fields[1], ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
    // The space taken, fields[7], varies and is compared with itself, so that the other fields can
    // be checked in one go. Its form is checked on its own below. The count is 3 of 4 documents
    // because the damaged one failed.
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 2, fields.end()),
              (std::vector<std::string>{"format", at("T"),
                                        "chinese-font=宋体, size=12, title-font=黑体, title-size=16, "
                                        "english-font=Times New Roman, pdf",
                                        "3 documents changed", "3 PDFs written", fields[7], "ended"}));
    EXPECT_THAT(fields[7], ::testing::MatchesRegex("[0-9.]+ (B|kB) kept"));

    // A dry run tells and changes nothing.
    file("T/sub/c.docx", "edited by hand after the run");
    // The status is 1 although nothing was tried, because one file could not be put back: a dry
    // run tells the outcome the real one would have.
    const auto dry = run({"undo", "--dry-run"});
    EXPECT_EQ(dry.status, 1) << dry.out << dry.err;
    EXPECT_EQ(testsupport::file_bytes(a), "good a (formatted)");
    const std::string name = fields[0];
    const std::string kept = at("state") + "/quorvel/runs/" + name;
    // The last document first, its PDF before it; the window's folder scan gives the order.
    std::vector<std::string> order;
    docops::scan_folder(at("T"), [&](const fs::path& p) { order.push_back(p.string()); });
    std::vector<std::string> dry_lines;
    // Counts down with an unsigned index: the test against 0 comes before the decrement, so the
    // body sees size - 1 down to 0 and the index does not wrap inside it.
    for (std::size_t i = order.size(); i-- > 0;) {
        const std::string doc = order[i], pdf = docops::pdf_path(doc).string();
        if (doc == bad)
            continue;
        // The kept originals are numbered by the document's place in the batch from 1, and the
        // failed document uses up its number too. Padded to six digits, the third document gives
        // 000003-document.docx.
        const int entry = int(i) + 1;
        std::string number = std::to_string(entry);
        number.insert(0, 6 - number.size(), '0');
        // Only a.pdf was there before the run, so its old bytes come back. The PDFs of the others
        // did not exist, and undoing them means removing them.
        dry_lines.push_back((doc == a ? "would restore\t" : "would remove\t") + pdf);
        dry_lines.push_back(doc == c ? "left\t" + c +
                                           "\tit was changed after the run: left as it is (its original "
                                           "is kept at " +
                                           kept + "/" + number + "-document.docx)"
                                     : "would restore\t" + doc);
    }
    EXPECT_EQ(file_lines(dry), dry_lines);
    // Three changed documents with a PDF each make six files: a.pdf, a.docx and b.doc are
    // restored, b.pdf and c.pdf removed, and c.docx is left because it was edited since. Its PDF
    // goes all the same, as each file is judged by itself.
    EXPECT_EQ(dry.lines.back(), "summary (dry run: nothing was changed): 6 files, 3 to restore, 2 to remove, 1 left, "
                                "0 failed (run " +
                                    name + ")");

    const auto done = run({"undo"});
    EXPECT_EQ(done.status, 1) << "a file left";
    std::vector<std::string> lines = dry_lines;
    // The real run must do just what the dry run told, so its lines are the same but for the verb.
    // The line that starts with "left" fits neither pair and stays as it is.
    for (auto& l : lines)
        for (auto [from, to] : {std::pair{"would remove", "removed"}, {"would restore", "restored"}})
            if (l.starts_with(from))
                l.replace(0, std::string(from).size(), to);
    EXPECT_EQ(file_lines(done), lines);
    EXPECT_EQ(done.lines.back(), "summary: 6 files, 3 restored, 2 removed, 1 left, 0 failed (run " + name + ")");
    EXPECT_EQ(testsupport::file_bytes(a), "good a");
    EXPECT_EQ(testsupport::file_bytes(a_pdf), "the PDF that was there");
    EXPECT_EQ(testsupport::file_bytes(b), "good b");
    EXPECT_EQ(testsupport::file_bytes(bad), "damaged");
    EXPECT_EQ(testsupport::file_bytes(c), "edited by hand after the run");
    EXPECT_FALSE(fs::exists(at("T/sub/b.pdf")));
    EXPECT_FALSE(fs::exists(at("T/sub/c.pdf")));
    // The run counts as undone even though one of its files was left, so a plain undo does not
    // choose it again.
    EXPECT_THAT(run({"runs"}).lines.at(0), ::testing::EndsWith("\tundone"));

    // Undone already: nothing to undo; naming it again tries what was left.
    const auto again = run({"undo"});
    EXPECT_EQ(again.status, 1);
    EXPECT_THAT(again.err, HasSubstr("there is no run to undo"));
    // The file is written anew with the bytes the run had left, and undo accepts it. Only this
    // file is listed then, since the others were put back the first time.
    file("T/sub/c.docx", "good c (formatted)"); // as the run left it
    const auto named = run({"undo", name});
    EXPECT_EQ(named.status, 0) << named.out << named.err;
    EXPECT_THAT(file_lines(named), ElementsAre("restored\t" + c));
    EXPECT_EQ(testsupport::file_bytes(c), "good c");
}

TEST_F(CliTest, AHeaderCopyRunIsUndoneAndTheTemplateIsLeftAlone)
{
    const auto moban = file("moban.docx", "sections 2");
    const auto one = file("T/one.docx", "sections 2");
    const auto two = file("T/two.docx", "sections 3");
    // The status is 1 because two.docx has three sections and the template two. The document was
    // changed before it failed, so a failed document can still have something to undo.
    ASSERT_EQ(run({"headers", "--template", moban, "--jobs", "1", at("T")}).status, 1);
    EXPECT_EQ(testsupport::file_bytes(one), "sections 2 (formatted)");
    // The odd-and-even setting of the other goes in all the same.
    EXPECT_EQ(testsupport::file_bytes(two), "sections 3 (formatted)");
    const auto r = run({"undo"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Both are restored, the failed one included. Their order follows the scan, so it is not fixed
    // here.
    EXPECT_THAT(file_lines(r), ::testing::UnorderedElementsAre("restored\t" + two, "restored\t" + one));
    EXPECT_EQ(testsupport::file_bytes(one), "sections 2");
    EXPECT_EQ(testsupport::file_bytes(two), "sections 3");
    EXPECT_EQ(testsupport::file_bytes(moban), "sections 2");
}

// Three situations with a status each: an empty list of runs is an answer and gives 0, an undo
// with nothing to undo gives 1, and a run the journal does not know is a mistake in the arguments
// and gives 2.
TEST_F(CliTest, TheJournalsCommandsSayWhenThereIsNothingOrNoSuchRun)
{
    const auto none = run({"runs"});
    EXPECT_EQ(none.status, 0);
    EXPECT_TRUE(none.out.empty());
    EXPECT_THAT(none.err, HasSubstr("no runs in the journal (" + at("state") + "/quorvel/runs)"));
    const auto nothing = run({"undo"});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_THAT(nothing.err, HasSubstr("there is no run to undo"));
    const auto unknown = run({"undo", "20200101-000000-format"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_THAT(unknown.err, HasSubstr("the journal holds no run 20200101-000000-format"));
    EXPECT_EQ(run({"undo", "a", "b"}).status, 2) << "one run at most";
    // A run that changed nothing leaves no journal.
    file("T/bad.docx", "damaged");
    // The status is of no interest here. The damaged document fails before anything is changed, so
    // the journal must not keep an empty run that a later undo would pick.
    run({"format", "--jobs", "1", at("T")});
    EXPECT_TRUE(run({"runs"}).out.empty());
}

TEST_F(CliTest, ADocumentTheJournalCannotKeepOnAFullDiskFailsAndStaysAsItWas)
{
    // The journal on a small disk of its own: a copy of each original.
    const fs::path state = at("state");
    fs::create_directories(state);
    // The user is checked first, so mount is not even tried without root. A mount that fails for
    // root, as it may in a container, skips the test as well.
    if (::geteuid() != 0 || ::mount("tmpfs", state.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
        GTEST_SKIP() << "a small file system of its own needs root to be mounted (tmpfs); this run is not root";
    // Takes the file system away however the test ends, a failed ASSERT included, and before the
    // fixture goes. MNT_DETACH lets go of it even while something still has a file open there.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{state};
    // The original is 100 * 1024 + 5 = 102405 bytes, more than the 65536 the journal's disk has,
    // so its copy cannot be kept. The small one fits after it, which shows that one failure does
    // not stop the batch.
    const auto big = file("T/a-big.docx", "good " + std::string(100 * 1024, 'x'));
    const auto small = file("T/b-small.docx", "good small");
    const std::string big_bytes = testsupport::file_bytes(big);
    const auto r = run({"format", "--jobs", "1", at("T")});
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.lines.size(), 3u) << r.out;
    EXPECT_THAT(r.lines[0], ::testing::StartsWith("failed\t" + big + "\t"));
    EXPECT_THAT(r.lines[0], HasSubstr("no space left on the device"));
    EXPECT_THAT(r.lines[0], HasSubstr("so it was left as it was"));
    EXPECT_EQ(r.lines[1], "ok\t" + small);
    EXPECT_EQ(testsupport::file_bytes(big), big_bytes) << "not worked on";
    EXPECT_THAT(opened(), ElementsAre(small)) << "the engine never had it";
    EXPECT_EQ(testsupport::file_bytes(small), "good small (formatted)");
    // The big document was refused before any change, so it is not part of the run and undo names
    // the small one alone.
    const auto undone = run({"undo"});
    EXPECT_THAT(file_lines(undone), ElementsAre("restored\t" + small));
    EXPECT_EQ(testsupport::file_bytes(small), "good small");
}

// ---------------------------------------------------------------------------
// What the output says, and how.

TEST(Escaped, NamesAreWrittenSoThatNoTwoLookAlike)
{
    struct Case {
        std::string name, shown;
    };
    // A backslash in a name is doubled, so a real newline and a typed \n stay apart. Control
    // characters without a letter and bytes that are not UTF-8 are written in octal: 0x1b is \033
    // and 0xff is \377. The sequence C2 9B is proper UTF-8, but it stands for a control character,
    // so it is escaped too.
    const Case cases[] = {
        {"报告 2024.docx", "报告 2024.docx"},
        {"a\nb.docx", "a\\nb.docx"},
        {"a\\nb.docx", "a\\\\nb.docx"},
        {"tab\there\r.doc", "tab\\there\\r.doc"},
        {"bell\a back\b feed\f vtab\v", "bell\\a back\\b feed\\f vtab\\v"},
        {"escape\x1b[31m red", "escape\\033[31m red"},
        {"del\x7f", "del\\177"},
        {"\xff\xfe\xe6\x8a\xa5.doc", "\\377\\376报.doc"}, // the bytes that are not UTF-8
        {"cut \xe6\x8a", "cut \\346\\212"},
        {"overlong \xc0\xaf", "overlong \\300\\257"},
        {"surrogate \xed\xa0\x80", "surrogate \\355\\240\\200"},
        {"C1 \xc2\x9b control", "C1 \\302\\233 control"},
        {"Müller ©", "Müller ©"},
    };
    // Had two names been written alike, the set would hold fewer entries than there are cases.
    std::set<std::string> seen;
    for (const auto& c : cases) {
        EXPECT_EQ(cli::escaped(c.name), c.shown) << c.name;
        seen.insert(cli::escaped(c.name));
    }
    EXPECT_EQ(seen.size(), std::size(cases));
    // The reason is escaped just like the path, so neither can bring in a tab or a newline of its
    // own and the line keeps its three fields.
    EXPECT_EQ(cli::result_line("failed", fs::path("/t/a\nb.docx"), "locked by x\\y"),
              "failed\t/t/a\\nb.docx\tlocked by x\\\\y");
}

// Written out here so that the report is checked without the program's own encoder. It expects the
// standard alphabet with no line breaks in it, since a character outside the alphabet is not
// looked for.
std::string from_base64(const std::string& text)
{
    const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '=')
            break;
        value = value << 6 | unsigned(digits.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((value >> bits) & 0xFF);
        }
    }
    return out;
}

TEST_F(CliTest, OddNamesAreEscapedInTheLinesAndExactInTheReport)
{
    // The first two names differ only in a real newline against a backslash and an n. The third
    // begins with two bytes that are not UTF-8, which JSON cannot hold in a string.
    const std::vector<std::string> names{"a\nb.docx", "a\\nb.docx", "\xff\xfe\xe6\x8a\xa5.doc", "报告.docx"};
    for (const auto& n : names)
        file("T/" + n);
    const auto r = run({"pdf", "--jobs", "1", "--report", at("r.json"), at("T")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const auto& n : names)
        EXPECT_THAT(r.lines, Contains("ok\t" + cli::escaped(at("T/" + n)))) << n;
    EXPECT_EQ(r.lines.size(), names.size() + 1) << "one line a document: no name spread over two";

    const auto json = nlohmann::json::parse(testsupport::file_bytes(at("r.json")));
    std::set<std::string> exact;
    // Where a name has its bytes beside it, those are decoded and the readable path is passed
    // over, so the set shows that each name can be recovered exactly from the report.
    for (const auto& d : json["documents"])
        exact.insert(d.contains("path_base64") ? from_base64(d["path_base64"]) : d["path"].get<std::string>());
    std::set<std::string> expected;
    for (const auto& n : names)
        expected.insert(at("T/" + n));
    EXPECT_EQ(exact, expected);
    // EF BF BD is the replacement character U+FFFD. Its presence in the path shows that bytes were
    // lost there, and just then the exact ones have to stand in path_base64.
    for (const auto& d : json["documents"])
        EXPECT_EQ(d.contains("path_base64"), d["path"].get<std::string>().find("\xEF\xBF\xBD") != std::string::npos)
            << "only a name that is not UTF-8 has its bytes beside it";
}

// A walk meets Word's owner files beside the documents someone has open in
// Word; they are no documents. Named directly, a file is taken as it is.
TEST_F(CliTest, WordsOwnerFilesInAWalkAreSkippedNotFailed)
{
    // The shape of an owner file: a byte with the length of the user's name, here 5, then the
    // name, filled up to 162 bytes.
    std::string owner(1, '\x05');
    owner += "zhang";
    owner.resize(162, ' ');
    file("T/报告.docx");
    file("T/~$报告.docx", owner);
    // The name begins like that of an owner file but the content does not fit one. It has to be
    // worked on, so the name alone must not decide.
    file("T/~$real.docx", "PK\x03\x04 a document whose name starts so");
    const auto r = run({"format", "--jobs", "1", "--report", at("r.json"), at("T")});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_THAT(r.lines, Contains("skipped\t" + at("T/~$报告.docx") + "\towner file of a document open in Word"));
    EXPECT_THAT(r.lines, Contains("ok\t" + at("T/~$real.docx")));
    EXPECT_THAT(opened(), Not(Contains(at("T/~$报告.docx"))));
    EXPECT_THAT(r.lines.back(), HasSubstr("2 documents, 2 ok, 0 failed, 1 skipped, "));
    const auto json = nlohmann::json::parse(testsupport::file_bytes(at("r.json")));
    // Skipped by choice and not because it could not be reached. That difference is what keeps the
    // status at 0 here.
    EXPECT_EQ(json["skipped"][0]["unreachable"], false);

    clitest::events.clear();
    EXPECT_EQ(run({"format", "--jobs", "1", at("T/~$报告.docx")}).status, 0);
    EXPECT_THAT(opened(), ElementsAre(at("T/~$报告.docx")));
}

// A folder a walk cannot enter: skipped, named with its reason, and the run
// is no success. A path beyond the system's limit cannot be entered by
// anyone; a folder of mode 000 stops an ordinary user (root enters it).
TEST_F(CliTest, WhatTheWalkCannotReachIsSkippedWithItsReasonAndFailsTheRun)
{
    file("T/a.docx");
    // Deeper than the system's longest path: folders made one below the other.
    std::string deep = at("T");
    // The folders are made relative to an open descriptor, because the whole path soon gets too
    // long for any call that takes it as one string.
    int fd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string part(200, 'd');
    // Each round adds 201 characters, a slash and a name of 200, which is still within the usual
    // limit of 255 for one name. With a PATH_MAX of 4096 the loop ends once the path has 4296 or
    // more, so the end lies well beyond the limit.
    while (deep.size() < PATH_MAX + 200) {
        ASSERT_EQ(mkdirat(fd, part.c_str(), 0755), 0);
        // The child is opened through its parent before the parent is closed. If that fails, the
        // descriptor is -1 and the next mkdirat stops the test.
        const int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        deep += "/" + part;
    }
    const int doc = openat(fd, "lost.docx", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(doc, 0);
    ASSERT_EQ(write(doc, "good", 4), 4);
    close(doc);
    close(fd);
    const bool ordinary_user = geteuid() != 0;
    if (ordinary_user) {
        // The file has to go in before the permissions are taken away, since afterwards the owner
        // could not create it either.
        file("T/locked/b.docx");
        fs::permissions(at("T/locked"), fs::perms::none);
    }

    const auto r = run({"pdf", "--jobs", "1", "--report", at("r.json"), at("T")});
    EXPECT_EQ(r.status, 1) << r.out;
    // Where along the path the walk gives up is not fixed, so only the beginning of the line and
    // its reason are checked.
    EXPECT_THAT(r.lines, Contains(AllOf(StartsWith("skipped\t" + at("T") + "/" + part + "/"),
                                        HasSubstr("\tthe folder cannot be entered: File name too long"))));
    if (ordinary_user) {
        EXPECT_THAT(r.lines,
                    Contains("skipped\t" + at("T/locked") + "\tthe folder cannot be entered: Permission denied"));
    }
    EXPECT_THAT(r.lines, Contains("ok\t" + at("T/a.docx")));
    const std::size_t unreached = ordinary_user ? 2 : 1;
    // The document at the bottom is not counted, as the walk never learned of it. What is counted
    // is the folder that could not be entered, and "not reached" is what makes the status 1
    // although no document failed.
    EXPECT_THAT(r.lines.back(), HasSubstr("1 document, 1 ok, 0 failed, " + std::to_string(unreached) + " skipped (" +
                                          std::to_string(unreached) + " not reached), "));
    const auto json = nlohmann::json::parse(testsupport::file_bytes(at("r.json")));
    EXPECT_EQ(json["exit_status"], 1);
    EXPECT_EQ(json["summary"]["unreachable"], unreached);
    for (const auto& s : json["skipped"])
        EXPECT_EQ(s["unreachable"], true);

    // The permissions come back first, because nobody but root could empty the folder as it is.
    if (ordinary_user)
        fs::permissions(at("T/locked"), fs::perms::owner_all);
    // std::filesystem cannot remove what lies beyond the longest path.
    EXPECT_EQ(std::system(("rm -rf " + at("T") + "/" + part).c_str()), 0);
}

TEST_F(CliTest, QuietPrintsOnlyWhatFailedOrWasNotReachedAndTheSummary)
{
    file("T/a.docx");
    file("T/b.docx", "damaged");
    file("T/c.docx");
    // a.docx is given a second time, so the run also has something skipped. That counts in the
    // summary but gets no line, and neither do the two that are ok.
    const auto r = run({"pdf", "--quiet", "--jobs", "1", at("T"), at("T/a.docx")});
    EXPECT_EQ(r.status, 1);
    ASSERT_THAT(r.lines, SizeIs(2)) << r.out;
    EXPECT_EQ(r.lines[0], "failed\t" + at("T/b.docx") + "\tdamaged, says the test engine");
    EXPECT_THAT(r.lines[1], StartsWith("summary: 3 documents, 2 ok, 1 failed, 1 skipped, "));
}

TEST_F(CliTest, AReportToStandardOutputIsTheJsonAloneWithTheLinesOnStandardError)
{
    file("T/a.docx");
    file("T/b.docx", "damaged");
    const auto r = run({"pdf", "--report", "-", "--jobs", "1", at("T")});
    EXPECT_EQ(r.status, 1);
    // parse throws when anything follows the JSON value, so a single result line on standard
    // output would fail the test.
    const auto json = nlohmann::json::parse(r.out); // nothing else on it
    EXPECT_EQ(json["summary"]["documents"], 2);
    EXPECT_THAT(r.err, HasSubstr("ok\t" + at("T/a.docx") + "\n"));
    EXPECT_THAT(r.err, HasSubstr("failed\t" + at("T/b.docx") + "\tdamaged, says the test engine\n"));
    EXPECT_THAT(r.err, HasSubstr("summary: 2 documents, 1 ok, 1 failed, 0 skipped, "));
    EXPECT_FALSE(fs::exists("-")) << "no file named -";
}

TEST_F(CliTest, TheReportSaysItsFormatTheProgramTheOfficeAndWhenTheRunStartedAndEnded)
{
    file("T/a.docx");
    const auto before = std::chrono::system_clock::now();
    const auto r = run({"format", "--jobs", "1", "--report", at("r.json"), at("T")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto json = nlohmann::json::parse(testsupport::file_bytes(at("r.json")));
    EXPECT_EQ(json["format"], 1);
    EXPECT_EQ(json["program"], std::string("quorvel-cli ") + QUORVEL_VERSION);
    EXPECT_EQ(json["office"], "test engine 1.0");
    const std::string iso = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}";
    EXPECT_THAT(json["started"].get<std::string>(), MatchesRegex(iso));
    EXPECT_THAT(json["ended"].get<std::string>(), MatchesRegex(iso));
    EXPECT_EQ(json["started"], cli::iso_time(before)) << "within the second the test started it";
    // Times of this form have a fixed width and run from the year down to the second, so with the
    // same offset from UTC, comparing them as text compares them in time.
    EXPECT_LE(json["started"].get<std::string>(), json["ended"].get<std::string>());
    EXPECT_EQ(json["interrupted"], false);
    EXPECT_EQ(json["documents"][0]["status"], "ok");
    const std::vector<std::string> keys{"format",    "program", "office",  "job",        "options",
                                        "jobs",      "inputs",  "started", "ended",      "interrupted",
                                        "documents", "skipped", "summary", "exit_status"};
    std::vector<std::string> got;
    for (const auto& [key, value] : json.items())
        got.push_back(key);
    // Compared as sets, so the order does not matter, but a field that is missing fails as much as
    // one that was added.
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), std::set<std::string>(keys.begin(), keys.end()))
        << "the fields quorvel-cli(1) lists";

    // No engine started: no office to name.
    fs::create_directories(at("empty"));
    run({"pdf", "--report", at("none.json"), at("empty")});
    // The field is there all the same, with null in it, so a reader of the report need not ask
    // first whether it exists.
    EXPECT_TRUE(nlohmann::json::parse(testsupport::file_bytes(at("none.json")))["office"].is_null());
}

// In a shared folder someone may plant a link at the name the report is
// first written under: the report is written whole all the same, and the
// file the link leads to is left alone.
TEST_F(CliTest, TheReportIsNeverWrittenThroughALinkPlantedBesideIt)
{
    file("T/a.docx");
    const std::string victim = file("victim.conf", "settings of somebody else");
    fs::create_symlink(victim, at("r.json.partial"));
    const auto r = run({"pdf", "--jobs", "1", "--report", at("r.json"), at("T")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testsupport::file_bytes(victim), "settings of somebody else");
    EXPECT_TRUE(fs::is_symlink(at("r.json.partial"))) << "the link is left as it was";
    // Had the planted link been used and then renamed into place, r.json would itself be a link to
    // the other file.
    EXPECT_FALSE(fs::is_symlink(at("r.json")));
    EXPECT_EQ(nlohmann::json::parse(testsupport::file_bytes(at("r.json")))["documents"][0]["status"], "ok");
}

// A signal while a document is worked on (the test engine raises it in
// Open): that document is finished, no other one is started, every line,
// the summary and the report are written, and the exit status tells which
// signal.
TEST_F(CliTest, ASignalEndsTheBatchAfterTheDocumentInProgress)
{
    // The status follows the shell's custom of 128 and the number of the signal: SIGINT is 2 and
    // gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129.
    struct Case {
        int signal;
        int status;
    };
    for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}, Case{SIGHUP, 129}}) {
        SCOPED_TRACE(c.signal);
        clitest::events.clear();
        // Each signal has a folder of its own, so documents already formatted in one round and its
        // report do not turn up in the next.
        const fs::path folder = dir.path() / ("S" + std::to_string(c.signal));
        for (const char* name : {"1.docx", "2.docx", "3.docx", "4.docx"})
            file(fs::relative(folder / name, dir.path()).string());
        std::vector<std::string> order;
        docops::scan_folder(folder, [&](const fs::path& p) { order.push_back(p.string()); });
        // Which file comes second is known only after the scan, so the content that raises the
        // signal is written now. The stream is a temporary and closes at the end of the statement,
        // so the file is complete before the run reads it.
        std::ofstream(order[1]) << "signal " << c.signal;
        const std::string report = (folder / "r.json").string();

        const auto r = run({"format", "--jobs", "1", "--report", report, folder.string()});

        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_THAT(opened(), ElementsAre(order[0], order[1])) << "the document in progress is finished, no other";
        EXPECT_EQ(clitest::events.back(), "end") << "the engine is ended";
        // Two finished documents and the summary. Those not begun get no line of their own; the
        // summary counts them, and the report lists them as not_processed.
        ASSERT_THAT(r.lines, SizeIs(3)) << r.out;
        EXPECT_EQ(r.lines[0], "ok\t" + order[0]);
        EXPECT_EQ(r.lines[1], "ok\t" + order[1]);
        EXPECT_THAT(r.lines[2], StartsWith("summary: 4 documents, 2 ok, 0 failed, 0 skipped, 2 not processed "
                                           "(interrupted), "));
        const auto json = nlohmann::json::parse(testsupport::file_bytes(report));
        EXPECT_EQ(json["interrupted"], true);
        EXPECT_EQ(json["exit_status"], c.status);
        ASSERT_EQ(json["documents"].size(), 4u);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(json["documents"][i]["status"], i < 2 ? "ok" : "not_processed") << order[i];
        EXPECT_EQ(json["summary"]["not_processed"], 2);
    }
}

} // namespace
