// Ending signals and the clean-ups that run before the process goes.
#include "platform/signals.h"

#include <unistd.h>

namespace host {

namespace {

// Fixed-size, filled before any handler can read it.
constexpr size_t CLEANUP_MAX = 16;
// One slot of the clean-up list. Slots below cleanup_count are filled and sorted by stage; the
// rest are unused.
struct Registered {
    CleanupStage stage;
    Cleanup cleanup;
};
Registered cleanups[CLEANUP_MAX];
volatile sig_atomic_t cleanup_count = 0;

}  // namespace

// The table is built on the first call, while n is still 0, and later calls return it unchanged.
// SIGKILL is absent because no handler can be installed for it.
const int* ending_signals(size_t* count) {
    static int table[NSIG];
    static size_t n = 0;
    if (n == 0) {
        const int fixed[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                             SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
        for (int sig : fixed) table[n++] = sig;
        // SIGRTMIN and SIGRTMAX are run-time values in glibc, so these signals cannot stand in the
        // constant list.
        for (int sig = SIGRTMIN; sig <= SIGRTMAX && n < NSIG; ++sig) table[n++] = sig;
    }
    *count = n;
    return table;
}

// A SIGXFSZ sent by another process carries that process's pid, and one from raise() has the code
// SI_TKILL, so neither matches.
bool own_file_size_signal(int sig, const siginfo_t* info) {
    return sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid();
}

// The first sigaction only queries. *previous is left untouched when the signal is ignored.
bool install_unless_ignored(int sig, void (*action)(int, siginfo_t*, void*), int flags, struct sigaction* previous) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return false;
    if (previous) *previous = old;
    struct sigaction sa {};
    sa.sa_sigaction = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | flags;
    return sigaction(sig, &sa, nullptr) == 0;
}

bool install_unless_ignored(int sig, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    return sigaction(sig, &sa, nullptr) == 0;
}

// Inside a handler sig is normally blocked, so without the unblocking raise() would leave it
// pending until the handler returns. The default action must be set first, or our handler would be
// entered again.
void raise_with_default_action(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

// A duplicate is recognised by its function alone, whatever its stage; the first registration
// keeps its place.
void register_cleanup(CleanupStage stage, Cleanup cleanup) {
    // No handler may run the list while it is being reordered.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    size_t n = size_t(cleanup_count);
    bool known = false;
    for (size_t i = 0; i < n; ++i) known = known || cleanups[i].cleanup == cleanup;
    if (known || n >= CLEANUP_MAX) {
        sigprocmask(SIG_SETMASK, &old, nullptr);
        return;
    }
    // Kept in stage order.
    size_t at = n;
    // The strict comparison keeps equal stages in registration order. With stages 0, 2, 2, a new 1
    // moves the two 2s up to slots 2 and 3 and lands in slot 1.
    while (at > 0 && int(cleanups[at - 1].stage) > int(stage)) {
        cleanups[at] = cleanups[at - 1];
        --at;
    }
    cleanups[at] = {stage, cleanup};
    cleanup_count = sig_atomic_t(n + 1);
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

void run_cleanups() {
    size_t n = size_t(cleanup_count);
    for (size_t i = 0; i < n; ++i) cleanups[i].cleanup();
}

void end_as_signal(int sig, const siginfo_t* info, const struct sigaction* previous) {
    run_cleanups();
    // A positive si_code marks a signal the kernel raised for a failed instruction; kill() gives 0
    // and raise() a negative code, and those take the default action below.
    bool fault =
        (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info != nullptr && info->si_code > 0;
    if (fault) {
        sigaction(sig, previous, nullptr);
        return;
    }
    raise_with_default_action(sig);
    // Not reached: the default action of these signals ends the process.
    _exit(128 + sig);
}

}  // namespace host
