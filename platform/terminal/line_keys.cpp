// Line-mode key reads: raw mode for the wait only, with its stop and
// continue handling.
#include "platform/terminal/line_keys.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host.h"
#include "platform/signals.h"
#include "platform/terminal/key_decoder.h"

namespace host {

namespace {

KeyDecoder decoder;

// The terminal as it was before the wait; restored after each key and on
// signals.
struct termios saved_mode;
volatile sig_atomic_t raw_active = 0;
struct termios raw_mode;

// The stop and continue handlers before the wait's, put back after it.
struct sigaction previous_stop, previous_continue;
bool stop_caught = false, continue_caught = false;

// The clean-up before the process ends: the mode before the wait.
void give_back_line_mode() {
    if (raw_active) tcsetattr(0, TCSANOW, &saved_mode);
}

void on_stop(int) {
    int saved = errno;
    give_back_line_mode();
    struct sigaction ours;
    sigaction(SIGTSTP, nullptr, &ours);
    raise_with_default_action(SIGTSTP);  // stops here; SIGCONT brings the wait back
    sigaction(SIGTSTP, &ours, nullptr);
    if (raw_active) tcsetattr(0, TCSANOW, &raw_mode);
    errno = saved;
}

void on_continue(int) {
    if (raw_active) tcsetattr(0, TCSANOW, &raw_mode);
}

bool catch_one(int sig, void (*handler)(int), struct sigaction* previous) {
    if (sigaction(sig, nullptr, previous) != 0) return false;
    return install_unless_ignored(sig, handler);
}

void enter_raw() {
    if (tcgetattr(0, &saved_mode) != 0) return;
    raw_mode = saved_mode;
    raw_mode.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw_mode.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    register_cleanup(CleanupStage::TERMINAL, give_back_line_mode);
    catch_ending_signals();
    stop_caught = catch_one(SIGTSTP, on_stop, &previous_stop);
    continue_caught = catch_one(SIGCONT, on_continue, &previous_continue);
    decoder.set_suspend_key(true);
    raw_active = 1;
    tcsetattr(0, TCSANOW, &raw_mode);
}

void leave_raw() {
    if (!raw_active) return;
    tcsetattr(0, TCSANOW, &saved_mode);
    raw_active = 0;
    if (stop_caught) sigaction(SIGTSTP, &previous_stop, nullptr);
    if (continue_caught) sigaction(SIGCONT, &previous_continue, nullptr);
    stop_caught = continue_caught = false;
}

// Ctrl-Z at the key wait: the program stops as a shell's job does, with the
// terminal as it was before the wait. Without job control (SIGTSTP ignored
// by whoever started us) nobody could bring it back: it then does nothing.
void suspend() {
    if (stop_caught) raise(SIGTSTP);
}

}  // namespace

bool read_line_mode_key(uint16_t* key) {
    enter_raw();
    for (;;) {
        if (decoder.break_requested()) break;
        while (decoder.take_suspend()) suspend();
        if (decoder.next(key)) {
            leave_raw();
            return true;
        }
        if (decoder.incomplete()) {
            struct pollfd p = {0, POLLIN, 0};
            int r = poll(&p, 1, ESCAPE_WAIT_MS);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                decoder.timeout();
                continue;
            }
        }
        char buf[64];
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the terminal went away
        decoder.feed(buf, size_t(n));
    }
    leave_raw();
    return false;
}

}  // namespace host
