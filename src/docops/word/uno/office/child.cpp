#include "docops/word/uno/office/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

// Our process environment, which the child gets.
extern "C" char** environ;

namespace word::uno {

pid_t start_child(const Child& child)
{
    // Everything the child needs is made here: from fork to exec it may only
    // make async-signal-safe calls, and allocate nothing.
    std::vector<char*> argv;
    for (const auto& a : child.args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const auto named = [&](const std::string& own) {
            const auto eq = own.find('=');
            return entry.size() > eq && entry.compare(0, eq + 1, own, 0, eq + 1) == 0;
        };
        if (std::none_of(child.environment.begin(), child.environment.end(), named))
            envp.push_back(*e);
    }
    for (const auto& own : child.environment)
        envp.push_back(const_cast<char*>(own.c_str()));
    envp.push_back(nullptr);
    const int count = static_cast<int>(child.fds.size());
    // The descriptors are first copied above every place they go, so that
    // placing one never closes another that is still to be placed.
    const int above = std::max(10, 3 + count);
    std::vector<int> copies(child.fds.size(), -1);
    const bool to_error = child.output == Child::Output::our_error;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;

    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127); // the parent died before the death signal was armed
    if (child.own_process_group)
        setpgid(0, 0);
    if (child.unblock_signals) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
    }
    for (const int signal : child.default_signals) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(signal, &dfl, nullptr);
    }
    for (int i = 0; i < count; ++i)
        if ((copies[i] = fcntl(child.fds[i], F_DUPFD, above)) < 0)
            _exit(127);
    for (int i = 0; i < count; ++i)
        if (dup2(copies[i], 3 + i) < 0)
            _exit(127);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
        dup2(null, 0);
        if (!to_error) {
            dup2(null, 1);
            dup2(null, 2);
        }
    }
    if (to_error)
        dup2(2, 1); // anything printed goes to our standard error
    close_range(3 + count, ~0U, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

} // namespace word::uno
