// The records of the entry field editor and the toolkit globals it reports through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/shared.h"

enum : uint16_t {
    EF_NO_SIGN = 0x0001,
    EF_KEEP_BLANKS = 0x0002,
    EF_NUMERIC = 0x0004,
    EF_REQUIRED = 0x0040,
    EF_EXTRA = 0x0080,
    EF_SHOW_SPACES = 0x0100,
    EF_DATE = 0x0200,
    EF_WINDOW = 0x0400,
    EF_CHECK_CURSOR = 0x0800,
    EF_EDGE_EXIT = 0x1000,
    EF_HOOKS = 0x2000,
    EF_REPLACE = 0x4000,
    EF_TRANSPARENT = 0x8000,
};

typedef void (*OnScroll)(int16_t shift);
typedef void (*OnShiftF3)();
typedef void (*OnEnterLeave)(uint16_t entering);
// The caller's check of an accepted value: far_all_ones() accepts, null stays
// in the field, anything else is a message refusing the value.
typedef const char* (*FieldCheck)(char* value);

struct FieldDescriptor {
    uint16_t flags;
    int16_t decimals;
    uint16_t window_left;
    uint16_t window_right;
    OnScroll on_scroll;
    const uint16_t* saved_cells;
    OnShiftF3 on_shift_f3;
    OnEnterLeave on_enter_leave;
    uint8_t counter_col;
    uint8_t counter_row;
};

struct FieldState {
    uint16_t keep_blanks;
    uint16_t saved_attr;
    int16_t scroll;
    uint16_t key;
    uint16_t saved_shape_end;
    int16_t cursor;
    uint16_t saved_shape_start;
    uint16_t is_date;
    int16_t decimals;
    OnEnterLeave on_enter_leave;
    uint16_t point_present;
    int16_t window_left;
    int16_t window_right;
    int16_t length;
    uint16_t flags;
    int16_t max_length;
    int16_t counter_col;
    int16_t int_places;
    int16_t counter_row;
    uint16_t is_numeric;
    int16_t saved_help;
    uint16_t overflow_save[40];
    char picture[512];
    int16_t limit;
    const uint16_t* saved_cells;
    OnScroll on_scroll;
    int16_t column;
    int16_t row;
    uint16_t no_sign;
    char text[512];
};

extern uint16_t field_changed;
extern int16_t field_cursor;
extern uint16_t field_filled;
extern int16_t field_cursor_col;
extern char* recall_text;
// Takes the recall copy; a test puts in one that fails.
extern void* (*recall_malloc)(size_t size);
extern uint16_t recall_kind;
extern uint16_t f3_key;
extern const uint16_t edit_keys[];
extern uint16_t cursor_shape_start;
extern uint16_t cursor_shape_end;
