/*
 * Runs a program in a detached tmux session and turns what tmux reports into grids, cursor
 * positions and an exit status. Each query is a new tmux command sent to the server named in
 * server_, so no screen content is kept between calls: a capture asks for the pane's size, fetches
 * its content and parses it with a pen that colour sequences change. The exit status takes another
 * way: the shell around the program writes it to status_file_, and read_status looks there and
 * keeps the value once it is found. The waiting methods repeat these reads until a deadline.
 */
#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "tests/support/support.h"

namespace support {

namespace {

// Applies one SGR sequence's parameters to the pen.
void apply_sgr(const std::string& params, ScreenCell* pen) {
    // Splits the parameters at semicolons; a missing number counts as 0. "1;31" gives 1 and 31,
    // and an empty string gives a single 0, which resets the pen.
    std::vector<int> p;
    int v = -1;
    // The added semicolon ends the last number, so it is stored like the others.
    for (char c : params + ";") {
        if (c >= '0' && c <= '9') {
            v = (v < 0 ? 0 : v * 10) + (c - '0');
        } else {
            p.push_back(v < 0 ? 0 : v);
            v = -1;
        }
    }
    for (size_t i = 0; i < p.size(); ++i) {
        int n = p[i];
        if (n == 0) {
            *pen = ScreenCell();
        } else if (n == 1) {
            pen->bold = true;
        } else if (n == 4) {
            pen->underline = true;
        } else if (n == 5) {
            pen->blink = true;
        } else if (n == 7) {
            pen->reverse = true;
        } else if (n == 22) {
            pen->bold = false;
        } else if (n == 24) {
            pen->underline = false;
        } else if (n == 25) {
            pen->blink = false;
        } else if (n == 27) {
            pen->reverse = false;
        } else if (n >= 30 && n <= 37) {
            pen->fg = n - 30;
        } else if (n == 39) {
            pen->fg = -1;
        } else if (n >= 40 && n <= 47) {
            pen->bg = n - 40;
        } else if (n == 49) {
            pen->bg = -1;
        } else if (n >= 90 && n <= 97) {
            // Bright colours follow the eight normal ones in the palette: 91 gives 9.
            pen->fg = n - 90 + 8;
        } else if (n >= 100 && n <= 107) {
            // 38 and 48 take their colour from the parameters after them: 38;5;208 sets the
            // foreground to 208. Those parameters must be skipped, or the 5 would be read as
            // blink.
            pen->bg = n - 100 + 8;
        } else if ((n == 38 || n == 48) && i + 1 < p.size()) {
            int* target = n == 38 ? &pen->fg : &pen->bg;
            if (p[i + 1] == 5 && i + 2 < p.size()) {
                *target = p[i + 2];
                i += 2;
            } else if (p[i + 1] == 2 && i + 4 < p.size()) {
                *target = -2;  // direct colour: not one of the palette's
                i += 4;
            }
        }
    }
}

// Tells apart the sessions of one test process, which share its pid.
std::atomic<int> session_counter{0};

}  // namespace

// Walks the decoded capture with a position and a pen. The pen is carried over line ends, so a
// colour set in one row holds in the next until a sequence changes it. Cells that the capture does
// not reach stay default blanks.
ScreenGrid parse_tmux_capture(const std::string& captured, int rows, int cols) {
    ScreenGrid g;
    g.cells.assign(static_cast<size_t>(rows), std::vector<ScreenCell>(static_cast<size_t>(cols)));
    ScreenCell pen;
    int r = 0, c = 0;
    std::vector<uint32_t> chars = utf8_decode(captured);
    for (size_t i = 0; i < chars.size() && r < rows; ++i) {
        uint32_t ch = chars[i];
        if (ch == 0x1B && i + 1 < chars.size() && chars[i + 1] == '[') {
            std::string params;
            size_t j = i + 2;
            while (j < chars.size() && ((chars[j] >= '0' && chars[j] <= '9') || chars[j] == ';' || chars[j] == ':')) {
                // Colons are taken as semicolons, so 38:5:208 reads like 38;5;208.
                params += static_cast<char>(chars[j] == ':' ? ';' : chars[j]);
                ++j;
            }
            // Sequences with another final byte are skipped without touching the pen.
            if (j < chars.size() && chars[j] == 'm') apply_sgr(params, &pen);
            // j is at the final byte; the loop's own increment steps past it.
            i = j;
            continue;
        }
        if (ch == '\n') {
            ++r;
            c = 0;
            continue;
        }
        // Characters beyond the last column are dropped, and rows beyond the last end the loop, so
        // the grid keeps the size asked for.
        if (c < cols) {
            ScreenCell cell = pen;
            cell.ch = ch;
            g.cells[r][c] = cell;
        }
        ++c;
    }
    return g;
}

TmuxSession::TmuxSession(const TerminalProgram& program) {
    // Pid, counter and clock together keep the server's socket and the status file apart from
    // those of other sessions, in this process or in others running at the same time.
    server_ = "tabrix-" + std::to_string(getpid()) + "-" + std::to_string(session_counter++) + "-" +
              std::to_string(now_ms() % 100000);
    // The shell around the program writes its status to a file: tmux may
    // mark the pane dead before it has the status.
    status_file_ = "/tmp/" + server_ + ".status";
    // A leftover file of this name would be read as this program's exit status.
    unlink(status_file_.c_str());
    std::string command;
    for (const auto& a : program.argv) command += shell_quote(a) + " ";
    // The status is written under another name and then renamed in the same folder, so a reader
    // finds either no file or a complete one, not one still being written.
    command += "; echo $? > " + shell_quote(status_file_ + ".new") + " && mv " + shell_quote(status_file_ + ".new") +
               " " + shell_quote(status_file_);
    std::string term = program.term.empty() ? "screen" : program.term;

    // One tmux call starts the server, sets the options and then opens the session. The options
    // come first because the pane takes its terminal type when it is created, and a program that
    // ends at once must already find remain-on-exit set. Each ";" is an argument of its own, which
    // tmux takes as the end of a command.
    std::vector<std::string> argv = {"tmux",
                                     "-L",
                                     server_,
                                     "-f",
                                     "/dev/null",
                                     "start-server",
                                     ";",
                                     "set-option",
                                     "-g",
                                     "remain-on-exit",
                                     "on",
                                     ";",
                                     "set-option",
                                     "-g",
                                     "status",
                                     "off",
                                     ";",
                                     "set-option",
                                     "-g",
                                     "default-terminal",
                                     term,
                                     ";",
                                     "set-option",
                                     "-g",
                                     "escape-time",
                                     "0",
                                     ";",
                                     "new-session",
                                     "-d",
                                     "-s",
                                     "main",
                                     "-x",
                                     std::to_string(program.cols),
                                     "-y",
                                     std::to_string(program.rows)};
    if (!program.cwd.empty()) {
        argv.push_back("-c");
        argv.push_back(program.cwd);
    }
    argv.push_back(command);
    RunOptions o;
    o.env = program.env;
    // Empty values unset these. TMUX would point to a session the test itself runs in, and LINES
    // and COLUMNS could override the pane's size in curses programs.
    o.env["TMUX"] = "";
    o.env["LINES"] = "";
    o.env["COLUMNS"] = "";
    // This is the terminal type for the tmux command itself; the program in the pane gets the one
    // set as default-terminal.
    if (!o.env.count("TERM")) o.env["TERM"] = "xterm";
    o.clear_dos_env = program.clear_dos_env;
    o.timeout_seconds = 30;
    // The shell finds tmux along PATH. Every argument is quoted, so the ";" separators reach tmux
    // and do not split the shell's command line.
    RunResult r = run({"/bin/sh", "-c",
                       [&] {
                           std::string s;
                           for (const auto& a : argv) s += shell_quote(a) + " ";
                           return s;
                       }()},
                      o);
    if (r.status != 0) throw std::runtime_error("tmux new-session failed: " + r.err);
}

TmuxSession::~TmuxSession() {
    tmux({"kill-server"});
    unlink(status_file_.c_str());
}

// Only standard output comes back. The exit status is not looked at, so a command that fails shows
// up as empty or partial text.
std::string TmuxSession::tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"/bin/sh", "-c", ""};
    std::string s = "exec tmux -L " + shell_quote(server_);
    for (const auto& a : args) s += " " + shell_quote(a);
    argv[2] = s;
    RunOptions o;
    o.clear_dos_env = false;
    o.timeout_seconds = 30;
    return run(argv, o).out;
}

// Each byte becomes a two-digit hex argument, so escape and control bytes are not taken as key
// names: "\x1b[A" is sent as 1b 5b 41.
void TmuxSession::send(const std::string& bytes) {
    if (bytes.empty()) return;
    std::vector<std::string> args = {"send-keys", "-t", "main", "-H"};
    char hex[3];
    for (unsigned char b : bytes) {
        snprintf(hex, sizeof hex, "%02x", b);
        args.push_back(hex);
    }
    tmux(args);
}

ScreenGrid TmuxSession::capture(int history) const {
    std::string size = display("#{pane_height} #{pane_width} #{history_size}");
    // These values stay in place when tmux's answer cannot be read.
    int rows = 25, cols = 80, kept = 0;
    sscanf(size.c_str(), "%d %d %d", &rows, &cols, &kept);
    // Limited to the lines tmux holds, so the grid gets no blank rows for missing history: asking
    // for 10 with 3 kept captures from line -3 and gives 3 extra rows.
    if (history > kept) history = kept;
    std::vector<std::string> args = {"capture-pane", "-p", "-e", "-N", "-t", "main"};
    if (history > 0) {
        args.push_back("-S");
        args.push_back(std::to_string(-history));
    }
    return parse_tmux_capture(tmux(args), rows + history, cols);
}

std::string TmuxSession::display(const std::string& format) const {
    return tmux({"display-message", "-p", "-t", "main", format});
}

bool TmuxSession::wait_for(const std::function<bool(const ScreenGrid&)>& condition, int timeout_ms) const {
    long long end = now_ms() + timeout_ms;
    for (;;) {
        // The condition is tested before the clock, so it is tried at least once even with a
        // timeout of 0.
        if (condition(capture())) return true;
        if (now_ms() >= end) return false;
        pause_ms(20);
    }
}

bool TmuxSession::wait_for_text(const std::string& text, int timeout_ms) const {
    return wait_for([&](const ScreenGrid& g) { return g.contains(text); }, timeout_ms);
}

// A missing file means that the program has not ended yet. Once read, the status is kept in
// status_ and the file is not opened again.
bool TmuxSession::read_status() const {
    if (status_ >= 0) return true;
    FILE* f = fopen(status_file_.c_str(), "r");
    if (!f) return false;
    int status = -1;
    if (fscanf(f, "%d", &status) == 1) status_ = status;
    fclose(f);
    return status_ >= 0;
}

bool TmuxSession::wait_exit(int timeout_ms) const {
    long long end = now_ms() + timeout_ms;
    for (;;) {
        if (read_status()) return true;
        if (now_ms() >= end) return false;
        pause_ms(20);
    }
}

// Looks once without waiting; call wait_exit first when the program may still be running.
int TmuxSession::exit_status() const {
    read_status();
    return status_;
}

// atoi stops at the newline that ends tmux's answer; an empty answer gives 0.
int TmuxSession::cursor_row() const { return atoi(display("#{cursor_y}").c_str()); }
int TmuxSession::cursor_col() const { return atoi(display("#{cursor_x}").c_str()); }
bool TmuxSession::cursor_visible() const { return display("#{cursor_flag}").rfind("1", 0) == 0; }

}  // namespace support
