// 08h: console input without echo, with DOS's break handling.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/host.h"
#include "platform/pc/pc.h"
#include "platform/signals.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/prompt_notes.h"

namespace {

int pending_scan = -1;  // the second byte of an extended key
host::KeyDecoder decoder;

// The terminal as it was before the wait; restored after each key and on signals.
struct termios saved_mode;
volatile sig_atomic_t raw_active = 0;
struct termios raw_mode;

// Every signal that ends the program, and the two of suspend and resume.
struct Caught {
    int sig;
    struct sigaction previous;
};
Caught caught[NSIG];
size_t caught_count = 0;

const struct sigaction* previous_action(int sig) {
    for (size_t i = 0; i < caught_count; ++i)
        if (caught[i].sig == sig) return &caught[i].previous;
    return nullptr;
}

void on_signal(int sig, siginfo_t* info, void*) {
    if (sig == SIGCONT) {
        if (raw_active) tcsetattr(0, TCSANOW, &raw_mode);
        return;
    }
    if (host::own_file_size_signal(sig, info)) return;
    if (raw_active) tcsetattr(0, TCSANOW, &saved_mode);
    if (sig == SIGTSTP) {
        int saved = errno;
        struct sigaction ours;
        sigaction(SIGTSTP, nullptr, &ours);
        host::raise_with_default_action(SIGTSTP);  // stops here; SIGCONT brings the wait back
        sigaction(SIGTSTP, &ours, nullptr);
        if (raw_active) tcsetattr(0, TCSANOW, &raw_mode);
        errno = saved;
        return;
    }
    host::end_as_signal(sig, info, previous_action(sig));
}

void catch_signal(int sig) {
    struct sigaction old;
    if (!host::install_unless_ignored(sig, on_signal, SA_NODEFER, &old)) return;
    caught[caught_count].sig = sig;
    caught[caught_count].previous = old;
    ++caught_count;
}

void enter_raw() {
    if (tcgetattr(0, &saved_mode) != 0) return;
    raw_mode = saved_mode;
    raw_mode.c_lflag &= ~tcflag_t(ICANON | ECHO | ISIG | IEXTEN);
    raw_mode.c_iflag &= ~tcflag_t(ICRNL | INLCR | IGNCR | IXON);
    raw_mode.c_cc[VMIN] = 1;
    raw_mode.c_cc[VTIME] = 0;
    caught_count = 0;
    size_t count = 0;
    const int* ending = host::ending_signals(&count);
    for (size_t i = 0; i < count; ++i) catch_signal(ending[i]);
    catch_signal(SIGTSTP);
    catch_signal(SIGCONT);
    decoder.set_suspend_key(true);
    raw_active = 1;
    tcsetattr(0, TCSANOW, &raw_mode);
}

void leave_raw() {
    if (!raw_active) return;
    tcsetattr(0, TCSANOW, &saved_mode);
    raw_active = 0;
    for (size_t i = 0; i < caught_count; ++i) sigaction(caught[i].sig, &caught[i].previous, nullptr);
    caught_count = 0;
}

[[noreturn]] void break_program(bool echo) {
    leave_raw();
    pending_scan = -1;
    // DOS echoes the break on the console, behind the prompt; the line ends
    // below the notes under it.
    if (echo) std::fputs("^C", stdout);
    std::fflush(stdout);
    host::close_prompt_notes();
    if (echo) std::fputs("\n", stdout);
    host::break_program();
}

// Ctrl-Z at the key wait: the program stops as a shell's job does, with the
// terminal as it was before the wait.
void suspend() {
    if (previous_action(SIGTSTP) != nullptr) raise(SIGTSTP);
}

// The next key from the terminal, decoded; Ctrl-C breaks off at once.
uint16_t terminal_key() {
    uint16_t key;
    enter_raw();
    for (;;) {
        if (decoder.break_requested()) break_program(true);
        while (decoder.take_suspend()) suspend();
        if (decoder.next(&key)) break;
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
    host::note_key_wait();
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
        if (r <= 0) host::tell_input_ended();
        if (r <= 0 || c == 0x03) break_program(false);
        host::check_media();
        return c;
    }
    if (tty) host::open_prompt_notes();
    host::tell_disks_at_key_wait(screen);
    while (true) {
        uint16_t key = screen ? bios_read_key() : terminal_key();
        if (key == KB_CTRL_F4) {
            host::change_disks();
            continue;
        }
        if (!screen) host::check_media();  // the BIOS keyboard has looked already
        uint8_t low = uint8_t(key & 0xFF);
        if (key == KB_CTRL_BREAK || low == 0x03) break_program(tty);
        if (low == 0) pending_scan = key >> 8;
        host::close_prompt_notes();
        return low;
    }
}
