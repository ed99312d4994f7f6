// The signals that end a process by default, and how a handler that has put
// the terminal back lets such a signal take its course. Shared by the full
// screen and by DOS console input's key wait.
#pragma once

#include <signal.h>

#include <cstddef>

namespace host {

// Every signal whose default action ends the process (the real-time ones
// included), in a table that lives as long as the program.
const int* ending_signals(size_t* count);

// SIGXFSZ that the kernel sent for this process's own write beyond the file
// size limit: the write fails as on a full disk, and nothing ends.
bool own_file_size_signal(int sig, const siginfo_t* info);

// For a handler, after the terminal is put back: ends the process as the
// signal would have without us (default action, unblocked, raised again).
// A fault (an instruction that failed) returns with `previous` in place so
// that the instruction fails again under it (a sanitizer then reports it).
void end_as_signal(int sig, const siginfo_t* info, const struct sigaction* previous);

}  // namespace host
