// The signals room: which signals end a process, how a handler lets one
// take its course, and the one list of clean-ups (the terminal, its title,
// the private folders) that must run before the process goes. Each room
// registers its own clean-up here, so that no room reaches into another
// from a signal handler.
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

// Installs a handler for sig unless whoever started us has it ignored (it
// then stays ignored, as a shell leaves it). The handler before ours goes to
// *previous when given. True when ours is in place.
bool install_unless_ignored(int sig, void (*action)(int, siginfo_t*, void*), int flags,
                            struct sigaction* previous = nullptr);
// The same for a plain handler.
bool install_unless_ignored(int sig, void (*handler)(int));

// Resets sig to its default action, unblocks it and raises it again: the
// process then ends (or stops, for SIGTSTP) as it would have without us.
// Async-signal-safe.
void raise_with_default_action(int sig);

// The clean-ups before the process ends. They run in the order of their
// stage, then of registration; each must be async-signal-safe, safe to run
// twice and a no-op when there is nothing to undo.
enum class CleanupStage { TERMINAL = 0, TITLE = 1, FILES = 2 };
typedef void (*Cleanup)();
// Registers a clean-up once (registering it again changes nothing).
void register_cleanup(CleanupStage stage, Cleanup cleanup);
// Runs every registered clean-up; async-signal-safe.
void run_cleanups();

// For a handler of an ending signal: runs the clean-ups, then ends the
// process as the signal would have without us. A fault (an instruction that
// failed) returns with `previous` in place so that the instruction fails
// again under it (a sanitizer then reports it).
void end_as_signal(int sig, const siginfo_t* info, const struct sigaction* previous);

}  // namespace host
