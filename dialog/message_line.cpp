// The message line, the push-back of keys, program errors and the program's exit.
#include "dialog/message_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "dialog/key_reader.h"
#include "dialog/shared.h"
#include "dialog/status_line.h"
#include "platform/dos/dos.h"
#include "screen/screen.h"

// Puts messages over whatever dialog is on the screen and takes them away again after one key. The
// show_ routines differ in label and cursor handling but all end in display_message, which reads
// message_is_warning, so the flag must be set before the call. A key that dismisses a message can
// travel on through push_key to the next read_key.
uint16_t message_is_warning = 0;

namespace {

// Columns 0-59 of row 24; the indicators follow.
constexpr int MESSAGE_WIDTH = 60;

uint16_t display_message(const char* format, va_list args) {
    int16_t row = video_state.cursor_row;
    int16_t col = video_state.cursor_col;
    uint16_t attr = video_state.current_attr;

    uint16_t label_area[7];
    uint16_t bottom_row[SCREEN_COLUMNS];
    save_region(MODE_AREA, label_area);
    save_region(Region{MESSAGE_ROW, 0, -1, SCREEN_COLUMNS}, bottom_row);

    set_mode_indicator(nullptr);
    const char* label = message_is_warning ? "WARNING" : "ERROR";
    // Right-aligned on 80 columns: "ERROR" starts at column 75, "WARNING" at 73.
    move_cursor(0, static_cast<int16_t>(SCREEN_COLUMNS - strlen(label)));
    set_attr(color_scheme.alert);
    screen_printf("%s", label);
    set_attr(color_scheme.normal);

    fill_region(Region{MESSAGE_ROW, 0, -1, MESSAGE_WIDTH}, blank_cell());
    // A longer text is cut at the end of the message line so that it never
    // runs into the indicators.
    char text[MESSAGE_WIDTH + 1];
    vsnprintf(text, sizeof text, format, args);
    move_cursor(MESSAGE_ROW, 0);
    // The text goes through "%s" because a percent sign in it would otherwise be formatted a
    // second time.
    screen_printf("%s", text);

    // Must precede both the wait, or type-ahead would dismiss the message unseen, and push_key
    // below, or the pushed key would be lost.
    flush_keys();
    move_cursor(row, col);
    beep(1);
    uint16_t key = read_key();
    if (key != KEY_ENTER && key != KEY_ESC) {
        push_key(key);
        key = KEY_ENTER;
    }

    restore_region(Region{MESSAGE_ROW, 0, -1, SCREEN_COLUMNS}, bottom_row);
    set_attr(attr);
    restore_region(MODE_AREA, label_area);
    // The restored row holds the indicators as they were before the wait; a lock key may have
    // changed since.
    redraw_lock_indicators();
    return key;
}

// Takes the cursor position before parking it, since display_message puts back only the parked
// position it finds.
uint16_t message_parked(uint16_t warning, const char* format, va_list args) {
    int16_t row = video_state.cursor_row;
    int16_t col = video_state.cursor_col;
    park_cursor();
    message_is_warning = warning;
    uint16_t key = display_message(format, args);
    move_cursor(row, col);
    return key;
}

}  // namespace

uint16_t show_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint16_t key = message_parked(0, format, args);
    va_end(args);
    return key;
}

uint16_t show_warning(const char* format, ...) {
    va_list args;
    va_start(args, format);
    uint16_t key = message_parked(1, format, args);
    va_end(args);
    return key;
}

uint16_t show_message_keep_cursor(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Set here because message_parked is bypassed; a 1 left by an earlier show_warning would give
    // the wrong label.
    message_is_warning = 0;
    uint16_t key = display_message(format, args);
    va_end(args);
    return key;
}

uint16_t show_message_then_key(const char* format, ...) {
    va_list args;
    va_start(args, format);
    message_parked(0, format, args);
    va_end(args);
    return read_key();
}

void push_key(uint16_t key) {
    constexpr uint16_t capacity = sizeof key_stack.keys / sizeof key_stack.keys[0];
    // program_error does not return, so a full stack is never written past its end.
    if (key_stack.count >= capacity) program_error(0x0301, KEY_STACK_OVERFLOW_DETAIL);
    key_stack.keys[key_stack.count++] = key;
}

// Writes directly and reads no key, so it cannot re-enter push_key; the overflow there shows
// "Program error 0301 (0064)".
void program_error(uint16_t code, uint16_t detail) {
    set_attr(color_scheme.normal);
    move_cursor(MESSAGE_ROW, 0);
    console_control(CC_CLEAR_EOL);
    screen_printf("Program error %04x (%04x)", code, detail);
    exit_program(0);
}

void exit_program(uint16_t status) { dos_exit(status); }
