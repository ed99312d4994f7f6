// Ending signals and the clean-ups that run before the process goes.
#include "platform/signals.h"

#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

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

// The handlers in place before ours, for the faults.
struct sigaction previous[NSIG];

// SIGXFSZ that the kernel sent for this process's own write beyond the file
// size limit: the write fails as on a full disk, and nothing ends.
bool own_file_size_signal(int sig, const siginfo_t* info) {
    return sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid();
}

// A fault is the instruction's own doing and must stay deliverable: holding
// it back would leave the process spinning on the failed instruction.
bool synchronous(int sig) {
    return sig == SIGILL || sig == SIGTRAP || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV ||
           sig == SIGSYS;
}

void on_ending(int sig, siginfo_t* info, void*) {
    if (own_file_size_signal(sig, info)) return;
    run_cleanups();
    bool fault =
        (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info != nullptr && info->si_code > 0;
    if (fault) {
        // The instruction fails again under the handler before (a sanitizer's).
        sigaction(sig, &previous[sig], nullptr);
        return;
    }
    raise_with_default_action(sig);
    // Not reached: the default action of these signals ends the process.
    _exit(128 + sig);
}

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

bool install_unless_ignored(int sig, void (*handler)(int)) {
    if (ignored_by_caller(sig)) return false;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    return sigaction(sig, &sa, nullptr) == 0;
}

bool ignored_by_caller(int sig) {
    struct sigaction now {};
    return sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
}

int death_signal_for_children() { return ignored_by_caller(SIGTERM) ? SIGKILL : SIGTERM; }

void ignore_file_size_signal() {
    struct sigaction sa;
    sigaction(SIGXFSZ, nullptr, &sa);
    if (!(sa.sa_flags & SA_SIGINFO) && sa.sa_handler == SIG_DFL) signal(SIGXFSZ, SIG_IGN);
}

void catch_ending_signals() {
    // Not again once in place: a second pass would take our own handler for
    // the one before.
    static bool caught = false;
    if (caught) return;
    caught = true;
    size_t count = 0;
    const int* ending = ending_signals(&count);
    for (size_t i = 0; i < count; ++i) {
        int sig = ending[i];
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) != 0 || (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN)) continue;
        previous[sig] = old;
        struct sigaction sa {};
        sa.sa_sigaction = on_ending;
        // No other signal interrupts the clean-ups.
        sigfillset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO;
        sigaction(sig, &sa, nullptr);
    }
}

SignalTake::SignalTake() {
    sigemptyset(&taken_);
    size_t count = 0;
    const int* ending = ending_signals(&count);
    for (size_t i = 0; i < count; ++i)
        if (!synchronous(ending[i]) && !ignored_by_caller(ending[i])) sigaddset(&taken_, ending[i]);
    take();
}

SignalTake::SignalTake(std::initializer_list<int> signals) {
    sigemptyset(&taken_);
    for (int sig : signals)
        if (!ignored_by_caller(sig)) sigaddset(&taken_, sig);
    take();
}

namespace {

// The innermost take alive, so that a nested one hands its children the
// mask from before them all.
const SignalTake* innermost_take = nullptr;

}  // namespace

void SignalTake::take() {
    sigaddset(&taken_, SIGCHLD);
    // Children must stay waitable, whatever our caller set.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, &old_chld_);
    sigprocmask(SIG_BLOCK, &taken_, &old_mask_);
    outer_ = innermost_take;
    child_mask_ = outer_ ? outer_->mask_before() : old_mask_;
    innermost_take = this;
    fd_ = signalfd(-1, &taken_, SFD_NONBLOCK | SFD_CLOEXEC);
}

SignalTake::~SignalTake() {
    innermost_take = outer_;
    if (fd_ >= 0) close(fd_);
    sigaction(SIGCHLD, &old_chld_, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
}

int SignalTake::wait(long ms) const {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    while (true) {
        int sig = sigtimedwait(&taken_, nullptr, &ts);
        if (sig >= 0) return sig;
        if (errno != EINTR) return 0;
    }
}

void end_by_signal(int sig) {
    run_cleanups();
    raise_with_default_action(sig);
    // Not reached: the default action of these signals ends the process.
    _exit(128 + sig);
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

}  // namespace host
