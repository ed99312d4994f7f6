// The peer that the programs' terminal output is compared with: a plain
// ncurses program that makes the same cell changes with mvaddch (mvadd_wch
// for the glyphs beyond ASCII) and refresh.
//
//   bench_peer FRAMES        draws the first frame, then on every key the
//                            cells that differ in the next one; Ctrl-D ends
//   bench_peer --plain FILE  writes the file as it is and waits for a key
#include <curses.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>
#include <vector>

namespace {

// A colour of -1 is the terminal's default. The flags are bits: 1 bold, 2 underline, 4 blink, 8
// reverse, so 9 is bold and reverse.
struct Cell {
    unsigned ch;
    int fg, bg, flags;
};
// Cells lie row by row: row 2, column 5 is cells[165]. The cursor position counts only when
// visible is not 0.
struct Frame {
    int row, col, visible;
    std::vector<Cell> cells;
};

constexpr int ROWS = 25;
constexpr int COLS = 80;

// The file is plain numbers: the frame count and cycle_from, then for each frame the cursor's row,
// column and visibility and 2,000 cells of four numbers. A file that ends early leaves the stream
// failed, so the result is false.
bool read_frames(const char* path, std::vector<Frame>& frames, int& cycle_from) {
    std::ifstream in(path);
    size_t count = 0;
    if (!(in >> count >> cycle_from)) return false;
    frames.resize(count);
    for (Frame& f : frames) {
        in >> f.row >> f.col >> f.visible;
        f.cells.resize(ROWS * COLS);
        for (Cell& c : f.cells) in >> c.ch >> c.fg >> c.bg >> c.flags;
    }
    return static_cast<bool>(in);
}

std::map<std::pair<int, int>, short> pairs;

// Needs start_color to have run, which sets COLORS. A colour the terminal lacks falls back to the
// default: 12 becomes -1 where COLORS is 8. Each combination is set up once and then found in the
// map.
short pair_for(int fg, int bg) {
    if (fg >= COLORS || fg < -1) fg = -1;
    if (bg >= COLORS || bg < -1) bg = -1;
    auto key = std::make_pair(fg, bg);
    auto it = pairs.find(key);
    if (it != pairs.end()) return it->second;
    // Numbers start at 1 because curses keeps pair 0 for the default colours.
    short n = static_cast<short>(pairs.size() + 1);
    init_pair(n, static_cast<short>(fg), static_cast<short>(bg));
    pairs[key] = n;
    return n;
}

void put(int row, int col, const Cell& c) {
    attr_t attrs = A_NORMAL;
    if (c.flags & 1) attrs |= A_BOLD;
    if (c.flags & 2) attrs |= A_UNDERLINE;
    if (c.flags & 4) attrs |= A_BLINK;
    if (c.flags & 8) attrs |= A_REVERSE;
    short pair = pair_for(c.fg, c.bg);
    if (c.ch < 0x80) {
        mvaddch(row, col, static_cast<chtype>(c.ch) | attrs | COLOR_PAIR(pair));
    } else {
        wchar_t w[2] = {static_cast<wchar_t>(c.ch), 0};
        cchar_t cc;
        setcchar(&cc, w, attrs, pair, nullptr);
        mvadd_wch(row, col, &cc);
    }
}

// Without a from frame, everything but default blanks is drawn; otherwise only the cells that
// differ. The single refresh at the end sends the whole change at once.
void show(const Frame* from, const Frame& to) {
    for (int r = 0; r < ROWS; ++r)
        for (int col = 0; col < COLS; ++col) {
            const Cell& c = to.cells[r * COLS + col];
            if (from) {
                const Cell& o = from->cells[r * COLS + col];
                if (o.ch == c.ch && o.fg == c.fg && o.bg == c.bg && o.flags == c.flags) continue;
            } else if (c.ch == ' ' && c.fg == -1 && c.bg == -1 && c.flags == 0) {
                continue;  // a fresh screen is blank already
            }
            put(r, col, c);
        }
    curs_set(to.visible ? 1 : 0);
    // Drawing leaves the cursor behind the last cell written, so it is put in its place
    // afterwards.
    if (to.visible) move(to.row, to.col);
    refresh();
}

int plain(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty() && write(1, text.data(), text.size()) < 0) return 1;
    struct termios saved, raw;
    // Fails when input is not a terminal; the settings are then left alone and the byte is read
    // directly.
    bool tty = tcgetattr(0, &saved) == 0;
    if (tty) {
        raw = saved;
        // A single key then ends the wait without Enter, and its echo does not disturb the
        // picture.
        raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &raw);
    }
    char key;
    ssize_t n = read(0, &key, 1);
    if (tty) tcsetattr(0, TCSANOW, &saved);
    return n == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--plain") == 0) return plain(argv[2]);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_peer FRAMES | bench_peer --plain FILE\n");
        return 2;
    }
    std::vector<Frame> frames;
    int cycle_from = 0;
    if (!read_frames(argv[1], frames, cycle_from) || frames.empty()) {
        std::fprintf(stderr, "bench_peer: cannot read %s\n", argv[1]);
        return 2;
    }
    // Must come before initscr, as ncurses takes the character encoding for its wide output from
    // the locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    initscr();
    cbreak();
    noecho();
    // An arrow or function key then arrives as one code and advances one frame, not one for each
    // byte of its sequence.
    keypad(stdscr, TRUE);
    start_color();
    // Allows -1 as a colour in init_pair; it has to follow start_color.
    use_default_colors();
    size_t current = 0;
    show(nullptr, frames[0]);
    for (;;) {
        int key = getch();
        // 4 is Ctrl-D, which cbreak delivers as an ordinary character.
        if (key == ERR || key == 4) break;
        size_t next = current + 1;
        // Frames before cycle_from are shown once: with 5 frames and cycle_from 2 the order is 0 1
        // 2 3 4 2 3 4.
        if (next >= frames.size()) next = static_cast<size_t>(cycle_from);
        show(&frames[current], frames[next]);
        current = next;
    }
    endwin();
    return 0;
}
