// The message line on row 24, the key push-back stack and program errors.
#pragma once

#include <cstdint>

#include "screen/screen.h"

// The row of the message line (columns 0-59; the lock indicators follow).
constexpr int16_t MESSAGE_ROW = SCREEN_LAST_ROW;

// 0: the label is "ERROR"; 1: "WARNING". The show_ routines set it.
extern uint16_t message_is_warning;

// The detail value of the push-back overflow's program error.
constexpr uint16_t KEY_STACK_OVERFLOW_DETAIL = 0x0064;

// Shows the formatted text (cut at 60 characters) in columns 0-59 of row 24
// with the blinking label "ERROR" at the right end of row 0, throws away
// type-ahead and key_stack, beeps and waits for a key with the cursor parked.
// Then row 24, the label's cells, current_attr and the cursor are as before
// and the lock indicators are redrawn. Returns KEY_ESC after Esc and KEY_ENTER
// after any other key; a key other than Enter or Esc is also pushed back, so
// that the interrupted dialog reads it next.
uint16_t show_message(const char* format, ...);
// As show_message, but the cursor stays visible where it is during the wait.
uint16_t show_message_keep_cursor(const char* format, ...);
// As show_message, with the label "WARNING".
uint16_t show_warning(const char* format, ...);
// show_message, then read_key: the key that dismissed the message, or after
// Enter or Esc the next key typed.
uint16_t show_message_then_key(const char* format, ...);
// Puts key on top of key_stack, for read_key to return before the keyboard.
// A 101st key ends the program through program_error(0301h, ...).
void push_key(uint16_t key);
// Blanks row 24, writes "Program error cccc (dddd)" there in hexadecimal and
// ends the program with status 0, leaving the screen as it is.
[[noreturn]] void program_error(uint16_t code, uint16_t detail);
// Ends the program with status; open files are flushed and closed, the screen
// and the current directory stay as they are.
[[noreturn]] void exit_program(uint16_t status);
