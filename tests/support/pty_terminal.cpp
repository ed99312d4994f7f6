/*
 * Starts a program on the far side of a pseudo-terminal and feeds what it writes to a libvterm
 * screen that tests can query. Bytes move only while a caller waits, when read_some takes them
 * from the master, appends them to the raw output and hands them to libvterm, whose callbacks
 * update the cursor and screen flags. The getters therefore show the state as of the last wait.
 * The waits poll against a monotonic deadline, and idleness is judged from /proc rather than from
 * the output alone.
 */
#include "tests/support/pty_terminal.h"

#include "tests/support/support.h"

#if TABRIX_HAVE_VTERM

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace support {

namespace {

// State letter and parent of a process from /proc/PID/stat.
bool read_stat(pid_t pid, char* state, pid_t* ppid) {
    // The name in parentheses may itself hold spaces or brackets, so parsing starts after the last
    // ')'. In "42 (a) b) S 7 1" the rest is "S 7 1", which gives state S and parent 7.
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    if (!std::getline(f, s)) return false;
    size_t close = s.rfind(')');
    if (close == std::string::npos || close + 4 > s.size()) return false;
    std::istringstream rest(s.substr(close + 2));
    long parent = 0;
    rest >> *state >> parent;
    *ppid = static_cast<pid_t>(parent);
    return true;
}

// System calls in which a sleeping program counts as waiting for keys. The file descriptor is not
// looked at, so a read of a pipe counts as well. The #ifdefs are there because some architectures
// have no poll or select call of their own.
bool is_input_wait(long nr) {
    switch (nr) {
        case SYS_read:
        case SYS_ppoll:
        case SYS_pselect6:
#ifdef SYS_poll
        case SYS_poll:
#endif
#ifdef SYS_select
        case SYS_select:
#endif
            return true;
        default: return false;
    }
}

// A process in one of these is only as idle as its children, so the caller goes on to look at
// them.
bool is_child_wait(long nr) {
    switch (nr) {
        case SYS_wait4:
        case SYS_waitid: return true;
        default: return false;
    }
}

}  // namespace

// Needs state S (interruptible sleep) and then the number of the blocking system call, the first
// field of /proc/PID/syscall. A process that waits for a child is followed down recursively, so a
// shell running an editor is idle when the editor is. A sleep in some other call, such as a timed
// pause, is not idle.
bool process_waits_for_input(pid_t pid) {
    char state = '?';
    pid_t parent;
    if (!read_stat(pid, &state, &parent)) return false;
    if (state != 'S') return false;
    std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(f >> first)) return true;  // cannot tell more: it sleeps
    if (first == "running") return false;
    long nr = strtol(first.c_str(), nullptr, 10);
    if (is_input_wait(nr)) return true;
    if (is_child_wait(nr)) {
        for (pid_t c : children_of(pid)) {
            if (process_waits_for_input(c)) return true;
        }
    }
    return false;
}

// State behind one terminal. The libvterm callbacks receive a pointer to it, so it has to stay at
// one address as long as vt lives, which the heap allocation in the constructor ensures.
struct PtyTerminal::Impl {
    int master = -1;
    pid_t pid = -1;
    int status = -1;
    // Set once waitpid has collected the program; status holds its result from then on. It is
    // separate from eof, because a child can keep the terminal open after the program ended, and
    // output can still be unread.
    bool done = false;
    bool eof = false;
    VTerm* vt = nullptr;
    VTermScreen* vs = nullptr;
    VTermState* state = nullptr;
    std::string output;
    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    bool altscreen = false;

    static int on_prop(VTermProp prop, VTermValue* val, void* user) {
        Impl* self = static_cast<Impl*>(user);
        switch (prop) {
            case VTERM_PROP_CURSORVISIBLE: self->cursor_visible = val->boolean; break;
            case VTERM_PROP_CURSORSHAPE: self->cursor_shape = val->number; break;
            case VTERM_PROP_ALTSCREEN: self->altscreen = val->boolean; break;
            default: break;
        }
        return 1;
    }

    static void on_output(const char* s, size_t len, void* user) {
        // Answers to the program's queries go back to it.
        Impl* self = static_cast<Impl*>(user);
        // The master is also the program's keyboard, so an answer arrives there as if typed. When
        // a write fails the rest of the answer is dropped.
        while (len > 0 && self->master >= 0) {
            ssize_t w = write(self->master, s, len);
            if (w <= 0) break;
            s += w;
            len -= static_cast<size_t>(w);
        }
    }

    void reap() {
        // A collected pid must not be waited for again, as the system may give the number to
        // another process.
        if (done || pid <= 0) return;
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            done = true;
            // Follows the shell's convention: exit(3) gives 3, and death by SIGKILL (9) gives 137.
            status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
    }

    // Reads what is there; waits up to ms for the first bytes.
    bool read_some(int ms) {
        // Once the terminal is closed there is nothing to poll, so a short pause keeps the
        // callers' loops from spinning until the program can be collected.
        if (eof) {
            reap();
            if (!done && ms > 0) pause_ms(2);
            return false;
        }
        pollfd p{master, POLLIN, 0};
        int r = poll(&p, 1, ms);
        if (r <= 0) {
            reap();
            return false;
        }
        char buf[8192];
        ssize_t n = read(master, buf, sizeof buf);
        if (n > 0) {
            output.append(buf, static_cast<size_t>(n));
            vterm_input_write(vt, buf, static_cast<size_t>(n));
            // Makes libvterm deliver screen changes it has held back before a caller looks at the
            // state.
            vterm_screen_flush_damage(vs);
            return true;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        eof = true;  // EIO: the program and every child closed the terminal
        reap();
        return false;
    }

    // Turns a libvterm cell into the tests' form. A cell never written to has character 0 and
    // reads as a space. Colours are the palette index, -1 for the terminal's default and -2 for a
    // direct RGB colour; a position libvterm refuses gives a default ScreenCell.
    ScreenCell cell(int row, int col) const {
        ScreenCell out;
        VTermScreenCell c;
        VTermPos pos{row, col};
        if (!vterm_screen_get_cell(vs, pos, &c)) return out;
        out.ch = c.chars[0] ? c.chars[0] : ' ';
        out.bold = c.attrs.bold;
        out.blink = c.attrs.blink;
        out.reverse = c.attrs.reverse;
        out.underline = c.attrs.underline != 0;
        out.fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? -1 : VTERM_COLOR_IS_INDEXED(&c.fg) ? c.fg.indexed.idx : -2;
        out.bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? -1 : VTERM_COLOR_IS_INDEXED(&c.bg) ? c.bg.indexed.idx : -2;
        return out;
    }
};

PtyTerminal::PtyTerminal(const TerminalProgram& program) : impl_(new Impl) {
    if (program.argv.empty()) throw std::runtime_error("PtyTerminal: no program");
    std::string term = program.term.empty() ? "xterm-256color" : program.term;
    std::map<std::string, std::string> set = program.env;
    set["TERM"] = term;
    // The size variables are dropped because programs may prefer them to the terminal's real size.
    // Only inherited values go: one given in program.env is still passed on.
    std::vector<std::string> env = child_environment(set, program.clear_dos_env, {"LINES", "COLUMNS", "TMUX"});

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(program.rows);
    ws.ws_col = static_cast<unsigned short>(program.cols);
    int master = -1;
    // The size goes in with the fork, so the program finds it right from its first query.
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + strerror(errno));
    if (pid == 0) {
        if (!program.cwd.empty() && chdir(program.cwd.c_str()) != 0) _exit(126);
        // An ignored signal stays ignored across exec, and run() ignores SIGPIPE in the test
        // process.
        signal(SIGPIPE, SIG_DFL);
        exec_or_exit(program.argv, env);
    }
    // Programs started later must not inherit the master, or closing it here would no longer hang
    // up this terminal.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    impl_->master = master;
    impl_->pid = pid;

    impl_->vt = vterm_new(program.rows, program.cols);
    vterm_set_utf8(impl_->vt, 1);
    vterm_output_set_callback(impl_->vt, &Impl::on_output, impl_.get());
    impl_->vs = vterm_obtain_screen(impl_->vt);
    impl_->state = vterm_obtain_state(impl_->vt);
    // libvterm keeps the pointer and makes no copy, so the table is static. All terminals can
    // share it because the Impl is passed separately as user data.
    static VTermScreenCallbacks callbacks = {};
    callbacks.settermprop = &Impl::on_prop;
    vterm_screen_set_callbacks(impl_->vs, &callbacks, impl_.get());
    vterm_screen_enable_altscreen(impl_->vs, 1);
    // libvterm wants a reset before its first input; with the callbacks already set, the initial
    // cursor properties reach on_prop too.
    vterm_screen_reset(impl_->vs, 1);
}

// Collects the program first, so that SIGKILL goes only to a pid still its own. The blocking
// waitpid after it leaves no zombie behind.
PtyTerminal::~PtyTerminal() {
    impl_->reap();
    if (!impl_->done && impl_->pid > 0) {
        kill(impl_->pid, SIGKILL);
        int st;
        waitpid(impl_->pid, &st, 0);
    }
    if (impl_->master >= 0) close(impl_->master);
    if (impl_->vt) vterm_free(impl_->vt);
}

void PtyTerminal::send(const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = write(impl_->master, p, left);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // The terminal is full: let the program read on.
            impl_->read_some(5);
            if (impl_->eof) return;
            continue;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
}

// Takes in all pending output before each test of the condition and checks the deadline only
// afterwards, so the condition is tried at least once even with a timeout of 0. When the program
// has ended and the terminal is closed nothing can change any more, and the last answer is
// returned early.
bool PtyTerminal::wait_for(const std::function<bool()>& condition, int timeout_ms) {
    long long end = now_ms() + timeout_ms;
    for (;;) {
        while (impl_->read_some(0)) {
        }
        if (condition()) return true;
        if (now_ms() >= end) return false;
        if (impl_->eof && impl_->done) return condition();
        impl_->read_some(10);
    }
}

bool PtyTerminal::wait_for_text(const std::string& text, int timeout_ms) {
    return wait_for([&] { return contains(text); }, timeout_ms);
}

bool PtyTerminal::wait_idle(int timeout_ms) {
    // Idle twice, further apart than the terminal room's wait for the rest
    // of an escape sequence, with no output in between.
    const int settle_ms = 60;
    long long end = now_ms() + timeout_ms;
    long long idle_since = -1;
    size_t seen = impl_->output.size();
    while (now_ms() < end) {
        impl_->read_some(10);
        while (impl_->read_some(0)) {
        }
        impl_->reap();
        if (impl_->done) return true;
        // New output or a program at work starts the count afresh. Idle first at 100 ms, then at
        // 150 and 161: the differences are 50 and 61, so the third look returns true.
        bool idle = impl_->output.size() == seen && process_waits_for_input(impl_->pid);
        seen = impl_->output.size();
        if (!idle) {
            idle_since = -1;
            continue;
        }
        long long now = now_ms();
        if (idle_since < 0)
            idle_since = now;
        else if (now - idle_since >= settle_ms)
            return true;
    }
    return false;
}

// Keeps reading while it waits, since a program blocked on a full terminal could not exit. On a
// timeout the answer is whether the program was collected.
bool PtyTerminal::wait_exit(int timeout_ms) {
    long long end = now_ms() + timeout_ms;
    while (!(impl_->done && impl_->eof)) {
        if (now_ms() >= end) return impl_->done;
        impl_->read_some(10);
        impl_->reap();
        if (impl_->done) {
            // Whatever is still in the terminal.
            while (impl_->read_some(0)) {
            }
            return true;
        }
    }
    return true;
}

int PtyTerminal::exit_status() const {
    impl_->reap();
    return impl_->status;
}

pid_t PtyTerminal::pid() const { return impl_->pid; }

// Builds a copy, sized by libvterm's current size so that it follows resize(). row_text and
// contains make a whole new grid on each call.
ScreenGrid PtyTerminal::screen() const {
    int rows, cols;
    vterm_get_size(impl_->vt, &rows, &cols);
    ScreenGrid g;
    g.cells.resize(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) g.cells[r].push_back(impl_->cell(r, c));
    }
    return g;
}

ScreenCell PtyTerminal::cell(int row, int col) const { return impl_->cell(row, col); }
std::string PtyTerminal::row_text(int row) const { return screen().row_text(row); }
bool PtyTerminal::contains(const std::string& text) const { return screen().contains(text); }

int PtyTerminal::cursor_row() const {
    VTermPos p;
    vterm_state_get_cursorpos(impl_->state, &p);
    return p.row;
}

int PtyTerminal::cursor_col() const {
    VTermPos p;
    vterm_state_get_cursorpos(impl_->state, &p);
    return p.col;
}

bool PtyTerminal::cursor_visible() const { return impl_->cursor_visible; }
int PtyTerminal::cursor_shape() const { return impl_->cursor_shape; }
bool PtyTerminal::alternate_screen() const { return impl_->altscreen; }
const std::string& PtyTerminal::output() const { return impl_->output; }

termios PtyTerminal::mode() const {
    termios t{};
    // The master reads the mode of its terminal.
    if (tcgetattr(impl_->master, &t) != 0) throw std::runtime_error(std::string("tcgetattr: ") + strerror(errno));
    return t;
}

void PtyTerminal::set_mode(const termios& mode) {
    // TCSANOW applies the mode at once, neither waiting for output nor discarding typed input.
    if (tcsetattr(impl_->master, TCSANOW, &mode) != 0)
        throw std::runtime_error(std::string("tcsetattr: ") + strerror(errno));
}

void PtyTerminal::resize(int rows, int cols) {
    // The emulated screen changes first, so that whatever the program draws on the signal lands in
    // the new size.
    vterm_set_size(impl_->vt, rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(impl_->master, TIOCSWINSZ, &ws);  // the kernel sends SIGWINCH
}

}  // namespace support

#endif  // TABRIX_HAVE_VTERM
