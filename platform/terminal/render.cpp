// Drawing video memory on the terminal: only the cells that changed since
// the last present, every glyph through the code page 437 table.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/terminal/attributes.h"
#include "platform/terminal/cp437.h"
#include "platform/terminal/session.h"

// Last: curses and terminfo define macros with common names.
#include <curses.h>
#include <term.h>

namespace host {
namespace term {

namespace {

const char SIZE_NOTICE[] = "Make the terminal at least 80 x 25";

// Colour pairs are made as the screen needs them: an 8-colour terminal has
// one pair too few for every combination.
short pairs[16][8];
short next_pair = 1;

bool make_pair(int fg, int bg) {
    short& p = pairs[fg][bg];
    if (p != 0) return true;
    if (next_pair >= COLOR_PAIRS || next_pair >= 0x7FFF) return false;
    if (init_pair(next_pair, static_cast<short>(fg), static_cast<short>(bg)) != OK) return false;
    p = next_pair++;
    return true;
}

struct Pen {
    short pair;
    bool reverse;  // the pair has the colours the other way round
    bool blank;    // the glyph cannot be shown in its colour: show the background alone
};

// The pair for a foreground and background. When the terminal runs out of
// pairs, the same colours swapped with reverse video; a glyph in the
// colour of its background is invisible anyway and shows as a blank.
Pen pen_for(int fg, int bg) {
    if (session.colours < 8) return {0, false, false};
    fg &= 15;
    bg &= 7;
    if (make_pair(fg, bg)) return {pairs[fg][bg], false, false};
    if (fg < 8 && pairs[bg][fg] != 0) return {pairs[bg][fg], true, false};
    if ((fg & 7) == bg) {
        for (int f = 0; f < 16; ++f) {
            if (pairs[f][bg] != 0) return {pairs[f][bg], false, true};
        }
    }
    if ((fg & 8) && pairs[fg & 7][bg] != 0) return {pairs[fg & 7][bg], false, false};
    return {0, false, false};
}

void draw_cell(int row, int col, uint8_t ch, uint8_t attr, uint8_t mode) {
    CellStyle s = style_for_attribute(attr, mode, session.colours);
    attr_t a = A_NORMAL;
    if (s.bold) a |= A_BOLD;
    if (s.blink) a |= A_BLINK;
    if (s.underline) a |= A_UNDERLINE;
    if (s.reverse) a |= A_REVERSE;
    Pen pen = pen_for(s.fg, s.bg);
    if (pen.reverse) a ^= A_REVERSE;
    wchar_t text[2] = {static_cast<wchar_t>(pen.blank ? L' ' : cp437_to_unicode(ch)), 0};
    cchar_t cc;
    setcchar(&cc, text, a, pen.pair, nullptr);
    // The bottom-right cell reports ERR (the cursor cannot move on) but is
    // drawn all the same.
    mvadd_wch(row, col, &cc);
}

// Block or underline from the BIOS cursor's scan lines.
bool block_cursor(uint8_t mode) {
    int height = mode == 7 ? 14 : 8;
    int start = cursor_start() & 0x1F;
    int end = cursor_end() & 0x1F;
    if (end < start) return true;  // the adapter shows a wrapped cursor as a block
    return (end - start + 1) * 2 >= height;
}

void send_raw(const char* bytes) {
    size_t n = strlen(bytes);
    while (n > 0) {
        ssize_t w = write(session.out_fd, bytes, n);
        if (w <= 0) return;
        bytes += w;
        n -= static_cast<size_t>(w);
    }
}

// DECSCUSR where the terminal has it: 1 blinking block, 3 blinking underline.
void send_cursor_style(int style) {
    if (session.cursor_style == style) return;
    session.cursor_style = style;
    const char* ss = tigetstr(const_cast<char*>("Ss"));
    if (ss != nullptr && ss != reinterpret_cast<char*>(-1)) {
        send_raw(tiparm(ss, style));
        session.style_sent = true;
        return;
    }
    const char* t = getenv("TERM");
    if (t != nullptr && strncmp(t, "xterm", 5) == 0) {
        char seq[16];
        snprintf(seq, sizeof seq, "\033[%d q", style);
        send_raw(seq);
        session.style_sent = true;
    }
}

void set_visibility(int v) {
    if (session.cursor_visibility == v) return;
    session.cursor_visibility = v;
    curs_set(v);
}

void show_size_notice() {
    if (session.too_small) return;
    session.too_small = true;
    erase();
    attrset(A_NORMAL);
    mvaddnstr(0, 0, SIZE_NOTICE, COLS > 0 ? COLS : 0);
    set_visibility(0);
    refresh();
}

}  // namespace

void redraw_all() {
    erase();
    clearok(curscr, TRUE);
    session.drawn_valid = false;
    session.cursor_visibility = -1;
    session.cursor_style = -1;
    present_screen();
}

void present_screen() {
    if (!session.active) return;
    handle_pending_events();
    if (LINES < 25 || COLS < 80) {
        show_size_notice();
        session.drawn_valid = false;
        return;
    }
    if (session.too_small) {
        session.too_small = false;
        erase();
        clearok(curscr, TRUE);
        session.drawn_valid = false;
    }
    const uint8_t* video = video_bytes(shown_segment());
    if (video == nullptr) return;
    uint8_t mode = video_mode();
    if (mode != session.drawn_mode) session.drawn_valid = false;
    for (int i = 0; i < 25 * 80; ++i) {
        uint16_t cell = static_cast<uint16_t>(video[2 * i] | (video[2 * i + 1] << 8));
        if (session.drawn_valid && session.drawn[i] == cell) continue;
        draw_cell(i / 80, i % 80, video[2 * i], video[2 * i + 1], mode);
        session.drawn[i] = cell;
    }
    session.drawn_valid = true;
    session.drawn_mode = mode;

    bool visible = !cursor_hidden();
    if (visible) {
        move(cursor_row(), cursor_col());
        bool block = block_cursor(mode);
        set_visibility(block ? 2 : 1);
        refresh();
        send_cursor_style(block ? 1 : 3);
    } else {
        set_visibility(0);
        refresh();
    }
}

// A terminal on which the screen can be drawn: one that curses knows and
// that can put the cursor anywhere. Anything else is refused as a bad
// setting before a byte is sent to it.
void check_terminal() {
    const char* t = getenv("TERM");
    char line[160];
    int error = 0;
    if (setupterm(nullptr, session.out_fd, &error) != OK) {
        snprintf(line, sizeof line, "TERM=%s: the screen needs a terminal that curses knows",
                 t != nullptr ? t : "(not set)");
        setting_error(line);
    }
    const char* cup = tigetstr(const_cast<char*>("cup"));
    bool addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
    if (!addressable) {
        snprintf(line, sizeof line, "TERM=%s: the screen needs a terminal that can move the cursor anywhere",
                 t != nullptr ? t : "(not set)");
        setting_error(line);
    }
}

size_t screen_text(char* buffer, size_t size) {
    const uint8_t* video = video_bytes(shown_segment());
    if (video == nullptr || size == 0) return 0;
    size_t length = 0;
    size_t last_nonempty = 0;  // length up to the end of the last row with text
    for (int row = 0; row < 25; ++row) {
        int end = 80;
        while (end > 0) {
            uint8_t ch = video[(row * 80 + end - 1) * 2];
            if (ch != 0x00 && ch != 0x20 && ch != 0xFF) break;
            --end;
        }
        for (int col = 0; col < end; ++col) {
            char utf8[4];
            size_t n = cp437_to_utf8(video[(row * 80 + col) * 2], utf8);
            if (length + n + 1 >= size) return last_nonempty;
            memcpy(buffer + length, utf8, n);
            length += n;
        }
        if (length + 1 >= size) return last_nonempty;
        buffer[length++] = '\n';
        if (end > 0) last_nonempty = length;
    }
    return last_nonempty;
}

void restore_terminal(bool print_text) {
    if (!session.active) {
        give_back_host_messages();
        return;
    }
    session.active = false;
    static char text[25 * (80 * 3 + 1) + 1];
    size_t n = print_text ? screen_text(text, sizeof text) : 0;
    endwin();
    if (session.style_sent) {
        const char* se = tigetstr(const_cast<char*>("Se"));
        if (se != nullptr && se != reinterpret_cast<char*>(-1)) {
            send_raw(se);
        } else {
            send_raw("\033[0 q");
        }
        session.cursor_style = -1;
    }
    session.cursor_visibility = -1;
    if (n > 0) {
        text[n] = '\0';
        send_raw(text);
    }
    // After the last screen, so that it reads as what came last.
    give_back_host_messages();
}

}  // namespace term
}  // namespace host
