// The programs as a user runs them, as child processes on the private
// display: the message box of an engine that cannot start, and the two ways
// out of a running program, the button "退出" and the window's close box.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string title = "Quorvel--https://quorvel.example.org";

std::string shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(("timeout 20 " + command + " 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            out.push_back(line);
    return out;
}

// The X windows whose name matches the regular expression exactly, shown or not.
std::vector<std::string> windows_named(const std::string& name)
{
    return lines(shell("xdotool search --onlyvisible --name '^" + name + "$'"));
}

// Processes whose parent is pid.
std::set<int> children_of(int pid)
{
    std::set<int> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        int ppid;
        rest >> state >> ppid;
        if (ppid == pid)
            out.insert(std::stoi(name));
    }
    return out;
}

bool alive(int pid) { return kill(pid, 0) == 0; }

class Child {
public:
    // The program with its arguments; `unset`: names taken out of the environment.
    explicit Child(const std::string& program, const std::vector<std::string>& args = {},
                   const std::vector<std::string>& unset = {})
        : err_(fs::temp_directory_path() /
               ("quorvel-err-" + std::to_string(getpid()) + "-" + std::to_string(counter_))),
          out_(fs::temp_directory_path() /
               ("quorvel-out-" + std::to_string(getpid()) + "-" + std::to_string(counter_++)))
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (std::find(unset.begin(), unset.end(), entry.substr(0, entry.find('='))) == unset.end())
                envp.push_back(*e);
        }
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child()
    {
        if (pid_ > 0 && !status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        fs::remove(err_);
        fs::remove(out_);
    }
    int pid() const { return pid_; }

    // The exit status once the process has ended within `limit`.
    std::optional<int> wait_exit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            int raw = 0;
            if (waitpid(pid_, &raw, WNOHANG) == pid_)
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            else
                std::this_thread::sleep_for(50ms);
        }
        return status_;
    }
    bool running() { return !wait_exit(0ms); }

    std::string err() const
    {
        std::ifstream in(err_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string out() const
    {
        std::ifstream in(out_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    static inline int counter_ = 0;
    fs::path err_, out_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Waits until a window of that name is shown; empty if none within `limit`.
std::string wait_for_window(Child& child, const std::string& name, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && child.running()) {
        auto found = windows_named(name);
        if (!found.empty())
            return found.front();
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry(const std::string& window)
{
    Geometry g;
    for (const auto& line : lines(shell("xdotool getwindowgeometry --shell " + window))) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int value = std::stoi(line.substr(eq + 1));
        if (key == "X")
            g.x = value;
        if (key == "Y")
            g.y = value;
        if (key == "WIDTH")
            g.width = value;
        if (key == "HEIGHT")
            g.height = value;
    }
    return g;
}

// The programs that start with an engine: the one of the tests, and the real
// program with its office.
std::vector<std::string> programs() { return {QUORVEL_TEST_ENGINE_PROGRAM, QUORVEL_PROGRAM}; }

bool is_test_engine(const std::string& program) { return program == QUORVEL_TEST_ENGINE_PROGRAM; }

// What a test-engine run told on standard error: made before the application,
// hidden with alerts off, released at the end before static destruction.
void expect_engine_lifecycle(const std::string& err)
{
    const std::vector<std::string> expected{"engine: created", "engine: Visible(false)", "engine: DisplayAlerts(0)",
                                            "engine: released", "static destruction"};
    std::vector<std::string> told;
    for (const auto& line : lines(err))
        if (line.rfind("engine:", 0) == 0 || line == "static destruction")
            told.push_back(line);
    EXPECT_EQ(told, expected) << err;
}

// ---------------------------------------------------------------------------

TEST(Program, WithoutAnEngineItShowsOnlyTheMessageAndExitsWithFailure)
{
    Child child(QUORVEL_FAILING_ENGINE_PROGRAM);
    ASSERT_GT(child.pid(), 0);
    const std::string box = wait_for_window(child, "Tips", 30s);
    ASSERT_FALSE(box.empty()) << "no message box; stderr: " << child.err();
    EXPECT_TRUE(windows_named(title).empty()) << "a main window appeared";
    shell("xdotool windowactivate --sync " + box + " key --clearmodifiers Return");
    const auto status = child.wait_exit(15s);
    ASSERT_TRUE(status) << "still running after the message was answered";
    EXPECT_NE(*status, 0);
    EXPECT_NE(child.err().find("test engine refused to start"), std::string::npos) << child.err();
    EXPECT_TRUE(windows_named(title).empty());
}

// What the programs answer on the terminal, without a window, before an
// engine is made (--help, a wrong option) or with one asked and let go again
// (--version).
TEST(Program, HelpVersionAndAWrongOptionAnswerOnTheTerminalWithoutAWindow)
{
    for (const std::string& program : programs()) {
        SCOPED_TRACE(program);
        struct Case {
            std::vector<std::string> args;
            int status;
            std::string out, err; // what they hold
        };
        const Case cases[] = {
            {{"--help"}, 0, "Usage: quorvel [FILE]", ""},
            {{"-h"}, 0, "quorvel-cli", ""},
            {{"--version"},
             0,
             "quorvel " QUORVEL_VERSION "\nengine: " QUORVEL_ENGINE_NAME "\noffice: " +
                 std::string(is_test_engine(program) ? "recording engine 1.0" : "LibreOffice 25.2."),
             ""},
            {{"--bogus"}, 2, "", "quorvel: unknown option \"--bogus\""},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.args.front());
            Child child(program, c.args);
            const auto status = child.wait_exit(60s);
            ASSERT_TRUE(status) << "still running: a window instead of an answer?";
            EXPECT_EQ(*status, c.status) << child.err();
            EXPECT_NE(child.out().find(c.out), std::string::npos) << child.out();
            EXPECT_NE(child.err().find(c.err), std::string::npos) << child.err();
            EXPECT_TRUE(windows_named(title).empty());
            if (is_test_engine(program) && c.args.front() != "--version") {
                EXPECT_EQ(child.err().find("engine: created"), std::string::npos) << "an engine was made";
            }
        }
    }
}

TEST(Program, WithoutADisplayItSaysSoAndExitsWith1)
{
    for (const std::string& program : programs()) {
        SCOPED_TRACE(program);
        Child child(program, {}, {"DISPLAY", "WAYLAND_DISPLAY"});
        const auto status = child.wait_exit(60s);
        ASSERT_TRUE(status) << "still running";
        EXPECT_EQ(*status, 1) << "not aborted in the toolkit: " << child.err();
        EXPECT_NE(child.err().find("quorvel: no display"), std::string::npos) << child.err();
        EXPECT_EQ(child.err().find("Gtk-ERROR"), std::string::npos) << child.err();
        if (is_test_engine(program)) {
            EXPECT_NE(child.err().find("engine: released"), std::string::npos) << "the engine is let go";
        }
    }
}

// As a file manager's "Open with" starts it (the menu entry's %F): the
// window comes up with the file chosen on the first tab, which 格式化 then
// formats.
TEST(Program, AFileGivenOnTheCommandLineIsChosenOnTheFirstTab)
{
    const fs::path folder = fs::temp_directory_path() / ("quorvel-open-with-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path document = folder / "季度 报告.docx";
    std::ofstream(document) << "x";
    Child child(QUORVEL_TEST_ENGINE_PROGRAM, {document.string(), (folder / "second.docx").string()});
    const std::string box = wait_for_window(child, "Tips", 60s);
    ASSERT_FALSE(box.empty()) << "no message that the file was chosen; stderr: " << child.err();
    const std::string window = wait_for_window(child, title, 10s);
    ASSERT_FALSE(window.empty()) << "no main window";
    shell("xdotool windowactivate --sync " + box + " key --clearmodifiers Return");
    std::this_thread::sleep_for(500ms);
    // "格式化", found as a user finds it: at the top left of the bottom left
    // quarter of the last cell of page 1, whose height depends on the tabs.
    const Geometry g = geometry(window);
    std::string done;
    for (int p = g.height - 20; p >= g.height - 70 && done.empty(); p -= 6) {
        shell("xdotool mousemove --window " + window + " " + std::to_string(g.width * 3 / 4 + 30) + " " +
              std::to_string(p * 5 / 6 + 15) + " click 1");
        done = wait_for_window(child, "Tips", 1s);
    }
    ASSERT_FALSE(done.empty()) << "no message from 格式化";
    shell("xdotool windowactivate --sync " + done + " key --clearmodifiers Return");
    std::this_thread::sleep_for(300ms);
    shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    ASSERT_TRUE(child.wait_exit(20s));
    EXPECT_NE(child.err().find("engine: Documents.Open(" + document.string() + ")"), std::string::npos) << child.err();
    EXPECT_EQ(child.err().find("second.docx)"), std::string::npos) << "only the first file is chosen";
    EXPECT_NE(child.err().find("only the first file is chosen"), std::string::npos);
    fs::remove_all(folder);
}

class Leaving : public testing::TestWithParam<std::string> {
protected:
    // Starts the program, waits for its window and notes its child processes
    // (the office of the real engine).
    void start()
    {
        child.emplace(GetParam());
        ASSERT_GT(child->pid(), 0);
        window = wait_for_window(*child, title, 90s);
        ASSERT_FALSE(window.empty()) << "no main window; stderr: " << child->err();
        std::this_thread::sleep_for(500ms);
        helpers = children_of(child->pid());
        if (!is_test_engine(GetParam())) {
            int offices = 0;
            for (int pid : helpers) {
                std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                std::string name;
                std::getline(comm, name);
                offices += name == "soffice.bin";
            }
            EXPECT_EQ(offices, 1) << "the real program runs its office as a child";
        }
    }

    // It ended by itself with status 0, leaving no process of its own behind.
    void expect_clean_end()
    {
        const auto status = child->wait_exit(20s);
        ASSERT_TRUE(status) << "the program did not end";
        EXPECT_EQ(*status, 0) << child->err();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::set<int> left = helpers;
        while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
            std::erase_if(left, [](int pid) { return !alive(pid); });
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(left.empty()) << left.size() << " process(es) of the program still running";
        if (is_test_engine(GetParam()))
            expect_engine_lifecycle(child->err());
    }

    std::optional<Child> child;
    std::string window;
    std::set<int> helpers;
};

TEST_P(Leaving, TheExitButtonEndsTheProgram)
{
    start();
    if (HasFatalFailure())
        return;
    // "退出" sits at the top left of the bottom right quarter of the last cell
    // of page 1 (columns of a quarter of the width, rows of a third of the page
    // above the tabs). The page's height depends on the tabs, so the click
    // walks down that quarter's top edge, where nothing else lies.
    const Geometry g = geometry(window);
    ASSERT_GT(g.width, 0);
    const int x = g.width * 3 / 4 + g.width / 8 + 30;
    for (int page = g.height - 20; page >= g.height - 70 && child->running(); page -= 6) {
        const int y = page * 5 / 6 + 15;
        shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        child->wait_exit(400ms);
    }
    expect_clean_end();
}

TEST_P(Leaving, TheCloseBoxEndsTheProgram)
{
    start();
    if (HasFatalFailure())
        return;
    // Alt+F4: openbox closes the active window as its close box does.
    shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    expect_clean_end();
}

// What GTK, GDK, GLib and Pango print when they warn or object.
std::vector<std::string> toolkit_complaints(const std::string& err)
{
    std::vector<std::string> out;
    for (const auto& line : lines(err))
        if (line.find("-WARNING **") != std::string::npos || line.find("-CRITICAL **") != std::string::npos)
            out.push_back(line);
    return out;
}

TEST_P(Leaving, TheToolkitPrintsNoWarningsAtStartOrWhileTheWindowIsUsed)
{
    start();
    if (HasFatalFailure())
        return;
    const Geometry g = geometry(window);
    ASSERT_GT(g.width, 0);
    auto click_at = [&](int x, int y) {
        shell("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
        std::this_thread::sleep_for(300ms);
    };
    const int page = g.height - 35; // above the tabs
    // "粗体", ticked and cleared; the body font box's list, opened and left.
    click_at(g.width / 8, page / 6);
    click_at(g.width / 8, page / 6);
    click_at(g.width * 3 / 4 - 12, page / 6);
    shell("xdotool key --clearmodifiers Escape");
    std::this_thread::sleep_for(300ms);
    // "格式化" with nothing chosen: its message, answered. The button sits at
    // the top left of the bottom left quarter of the last cell; the page's
    // height depends on the tabs, so the click walks up that quarter.
    std::string box;
    for (int p = g.height - 20; p >= g.height - 70 && box.empty(); p -= 6) {
        click_at(g.width * 3 / 4 + 30, p * 5 / 6 + 15);
        box = wait_for_window(*child, "Tips", 1s);
    }
    ASSERT_FALSE(box.empty()) << "no message from 格式化; stderr: " << child->err();
    shell("xdotool windowactivate --sync " + box + " key --clearmodifiers Return");
    std::this_thread::sleep_for(500ms);
    // Larger and smaller, then back.
    for (const char* size : {"900 650", "320 220", "600 400"}) {
        shell("xdotool windowsize " + window + " " + size);
        std::this_thread::sleep_for(400ms);
    }
    shell("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
    expect_clean_end();
    EXPECT_TRUE(toolkit_complaints(child->err()).empty()) << child->err();
}

INSTANTIATE_TEST_SUITE_P(Programs, Leaving, testing::ValuesIn(programs()), [](const auto& info) {
    return is_test_engine(info.param) ? std::string("test_engine") : std::string("quorvel");
});

} // namespace
