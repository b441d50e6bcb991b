// The end of a batch before its last document: SIGINT, SIGTERM or SIGHUP
// (the terminal's Ctrl-C, a kill, a closed terminal), or a standard output
// that went away (a reader such as `head` that has read enough). Once it is
// asked for, no document is started any more; those in progress finish; the
// lines of every finished document, the summary and the report are written,
// and the program ends with the cause's exit status (128 + the signal's
// number: 130, 143, 129; 141 for the output, as SIGPIPE would give).
#pragma once

namespace cli {

// Catches the three signals for its life (a second one of them ends the
// program at once, as it would without the batch), then puts back what was
// there. Made once per batch, on the main thread.
class Interruptions {
public:
    Interruptions();
    ~Interruptions();
    Interruptions(const Interruptions&) = delete;
    Interruptions& operator=(const Interruptions&) = delete;
};

// Asks for the end with this exit status; the first cause asked for stays.
// Safe in a signal handler.
void interrupt(int status);

// 0 while the batch goes on; else the exit status of the cause.
int interrupted();

// A descriptor that is readable once the end was asked for, for poll();
// -1 where the platform has none.
int interrupt_fd();

// Forgets an earlier request (a test that runs several batches in a process).
void reset_interrupt();

} // namespace cli
