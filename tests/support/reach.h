// What a document reaches out to while an engine works on it, seen from
// outside the engine: connections to a listener on a loopback port that the
// document links to, and opens of local files it links to (inotify, which
// sees every process's opens of a file, whatever path they took).
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A TCP listener on 127.0.0.1 at a free port, accepting on a thread of its
// own: each connection is counted, its first line kept, and closed at once
// (a server that never answers would cost the engine its own timeout).
class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT/" and the name.
    std::string url(const std::string& name) const;
    int connections() const { return connections_; }
    // The first line of each request that sent one ("GET /x.png HTTP/1.1").
    std::vector<std::string> requests() const;

private:
    void serve();

    int socket_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// Opens of files by any process from now on (inotify IN_OPEN on each).
// Throws std::runtime_error when a file cannot be watched.
class FileOpens {
public:
    explicit FileOpens(const std::vector<std::filesystem::path>& files);
    ~FileOpens();
    FileOpens(const FileOpens&) = delete;
    FileOpens& operator=(const FileOpens&) = delete;
    // The opens seen so far.
    int count();

private:
    int fd_ = -1;
    int count_ = 0;
};

} // namespace testsupport
