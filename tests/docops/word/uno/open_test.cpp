// Opening: hostile files fail at once, a document's macros never run, the
// same file opens twice.
#include "engine_fixture.h"

#include "docops/word/uno/application.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace enginetest {
namespace {

TEST(Open, HostileFilesFailQuicklyAndTheNextDocumentWorks)
{
    TempDir dir;
    const fs::path fifo = dir / "fifo.docx";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(dir / "empty.docx").close();
    std::ofstream(dir / "text.doc") << "plain text, not a Word document\n";
    // A compound file and a zip package that hold no Word document.
    std::ofstream(dir / "compound.doc", std::ios::binary)
        << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(1024, '\x01');
    testsupport::write_zip(dir / "package.docx", {{"notes.txt", "no Word document in here\n"}});
    // Each with the start of its true reason.
    const std::pair<fs::path, std::string> cases[] = {
        {data_dir() / "encrypted.docx", "password-protected"},
        {data_dir() / "encrypted.doc", "password-protected"},
        {data_dir() / "damaged.docx", "damaged"},
        {fifo, "not a Word document"},
        {dir / "empty.docx", "not a Word document"},
        {dir / "text.doc", "not a Word document: it loads as \"Text\""},
        {dir / "compound.doc", "damaged"},
        {dir / "package.docx", "damaged"},
        {dir / "missing.docx", "not found"},
        {data_dir(), "not a Word document: it is a folder"},
    };
    for (const auto& [file, reason] : cases) {
        SCOPED_TRACE(file.string());
        const auto start = std::chrono::steady_clock::now();
        try {
            w().Documents().Open(file);
            ADD_FAILURE() << "opened";
        } catch (const word::Error& e) {
            EXPECT_EQ(e.path(), file);
            EXPECT_EQ(e.reason().rfind(reason, 0), 0u) << e.reason();
        }
        // A prompt would wait forever; a refusal comes at once.
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 10.0);
        auto next = w().Documents().Open(data_dir() / "single.docx");
        EXPECT_EQ(next->Sections().Count(), 1);
        next->Close();
    }
}

constexpr const char* low_macro_security =
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop oor:name=\"MacroSecurityLevel\" "
    "oor:op=\"fuse\"><value>0</value></prop></item>";

// Sets (or takes back) "low" macro security in a profile that no office runs
// on: every macro runs without a question, the way a careless user set it.
void set_low_macro_security(const fs::path& profile, bool on)
{
    const fs::path xcu = profile / "user" / "registrymodifications.xcu";
    std::string text = fs::exists(xcu) ? file_bytes(xcu) : std::string();
    if (on) {
        if (text.find("</oor:items>") == std::string::npos)
            text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<oor:items "
                   "xmlns:oor=\"http://openoffice.org/2001/registry\" xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                   "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n</oor:items>\n";
        text.insert(text.find("</oor:items>"), std::string(low_macro_security) + "\n");
    } else {
        // The office writes one item a line.
        std::string kept, line;
        std::istringstream in(text);
        while (std::getline(in, line))
            if (line.find("MacroSecurityLevel") == std::string::npos)
                kept += line + "\n";
        text = kept;
    }
    fs::create_directories(xcu.parent_path());
    std::ofstream(xcu, std::ios::binary | std::ios::trunc) << text;
}

std::string file_url(const fs::path& path)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const unsigned char c : path.string()) {
        if (std::isalnum(c) || std::strchr("/-._~", c))
            url += static_cast<char>(c);
        else
            url += {'%', hex[c >> 4], hex[c & 15]};
    }
    return url;
}

// The control: a soffice.bin of the test's own (not the engine's), on a new
// profile with low macro security, given the document on its command line the
// way a person opens it. Whether `mark` appears before the bound; the office
// is killed afterwards.
bool macro_writes_mark_when_allowed(const fs::path& document, const fs::path& mark)
{
    TempDir profile;
    set_low_macro_security(profile.path(), true);
    const std::vector<std::string> args{QUORVEL_LO_PROGRAM "/soffice.bin",
                                        "-env:UserInstallation=" + file_url(profile.path()),
                                        "--headless",
                                        "--invisible",
                                        "--norestore",
                                        "--nologo",
                                        "--nolockcheck",
                                        document.string()};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QUORVEL_MACRO_MARK=", 19) != 0)
            env.emplace_back(*e);
    env.push_back("QUORVEL_MACRO_MARK=" + mark.string());
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    auto spawn = [&] {
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        return pid;
    };
    pid_t pid = spawn();
    int restarts = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool seen = false;
    while (pid > 0 && !(seen = fs::exists(mark)) && std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // A new profile asks to be started again once.
            pid = WIFEXITED(status) && WEXITSTATUS(status) == 81 && restarts++ < 3 ? spawn() : -1;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return seen || fs::exists(mark);
}

// The engine's Open of the document on an Application; nothing it does may
// run the document's macro (a refusal as not a Word document is fine).
void open_and_close(word::Application& app, const fs::path& file)
{
    try {
        auto doc = app.Documents().Open(file);
        doc->Close();
    } catch (const word::Error&) {
    }
    // More work on the office's own thread, for anything the load left queued.
    auto other = app.Documents().Open(data_dir() / "single.docx");
    other->Close();
}

TEST(Open, AnOnLoadMacroDoesNotRun)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "macro.docx");

    // The fixture's macro does run where macros are allowed...
    const fs::path control = dir / "control-ran.txt";
    ASSERT_TRUE(macro_writes_mark_when_allowed(file, control))
        << "the fixture's OnLoad macro did not write " << control << " even with macros allowed";
    EXPECT_NE(file_bytes(control).find("macro ran"), std::string::npos);

    // ... but not through the engine: neither on a profile whose macro
    // security is low too, nor on the binary's own office.
    std::error_code ec;
    fs::remove(enginetest::macro_mark(), ec);
    const fs::path profile = next_profile();
    ASSERT_FALSE(profile.empty());
    set_low_macro_security(profile, true);
    {
        word::uno::EngineInfo info;
        auto low = word::uno::start_application(&info);
        ASSERT_EQ(info.profile, profile);
        EXPECT_NE(file_bytes(profile / "user" / "registrymodifications.xcu").find("MacroSecurityLevel"),
                  std::string::npos);
        open_and_close(*low, file);
        EXPECT_FALSE(fs::exists(enginetest::macro_mark())) << "the macro ran on the low-security profile";
    }
    set_low_macro_security(profile, false);
    open_and_close(w(), file);
    EXPECT_FALSE(fs::exists(enginetest::macro_mark())) << "the macro ran in the binary's office";
}

// Whether the macro mark appears within `seconds`, the office doing more
// work meanwhile.
bool mark_appears(word::Application& app, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (fs::exists(enginetest::macro_mark()))
            return true;
        app.Documents().Open(data_dir() / "single.docx")->Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return fs::exists(enginetest::macro_mark());
}

// The carrier's macro runs only when every defence is down, and each
// defence alone stops it: the filter check refuses the carrier (an
// OpenDocument text named .docx); past that check, the shipped macro setting
// keeps it from running even on a document with a view; loading hidden keeps
// it from running even with macros allowed; and where the office asks
// whether to run it, the handler's answer "abort" decides.
TEST(Open, EachMacroDefenceHoldsOnItsOwn)
{
    using Macros = word::uno::OpenDefences::Macros;
    using Questions = word::uno::OpenDefences::Questions;
    TempDir dir;
    const fs::path carrier = dir.copy(data_dir() / "macro.docx");
    auto app = word::uno::start_application(nullptr);
    struct Row {
        const char* what;
        word::uno::OpenDefences defences;
        bool runs;
    };
    const Row rows[] = {
        {"every defence down but the macro setting", {false, false, Macros::never, Questions::abort}, false},
        {"every defence down but hidden loading", {false, true, Macros::always, Questions::abort}, false},
        {"macros allowed on a question, answered by the engine's handler",
         {false, false, Macros::ask, Questions::abort},
         false},
        // The controls: with the defence down too, the macro runs.
        {"macros allowed on a question, answered yes", {false, false, Macros::ask, Questions::approve}, true},
        {"every defence down", {false, false, Macros::always, Questions::abort}, true},
    };
    // The shipped defences: the carrier is refused as what it is.
    try {
        app->Documents().Open(carrier);
        ADD_FAILURE() << "the carrier opened";
    } catch (const word::Error& e) {
        EXPECT_EQ(e.reason(), "not a Word document: it loads as \"writer8\"");
    }
    EXPECT_FALSE(mark_appears(*app, 1)) << "the macro ran with the shipped defences";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::error_code ec;
        fs::remove(enginetest::macro_mark(), ec);
        word::uno::set_open_defences(*app, row.defences);
        auto doc = app->Documents().Open(carrier);
        EXPECT_EQ(mark_appears(*app, row.runs ? 10 : 1), row.runs);
        doc->Close();
        if (row.runs) {
            EXPECT_NE(file_bytes(enginetest::macro_mark()).find("macro ran"), std::string::npos);
        }
    }
    std::error_code ec;
    fs::remove(enginetest::macro_mark(), ec);
}

// The handler is asked the office's questions, and its answer decides: a
// password prompt answered "abort" tells the true reason, a broken file is
// not repaired. Without the handler the password-protected file still fails,
// but nobody can tell why; a handler that says yes to the repair offer gets
// a damaged file half-loaded.
TEST(Open, TheHandlersAnswersGiveTrueReasonsAndNoRepairedHalfDocument)
{
    using Questions = word::uno::OpenDefences::Questions;
    auto reason = [](word::Application& app, const fs::path& file) -> std::string {
        try {
            app.Documents().Open(file)->Close();
            return "opened";
        } catch (const word::Error& e) {
            return e.reason();
        }
    };
    EXPECT_EQ(reason(w(), data_dir() / "encrypted.docx"), "password-protected: it opens only with its password");
    EXPECT_EQ(reason(w(), data_dir() / "encrypted.doc"), "password-protected: it opens only with its password");
    EXPECT_EQ(reason(w(), data_dir() / "damaged.docx"), "damaged: the file is broken (not repaired)");

    auto app = word::uno::start_application(nullptr);
    word::uno::OpenDefences defences;
    defences.questions = Questions::none;
    word::uno::set_open_defences(*app, defences);
    EXPECT_EQ(reason(*app, data_dir() / "encrypted.docx").find("password"), std::string::npos);
    defences.questions = Questions::approve;
    word::uno::set_open_defences(*app, defences);
    EXPECT_EQ(reason(*app, data_dir() / "damaged.docx"), "opened");
}

TEST(Open, SameFileTwiceGivesTwoDocumentsAndTheLastIsActive)
{
    TempDir dir;
    const fs::path file = dir.copy(data_dir() / "basic.docx");
    const fs::path odd = dir.copy(data_dir() / "single.docx", "名字 %41#.docx");
    auto first = w().Documents().Open(file);
    auto second = w().Documents().Open(file);
    EXPECT_NE(first, second);
    EXPECT_EQ(w().ActiveDocument(), second);
    auto third = w().Documents().Open(odd);
    EXPECT_EQ(w().ActiveDocument(), third);
    EXPECT_EQ(third->Sections().Count(), 1);
    third->Close();
    EXPECT_EQ(w().ActiveDocument(), second);
    // Changing one leaves the other alone.
    second->Paragraphs(1)->Range()->Font().Size(30);
    first->SaveAs(dir / "first.pdf", word::wdFormatPDF);
    second->Close();
    EXPECT_EQ(w().ActiveDocument(), first);
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename().string().find(".~lock"), std::string::npos) << "lock file " << e.path();
    first->Close();
    EXPECT_EQ(xpath(run_props(Docx(file).document(), "通知"), "w:sz/@w:val"), "60");
    EXPECT_EQ(file_bytes(odd), file_bytes(data_dir() / "single.docx"));
}

} // namespace
} // namespace enginetest
