/*
 * Polls a child process for its end, ends it by force, and reads its CPU time from /proc. Waiting
 * and killing both go through one non-blocking check, which reaps the child as soon as it finds it
 * ended. From then on the number may belong to another process, so a caller must not signal it
 * again.
 */
#include "docops/word/uno/office/process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace word::uno {

using Clock = std::chrono::steady_clock;

// Exit status of pid if it has ended (reaped), or -1 while it runs; *how
// says how it ended.
int exited(pid_t pid, std::string* how)
{
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
        if (how)
            *how = WIFEXITED(status) ? "exited with code " + std::to_string(WEXITSTATUS(status))
                                     : "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                                           strsignal(WTERMSIG(status)) + ")";
        // A signal counts as 128 plus its number, as in a shell: SIGKILL (9) gives 137. -1 thus
        // stays free for a process still running.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (r < 0 && errno == ECHILD) {
        if (how)
            *how = "ended (reaped elsewhere)";
        return 255;
    }
    return -1;
}

bool wait_exit(pid_t pid, std::chrono::milliseconds bound)
{
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        if (exited(pid) >= 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A last look catches an end during the final sleep; with a bound of zero it is the only one.
    return exited(pid) >= 0;
}

void kill_and_reap(pid_t pid)
{
    // kill() takes 0 or a negative number as a process group or as every process it may signal.
    if (pid <= 0 || exited(pid) >= 0)
        return;
    kill(pid, SIGTERM);
    if (wait_exit(pid, std::chrono::milliseconds(2000)))
        return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// CPU time a process has used, in clock ticks (user and system); -1 when it
// cannot be read.
long long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return -1;
    // The command name, in parentheses, may itself hold spaces and parentheses, so fields are
    // counted from the last one: 3 to 13 are skipped, 14 and 15 are the user and system time.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 13 && fields >> field; ++i) {
    }
    if (!(fields >> utime >> stime))
        return -1;
    return utime + stime;
}

} // namespace word::uno
