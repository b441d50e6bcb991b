/*
 * Runs a child process to its end and collects what it writes. The overload taking a plain
 * environment map wraps it in a Run and hands over to the other, which builds the environment,
 * forks, reads both streams until they are closed and only then reaps the child.
 */
#include "run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

extern "C" char** environ;

namespace clitest {

Ran run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env)
{
    Run how;
    how.env = env;
    return run_program(args, how);
}

Ran run_program(const std::vector<std::string>& args, const Run& how)
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // A name that how.env holds is dropped here, so the loop below can give it its new value
        // or, for "(unset)", leave it out.
        if (!how.env.count(entry.substr(0, entry.find('='))))
            environment.push_back(entry);
    }
    for (const auto& [name, value] : how.env)
        if (value != "(unset)")
            environment.push_back(name + "=" + value);
    // These pointers lead into args and environment, so neither may change before execve.
    std::vector<char*> argv, envp;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (how.err_on_terminal) {
        if (openpty(&err[0], &err[1], nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("no pseudo-terminal");
        fcntl(err[0], F_SETFD, FD_CLOEXEC);
        fcntl(err[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (how.own_process_group)
            setpgid(0, 0);
        // The copies dup2 makes lose close-on-exec, so the program keeps 0, 1 and 2 while the
        // original ends close by themselves.
        dup2(out[1], 1);
        dup2(err[1], 2);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // While this process held the writing ends, the reads below would never see the end of the
    // output.
    close(out[1]);
    close(err[1]);
    Ran ran;
    // Both streams are polled together, as a child blocked on one full pipe would never finish the
    // other.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&ran.out, &ran.err};
    int open_streams = 2;
    while (open_streams > 0) {
        if (poll(fds, 2, -1) < 0)
            continue;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || !fds[k].revents)
                continue;
            char chunk[4096];
            const ssize_t n = read(fds[k].fd, chunk, sizeof chunk);
            if (n > 0) {
                into[k]->append(chunk, std::size_t(n));
                if (k == 0 && how.on_output && !how.on_output(pid, ran.out)) {
                    close(fds[k].fd);
                    // poll passes over negative descriptors.
                    fds[k].fd = -1;
                    --open_streams;
                }
            } else {
                // A terminal whose other end is closed reads EIO at the end.
                close(fds[k].fd);
                fds[k].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGINT, signal 2, gives 130.
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::istringstream lines(ran.out);
    for (std::string line; std::getline(lines, line);)
        ran.lines.push_back(line);
    return ran;
}

} // namespace clitest
