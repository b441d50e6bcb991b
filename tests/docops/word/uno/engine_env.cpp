/*
 * Starts one office for the test binary before its tests and ends it after them, and reads /proc
 * to tell which processes still run. SetUp points the environment at a temporary home before it
 * puts the Application in app::w, which the tests then share. TearDown drops what app::w served,
 * then polls until the office is gone, and removes the home last.
 */
#include "engine_env.h"

#include "app/state.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace enginetest {

namespace {

// Filled once, when the engine starts. office() asks the Application afresh instead, because the
// pid changes when an office is replaced.
word::uno::EngineInfo info;
std::filesystem::path home_dir;
std::filesystem::path mark;

class OfficeEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // mkdtemp writes the real name over the X's in place, so afterwards this string is the
        // folder's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-engine-home-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        home_dir = pattern;
        // These variables have to be set before start_application, since the office inherits the
        // environment as it is when it is launched.
        setenv("HOME", home_dir.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home_dir / ".cache").c_str(), 1);
        mark = home_dir / "macro-ran.txt";
        setenv("QUORVEL_MACRO_MARK", mark.c_str(), 1);
        app::w = word::uno::start_application(&info);
        app::w->Visible(false);
        app::w->DisplayAlerts(0);
    }
    void TearDown() override
    {
        app::doc_moban.reset();
        // The pid is read while the Application still exists to be asked. With no Application it
        // is -1, for which /proc has no entry, so the wait below ends at once.
        const pid_t pid = app::w ? word::uno::office_info(*app::w).pid : -1;
        app::w.reset();
        // The office of the binary ends with its Application.
        EXPECT_TRUE(gone_within(pid, 10)) << "soffice.bin " << pid << " outlived the Application";
        EXPECT_TRUE(our_offices().empty());
        std::error_code ec;
        std::filesystem::remove_all(home_dir, ec);
    }
};

// Initialised before main runs, so the environment is known by the time the tests start.
// GoogleTest owns the object and deletes it.
const auto* registered = ::testing::AddGlobalTestEnvironment(new OfficeEnvironment);

} // namespace

word::uno::EngineInfo office() { return word::uno::office_info(*app::w); }
const std::filesystem::path& home() { return home_dir; }
const std::filesystem::path& macro_mark() { return mark; }

bool running(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat)
        return false;
    std::string line;
    std::getline(stat, line);
    // The process name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one that ends it. In "812 (soffice.bin) S 1" it is at index 16 and the state letter
    // at 18.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool gone_within(pid_t pid, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!running(pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One more look after the deadline, so a process that ended during the last sleep counts as
    // gone, and a bound of 0 still gets one check.
    return !running(pid);
}

std::vector<pid_t> our_offices()
{
    std::vector<pid_t> out;
    DIR* proc = opendir("/proc");
    if (!proc)
        return out;
    while (dirent* e = readdir(proc)) {
        // Names that are not numbers, such as "self" or "..", give 0 and are skipped.
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        // A process can end between the listing and this read; it is then passed over.
        if (!std::getline(stat, line))
            continue;
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 2, "%c %d", &state, &ppid) != 2)
            continue;
        // Only direct children count, so an office started by another program on the machine does
        // not disturb the result.
        if (name == "soffice.bin" && ppid == getpid() && state != 'Z')
            out.push_back(pid);
    }
    closedir(proc);
    return out;
}

} // namespace enginetest
