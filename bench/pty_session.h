// A program run in a pseudo terminal of 80 x 25 (TERM=xterm-256color) whose
// output is counted, time-stamped and rendered by libvterm, so that a
// benchmark can wait for a screen and see what it cost.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace bench {

using Clock = std::chrono::steady_clock;

// One terminal cell as the user sees it.
struct Cell {
    uint32_t ch = ' ';
    int16_t fg = -1;  // colour index, -1 default
    int16_t bg = -1;
    uint8_t flags = 0;  // CELL_* bits
    bool operator==(const Cell& o) const { return ch == o.ch && fg == o.fg && bg == o.bg && flags == o.flags; }
    bool operator!=(const Cell& o) const { return !(*this == o); }
};
enum : uint8_t { CELL_BOLD = 1, CELL_UNDERLINE = 2, CELL_BLINK = 4, CELL_REVERSE = 8 };

constexpr int ROWS = 25;
constexpr int COLS = 80;

struct Frame {
    std::vector<Cell> cells = std::vector<Cell>(ROWS * COLS);
    int cursor_row = 0;
    int cursor_col = 0;
    bool cursor_visible = true;
    bool same_cells(const Frame& o) const { return cells == o.cells; }
    bool same(const Frame& o) const {
        return same_cells(o) && cursor_visible == o.cursor_visible &&
               (!cursor_visible || (cursor_row == o.cursor_row && cursor_col == o.cursor_col));
    }
    std::string row_text(int row) const;
    bool contains(const std::string& ascii) const;
    int changed_cells(const Frame& o) const;
};

// Frames for the peer, one after another in a text file.
void write_frames(const std::string& path, const std::vector<Frame>& frames, int cycle_from);

struct Session {
    pid_t pid = -1;
    int master = -1;
    Clock::time_point started;      // just before fork
    Clock::time_point last_output;  // time of the last read that brought bytes
    uint64_t bytes = 0;             // everything read so far
    std::string raw;                // every byte read, when keep_raw
    bool keep_raw = false;
    bool track_peak = false;  // read VmHWM after every read that brought bytes
    long peak_seen_kib = 0;   // the largest VmHWM read so, while track_peak
    bool trace = false;       // BENCH_TRACE set: every step's bytes on stderr
    std::string argv0;
    int exit_status = -1;
    long max_rss_kib = 0;  // from wait4, once ended

    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursor_visible = true;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // argv[0] is a path. env entries "NAME=value" are added to a clean
    // environment (PATH, HOME, TERM=xterm-256color).
    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd);
    // Reads what is there, waiting up to timeout_ms for the first byte.
    // Returns false when the program ended (or timeout with nothing read).
    bool pump(int timeout_ms);
    // Reads until no output came for quiet_ms (or the program ended).
    void wait_idle(int quiet_ms = 200, int overall_ms = 30000);
    // Reads until pred(frame) holds; returns the time of the read that made
    // it hold. Throws after overall_ms.
    Clock::time_point wait_for(const std::function<bool(const Frame&)>& pred, int overall_ms = 30000);
    void send(const std::string& keys);
    // Sends keys, waits until idle, returns the bytes the program wrote.
    uint64_t step(const std::string& keys, int quiet_ms = 200);
    Frame frame() const;
    // With trace: the bytes read since offset `from`, escaped, on stderr.
    void show_trace(uint64_t from) const;
    // Processor time the program used so far, in nanoseconds.
    uint64_t cpu_ns() const;
    // Peak resident size so far (VmHWM), in KiB.
    long peak_rss_kib() const;
    // Waits for the end (after the program was told to quit).
    int wait_exit(int overall_ms = 30000);
    // Counts and keeps bytes read from the terminal, and feeds them to the screen.
    void take(const char* buf, ssize_t n);
};

double ms_since(Clock::time_point from, Clock::time_point to);

}  // namespace bench
