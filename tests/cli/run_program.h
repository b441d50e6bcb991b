// Runs a program as the tests' user would, from the shell's point of view:
// its standard output and error captured, its exit status returned.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace clitest {

struct Ran {
    int status = -1; // the exit status; 128 + N for a signal
    std::string out, err;
    std::vector<std::string> lines; // of out
};

// args[0] is the program. `env` is added to this process's environment.
Ran run_program(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

} // namespace clitest
