// Notes below a waiting prompt. The terminal is asked for room below the
// prompt with index and reverse index (which keep the column and scroll at
// the bottom), the prompt's place is saved, the note written below the
// earlier ones, and the place restored.
#include "platform/terminal/prompt_notes.h"

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/report.h"

namespace host {

namespace {

bool notes_open = false;
int rows_below = 0;    // rows the notes take below the prompt
int last_columns = 0;  // columns of the last note's last row

bool same_terminal() {
    if (!isatty(1) || !isatty(2)) return false;
    struct stat out, err;
    if (fstat(1, &out) != 0 || fstat(2, &err) != 0) return false;
    return out.st_rdev == err.st_rdev;
}

bool cursor_moves() {
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

int terminal_width() {
    struct winsize ws;
    if (ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return 80;
}

// Columns of UTF-8 text: one for each character.
int columns_of(const std::string& text) {
    int n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void put(const std::string& bytes) {
    std::fputs(bytes.c_str(), stderr);
    std::fflush(stderr);
}

void note(const std::string& line) {
    std::fflush(stdout);
    int width = terminal_width();
    int columns = columns_of(line);
    int rows = columns == 0 ? 1 : (columns + width - 1) / width;
    int needed = rows_below + rows;
    std::string out;
    for (int i = 0; i < needed; ++i) out += "\033D";
    for (int i = 0; i < needed; ++i) out += "\033M";
    out += "\0337\033[" + std::to_string(rows_below + 1) + "B\r\033[J" + line + "\0338";
    put(out);
    rows_below = needed;
    last_columns = columns - (rows - 1) * width;
}

}  // namespace

void open_prompt_notes() {
    if (notes_open || !same_terminal() || !cursor_moves()) return;
    std::fflush(stdout);
    notes_open = true;
    rows_below = 0;
    set_report_sink(note);
}

bool prompt_notes_open() { return notes_open; }

void close_prompt_notes() {
    if (!notes_open) return;
    notes_open = false;
    set_report_sink(nullptr);
    if (rows_below == 0) return;
    std::string out = "\033[" + std::to_string(rows_below) + "B\r";
    if (last_columns > 0) out += "\033[" + std::to_string(last_columns) + "C";
    put(out);
    rows_below = 0;
}

}  // namespace host
