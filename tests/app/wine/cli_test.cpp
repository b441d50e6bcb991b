// quorvel-cli.exe as a script or a scheduled task runs it on Windows, with the
// fake Word as a server in a process of its own: document paths relative to
// the caller's folder, Chinese names (and names outside the system's ANSI
// code page) in every flag and operand, and a Word that takes its time to
// exit. The programs and the folder for the test's files come from the
// environment (environment.h).
#include "driver.h"
#include "environment.h"
#include "fake_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace driver;
using namespace environment;
using namespace fakelog;
using testing::Contains;
using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    std::optional<DWORD> status;
    std::string output; // standard output and error
    std::chrono::milliseconds took{};
};

// quorvel-cli.exe with `arguments`, started in `folder`; its output goes to a
// file beside that folder.
Outcome cli(const std::vector<std::wstring>& arguments, const fs::path& folder)
{
    std::wstring command = quoted(setting("QUORVEL_CLI").wstring());
    for (const auto& argument : arguments)
        command += L" " + quoted(argument);
    const fs::path output = setting("QUORVEL_WORK") / "cli-output.txt";
    Outcome outcome;
    const auto start = Clock::now();
    {
        Program program(command, output, folder);
        outcome.status = program.wait(120s);
    }
    outcome.took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    outcome.output = contents(output);
    return outcome;
}

fs::path pdf_of(const fs::path& document) { return fs::path(document).replace_extension(".pdf"); }

} // namespace

// Word runs in a process of its own, with a current folder of its own: every
// path reaches it whole, resolved against the folder the command was given
// in, and the PDFs are written beside their documents.
TEST(CommandLine, RelativePathsReachWordAsFullPathsFromTheCallersFolder)
{
    const fs::path work = work_folder("cli-relative");
    const fs::path a = document(work / L"公文" / L"通知一.docx");
    const fs::path b = document(work / L"公文" / L"子" / L"通知二.doc");
    const fs::path c = document(work / L"单独.docx");
    const fs::path log_file = work / "calls.log";
    ASSERT_TRUE(register_fake(log_file));

    const Outcome pdf = cli({L"pdf", L"公文", L"单独.docx"}, work);
    EXPECT_EQ(pdf.status, std::optional<DWORD>(0)) << pdf.output;
    EXPECT_THAT(pdf.output, HasSubstr("ok\t" + u(fs::path(L"公文") / L"通知一.docx")));
    EXPECT_THAT(pdf.output, HasSubstr("ok\t单独.docx"));
    ASSERT_NO_FATAL_FAILURE(expect_server_ended(log_file));
    EXPECT_THAT(main_calls(read_log(log_file)),
                ElementsAreArray(session({pdf_calls(a, pdf_of(a)), pdf_calls(b, pdf_of(b)), pdf_calls(c, pdf_of(c))})));
    for (const auto& path : {a, b, c}) {
        EXPECT_EQ(contents(pdf_of(path)).rfind("%PDF", 0), 0u) << u(pdf_of(path)) << " was not written";
        EXPECT_EQ(contents(path), "x") << u(path) << " changed";
    }

    // From a folder below, a path that climbs out of it.
    const fs::path second_log = work / "calls-2.log";
    ASSERT_TRUE(register_fake(second_log));
    const Outcome format = cli({L"format", L"..\\单独.docx"}, work / L"公文");
    EXPECT_EQ(format.status, std::optional<DWORD>(0)) << format.output;
    ASSERT_NO_FATAL_FAILURE(expect_server_ended(second_log));
    EXPECT_THAT(main_calls(read_log(second_log)), ElementsAreArray(session({{open_call(c), close_call(c, true)}})));
    EXPECT_NE(contents(c), "x") << "the formatted document was not written";
}

// Every argument is read as Windows keeps it (UTF-16) and reaches the file
// system and Word as such: Chinese names, Hangul and a character beyond the
// Basic Multilingual Plane, none of them in the system's ANSI code page here,
// in the template (relative and full), the report, folders and files.
TEST(CommandLine, ChineseNamesWorkInEveryFlagAndOperand)
{
    const fs::path work = work_folder("cli-names");
    const fs::path moban = document(work / L"模板" / L"模板.docx");
    const fs::path t1 = document(work / L"公文" / L"通知𠀀.docx");
    const fs::path t2 = document(work / L"한글 폴더" / L"문서.docx");
    const fs::path t3 = document(work / L"单独 한글.docx");
    const fs::path report = work / L"报告 한글.json";
    for (const fs::path& given : {fs::path(L"模板\\模板.docx"), moban}) {
        SCOPED_TRACE(u(given));
        for (const auto& target : {t1, t2, t3})
            document(target);
        fs::remove(report);
        const fs::path log_file = work / "calls.log";
        fs::remove(log_file);
        ASSERT_TRUE(register_fake(log_file));

        const Outcome outcome = cli({L"headers", L"--template", given.wstring(), L"--report",
                                     report.filename().wstring(), L"公文", L"한글 폴더", L"单独 한글.docx"},
                                    work);
        EXPECT_EQ(outcome.status, std::optional<DWORD>(0)) << outcome.output;
        ASSERT_NO_FATAL_FAILURE(expect_server_ended(log_file));
        const Log log = read_log(log_file);
        EXPECT_TRUE(
            in_order(log, {open_call(moban), open_call(t1), close_call(t1, true), open_call(t2), close_call(t2, true),
                           open_call(t3), close_call(t3, true), close_call(moban, false)}));
        for (const auto& target : {t1, t2, t3})
            EXPECT_NE(contents(target), "x") << u(target) << " was not written";
        EXPECT_EQ(contents(moban), "x");
        EXPECT_THAT(contents(report), HasSubstr("\"ok\": 3")) << "the report " << u(report);
    }

    // Font names in flags reach Word as given.
    const fs::path log_file = work / "calls-format.log";
    ASSERT_TRUE(register_fake(log_file));
    const Outcome format =
        cli({L"format", L"--chinese-font", L"楷体", L"--title-font", L"方正小标宋简体", L"--size", L"小四", L"公文"},
            work);
    EXPECT_EQ(format.status, std::optional<DWORD>(0)) << format.output;
    ASSERT_NO_FATAL_FAILURE(expect_server_ended(log_file));
    const Log log = read_log(log_file);
    EXPECT_TRUE(in_order(log, {open_call(t1), ".Font.Name = BSTR \"楷体\"", ".Font.NameFarEast = BSTR \"楷体\"",
                               ".Font.Size = R4 12", ".Font.Name = BSTR \"方正小标宋简体\"", close_call(t1, true)}));
}

// Word writes its settings as it quits: the program waits for its Word to
// exit (within its bound) instead of ending it half-way as it lets go.
TEST(CommandLine, AWordThatTakesItsTimeToExitIsWaitedForNotEnded)
{
    const fs::path work = work_folder("cli-exit");
    const fs::path a = document(work / "a.docx");
    const fs::path log_file = work / "calls.log";
    ASSERT_TRUE(register_fake(log_file, {L"--exit-delay", L"4000"}));

    const Outcome outcome = cli({L"pdf", L"a.docx"}, work);
    EXPECT_EQ(outcome.status, std::optional<DWORD>(0)) << outcome.output;
    EXPECT_GE(outcome.took, 4s) << "the program did not wait for its Word";
    ASSERT_NO_FATAL_FAILURE(expect_server_ended(log_file));
    const Log log = read_log(log_file);
    EXPECT_TRUE(log.has_event("exiting slowly"));
    EXPECT_EQ(log.events.back(), "exit") << "the fake Word was ended before it had exited";
}
