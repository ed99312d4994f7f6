// Signals: whatever ends or stops the program gives the terminal back first.
// The resize and continue handlers only set a flag and wake the key wait.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "platform/terminal/ending_signals.h"
#include "platform/terminal/session.h"

namespace host {

const int* ending_signals(size_t* count) {
    static int table[NSIG];
    static size_t n = 0;
    if (n == 0) {
        const int fixed[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                             SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
        for (int sig : fixed) table[n++] = sig;
        for (int sig = SIGRTMIN; sig <= SIGRTMAX && n < NSIG; ++sig) table[n++] = sig;
    }
    *count = n;
    return table;
}

bool own_file_size_signal(int sig, const siginfo_t* info) {
    return sig == SIGXFSZ && info != nullptr && info->si_code == SI_USER && info->si_pid == getpid();
}

void end_as_signal(int sig, const siginfo_t* info, const struct sigaction* previous) {
    give_back_title();
    discard_private_folders();
    bool fault =
        (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info != nullptr && info->si_code > 0;
    if (fault) {
        sigaction(sig, previous, nullptr);
        return;
    }
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // Not reached: the default action of these signals ends the process.
    _exit(128 + sig);
}

namespace term {

namespace {

struct sigaction previous[NSIG];
volatile sig_atomic_t leaving = 0;
int wake_pipe[2] = {-1, -1};

void wake() {
    if (wake_pipe[1] < 0) return;
    int saved = errno;
    char b = 1;
    ssize_t unused = write(wake_pipe[1], &b, 1);
    (void)unused;
    errno = saved;
}

void on_resize(int) {
    resize_pending = 1;
    wake();
}

void on_continue(int) {
    resume_pending = 1;
    wake();
}

// Restores the terminal and lets the signal take its course.
void on_ending(int sig, siginfo_t* info, void*) {
    if (own_file_size_signal(sig, info)) return;
    if (!leaving) {
        leaving = 1;
        restore_terminal(true);
    }
    end_as_signal(sig, info, &previous[sig]);
}

void on_stop(int) {
    int saved = errno;
    bool was_active = session.active;
    restore_terminal(false);
    signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued.
    sigprocmask(SIG_BLOCK, &set, nullptr);
    struct sigaction sa {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTSTP, &sa, nullptr);
    if (was_active) {
        session.active = true;
        keep_host_messages();
        resume_pending = 1;
        wake();
    }
    errno = saved;
}

void install(int sig, void (*action)(int, siginfo_t*, void*), int flags) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;  // ignored by whoever started us: stays so
    previous[sig] = old;
    struct sigaction sa {};
    sa.sa_sigaction = action;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | flags;
    sigaction(sig, &sa, nullptr);
}

void install_plain(int sig, void (*handler)(int)) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) return;
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

}  // namespace

int wake_fd() { return wake_pipe[0]; }

void drain_wake() {
    char buf[64];
    while (wake_pipe[0] >= 0 && read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
}

void suspend_now() {
    struct sigaction sa {};
    sigaction(SIGTSTP, nullptr, &sa);
    // Without job control (SIGTSTP ignored by whoever started us) nobody
    // could bring the program back: Ctrl-Z then does nothing.
    if (sa.sa_handler == on_stop) raise(SIGTSTP);
}

void install_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = wake_pipe[1] = -1;
    size_t count = 0;
    const int* ending = ending_signals(&count);
    for (size_t i = 0; i < count; ++i) install(ending[i], on_ending, SA_NODEFER);
    install_plain(SIGWINCH, on_resize);
    install_plain(SIGTSTP, on_stop);
    install_plain(SIGCONT, on_continue);
}

}  // namespace term
}  // namespace host
