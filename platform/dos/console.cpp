// 08h: console input without echo, with DOS's break handling.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/host.h"
#include "platform/pc/pc.h"
#include "platform/terminal/key_decoder.h"

namespace {

constexpr uint16_t KEY_CTRL_BREAK = 0x0000;
constexpr uint16_t KEY_CTRL_F4 = 0x6100;

int pending_scan = -1;  // the second byte of an extended key
host::KeyDecoder decoder;

// The terminal as it was before the wait; restored after each key and on signals.
struct termios saved_mode;
volatile sig_atomic_t raw_active = 0;
struct termios raw_mode;

const int caught_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT};
struct sigaction previous[sizeof caught_signals / sizeof caught_signals[0]];

void on_signal(int sig) {
    if (sig == SIGCONT) {
        if (raw_active) tcsetattr(0, TCSANOW, &raw_mode);
        return;
    }
    if (raw_active) tcsetattr(0, TCSANOW, &saved_mode);
    if (sig == SIGTSTP) {
        signal(SIGTSTP, SIG_DFL);
        raise(SIGTSTP);  // stops here; SIGCONT brings the wait back
        signal(SIGTSTP, on_signal);
        return;
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

void enter_raw() {
    if (tcgetattr(0, &saved_mode) != 0) return;
    raw_mode = saved_mode;
    raw_mode.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw_mode.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    struct sigaction sa = {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t i = 0; i < sizeof caught_signals / sizeof caught_signals[0]; ++i)
        sigaction(caught_signals[i], &sa, &previous[i]);
    raw_active = 1;
    tcsetattr(0, TCSANOW, &raw_mode);
}

void leave_raw() {
    if (!raw_active) return;
    tcsetattr(0, TCSANOW, &saved_mode);
    raw_active = 0;
    for (size_t i = 0; i < sizeof caught_signals / sizeof caught_signals[0]; ++i)
        sigaction(caught_signals[i], &previous[i], nullptr);
}

[[noreturn]] void break_program(bool echo) {
    leave_raw();
    pending_scan = -1;
    if (echo) std::fputs("^C\n", stdout);  // DOS echoes the break on the console
    dos_exit(130);
}

// The next key from the terminal, decoded.
uint16_t terminal_key() {
    uint16_t key;
    enter_raw();
    while (!decoder.next(&key)) {
        if (decoder.incomplete()) {
            struct pollfd p = {0, POLLIN, 0};
            int r = poll(&p, 1, host::ESCAPE_WAIT_MS);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0) {
                decoder.timeout();
                continue;
            }
        }
        char buf[64];
        ssize_t n = read(0, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break_program(true);  // the terminal went away
        decoder.feed(buf, size_t(n));
    }
    leave_raw();
    return key;
}

}  // namespace

uint8_t dos_read_char() {
    if (pending_scan >= 0) {
        uint8_t scan = uint8_t(pending_scan);
        pending_scan = -1;
        return scan;
    }
    std::fflush(stdout);
    bool screen = host::screen_in_use();
    bool tty = !screen && isatty(0);
    // A diskette changed meanwhile is noticed before the wait, and one
    // changed during it before the key is acted on.
    host::check_media();
    if (!screen && !tty) {
        // A pipe or a file: one byte is one key; its end is a break.
        unsigned char c;
        ssize_t r;
        do r = read(0, &c, 1);
        while (r < 0 && errno == EINTR);
        if (r <= 0 || c == 0x03) break_program(false);
        host::check_media();
        return c;
    }
    while (true) {
        uint16_t key = screen ? bios_read_key() : terminal_key();
        if (key == KEY_CTRL_F4) {
            host::change_disks();
            continue;
        }
        if (!screen) host::check_media();  // the BIOS keyboard has looked already
        uint8_t low = uint8_t(key & 0xFF);
        if (key == KEY_CTRL_BREAK || low == 0x03) break_program(tty);
        if (low == 0) pending_scan = key >> 8;
        return low;
    }
}
