// A program started as a child of this process that ends with it: the office,
// and the command line's workers (each a program with an office of its own).
// POSIX only; it needs nothing of the office or of UNO.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace word::uno {

struct Child {
    // The program (an absolute path) and its arguments, args[0] included.
    std::vector<std::string> args;
    // Descriptors of ours that the child gets as its 3, 4, ... in this order
    // (they need not be inheritable here); every other descriptor of ours but
    // its standard error is closed in it.
    std::vector<int> fds;
    // Its standard input reads /dev/null. Its standard output and error go to
    // /dev/null, or both to our standard error.
    enum class Output { discarded, our_error } output = Output::discarded;
    // Whether it starts with no signal blocked (else with our signal mask),
    // and the signals whose action it starts with at their default (an
    // ignored signal stays ignored across exec).
    bool unblock_signals = false;
    std::vector<int> default_signals{};
    // Variables of its environment ("NAME=VALUE") that replace ours of the
    // same name or are added to them.
    std::vector<std::string> environment{};
    // Whether it leads a process group of its own: a signal the terminal
    // sends to our group (Ctrl-C, a hang-up) is then not sent to it too.
    bool own_process_group = false;
};

// Starts the child with our environment (and its own variables) and a death
// signal (SIGKILL) that
// ends it when this process ends, also when this process ends before the
// signal is armed. Returns its pid, or -1 (errno set) when fork failed; a
// child whose descriptors cannot be placed or whose program cannot be run
// exits with 127.
pid_t start_child(const Child& child);

} // namespace word::uno
