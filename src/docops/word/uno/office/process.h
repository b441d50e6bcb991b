// The office's process as the engine watches and ends it (child.h starts it).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace word::uno {

// The exit status of pid if it has ended (it is then reaped), or -1 while it
// runs; *how says how it ended.
int exited(pid_t pid, std::string* how = nullptr);

// Whether pid ended within the bound.
bool wait_exit(pid_t pid, std::chrono::milliseconds bound);

// SIGTERM, a bounded wait, then SIGKILL; the process is reaped.
void kill_and_reap(pid_t pid);

// CPU time a process has used, in clock ticks (user and system); -1 when it
// cannot be read.
long long cpu_ticks(pid_t pid);

} // namespace word::uno
