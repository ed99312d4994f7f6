// Starting DOSBox and waiting for it, with the signals that would end
// command.com held meanwhile, so that DOSBox never outlives it.
#pragma once

#include <signal.h>

#include <string>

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

enum class Ended { EXITED, TIMED_OUT, SIGNALLED, NOT_STARTED };

struct Attempt {
    Ended how = Ended::NOT_STARTED;
    int status = 0;           // wait status of dosbox
    int signal = 0;           // SIGNALLED: the one taken
    int exec_errno = 0;       // NOT_STARTED: why
    bool splash_cut = false;  // the start-up picture was cut short
};

// Runs dosbox in folder (its private one, with the FIFO dosbox.conf and
// home/) on config, until it ends or the deadline (host::monotonic_ms) passes; a dosbox
// that is still running then is killed and reaped.
Attempt run_dosbox(const std::string& dosbox, const std::string& folder, const std::string& config, bool cut_splash,
                   long long deadline, Signals* sigs);

}  // namespace command_com
