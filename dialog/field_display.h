// Drawing an entry field, moving its cursor and scrolling its text sideways
// inside the field's window.
#pragma once

#include <cstdint>

#include "dialog/field_records.h"

// 1: on_scroll hears of every cursor placement; 0: only of real shifts.
extern uint16_t scroll_notify_all;

// 1 when the picture byte marks a position that the user fills.
inline bool is_editable(char picture_byte) { return static_cast<unsigned char>(picture_byte) < 0x20; }

int16_t first_position(FieldState* st);
int16_t end_position(FieldState* st);
int16_t next_position(FieldState* st, int16_t p);
int16_t prev_position(FieldState* st, int16_t p);
uint16_t cursor_visible(FieldState* st);
void place_cursor(FieldState* st, int16_t p);
void draw_field(FieldState* st);
void clear_field(FieldState* st);
void reload_field(FieldState* st);
void open_gap(FieldState* st);
void close_gap(FieldState* st);

// Writes ch with current_attr into the cell of text position p, when that
// cell lies inside the window and on the screen; cells elsewhere are left
// alone. The layer's cursor ends after the cell written.
void put_field_char(FieldState* st, int16_t p, uint8_t ch);
