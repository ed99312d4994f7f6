// Signals: whatever ends or stops the program gives the terminal back first.
// The resize handler only sets a flag.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/terminal/session.h"

namespace host {
namespace term {

namespace {

const int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
const int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT};

struct sigaction previous[NSIG];
volatile sig_atomic_t leaving = 0;

void on_resize(int) { resize_pending = 1; }

void on_continue(int) { resume_pending = 1; }

// Restores the terminal, puts back what was there before us and lets the
// signal take its course.
void on_ending(int sig, siginfo_t* info, void*) {
    if (!leaving) {
        leaving = 1;
        restore_terminal(true);
    }
    sigaction(sig, &previous[sig], nullptr);
    bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE) && info != nullptr && info->si_code > 0;
    // A real fault happens again when the handler returns, now with the
    // previous action; a sent signal is sent again.
    if (!fault) raise(sig);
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
        resume_pending = 1;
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

void install_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int sig : ending_signals) install(sig, on_ending, SA_NODEFER);
    for (int sig : crash_signals) install(sig, on_ending, SA_NODEFER);
    install_plain(SIGWINCH, on_resize);
    install_plain(SIGTSTP, on_stop);
    install_plain(SIGCONT, on_continue);
}

}  // namespace term
}  // namespace host
