// The mode word and WAIT on row 0, the lock-key indicators on row 24.
#include "dialog/status_line.h"

#include <cstring>

#include "dialog/shared.h"
#include "screen/screen.h"

uint16_t scroll_blank_drawn = 1;

void set_mode_indicator(const char* word) {
    uint16_t attr = video_state.current_attr;
    int16_t row = video_state.cursor_row;
    int16_t col = video_state.cursor_col;

    move_cursor(0, 73);
    console_control(CC_CLEAR_EOL);
    if (word) {
        // The area is the end of row 0; a longer word would start before it.
        size_t length = strnlen(word, SCREEN_COLUMNS);
        move_cursor(0, static_cast<int16_t>(SCREEN_COLUMNS - length));
        set_attr(color_scheme.reverse);
        screen_printf("%.*s", static_cast<int>(length), word);
    }
    move_cursor(row, col);
    set_attr(attr);
}

void show_wait_indicator(uint16_t flag) {
    uint16_t attr = video_state.current_attr;
    set_mode_indicator(nullptr);
    if (flag) {
        move_cursor(0, 76);
        set_attr(color_scheme.alert);
        screen_printf("WAIT");
        park_cursor();
    }
    set_attr(attr);
}

namespace {

// One indicator as cells copied straight onto row 24; the cursor stays put.
void draw_indicator(const char* text, int16_t col, uint16_t template_cell) {
    uint16_t cells[10];
    int16_t length = 0;
    while (text[length] && length < 10) {
        cells[length] = static_cast<uint16_t>((template_cell & 0xFF00) | static_cast<uint8_t>(text[length]));
        ++length;
    }
    restore_region(Region{INDICATOR_ROW, col, -1, length}, cells);
}

void draw_num() {
    if (shift_state & SHIFT_NUM_LOCK)
        draw_indicator("NUM", 61, color_scheme.reverse);
    else
        draw_indicator("   ", 61, color_scheme.normal);
}

void draw_caps() {
    if (shift_state & SHIFT_CAPS_LOCK)
        draw_indicator("CAPS", 65, color_scheme.reverse);
    else
        draw_indicator("    ", 65, color_scheme.normal);
}

// SCROLL is drawn whenever it is asked for, like NUM and CAPS: after a screen
// clear or a restored row 24 the cells no longer show what scroll_blank_drawn
// remembers, so trusting the flag there would leave a stale look.
void draw_scroll() {
    if (shift_state & SHIFT_SCROLL_LOCK) {
        draw_indicator("SCROLL", 70, color_scheme.reverse);
        scroll_blank_drawn = 0;
    } else {
        draw_indicator("      ", 70, color_scheme.normal);
        scroll_blank_drawn = 1;
    }
}

}  // namespace

void refresh_lock_indicators() {
    uint16_t changed = shift_state ^ lock_state_drawn;
    if (changed & SHIFT_NUM_LOCK) draw_num();
    if (changed & SHIFT_CAPS_LOCK) draw_caps();
    if (changed & SHIFT_SCROLL_LOCK) draw_scroll();
    lock_state_drawn = shift_state;
}

void redraw_lock_indicators() {
    draw_num();
    draw_caps();
    draw_scroll();
}
