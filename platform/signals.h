// The signals room: which signals end a process, how a handler lets one
// take its course, and the one list of clean-ups (the terminal, its title,
// the private folders) that must run before the process goes. Each room
// registers its own clean-up here, so that no room reaches into another
// from a signal handler.
#pragma once

#include <signal.h>

#include <cstddef>
#include <initializer_list>

namespace host {

// Every signal whose default action ends the process (the real-time ones
// included), in a table that lives as long as the program.
const int* ending_signals(size_t* count);

// SIGXFSZ that the kernel sent for this process's own write beyond the file
// size limit: the write fails as on a full disk, and nothing ends.
bool own_file_size_signal(int sig, const siginfo_t* info);

// Installs, once, the one handler of every ending signal that whoever
// started us did not ignore (an ignored one stays ignored, as a shell leaves
// it): it runs the clean-ups, then ends the process as the signal would
// have. A SIGXFSZ for our own write is passed over (the write fails as on a
// full disk); a fault returns to the handler that was there before (a
// sanitizer's) so that it reports it. Every room that must not be left
// behind calls it.
void catch_ending_signals();

// Installs a handler for a signal that does not end the process (resize,
// stop, continue) unless whoever started us has it ignored. True when ours
// is in place.
bool install_unless_ignored(int sig, void (*handler)(int));

// True when whoever started us had sig ignored.
bool ignored_by_caller(int sig);

// The signal that children who must end with us are sent when we end:
// SIGTERM lets them clean up first; where SIGTERM is ignored (a child
// inherits that), only SIGKILL is sure.
int death_signal_for_children();

// SIGXFSZ ignored while nothing else handles it: a write beyond the file
// size limit then fails as on a full disk instead of ending the process.
void ignore_file_size_signal();

// Block and take: while one lives, the given signals (the ending ones when
// none is named: all not ignored by our caller, the faults apart) and SIGCHLD
// are held and can be taken in turn, from fd() (to poll) or wait(). Children
// stay waitable whatever our caller set SIGCHLD to. Its end gives the mask
// and SIGCHLD back as they were; it never ends the process: whoever took an
// ending signal calls end_by_signal.
class SignalTake {
public:
    SignalTake();
    explicit SignalTake(std::initializer_list<int> signals);
    SignalTake(const SignalTake&) = delete;
    SignalTake& operator=(const SignalTake&) = delete;
    ~SignalTake();
    // A signalfd of the taken signals, to poll; -1 when none could be made.
    int fd() const { return fd_; }
    // The taken signals.
    const sigset_t& taken() const { return taken_; }
    // The mask before any take (the outermost one's, when takes are nested):
    // what a child started meanwhile must have.
    const sigset_t& mask_before() const { return child_mask_; }
    // Waits up to ms for a taken signal; 0 when none came.
    int wait(long ms) const;

private:
    void take();
    sigset_t taken_;
    sigset_t old_mask_;
    sigset_t child_mask_;
    const SignalTake* outer_ = nullptr;
    struct sigaction old_chld_;
    int fd_ = -1;
};

// For an ending signal that was taken: runs the clean-ups, then ends the
// process as the signal would have without us. Async-signal-safe.
[[noreturn]] void end_by_signal(int sig);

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

}  // namespace host
