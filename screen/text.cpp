// The layer's cursor and attribute, formatted and centred text, boxes and
// control codes.
#include <cstdio>
#include <cstring>

#include "screen/screen.h"

// screen_vprintf reads this at the moment it prints, so assigning another routine redirects
// screen_printf too. centre_printf and draw_box call put_char directly and ignore it.
OutputRoutine output_routine = put_char;
uint16_t lock_state_drawn = 0;

// Shared by screen_printf and emit_formatted: one call's text, at most 99 characters.
static char format_buffer[100];

// The attribute sits in the high byte. Keep the low byte zero: put_char masks it off, but draw_box
// ORs its line character into it.
void set_attr(uint16_t template_cell) { video_state.current_attr = template_cell; }

// put_char takes its position from video_state, not from the BIOS, so both are set here together.
// Nothing checks the range.
void move_cursor(int16_t row, int16_t col) {
    video_state.cursor_row = row;
    video_state.cursor_col = col;
    bios_set_cursor(0, static_cast<uint8_t>(row), static_cast<uint8_t>(col));
}

// One row below last_row. After draw_box, which ends here, a caller must move the cursor before
// printing again.
void park_cursor() { move_cursor(static_cast<int16_t>(video_state.last_row + 1), 0); }

void emit_vformatted(OutputRoutine out, const char* format, va_list args) {
    // A longer text is cut at the buffer.
    vsnprintf(format_buffer, sizeof format_buffer, format, args);
    // The output routine may itself print through screen_printf and refill format_buffer, so the
    // loop below walks a private copy.
    char copy[100];
    memcpy(copy, format_buffer, sizeof copy);
    copy[sizeof copy - 1] = '\0';
    // The inner cast stops sign extension where char is signed: C4h is passed on as 00C4h, not
    // FFC4h.
    for (const char* p = copy; *p; ++p) out(static_cast<uint16_t>(static_cast<uint8_t>(*p)));
}

void emit_formatted(OutputRoutine out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit_vformatted(out, format, args);
    va_end(args);
}

void screen_vprintf(const char* format, va_list args) { emit_vformatted(output_routine, format, args); }

void screen_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    screen_vprintf(format, args);
    va_end(args);
}

// col is the middle, not the start: five characters at column 40 occupy 38 to 42, and four occupy
// 38 to 41. The text is cut at 79 characters.
void centre_printf(int16_t row, int16_t col, const char* format, ...) {
    char text[80];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    int length = static_cast<int>(strlen(text));
    move_cursor(row, static_cast<int16_t>(col - length / 2));
    for (const char* p = text; *p; ++p) put_char(static_cast<uint8_t>(*p));
}

void draw_box(int16_t top, int16_t left, int16_t bottom, int16_t right) {
    // fill_region stores whole cells and adds no attribute, so it is merged here: 0700h becomes
    // 07C4h.
    uint16_t horizontal = static_cast<uint16_t>(video_state.current_attr | 0xC4);
    move_cursor(top, left);
    put_char(0xDA);
    fill_region(Region{top, static_cast<int16_t>(left + 1), top, static_cast<int16_t>(right - 1)}, horizontal);
    // fill_region leaves the cursor alone, so the right corner needs its own move.
    move_cursor(top, right);
    put_char(0xBF);
    for (int16_t r = static_cast<int16_t>(top + 1); r < bottom; ++r) {
        move_cursor(r, left);
        put_char(0xB3);
        move_cursor(r, right);
        put_char(0xB3);
    }
    move_cursor(bottom, left);
    put_char(0xC0);
    fill_region(Region{bottom, static_cast<int16_t>(left + 1), bottom, static_cast<int16_t>(right - 1)}, horizontal);
    move_cursor(bottom, right);
    put_char(0xD9);
    park_cursor();
}

// These four helpers change video_state alone; console_control moves the BIOS cursor once they are
// done.
static void cursor_up() {
    video_state.cursor_row =
        static_cast<int16_t>(video_state.cursor_row == 0 ? SCREEN_LAST_ROW : video_state.cursor_row - 1);
}

static void cursor_down() {
    video_state.cursor_row =
        static_cast<int16_t>(video_state.cursor_row >= SCREEN_LAST_ROW ? 0 : video_state.cursor_row + 1);
}

// From the top left cell this wraps to the bottom right one.
static void cursor_left() {
    if (video_state.cursor_col == 0) {
        video_state.cursor_col = SCREEN_LAST_COLUMN;
        cursor_up();
    } else {
        --video_state.cursor_col;
    }
}

static void cursor_right() {
    if (video_state.cursor_col >= SCREEN_LAST_COLUMN) {
        video_state.cursor_col = 0;
        cursor_down();
    } else {
        ++video_state.cursor_col;
    }
}

// Carries out a control code, or prints the code when it is not one. It has the same signature as
// put_char, so it can serve as an output routine.
uint16_t console_control(uint16_t code) {
    const uint16_t blank = blank_cell();
    switch (code) {
        case 8:
            // put_char advances after writing the space, hence the second step back: from column 5
            // the space goes to column 4 and the cursor ends there.
            cursor_left();
            move_cursor(video_state.cursor_row, video_state.cursor_col);
            put_char(0x20);
            cursor_left();
            break;
        // A line feed also returns to column 0, and from the last row it wraps to the top instead
        // of scrolling.
        case 10:
            video_state.cursor_col = 0;
            cursor_down();
            break;
        case CC_CLEAR_SCREEN:
            clear_rows(0, SCREEN_LAST_ROW, blank);
            lock_state_drawn = 0;
            video_state.current_attr = color_scheme.normal;
            video_state.cursor_row = 0;
            video_state.cursor_col = 0;
            break;
        case KB_UP: cursor_up(); break;
        case KB_DOWN: cursor_down(); break;
        case KB_LEFT: cursor_left(); break;
        case KB_RIGHT: cursor_right(); break;
        case CC_CLEAR_EOL:
            fill_region(
                Region{video_state.cursor_row, video_state.cursor_col, video_state.cursor_row, SCREEN_LAST_COLUMN},
                blank);
            break;
        // Leaves the bottom two rows or the bottom row as they were.
        case CC_CLEAR_ABOVE_TWO:
        case CC_CLEAR_ABOVE_ONE:
            clear_rows(0, static_cast<int16_t>(SCREEN_LAST_ROW - (code == CC_CLEAR_ABOVE_TWO ? 2 : 1)), blank);
            video_state.current_attr = color_scheme.normal;
            video_state.cursor_row = 0;
            video_state.cursor_col = 0;
            break;
        case CC_CLEAR_WORK_AREA: clear_rows(WORK_AREA_TOP, WORK_AREA_BOTTOM, blank); break;
        default: put_char(code); break;
    }
    // Brings the BIOS cursor in line with whatever the case above did to video_state.
    move_cursor(video_state.cursor_row, video_state.cursor_col);
    return code;
}
