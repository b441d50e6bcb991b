/*
 * Reads folders into maps of path to bytes, so that two states can be compared, and drives a child
 * process whose standard output comes back over a pipe. Child forks and executes in its
 * constructor, line() hands out the output, and wait() reaps the process. ended_ records the
 * reaping, so that the destructor does not signal a pid that may by then belong to another
 * process. run_jobs joins the two: it reads lines until there are no more, then waits for the
 * status.
 */
#include "scenes.h"

#include "support/support.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace enginetest {

namespace {

// A file's bytes. One that its ordinary owner cannot read (mode 000) is read
// as such an owner can: the read bit lifted for the moment, then the mode
// put back. (Root reads it as it is.)
std::string bytes_of(const fs::path& file)
{
    if (access(file.c_str(), R_OK) == 0)
        return testsupport::file_bytes(file);
    std::error_code ec;
    const fs::perms mode = fs::status(file, ec).permissions();
    fs::permissions(file, fs::perms::owner_read, fs::perm_options::add, ec);
    std::string bytes = testsupport::file_bytes(file);
    fs::permissions(file, mode, fs::perm_options::replace, ec);
    return bytes;
}

} // namespace

Snapshot snapshot(const fs::path& folder)
{
    Snapshot files;
    std::error_code ec;
    // An error ends the walk quietly: a folder that cannot be opened gives an empty map.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && !it->is_symlink(ec))
            files[it->path().lexically_relative(folder)] = bytes_of(it->path());
    return files;
}

std::vector<fs::path> added(const Snapshot& before, const Snapshot& after)
{
    std::vector<fs::path> out;
    for (const auto& [name, bytes] : after)
        if (!before.count(name))
            out.push_back(name);
    return out;
}

Child::Child(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv{const_cast<char*>(QUORVEL_ENGINE_CHILD)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit rather than exit: the forked copy must not run the parent's exit handlers or flush
        // its buffered output a second time.
        _exit(127);
    }
    // The parent has to drop its copy of the writing end, or read() would not report the end of
    // the output after the child has gone.
    close(fds[1]);
    out_ = fds[0];
}

Child::~Child()
{
    // A failed pipe or fork leaves pid_ at -1, and kill(-1, ...) would signal every process the
    // user may signal.
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
}

std::optional<std::string> Child::line(double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // Buffered lines go out before the deadline is looked at, so one read that brought three
        // lines serves three calls.
        if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string l = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return l;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0)
            return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t n = read(out_, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        pending_.append(buffer, std::size_t(n));
    }
}

int Child::wait(double seconds)
{
    // Stays -1 when there is no child or an earlier call has reaped it.
    int status = -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0 && !ended_) {
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            ended_ = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status;
}

JobsRun run_jobs(const std::vector<std::string>& args)
{
    JobsRun run;
    Child child(args);
    const auto first = child.line();
    run.first = first.value_or("");
    // "office " has seven characters: "office 4711" gives the pid 4711. After another first line
    // no results are read.
    if (first && first->rfind("office ", 0) == 0) {
        run.office = std::stoi(first->substr(7));
        while (const auto l = child.line()) {
            if (*l == "ok")
                run.results.emplace_back(std::nullopt);
            else if (l->rfind("error ", 0) == 0)
                run.results.emplace_back(l->substr(6));
        }
    }
    run.status = child.wait();
    return run;
}

} // namespace enginetest
