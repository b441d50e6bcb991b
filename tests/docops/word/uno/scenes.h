// What the hostile-input and abnormal-end tests share: a folder's files as
// they are (to find what a job changed, added or left behind), and runs of
// uno_engine_child, the second program with an engine of its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {

namespace fs = std::filesystem;

// Every regular file below a folder (links not followed): its path relative
// to the folder, and its bytes (also of a file of mode 000 that belongs to
// the tests' user).
using Snapshot = std::map<fs::path, std::string>;
Snapshot snapshot(const fs::path& folder);

// Names in `after` that are not in `before`.
std::vector<fs::path> added(const Snapshot& before, const Snapshot& after);

// A running uno_engine_child with its output.
class Child {
public:
    explicit Child(const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    // The next line of its output without the newline; nullopt at its end
    // or after `seconds`.
    std::optional<std::string> line(double seconds = 120);
    // Waits for it to end (killing it after `seconds`); its wait status.
    int wait(double seconds = 120);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    bool ended_ = false;
};

// The results of a "jobs" run to its end: one per job, nullopt for "ok",
// else the reason. `office` gets the office's pid; `status` the exit status;
// `first` the first line when the child gave no office (a refusal).
struct JobsRun {
    pid_t office = -1;
    int status = -1;
    std::string first;
    std::vector<std::optional<std::string>> results;
};
JobsRun run_jobs(const std::vector<std::string>& args);

} // namespace enginetest
