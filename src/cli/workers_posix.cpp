#include "cli/workers.h"

#include "docops/word/uno/office/child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace cli {

bool several_offices() { return true; }

namespace {

using Clock = std::chrono::steady_clock;

constexpr int request_fd = 3; // in the worker: what the parent sends
constexpr int reply_fd = 4;   // in the worker: what it answers

std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

bool write_all(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what is there into buffer; false at the end of the stream or on an error.
bool read_some(int fd, std::string& buffer)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

// Takes the first whole line out of buffer.
bool take_line(std::string& buffer, std::string& line)
{
    const auto end = buffer.find('\n');
    if (end == std::string::npos)
        return false;
    line = buffer.substr(0, end);
    buffer.erase(0, end + 1);
    return true;
}

std::string program_path()
{
    char buffer[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string describe_end(int status)
{
    if (WIFSIGNALED(status))
        return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
               strsignal(WTERMSIG(status)) + ")";
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

// Reaps pid within bound, then kills it. Returns its wait status.
int reap(pid_t pid, std::chrono::milliseconds bound)
{
    int status = 0;
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

struct Worker {
    enum State { starting, idle, busy, dying, gone } state = gone;
    pid_t pid = -1;
    int to = -1;   // requests
    int from = -1; // replies
    std::string buffer;
    std::size_t doc = 0;     // while busy
    Clock::time_point since; // while busy
    int failed_starts = 0;   // ends outside a document since its last one
};

class Pool {
public:
    Pool(const Settings& settings, const Batch& batch, const Before& before,
         const std::function<void(std::size_t, const Result&)>& done)
        : batch_(batch), before_(before), done_(done), state_(batch.documents.size(), pending),
          asked_(batch.documents.size(), false)
    {
        program_ = program_path();
        args_.push_back(program_);
        for (auto& a : worker_arguments(settings))
            args_.push_back(a);
        workers_.resize(std::min<std::size_t>(settings.jobs, batch.documents.size()));
    }

    void run()
    {
        if (program_.empty()) {
            fail_remaining("the program's own path (/proc/self/exe) cannot be read: no worker can be started");
            return;
        }
        for (auto& w : workers_)
            start(w);
        while (finished_ < batch_.documents.size()) {
            dispatch();
            if (!any_running()) {
                fail_remaining(unable_.empty() ? "no office could be started" : unable_);
                break;
            }
            wait_for_replies();
        }
        // Every worker ends its engine at once when its requests close.
        for (auto& w : workers_)
            if (w.state != Worker::gone && w.to >= 0) {
                close(w.to);
                w.to = -1;
            }
        for (auto& w : workers_)
            if (w.state != Worker::gone)
                retire(w);
    }

private:
    enum DocState { pending, running, finished };

    void start(Worker& w)
    {
        int requests[2], replies[2];
        if (pipe2(requests, O_CLOEXEC) != 0) {
            unable_ = std::string("no pipe for a worker: ") + std::strerror(errno);
            return;
        }
        if (pipe2(replies, O_CLOEXEC) != 0) {
            unable_ = std::string("no pipe for a worker: ") + std::strerror(errno);
            close(requests[0]);
            close(requests[1]);
            return;
        }
        // The worker's descriptors 3 and 4 are the pipes' ends; anything it
        // prints goes to our standard error, never into the results; SIGPIPE
        // (ignored here while the pool runs) has its default action in it.
        static_assert(request_fd == 3 && reply_fd == 4);
        using word::uno::Child;
        const pid_t pid = word::uno::start_child(Child{.args = args_,
                                                       .fds = {requests[0], replies[1]},
                                                       .output = Child::Output::our_error,
                                                       .default_signals = {SIGPIPE}});
        close(requests[0]);
        close(replies[1]);
        if (pid < 0) {
            unable_ = std::string("no worker process: ") + std::strerror(errno);
            close(requests[1]);
            close(replies[0]);
            return;
        }
        w.pid = pid;
        w.to = requests[1];
        w.from = replies[0];
        w.buffer.clear();
        w.state = Worker::starting;
    }

    bool any_running() const
    {
        for (const auto& w : workers_)
            if (w.state != Worker::gone)
                return true;
        return false;
    }

    // The first pending document whose predecessor (same PDF) is finished.
    std::optional<std::size_t> next_ready()
    {
        while (first_pending_ < state_.size() && state_[first_pending_] != pending)
            ++first_pending_;
        for (std::size_t i = first_pending_; i < state_.size(); ++i)
            if (state_[i] == pending && (!batch_.after[i] || state_[*batch_.after[i]] == finished))
                return i;
        return std::nullopt;
    }

    void dispatch()
    {
        for (auto& w : workers_) {
            if (w.state != Worker::idle)
                continue;
            auto i = next_ready();
            // Asked once for each document, also when it goes to a second worker.
            for (; i && !asked_[*i]; i = next_ready()) {
                asked_[*i] = true;
                auto refused = before_(*i);
                if (!refused)
                    break;
                state_[*i] = finished;
                ++finished_;
                Result r;
                r.reason = *refused;
                done_(*i, r);
            }
            if (!i)
                return;
            if (!write_all(w.to, escape(batch_.documents[*i].native()) + "\n")) {
                // The worker is going: its end of the stream follows.
                close(w.to);
                w.to = -1;
                w.state = Worker::dying;
                continue;
            }
            state_[*i] = running;
            w.state = Worker::busy;
            w.doc = *i;
            w.since = Clock::now();
        }
    }

    void wait_for_replies()
    {
        std::vector<pollfd> fds;
        std::vector<Worker*> owners;
        for (auto& w : workers_)
            if (w.state != Worker::gone) {
                fds.push_back({w.from, POLLIN, 0});
                owners.push_back(&w);
            }
        if (poll(fds.data(), fds.size(), -1) < 0)
            return; // EINTR: the loop comes back
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (!fds[k].revents)
                continue;
            Worker& w = *owners[k];
            if (!read_some(w.from, w.buffer)) {
                ended(w);
                continue;
            }
            std::string line;
            while (w.state != Worker::gone && take_line(w.buffer, line))
                reply(w, line);
        }
    }

    void reply(Worker& w, const std::string& line)
    {
        if (w.state == Worker::starting && line == "ready") {
            w.state = Worker::idle;
        } else if (w.state == Worker::starting && line.rfind("unable ", 0) == 0) {
            unable_ = unescape(line.substr(7));
            retire(w);
        } else if (w.state == Worker::busy && (line == "ok" || line.rfind("failed ", 0) == 0)) {
            Result r;
            r.ok = line == "ok";
            if (!r.ok)
                r.reason = unescape(line.substr(7));
            complete(w, r);
            w.state = Worker::idle;
            w.failed_starts = 0;
        } else if (w.state == Worker::busy && line.rfind("failed-ending ", 0) == 0) {
            Result r;
            r.reason = unescape(line.substr(14));
            complete(w, r);
            w.state = Worker::dying; // its end of the stream follows
        } else {
            unable_ = "a worker answered out of turn: " + line;
            ended(w);
        }
    }

    void complete(Worker& w, Result r)
    {
        r.seconds = std::chrono::duration<double>(Clock::now() - w.since).count();
        state_[w.doc] = finished;
        ++finished_;
        done_(w.doc, r);
    }

    // A worker's stream ended: it died (or broke the protocol). Its document
    // fails; a worker that got going before is replaced.
    void ended(Worker& w)
    {
        const bool was_busy = w.state == Worker::busy;
        const bool was_starting = w.state == Worker::starting;
        if (w.to >= 0)
            close(w.to);
        close(w.from);
        w.to = w.from = -1;
        kill(w.pid, SIGKILL); // a worker that broke the protocol may still run
        const std::string how = "the worker process " + describe_end(reap(w.pid, std::chrono::seconds(5)));
        w.state = Worker::gone;
        if (was_busy) {
            Result r;
            r.reason = how + " while working on this document";
            complete(w, r);
        } else {
            if (was_starting)
                unable_ = how + " before its office was ready";
            ++w.failed_starts;
        }
        // A worker that ends twice without finishing a document between stays gone.
        if (w.failed_starts < 2 && finished_ < batch_.documents.size())
            start(w);
    }

    void retire(Worker& w)
    {
        if (w.to >= 0)
            close(w.to);
        close(w.from);
        w.to = w.from = -1;
        reap(w.pid, std::chrono::seconds(30));
        w.state = Worker::gone;
    }

    void fail_remaining(const std::string& reason)
    {
        for (std::size_t i = 0; i < state_.size(); ++i)
            if (state_[i] == pending) {
                state_[i] = finished;
                ++finished_;
                Result r;
                r.reason = reason;
                done_(i, r);
            }
    }

    const Batch& batch_;
    const Before& before_;
    const std::function<void(std::size_t, const Result&)>& done_;
    std::vector<DocState> state_;
    std::vector<bool> asked_;
    std::size_t first_pending_ = 0;
    std::size_t finished_ = 0;
    std::vector<Worker> workers_;
    std::string program_;
    std::vector<std::string> args_;
    std::string unable_; // why the last worker could not start
};

// SIGPIPE ignored while the pool runs: a worker that died answers its
// request with EPIPE instead of ending the parent.
class IgnoreSigpipe {
public:
    IgnoreSigpipe()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &previous_);
    }
    ~IgnoreSigpipe() { sigaction(SIGPIPE, &previous_, nullptr); }

private:
    struct sigaction previous_ {};
};

} // namespace

void run_in_workers(const Settings& settings, const Batch& batch, const Before& before,
                    const std::function<void(std::size_t, const Result&)>& done)
{
    IgnoreSigpipe ignore;
    Pool pool(settings, batch, before, done);
    pool.run();
}

int serve(const Settings& settings, const EngineFactory& make_engine)
{
    Session session(settings, make_engine);
    if (auto why = session.start()) {
        write_all(reply_fd, "unable " + escape(*why) + "\n");
        return 0;
    }
    if (!write_all(reply_fd, "ready\n"))
        return 1;
    std::string buffer, line;
    for (;;) {
        while (take_line(buffer, line)) {
            const Result r = session.work(docops::Path(unescape(line)));
            // A worker whose office could not be replaced ends, and says so
            // with the result: the parent gives it nothing more and starts another.
            const char* kind = r.ok ? "ok" : session.broken() ? "failed-ending " : "failed ";
            if (!write_all(reply_fd, kind + (r.ok ? std::string() : escape(r.reason)) + "\n"))
                return 1;
            if (session.broken())
                return 1;
        }
        if (!read_some(request_fd, buffer))
            return 0; // the parent has nothing more
    }
}

} // namespace cli
