// Windows: Ctrl-C and Ctrl-Break of the console, and the end of the console
// session, through the C runtime's signals.
#include "cli/interrupt.h"

#include <csignal>

namespace cli {

namespace {

volatile std::sig_atomic_t cause = 0;
using Handler = void (*)(int);
Handler previous_int = SIG_DFL, previous_term = SIG_DFL, previous_break = SIG_DFL;

void on_signal(int signal)
{
    interrupt(128 + (signal == SIGINT ? 2 : 15));
    // As on POSIX, the second one meets the default action.
    std::signal(signal, SIG_DFL);
}

} // namespace

void interrupt(int status)
{
    if (cause == 0)
        cause = status;
}

int interrupted() { return cause; }

int interrupt_fd() { return -1; }

void reset_interrupt() { cause = 0; }

Interruptions::Interruptions()
{
    reset_interrupt();
    previous_int = std::signal(SIGINT, on_signal);
    previous_term = std::signal(SIGTERM, on_signal);
    previous_break = std::signal(SIGBREAK, on_signal);
}

Interruptions::~Interruptions()
{
    std::signal(SIGINT, previous_int);
    std::signal(SIGTERM, previous_term);
    std::signal(SIGBREAK, previous_break);
}

} // namespace cli
