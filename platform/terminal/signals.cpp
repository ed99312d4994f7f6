// Signals: whatever ends or stops the program gives the terminal back first
// (its clean-up is registered with the signals room, which owns the ending
// signals).
// The resize and continue handlers only set a flag and wake the key wait.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host.h"
#include "platform/signals.h"
#include "platform/terminal/session.h"

namespace host {

namespace term {

namespace {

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

// The terminal's clean-up before the process ends: given back once, with
// the last screen's text.
void give_back_terminal() {
    if (leaving) return;
    leaving = 1;
    restore_terminal(true);
}

void on_stop(int) {
    int saved = errno;
    bool was_active = session.active;
    restore_terminal(false);
    raise_with_default_action(SIGTSTP);
    // Continued.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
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
    // The signals room restores the terminal (among the other clean-ups)
    // and lets an ending signal take its course.
    register_cleanup(CleanupStage::TERMINAL, give_back_terminal);
    catch_ending_signals();
    install_unless_ignored(SIGWINCH, on_resize);
    install_unless_ignored(SIGTSTP, on_stop);
    install_unless_ignored(SIGCONT, on_continue);
}

}  // namespace term
}  // namespace host
