/*
 * Observes from outside what another process reaches for: TCP connections to a loopback port, and
 * opens of given files. The listener's thread accepts, counts and notes first lines while the
 * owner reads the results through an atomic counter and a mutex-guarded list; a pipe tells the
 * thread to stop. The file watcher has no thread: the kernel queues the events until count()
 * drains them.
 */
#include "support/reach.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace testsupport {

Listener::Listener()
{
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname() below reads back which one it was.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket_, 64) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("no loopback listener: ") + std::strerror(errno));
    port_ = ntohs(address.sin_port);
    // Started last, because serve() uses the socket and the pipe from its first step.
    thread_ = std::thread([this] { serve(); });
}

Listener::~Listener()
{
    if (::write(stop_[1], "x", 1) != 1) {
        // the thread then ends with the closed socket
    }
    // The join comes before the closes, so the thread does not poll descriptors that are already
    // gone.
    thread_.join();
    ::close(socket_);
    ::close(stop_[0]);
    ::close(stop_[1]);
}

std::string Listener::url(const std::string& name) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

std::vector<std::string> Listener::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void Listener::serve()
{
    for (;;) {
        pollfd waiting[2] = {{socket_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0 && errno != EINTR)
            return;
        // Stop is looked at before new connections, so a waiting client does not delay the end.
        // After an interrupted poll both revents are still 0 and the loop goes round again.
        if (waiting[1].revents != 0)
            return;
        if ((waiting[0].revents & POLLIN) == 0)
            continue;
        const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // Counted before the read, so a client that sends nothing counts too, and connections()
        // can be ahead of requests().
        ++connections_;
        // What it asked for, if it says so within a moment.
        pollfd reading{client, POLLIN, 0};
        char buffer[512];
        // A silent client holds up the next accept for at most 200 ms.
        if (::poll(&reading, 1, 200) > 0) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n > 0) {
                std::string line(buffer, std::size_t(n));
                line = line.substr(0, line.find_first_of("\r\n"));
                std::lock_guard lock(mutex_);
                requests_.push_back(line);
            }
        }
        ::close(client);
    }
}

FileOpens::FileOpens(const std::vector<std::filesystem::path>& files)
{
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error(std::string("no inotify: ") + std::strerror(errno));
    for (const auto& file : files)
        if (::inotify_add_watch(fd_, file.c_str(), IN_OPEN) < 0)
            throw std::runtime_error("cannot watch " + file.string() + ": " + std::strerror(errno));
}

FileOpens::~FileOpens() { ::close(fd_); }

// Adds the queued events to a running total, so repeated calls do not lose earlier opens. The
// descriptor is non-blocking: read() fails once the queue is empty, which ends the loop.
int FileOpens::count()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_OPEN) != 0)
                ++count_;
            // Events vary in length: a name of len bytes may follow the fixed part.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    return count_;
}

} // namespace testsupport
