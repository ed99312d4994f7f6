// The mode word at the right of row 0 and the lock-key indicators on row 24.
#pragma once

#include <cstdint>

#include "screen/screen.h"

// The mode word's cells at the right of row 0.
constexpr Region MODE_AREA = {0, 73, -1, 7};
// The row of the lock-key indicators (columns 61-75).
constexpr int16_t INDICATOR_ROW = SCREEN_LAST_ROW;

// 1 when the SCROLL area was last drawn blank (or never drawn), 0 when
// "SCROLL" was; the indicator routines keep it.
extern uint16_t scroll_blank_drawn;

// Blanks row 0 from column 73 to the end and, when word is not null, writes
// it in reverse so that it ends in column 79 (a word longer than 7 starts
// further left). The cursor and current_attr are as before. No result.
void set_mode_indicator(const char* word);
// set_mode_indicator(null); flag not 0: "WAIT" in the alert attribute in
// columns 76-79 of row 0, and the cursor ends parked (flag 0 leaves it where
// it was). current_attr is as before. No result.
void show_wait_indicator(uint16_t flag);
// Draws on row 24 those of NUM (column 61), CAPS (65) and SCROLL (70) whose
// bit in shift_state differs from lock_state_drawn (reverse text when on,
// normal blanks when off), then lock_state_drawn = shift_state; SCROLL sets
// scroll_blank_drawn. The cursor and current_attr do not change. No result.
void refresh_lock_indicators();
// Draws all three indicators from shift_state as refresh_lock_indicators does,
// whatever lock_state_drawn holds, and leaves lock_state_drawn as it is.
// No result.
void redraw_lock_indicators();
