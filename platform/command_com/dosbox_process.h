// Starting DOSBox (in its sandbox) and waiting for it, with the signals that
// would end command.com held meanwhile, so that DOSBox never outlives it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "platform/command_com/dosbox_settings.h"

namespace command_com {

struct Signals {
    sigset_t taken;  // the ending signals not ignored by our caller, and SIGCHLD
    sigset_t old_mask;
    struct sigaction old_chld;
};

// Holds the signals that would end command.com, to be taken in turn.
void take_signals(Signals* s);
// Restores the caller's signal handling; with a pending signal, ends
// command.com by it instead.
void give_back_signals(Signals* s, int pending);
// Waits up to ms for a taken signal; 0 when none came.
int wait_signal(const sigset_t& set, long ms);

// The batch file's start marker, watched from before DOSBox starts: once the
// file has been created it counts as seen, whatever happens to it later
// (the program itself could remove it).
class StartWatch {
public:
    StartWatch() = default;
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;
    ~StartWatch();
    // Watches for name created in folder; false with errno when it cannot.
    bool watch(const std::string& folder, const std::string& name);
    // True once the marker has been created (or the watch lost events, so
    // that a start cannot be ruled out). Once true, the watch is removed
    // at once: the kernel frees it in the background, where closing a live
    // watch waits for that (up to 25 ms).
    bool seen();

private:
    int fd_ = -1;
    int wd_ = -1;
    bool seen_ = false;
    std::string name_;
};

// How DOSBox is confined: bwrap and its arguments before the command. An
// empty bwrap runs DOSBox itself, unconfined.
struct Sandbox {
    std::string bwrap;
    std::vector<std::string> args;
};

// How the start-up picture is cut on this start.
enum class Cut { NONE, SPLASH, TEST_EARLY, TEST_LATE };

enum class Ended { EXITED, TIMED_OUT, SIGNALLED, NOT_STARTED };

struct Attempt {
    Ended how = Ended::NOT_STARTED;
    int status = 0;             // wait status of dosbox (of bwrap in the sandbox)
    int signal = 0;             // SIGNALLED: the one taken
    int exec_errno = 0;         // NOT_STARTED: why
    bool config_given = false;  // DOSBox opened its configuration: it runs
    bool cut = false;           // the start-up picture was cut (or the start, under TEST_EARLY)
};

// Runs dosbox in folder (its private one, with the FIFO dosbox.conf and
// home/) on config, inside box, until it ends or the deadline
// (host::monotonic_ms) passes; one still running then is killed and reaped.
// Standard error of bwrap and DOSBox goes to the descriptor err_fd. The cut
// is sent once the configuration is read, and never once start has seen the
// program's start.
Attempt run_dosbox(const std::string& dosbox, const std::string& folder, const std::string& config, const Sandbox& box,
                   int err_fd, Cut cut, StartWatch* start, long long deadline, Signals* sigs);

}  // namespace command_com
