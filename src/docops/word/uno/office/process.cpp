#include "docops/word/uno/office/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// The process environment the child gets: ours.
extern "C" char** environ;

namespace word::uno {

using Clock = std::chrono::steady_clock;

// Starts args[0] with args. The child keeps keep_fd (as its descriptor 3):
// the profile slot's lock is then held until both this process and the
// office have ended, so that no later office takes the slot from an office
// that outlives us for a moment.
pid_t spawn(const std::vector<std::string>& args, int keep_fd)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127); // the parent died before the death signal was armed
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            if (null > 2)
                close(null);
        }
        if (keep_fd >= 0) {
            if (keep_fd != 3)
                dup2(keep_fd, 3);
            fcntl(3, F_SETFD, 0);
            close_range(4, ~0U, 0);
        } else {
            close_range(3, ~0U, 0);
        }
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    return pid;
}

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
    return exited(pid) >= 0;
}

void kill_and_reap(pid_t pid)
{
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
