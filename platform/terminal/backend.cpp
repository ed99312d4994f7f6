// The terminal backend: brings curses up and down, and reads the keys.
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/terminal/key_wait.h"
#include "platform/terminal/prompt_notes.h"
#include "platform/terminal/session.h"
#include "platform/terminal/terminal.h"

// Last: curses defines macros with common names.
#include <curses.h>
#undef timeout

namespace host {
namespace term {

Session session;
volatile sig_atomic_t resize_pending = 0;
volatile sig_atomic_t resume_pending = 0;

void handle_pending_events() {
    if (!session.active) return;
    bool redraw = false;
    if (resize_pending) {
        resize_pending = 0;
        winsize ws;
        if (ioctl(session.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
            resize_term(ws.ws_row, ws.ws_col);
        }
        session.too_small = false;
        redraw = true;
    }
    if (resume_pending) {
        resume_pending = 0;
        // Whoever had the terminal meanwhile may have set its own mode.
        reset_prog_mode();
        redraw = true;
    }
    if (redraw) redraw_all();
}

namespace {

// ncursesw needs a UTF-8 character type to send anything but ASCII. The
// other categories stay "C" so that the C library formats as the programs
// expect.
void choose_utf8_locale() {
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || strcmp(codeset, "UTF-8") != 0) {
        if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr) setlocale(LC_CTYPE, "C.utf8");
    }
}

// Keys come from standard input (the same stream DOS console input reads);
// the screen goes to standard output when it is a terminal, else to the
// controlling terminal. With neither, there is nowhere to draw: escape
// sequences in a file or a pipe help nobody.
void choose_streams() {
    session.in = stdin;
    session.in_fd = STDIN_FILENO;
    if (isatty(STDOUT_FILENO)) {
        session.out = stdout;
    } else {
        int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        session.out = fd >= 0 && isatty(fd) ? fdopen(fd, "w") : nullptr;
        if (session.out == nullptr) {
            if (fd >= 0) close(fd);
            setting_error(
                "The screen needs a terminal: standard output is not one, and there is no controlling terminal");
        }
    }
    session.out_fd = fileno(session.out);
}

void leave_at_exit() { restore_terminal(true); }

// The program's own terminal mode: raw, no echo, except that a break
// condition on the line (Ctrl-Break on the Linux console, a serial break)
// still arrives, as SIGINT. When the keys come from elsewhere (a pipe),
// nobody reads what is typed on the terminal: Ctrl-C and Ctrl-Z there stay
// signals.
void set_program_mode() {
    raw();
    noecho();
    nonl();
    termios mode;
    if (tcgetattr(session.out_fd, &mode) == 0) {
        mode.c_iflag |= BRKINT;
        mode.c_iflag &= ~tcflag_t(IGNBRK);
        if (!isatty(session.in_fd)) mode.c_lflag |= ISIG;
        tcsetattr(session.out_fd, TCSANOW, &mode);
    }
    def_prog_mode();
}

void read_available() {
    char buf[256];
    ssize_t n = read(session.in_fd, buf, sizeof buf);
    if (n > 0) {
        if (!session.decoder.incomplete()) session.pending_since_ms = monotonic_ms();
        session.decoder.feed(buf, static_cast<size_t>(n));
        return;
    }
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) session.input_closed = true;
}

// Waits up to ms (-1: for as long as it takes) for input or for a signal
// that wants attention, and reads the input that came.
void pump_input(int ms) {
    pollfd p[2] = {{session.input_closed ? -1 : session.in_fd, POLLIN, 0}, {wake_fd(), POLLIN, 0}};
    int r = poll(p, 2, ms);
    if (r <= 0) return;
    if (p[1].revents & POLLIN) drain_wake();
    if (p[0].revents & POLLIN) {
        read_available();
    } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        session.input_closed = true;
    }
}

// Ctrl-C ends the program and Ctrl-Z stops it as soon as they are read,
// even with keys before them still waiting.
void act_on_control_keys() {
    if (session.decoder.break_requested()) break_program();
    while (session.decoder.take_suspend()) suspend_now();
}

// While the notice hides a screen that is too small, keys wait: a key must
// never act on what the user cannot see.
bool keys_held() { return session.active && (LINES < 25 || COLS < 80); }

class TerminalBackend : public Backend {
public:
    void start() override {
        if (session.active) return;
        if (session.ever_started) {
            // Resuming after suspend(): curses takes the terminal back on the
            // next refresh; every cell is sent again.
            session.active = true;
            keep_host_messages();
            redraw_all();
            return;
        }
        choose_utf8_locale();
        choose_streams();
        fflush(stdout);
        check_terminal();
        // Before curses starts, so that it keeps its hands off these.
        install_signal_handlers();
        SCREEN* screen = newterm(nullptr, session.out, session.in);
        if (screen == nullptr) {
            const char* t = getenv("TERM");
            char line[160];
            snprintf(line, sizeof line, "TERM=%s: the screen needs a terminal that curses knows",
                     t != nullptr ? t : "(not set)");
            setting_error(line);
        }
        set_term(screen);
        set_program_mode();
        keypad(stdscr, FALSE);
        intrflush(stdscr, FALSE);
        scrollok(stdscr, FALSE);
        leaveok(stdscr, FALSE);
        typeahead(-1);
        session.colours = 0;
        if (has_colors() && start_color() == OK) {
            // Every PC colour gets a pair of its own; pair 0 stays the
            // terminal's, so curses need not set it back after each update.
            use_default_colors();
            session.colours = COLORS;
        }
        session.decoder.set_suspend_key(isatty(session.in_fd));
        session.active = true;
        session.ever_started = true;
        session.drawn_valid = false;
        keep_host_messages();
        atexit(leave_at_exit);
    }

    void present() override {
        if (!session.active) start();
        // A Ctrl-C typed while the program draws acts now.
        pump_input(0);
        act_on_control_keys();
        present_screen();
    }

    // wait_ms < 0 waits for as long as it takes.
    int next_key(int wait_ms, uint16_t* key) override {
        if (!session.active) start();
        long long deadline = wait_ms < 0 ? NEVER : monotonic_ms() + wait_ms;
        for (;;) {
            handle_pending_events();
            pump_input(0);
            act_on_control_keys();
            bool held = keys_held();
            if (!held && session.decoder.next(key)) return 1;
            long long now = monotonic_ms();
            // After the end of the input no more bytes can complete a sequence.
            long long escape_at = !session.decoder.incomplete() ? NEVER
                                  : session.input_closed        ? now
                                                                : session.pending_since_ms + ESCAPE_WAIT_MS;
            KeyWaitStep step = next_wait_step(now, deadline, escape_at);
            if (step.what == KeyWaitStep::DECODE_PENDING) {
                session.decoder.timeout();
                continue;
            }
            // The end of the input, once every key before it is taken.
            if (session.input_closed && !held) break_program();
            if (step.what == KeyWaitStep::GIVE_UP) return 0;
            pump_input(step.wait_ms);
        }
    }

    uint8_t shift_flags() override {
        if (session.leds_unavailable || session.out_fd < 0) return 0;
        char flags = 0;
        if (ioctl(session.out_fd, KDGKBLED, &flags) != 0 && ioctl(session.out_fd, KDGETLED, &flags) != 0) {
            session.leds_unavailable = true;
            return 0;
        }
        uint8_t result = 0;
        if (flags & LED_SCR) result |= 0x10;
        if (flags & LED_NUM) result |= 0x20;
        if (flags & LED_CAP) result |= 0x40;
        return result;
    }

    void tone() override {
        if (session.active) beep();
    }

    void tone_unit() override {
        timespec ts{0, 1000000};
        nanosleep(&ts, nullptr);
    }

    void suspend() override { restore_terminal(true); }

    // The child gets the terminal as a shell gives it (line mode, echo,
    // signals), the screen staying as it is.
    void before_child() override {
        present();
        if (!session.active) return;
        reset_shell_mode();
    }

    void after_child() override {
        if (!session.active) return;
        // Whatever mode the other program left, ours again; and whatever it
        // wrote to the terminal is painted over.
        reset_prog_mode();
        redraw_all();
    }

    void show_title(const std::string& text) override { set_terminal_title(text); }

    bool prompt_note_open() override { return prompt_notes_open(); }
};

}  // namespace
}  // namespace term

Backend& terminal_backend() {
    static term::TerminalBackend backend;
    return backend;
}

}  // namespace host
