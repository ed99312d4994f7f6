// The mode word at the right of row 0 and the lock-key indicators on row 24.
#pragma once

#include <cstdint>

#include "screen/screen.h"

// The mode word's cells at the right of row 0.
constexpr Region MODE_AREA = {0, 73, -1, 7};
// The row of the lock-key indicators (columns 61-75).
constexpr int16_t INDICATOR_ROW = SCREEN_LAST_ROW;

// 1 when the SCROLL area was last drawn blank (or never drawn).
extern uint16_t scroll_blank_drawn;

void set_mode_indicator(const char* word);
void show_wait_indicator(uint16_t flag);
void refresh_lock_indicators();
void redraw_lock_indicators();
