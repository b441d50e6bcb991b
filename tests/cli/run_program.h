// Runs a program as the tests' user would, from the shell's point of view:
// its standard output and error captured, its exit status returned.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace clitest {

struct Ran {
    int status = -1; // the exit status; 128 + N for a signal
    std::string out, err;
    std::vector<std::string> lines; // of out
};

struct Run {
    // Added to this process's environment; a value "(unset)" removes the name.
    std::map<std::string, std::string> env;
    // Standard error on a terminal of its own (a pseudo-terminal) instead of a pipe.
    bool err_on_terminal = false;
    // A process group of its own (its pid), as a shell's job: a signal to
    // the group is what the terminal's Ctrl-C sends.
    bool own_process_group = false;
    // Called with the child's pid and its standard output so far whenever
    // more has come; it may signal the child. Returning false closes the
    // reading end of standard output, as a reader such as `head` does once
    // it has read enough.
    std::function<bool(pid_t, const std::string& out)> on_output;
};

// args[0] is the program.
Ran run_program(const std::vector<std::string>& args, const Run& how);
Ran run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

} // namespace clitest
