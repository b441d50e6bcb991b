// The engine's life: further Applications with offices of their own, an
// office killed or crashing (and the fresh one after it), a damaged profile,
// and another program beside this one.
#include "engine_fixture.h"
#include "scenes.h"

#include "app/runs.h"
#include "app/state.h"
#include "docops/information.h"
#include "docops/jobs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace enginetest {
namespace {

// What an office leaves outside its settings while it runs, read from the
// process table: its temporary folder, what is in it now, and its pipe's socket.
struct Leavings {
    fs::path temporary;
    std::vector<fs::path> inside;
    fs::path socket;
};
Leavings leavings_of(pid_t office)
{
    Leavings l;
    const std::string proc = "/proc/" + std::to_string(office);
    const std::string environment = std::string(1, '\0') + file_bytes(proc + "/environ");
    const auto at = environment.find(std::string("\0TMPDIR=", 8));
    if (at != std::string::npos)
        l.temporary = environment.substr(at + 8, environment.find('\0', at + 1) - at - 8);
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(l.temporary, ec))
        l.inside.push_back(e.path());
    const std::string cmdline = file_bytes(proc + "/cmdline");
    const auto pipe = cmdline.find("pipe,name=");
    if (pipe != std::string::npos)
        l.socket = "/tmp/OSL_PIPE_" + std::to_string(geteuid()) + "_" +
                   cmdline.substr(pipe + 10, cmdline.find(';', pipe) - pipe - 10);
    return l;
}

// None of what the office left is there any more.
void expect_cleared(const Leavings& l)
{
    EXPECT_FALSE(l.socket.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(l.socket))) << "its pipe's socket " << l.socket << " is left";
    for (const auto& p : l.inside)
        EXPECT_FALSE(fs::exists(fs::symlink_status(p))) << "its temporary " << p << " is left";
}

TEST(Lifecycle, ASecondApplicationHasItsOwnOfficeAndEndsIt)
{
    word::uno::EngineInfo info;
    auto second = word::uno::start_application(&info);
    EXPECT_NE(info.pid, enginetest::office().pid);
    EXPECT_NE(info.profile, enginetest::office().profile);
    // Nothing selected, nothing open, nothing copied yet.
    EXPECT_THROW(second->Selection().Font().Bold(true), word::Error);
    EXPECT_THROW(second->Selection().Paragraphs().LineSpacing(18), word::Error);
    EXPECT_THROW(second->ActiveDocument(), word::Error);
    TempDir dir;
    auto doc = second->Documents().Open(data_dir() / "target.docx");
    auto header = doc->Sections().Item(0)->Headers().Item(0)->Range();
    EXPECT_THROW(header->Paste(), word::Error) << "empty clipboard";
    // Both offices serve at once.
    auto mine = w().Documents().Open(data_dir() / "basic.docx");
    doc->SaveAs(dir / "a.pdf", word::wdFormatPDF);
    mine->SaveAs(dir / "b.pdf", word::wdFormatPDF);
    mine->Close();
    doc->Select();
    doc->Close();
    EXPECT_THROW(second->Selection().Font().Bold(true), word::Error) << "the selected document is closed";
    EXPECT_THROW(header->Copy(), word::Error);
    EXPECT_NE(testsupport::pdf_text(dir / "a.pdf").find("目标第一节"), std::string::npos);
    EXPECT_NE(testsupport::pdf_text(dir / "b.pdf").find("通知"), std::string::npos);
    second.reset();
    EXPECT_TRUE(enginetest::gone_within(info.pid, 10));
    EXPECT_TRUE(enginetest::running(enginetest::office().pid));
}

// Every call on what lived in a killed office fails, saying why, and goes on
// failing; the next call that needs the engine starts one fresh office (on
// the profile slot the dead one freed) in which documents work.
TEST(Lifecycle, AKilledOfficeFailsItsDocumentsAndTheNextOpenStartsAFreshOne)
{
    TempDir dir;
    const fs::path templ = dir.copy(data_dir() / "template.docx");
    const fs::path basic = dir.copy(data_dir() / "basic.docx");
    const std::string original = file_bytes(templ);
    word::uno::EngineInfo info;
    auto second = word::uno::start_application(&info);
    auto doc = second->Documents().Open(templ);
    doc->Select();
    auto header = doc->Sections().Item(0)->Headers().Item(0)->Range();
    doc->Paragraphs(1)->Range()->Font().Bold(true); // lost with the office
    const auto before = enginetest::our_offices();
    // Its temporary folder is its profile's, never the user's.
    const Leavings left = leavings_of(info.pid);
    EXPECT_EQ(left.temporary, info.profile / "tmp");
    ASSERT_EQ(kill(info.pid, SIGKILL), 0);
    ASSERT_TRUE(enginetest::gone_within(info.pid, 10));
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"PageSetup", [&] { doc->PageSetup().PaperSize(word::wdPaperA4); }},
        {"Paragraphs", [&] { doc->Paragraphs(1); }},
        {"header Copy", [&] { header->Copy(); }},
        {"Selection", [&] { second->Selection().Font().Bold(true); }},
        {"ActiveDocument", [&] { second->ActiveDocument(); }},
        {"SaveAs", [&] { doc->SaveAs(dir / "lost.pdf", word::wdFormatPDF); }},
        {"Close", [&] { doc->Close(); }},
    };
    auto all_fail = [&] {
        for (const auto& [what, call] : calls) {
            SCOPED_TRACE(what);
            try {
                call();
                ADD_FAILURE() << "no word::Error";
            } catch (const word::Error& e) {
                EXPECT_NE(e.reason().find("gone away"), std::string::npos) << e.reason();
                EXPECT_NE(e.reason().find("soffice.bin killed by signal 9"), std::string::npos) << e.reason();
            }
        }
        EXPECT_FALSE(doc->IsOpen());
    };
    all_fail();
    EXPECT_EQ(enginetest::our_offices().size() + 1, before.size()) << "an office started before a call needed one";

    auto fresh = second->Documents().Open(basic);
    expect_cleared(left); // an end the engine saw: cleared as the office was let go
    const auto now = word::uno::office_info(*second);
    EXPECT_NE(now.pid, info.pid);
    EXPECT_EQ(now.offices, 2);
    EXPECT_EQ(now.profile, info.profile);
    EXPECT_EQ(enginetest::our_offices().size(), before.size());
    fresh->SaveAs(dir / "fresh.pdf", word::wdFormatPDF);
    fresh->Close();
    EXPECT_NE(testsupport::pdf_text(dir / "fresh.pdf").find("通知"), std::string::npos);
    all_fail(); // the fresh office does not take the lost document over
    EXPECT_FALSE(fs::exists(dir / "lost.pdf"));
    EXPECT_EQ(file_bytes(templ), original);
    second.reset();
    EXPECT_TRUE(enginetest::gone_within(now.pid, 10));
    EXPECT_TRUE(enginetest::running(enginetest::office().pid));
}

// The office ends while a call is under way, killed or on a crash signal of
// its own, or stops in it (a crash handler that deadlocks inside malloc, as
// SIGABRT at the wrong moment makes 25.2's do): that call throws word::Error
// (nothing else, never a hang), and the next document is served by a fresh
// office.
TEST(Lifecycle, AnOfficeEndingOrHangingDuringACallFailsThatCall)
{
    TempDir dir;
    const fs::path basic = dir.copy(data_dir() / "basic.docx");
    const fs::path templ = dir.copy(data_dir() / "template.docx");
    word::uno::EngineInfo info;
    auto second = word::uno::start_application(&info);
    word::uno::Renewal renewal;
    renewal.stall_bound = std::chrono::seconds(2);
    word::uno::set_renewal(*second, renewal);
    const std::pair<int, const char*> cases[] = {
        {SIGKILL, "killed by signal 9"},
        {SIGSEGV, "gone away"},
        {SIGABRT, "gone away"},
        {SIGSTOP, "during a call (hung) and was killed"},
    };
    for (const auto& [sig, expected] : cases) {
        SCOPED_TRACE(strsignal(sig));
        const pid_t pid = word::uno::office_info(*second).pid;
        auto doc = second->Documents().Open(templ);
        std::thread killer([pid = pid, sig = sig] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(pid, sig);
        });
        std::string reason;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int i = 0; reason.empty() && std::chrono::steady_clock::now() < end; ++i) {
            try {
                doc->Paragraphs(1)->Range()->Font().Bold(i % 2 == 0);
                doc->Sections().Item(1)->Footers().Item(0)->Range()->Copy();
            } catch (const word::Error& e) {
                reason = e.reason();
            }
        }
        killer.join();
        EXPECT_NE(reason.find("gone away"), std::string::npos) << reason;
        EXPECT_NE(reason.find(expected), std::string::npos) << reason;
        EXPECT_TRUE(enginetest::gone_within(pid, 10));
        auto next = second->Documents().Open(basic);
        EXPECT_NE(word::uno::office_info(*second).pid, pid);
        next->SaveAs(dir / "next.pdf", word::wdFormatPDF);
        next->Close();
        EXPECT_NE(testsupport::pdf_text(dir / "next.pdf").find("通知"), std::string::npos);
    }
    EXPECT_EQ(word::uno::office_info(*second).offices, 5);
}

// What a user sees when the office is killed mid-run: that run fails with
// its message, which names the document and the office gone (the document in
// progress unwritten, later ones untouched), the held template is gone, and
// the next run of every job completes in the same program, with never more
// than one office of ours running.
TEST(Lifecycle, AKilledOfficeFailsTheRunInProgressAndTheNextRunOfEveryJobCompletes)
{
    std::vector<std::string> messages;
    const auto previous = docops::set_informer([&](const std::string& m) { messages.push_back(m); });
    struct Case {
        const char* job;
        void (*run)();
        int kill_at; // the document of the run that is open when the office dies
    };
    const Case cases[] = {
        {"format", app::format_run, 2},
        {"pdf", app::pdf_run, 2},
        {"copy", app::copy_run, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        TempDir dir;
        fs::create_directory(dir / "F");
        std::vector<fs::path> docs;
        for (const char* name : {"a.docx", "b.docx", "c.docx"})
            docs.push_back(dir.copy(data_dir() / "basic.docx", std::string("F/") + name));
        const std::string original = file_bytes(docs[0]);
        const fs::path target = dir.copy(data_dir() / "target.docx");
        const fs::path templ = dir.copy(data_dir() / "template.docx");
        const std::string target_bytes = file_bytes(target);
        app::open_dir = dir / "F";
        app::open_dir2 = dir / "F";
        app::open_file1 = target;
        app::choose_template(templ);
        messages.clear();
        OfficeCounter offices;

        const std::string version = app::w->Version();
        EXPECT_EQ(version.rfind("LibreOffice 25.2", 0), 0u) << version;
        std::stringstream err;
        auto* old_err = std::cerr.rdbuf(err.rdbuf());
        EXPECT_FALSE(run_killed_at(c.kill_at, c.run));
        std::cerr.rdbuf(old_err);
        const std::string told_where =
            std::string(c.job) == "copy"
                ? "处理失败：" + target.string() + "\n"
                : "处理中止：已完成 1 个文件，其余文件未处理。\n出错的文件：" + (dir / "F").string() + "/";
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].rfind(told_where, 0), 0u) << messages[0];
        EXPECT_TRUE(messages[0].ends_with("文档引擎已停止运行")) << messages[0];
        messages.clear();
        // The diagnostic line names the office the run failed in.
        EXPECT_NE(err.str().find("gone away"), std::string::npos) << err.str();
        EXPECT_NE(err.str().find("(office: " + version + ")"), std::string::npos) << err.str();
        // The folder's first document was done, the second (open at the
        // kill) and the third are as they were.
        int formatted = 0, pdfs = 0;
        for (const auto& d : docs) {
            formatted += file_bytes(d) != original;
            pdfs += fs::exists(docops::pdf_path(d));
        }
        EXPECT_EQ(formatted, std::string(c.job) == "format" ? 1 : 0);
        EXPECT_EQ(pdfs, std::string(c.job) == "pdf" ? 1 : 0);
        EXPECT_EQ(file_bytes(target), target_bytes);

        app::copy_run();
        EXPECT_EQ(messages, std::vector<std::string>{"请选择模板"}) << "the template died with the office";
        EXPECT_TRUE(app::guarded(app::format_run));
        EXPECT_TRUE(app::guarded(app::pdf_run));
        EXPECT_TRUE(app::guarded([&] { app::choose_template(templ); }));
        EXPECT_TRUE(app::guarded(app::copy_run));
        EXPECT_EQ(messages,
                  (std::vector<std::string>{"请选择模板", "处理完毕", "转换完毕", "模板选择完成", "COPY完毕"}));
        for (const auto& d : docs) {
            EXPECT_EQ(xpath(Docx(d).document(), "//w:sectPr/w:pgSz/@w:w"), "11906") << d << " is A4";
            EXPECT_NE(testsupport::pdf_text(docops::pdf_path(d)).find("通知"), std::string::npos) << d;
        }
        const auto footers = Docx(target).footers();
        EXPECT_TRUE(std::any_of(footers.begin(), footers.end(),
                                [](const auto& s) { return s.section == 1 && s.text == "TPL-F2"; }));
        EXPECT_EQ(offices.most(), 1u);
        app::open_dir.reset();
        app::open_dir2.reset();
        app::open_file1.reset();
    }
    docops::set_informer(previous);
}

// A profile is replaced when it is damaged, never a reason not to start: the
// profile the next Application takes is damaged in each way, then that
// Application starts and exports a PDF, and the start after it is warm again
// (one soffice.bin, the profile kept).
TEST(Lifecycle, ADamagedProfileIsReplacedAndTheNextStartIsWarm)
{
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> apply;
        bool needs_ordinary_user; // file permissions do not stop root
    };
    auto garbage = [](const fs::path& file) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(3000, '\x9c') << "<not xml";
    };
    const Damage cases[] = {
        {"safe-mode flag", [](const fs::path& p) { std::ofstream(p / "safemode") << ""; }, false},
        {"safe-mode restart flag", [](const fs::path& p) { std::ofstream(p / "safemode_restart") << ""; }, false},
        {"every file garbage",
         [&](const fs::path& p) {
             for (const auto& e : fs::recursive_directory_iterator(p))
                 if (e.is_regular_file())
                     garbage(e.path());
         },
         false},
        {"settings garbage", [&](const fs::path& p) { garbage(p / "user" / "registrymodifications.xcu"); }, false},
        {"profile is a file",
         [](const fs::path& p) {
             fs::remove_all(p);
             std::ofstream(p) << "not a folder";
         },
         false},
        {"user folder is a file",
         [](const fs::path& p) {
             fs::remove_all(p / "user");
             std::ofstream(p / "user") << "not a folder";
         },
         false},
        {"profile unwritable",
         [](const fs::path& p) {
             fs::permissions(p / "user", fs::perms::owner_read | fs::perms::owner_exec);
             fs::permissions(p, fs::perms::owner_read | fs::perms::owner_exec);
         },
         true},
    };
    TempDir dir;
    const fs::path profile = next_profile();
    ASSERT_FALSE(profile.empty());
    auto works = [&](word::Application& app, const std::string& name) {
        auto doc = app.Documents().Open(data_dir() / "template.docx");
        doc->SaveAs(dir / (name + ".pdf"), word::wdFormatPDF);
        doc->Close();
        return testsupport::pdf_text(dir / (name + ".pdf")).find("模板第一节") != std::string::npos;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_ordinary_user && geteuid() == 0) {
            std::printf("  (skipped \"%s\": file permissions do not stop root)\n", c.what);
            continue;
        }
        {
            // A warm profile to damage.
            word::uno::EngineInfo info;
            auto app = word::uno::start_application(&info);
            ASSERT_EQ(info.profile, profile);
        }
        c.apply(profile);
        {
            word::uno::EngineInfo info;
            auto app = word::uno::start_application(&info);
            EXPECT_EQ(info.profile, profile);
            EXPECT_TRUE(fs::is_directory(profile / "user"));
            EXPECT_FALSE(fs::exists(profile / "safemode") || fs::exists(profile / "safemode_restart"));
            EXPECT_TRUE(works(*app, "damaged"));
        }
        // The replacement is a profile like any other: kept and warm.
        std::ofstream(profile / "user" / "kept-by-the-test") << "x";
        {
            word::uno::EngineInfo info;
            auto app = word::uno::start_application(&info);
            EXPECT_EQ(info.profile, profile);
            EXPECT_EQ(info.launches, 1) << "the office asked to be restarted";
            EXPECT_FALSE(info.profile_replaced);
            EXPECT_TRUE(fs::exists(profile / "user" / "kept-by-the-test"));
            EXPECT_NE(file_bytes(profile / "user" / "registrymodifications.xcu").find("ooSetupLastVersion"),
                      std::string::npos);
            EXPECT_TRUE(works(*app, "warm"));
        }
    }
    // Nothing moved aside is left behind.
    for (const auto& e : fs::directory_iterator(profile.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".discarded-"), std::string::npos) << e.path();
}

// The office pid a child program prints first ("office N"); -1 without one.
pid_t office_of(Child& child)
{
    int office = -1;
    const auto first = child.line();
    if (!first || std::sscanf(first->c_str(), "office %d", &office) != 1)
        return -1;
    return office;
}

TEST(Lifecycle, AProgramKilledWithSigkillTakesItsOfficeAlong)
{
    Child child({"hold"});
    ASSERT_GT(child.pid(), 0);
    const pid_t office = office_of(child);
    ASSERT_GT(office, 0) << "the child did not start its office";
    EXPECT_TRUE(enginetest::running(office));
    const Leavings left = leavings_of(office);
    kill(child.pid(), SIGKILL);
    child.wait();
    EXPECT_TRUE(enginetest::gone_within(office, 10)) << "soffice.bin " << office << " outlived its program";
    // An end nobody saw: the next office on that profile clears what this one left.
    Child next({"hold"});
    ASSERT_GT(office_of(next), 0);
    expect_cleared(left);
    kill(next.pid(), SIGKILL);
    next.wait();
}

TEST(Lifecycle, AnotherProgramWorksWithItsOwnOfficeAtTheSameTime)
{
    TempDir dir;
    auto mine = w().Documents().Open(data_dir() / "basic.docx");
    Child child({"pdf", (data_dir() / "template.docx").string(), (dir / "child.pdf").string()});
    ASSERT_GT(child.pid(), 0);
    const pid_t office = office_of(child);
    EXPECT_NE(office, enginetest::office().pid);
    const auto answer = child.line();
    const int status = child.wait();
    EXPECT_EQ(answer, std::optional<std::string>("done"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(testsupport::pdf_text(dir / "child.pdf").find("模板第一节"), std::string::npos);
    mine->SaveAs(dir / "mine.pdf", word::wdFormatPDF);
    mine->Close();
    EXPECT_TRUE(fs::exists(dir / "mine.pdf"));
    EXPECT_TRUE(enginetest::gone_within(office, 10));
}

} // namespace
} // namespace enginetest
