// The message line on row 24, the key push-back stack and program errors.
#pragma once

#include <cstdint>

#include "screen/screen.h"

// The row of the message line (columns 0-59; the lock indicators follow).
constexpr int16_t MESSAGE_ROW = SCREEN_LAST_ROW;

// 0: the label is "ERROR"; 1: "WARNING".
extern uint16_t message_is_warning;

// The detail value of the push-back overflow's program error.
constexpr uint16_t KEY_STACK_OVERFLOW_DETAIL = 0x0064;

uint16_t show_message(const char* format, ...);
uint16_t show_message_keep_cursor(const char* format, ...);
uint16_t show_warning(const char* format, ...);
uint16_t show_message_then_key(const char* format, ...);
void push_key(uint16_t key);
[[noreturn]] void program_error(uint16_t code, uint16_t detail);
[[noreturn]] void exit_program(uint16_t status);
