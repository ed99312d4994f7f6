/*
 * Runs a program on a pseudo terminal and feeds what it writes to a libvterm screen, so that
 * callers can wait for a picture and count the bytes behind it. start() is called once per
 * Session, before anything else; it builds the emulator and forks. There is no background reader:
 * output moves only while pump() or wait_exit() reads, and both pass it to take(). wait_for(),
 * wait_idle() and step() are loops around pump(). exit_status stays -1 until wait_exit() has
 * reaped the child, which pump() triggers when the terminal closes.
 */
#include "bench/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/terminal_screen.h"

namespace bench {

namespace {

// Results are -1 for a default colour, 0 to 255 for the palette and 256 to 767 for direct colours,
// which keep three bits per channel: pure red becomes 256 + (7 << 6) = 704. Shades that share
// those top bits compare equal.
int color_index(const VTermColor& c) {
    if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    // A direct colour: keep it distinguishable from the indexed ones.
    return 256 + ((c.rgb.red >> 5) << 6 | (c.rgb.green >> 5) << 3 | (c.rgb.blue >> 5));
}

// Cursor visibility is not part of any cell, so it is recorded here for frame() to copy.
int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Session*>(user)->cursor_visible = val->boolean;
    return 1;
}

void on_output(const char* s, size_t len, void* user) {
    // Terminal replies (cursor reports and the like) go back to the program.
    Session* session = static_cast<Session*>(user);
    // A write may take only part of the reply; if one fails, the rest is dropped.
    while (len > 0) {
        ssize_t n = write(session->master, s, len);
        if (n <= 0) return;
        s += n;
        len -= static_cast<size_t>(n);
    }
}

// Shared by all sessions, which are told apart by the user pointer. libvterm keeps the address, so
// the table must outlive every emulator.
VTermScreenCallbacks screen_callbacks = {};

}  // namespace

double ms_since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string Frame::row_text(int row) const {
    std::string out;
    for (int c = 0; c < COLS; ++c) out += support::utf8(cells[row * COLS + c].ch);
    return out;
}

// Searches row by row, so text that wraps onto the next row is not found.
bool Frame::contains(const std::string& text) const {
    for (int r = 0; r < ROWS; ++r)
        if (row_text(r).find(text) != std::string::npos) return true;
    return false;
}

int Frame::changed_cells(const Frame& o) const {
    int n = 0;
    for (size_t i = 0; i < cells.size(); ++i) n += cells[i] != o.cells[i];
    return n;
}

// The header holds the frame count and cycle start; each frame is a cursor line followed by one
// line per cell, a default blank being "32 -1 -1 0". The flags are cast to int because a uint8_t
// would be written as a character.
void write_frames(const std::string& path, const std::vector<Frame>& frames, int cycle_from) {
    std::ofstream out(path);
    out << frames.size() << ' ' << cycle_from << '\n';
    for (const Frame& f : frames) {
        out << f.cursor_row << ' ' << f.cursor_col << ' ' << (f.cursor_visible ? 1 : 0) << '\n';
        for (const Cell& c : f.cells) out << c.ch << ' ' << c.fg << ' ' << c.bg << ' ' << int(c.flags) << '\n';
    }
    // A failed open or write leaves the stream in a failed state, so one check at the end covers
    // them all.
    if (!out) throw std::runtime_error("cannot write " + path);
}

Session::~Session() {
    // Only a child not yet reaped is killed, since its pid could otherwise belong to another
    // process. The waitpid keeps it from staying a zombie.
    if (pid > 0 && exit_status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (vt) vterm_free(vt);
}

void Session::start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd) {
    trace = getenv("BENCH_TRACE") != nullptr;
    // show_trace() prints from raw, so tracing needs the bytes kept.
    if (trace) keep_raw = true;
    // Without a slash, rfind gives npos and adding 1 wraps to 0, which keeps the whole name.
    argv0 = argv.empty() ? "" : argv[0].substr(argv[0].rfind('/') + 1);
    vt = vterm_new(ROWS, COLS);
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, on_output, this);
    screen = vterm_obtain_screen(vt);
    screen_callbacks.settermprop = on_settermprop;
    // Installed before the reset so that properties set by the reset reach cursor_visible.
    vterm_screen_set_callbacks(screen, &screen_callbacks, this);
    vterm_screen_enable_altscreen(screen, 1);
    vterm_screen_reset(screen, 1);

    std::vector<std::string> envs = {"TERM=xterm-256color", "HOME=/tmp",
                                     std::string("PATH=") + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin")};
    for (const std::string& e : env) envs.push_back(e);
    // The pointers refer into argv and envs, so envs must be complete first: a later push_back
    // could move its strings. Building the arrays before the fork leaves the child little to do
    // but chdir and execve.
    std::vector<char*> cargv, cenv;
    for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string& e : envs) cenv.push_back(const_cast<char*>(e.c_str()));
    cenv.push_back(nullptr);

    struct winsize ws = {};
    ws.ws_row = ROWS;
    ws.ws_col = COLS;
    started = Clock::now();
    pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) throw std::runtime_error(std::string("forkpty: ") + strerror(errno));
    if (pid == 0) {
        // A failed chdir shows up as exit status 126 and a failed execve as 127. _exit is used so
        // that the child does not flush stdio buffers inherited from the parent.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        execve(cargv[0], cargv.data(), cenv.data());
        _exit(127);
    }
    // Gives wait_idle() a starting point for a program that has not written yet.
    last_output = started;
}

bool Session::pump(int timeout_ms) {
    struct pollfd p = {master, POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    // A timeout returns true while the program is not known to have ended, so true does not prove
    // that bytes came. A poll error returns false, which is why callers also look at exit_status.
    if (r <= 0) return r == 0 && exit_status < 0;
    char buf[65536];
    ssize_t n = read(master, buf, sizeof buf);
    // Taken before the emulator works on the bytes, so rendering time does not enter the latency
    // figures.
    Clock::time_point now = Clock::now();
    if (n <= 0) {
        // The slave side closed: the program ended.
        if (exit_status < 0) wait_exit();
        return false;
    }
    last_output = now;
    if (track_peak) peak_seen_kib = std::max(peak_seen_kib, peak_rss_kib());
    take(buf, n);
    return true;
}

void Session::take(const char* buf, ssize_t n) {
    bytes += static_cast<uint64_t>(n);
    if (keep_raw) raw.append(buf, static_cast<size_t>(n));
    // This can call on_output(), which writes replies to the program from inside this call.
    vterm_input_write(vt, buf, static_cast<size_t>(n));
}

void Session::wait_idle(int quiet_ms, int overall_ms) {
    Clock::time_point limit = Clock::now() + std::chrono::milliseconds(overall_ms);
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now > limit) throw std::runtime_error("the program never went quiet");
        // Quiet time counts from the last read, not from the call: with 200 ms wanted and the last
        // bytes 150 ms ago, only 50 ms remain.
        int left = quiet_ms - static_cast<int>(ms_since(last_output, now));
        if (left <= 0) return;
        if (!pump(left) && exit_status >= 0) return;
    }
}

Clock::time_point Session::wait_for(const std::function<bool(const Frame&)>& pred, int overall_ms) {
    Clock::time_point limit = Clock::now() + std::chrono::milliseconds(overall_ms);
    // If the screen already fits, nothing is read and the returned time may lie before the call.
    if (pred(frame())) return last_output;
    for (;;) {
        int left = static_cast<int>(ms_since(Clock::now(), limit));
        if (left <= 0) throw std::runtime_error("the expected screen never came");
        bool got = pump(left < 100 ? left : 100);
        if (got && pred(frame())) return last_output;
        if (!got && exit_status >= 0) throw std::runtime_error("the program ended before the expected screen");
    }
}

void Session::send(const std::string& keys) {
    const char* s = keys.data();
    size_t len = keys.size();
    while (len > 0) {
        ssize_t n = write(master, s, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("cannot write to the terminal");
        s += n;
        len -= static_cast<size_t>(n);
    }
}

uint64_t Session::step(const std::string& keys, int quiet_ms) {
    uint64_t before = bytes;
    send(keys);
    // Wait for the answer to begin, then for it to end.
    Clock::time_point sent = Clock::now();
    // Without this wait, wait_idle() could return at once, as the last output is often older than
    // quiet_ms. A key that causes no output costs about 2 s and yields 0.
    while (bytes == before && ms_since(sent, Clock::now()) < 2000)
        if (!pump(100) && exit_status >= 0) break;
    wait_idle(quiet_ms);
    show_trace(before);
    return bytes - before;
}

void Session::show_trace(uint64_t from) const {
    if (!trace) return;
    std::string shown;
    // The offset comes from the byte counter, which matches positions in raw when keep_raw was on
    // from the start.
    for (size_t i = static_cast<size_t>(from); i < raw.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        char buf[8];
        if (c == 0x1b) {
            shown += "\\e";
        } else if (c < 0x20 || c >= 0x7f) {
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            shown += buf;
        } else {
            shown += static_cast<char>(c);
        }
    }
    std::fprintf(stderr, "[%s] %llu bytes: %s\n", argv0.c_str(), static_cast<unsigned long long>(raw.size() - from),
                 shown.c_str());
}

Frame Session::frame() const {
    Frame f;
    VTermPos pos;
    for (pos.row = 0; pos.row < ROWS; ++pos.row)
        for (pos.col = 0; pos.col < COLS; ++pos.col) {
            VTermScreenCell c;
            vterm_screen_get_cell(screen, pos, &c);
            Cell& cell = f.cells[pos.row * COLS + pos.col];
            // libvterm marks an empty cell with 0; mapping it to a space makes erased and written
            // blanks compare equal.
            cell.ch = c.chars[0] ? c.chars[0] : ' ';
            cell.fg = static_cast<int16_t>(color_index(c.fg));
            cell.bg = static_cast<int16_t>(color_index(c.bg));
            cell.flags =
                static_cast<uint8_t>((c.attrs.bold ? CELL_BOLD : 0) | (c.attrs.underline ? CELL_UNDERLINE : 0) |
                                     (c.attrs.blink ? CELL_BLINK : 0) | (c.attrs.reverse ? CELL_REVERSE : 0));
        }
    vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
    f.cursor_row = pos.row;
    f.cursor_col = pos.col;
    f.cursor_visible = cursor_visible;
    return f;
}

uint64_t Session::cpu_ns() const {
    // schedstat: nanoseconds on the processor; stat's ticks as a fallback.
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ns = 0;
    if (in >> ns) return ns;
    std::ifstream st("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(st, line);
    // The command name stands in parentheses and may itself contain spaces or parentheses, so
    // fields are counted from the last one. The first after it is field 3; user and system time
    // are fields 14 and 15.
    size_t close_paren = line.rfind(')');
    if (close_paren == std::string::npos) return 0;
    std::istringstream fields(line.substr(close_paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // At 100 ticks per second, 5 ticks become 50,000,000 ns.
    return (utime + stime) * 1000000000ULL / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK));
}

long Session::peak_rss_kib() const {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // atol skips the blanks after the label and stops at the unit. A process that has ended has no
    // such line, which gives 0.
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

int Session::wait_exit(int overall_ms) {
    // A child can be reaped only once, so later calls return the stored status.
    if (exit_status >= 0) return exit_status;
    Clock::time_point limit = Clock::now() + std::chrono::milliseconds(overall_ms);
    for (;;) {
        int status = 0;
        struct rusage usage = {};
        pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) {
            // A program killed by signal 9 is reported as 137, as a shell would do.
            exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            max_rss_kib = usage.ru_maxrss;
            // Whatever is still buffered on the terminal.
            struct pollfd p = {master, POLLIN, 0};
            char buf[65536];
            while (poll(&p, 1, 0) > 0) {
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                take(buf, n);
            }
            return exit_status;
        }
        if (Clock::now() > limit) throw std::runtime_error("the program did not end");
        // Keep the terminal drained so that the program can finish writing.
        struct pollfd p = {master, POLLIN, 0};
        // The 10 ms timeout also paces the loop while the program is silent.
        if (poll(&p, 1, 10) > 0) {
            char buf[65536];
            ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                take(buf, n);
            }
        }
    }
}

}  // namespace bench
