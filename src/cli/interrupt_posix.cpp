#include "cli/interrupt.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace cli {

namespace {

volatile std::sig_atomic_t cause = 0;
int wake[2] = {-1, -1}; // a byte is written to wake[1] at the first request

constexpr std::array<int, 3> caught{SIGINT, SIGTERM, SIGHUP};
struct sigaction previous[caught.size()];

void on_signal(int signal) { interrupt(128 + signal); }

} // namespace

void interrupt(int status)
{
    if (cause != 0)
        return;
    cause = status;
    if (wake[1] >= 0) {
        const char byte = 1;
        (void)!::write(wake[1], &byte, 1);
    }
}

int interrupted() { return cause; }

int interrupt_fd() { return wake[0]; }

void reset_interrupt()
{
    cause = 0;
    if (wake[0] >= 0) {
        char buffer[64];
        while (::read(wake[0], buffer, sizeof buffer) > 0) {
        }
    }
}

Interruptions::Interruptions()
{
    if (wake[0] < 0 && pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        wake[0] = wake[1] = -1;
    reset_interrupt();
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait in progress returns at once. The second signal
    // meets the default action.
    action.sa_flags = SA_RESETHAND;
    for (std::size_t i = 0; i < caught.size(); ++i)
        sigaction(caught[i], &action, &previous[i]);
}

Interruptions::~Interruptions()
{
    for (std::size_t i = 0; i < caught.size(); ++i)
        sigaction(caught[i], &previous[i], nullptr);
}

} // namespace cli
