// The records of the entry field editor and the toolkit globals it reports through.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialog/shared.h"

// Flags of FieldDescriptor::flags.
enum : uint16_t {
    EF_NO_SIGN = 0x0001,       // numeric field without a minus sign
    EF_KEEP_BLANKS = 0x0002,   // trailing blanks stay in the accepted value
    EF_NUMERIC = 0x0004,       // numeric field
    EF_REQUIRED = 0x0040,      // an empty or all-blank value may not leave the field
    EF_EXTRA = 0x0080,         // text and numeric: the 1-based cursor position shown at
                               // (counter_row, counter_col); date: "*" and "@" are content
    EF_SHOW_SPACES = 0x0100,   // a typed blank is stored and shown as FAh
    EF_DATE = 0x0200,          // date field MM/DD/YYYY; max_length is ignored
    EF_WINDOW = 0x0400,        // the text scrolls sideways in window_left..window_right
    EF_CHECK_CURSOR = 0x0800,  // when the check function keeps the field open, the cursor
                               // goes to the position it left in field_cursor
    EF_EDGE_EXIT = 0x1000,     // Left/Ctrl-Left at the first position and Right/Ctrl-Right
                               // at the end leave the field like an exit key
    EF_HOOKS = 0x2000,         // on_enter_leave, on_shift_f3 and F3 standing for f3_key
    EF_REPLACE = 0x4000,       // the cursor starts at the first position, and a first key
                               // that is content replaces the old value
    EF_TRANSPARENT = 0x8000,   // drawn over the screen: no blanking or padding, and freed
                               // cells get their saved_cells back
};

// Told of every sideways shift before the screen changes: n > 0, the text moved
// n columns left; n < 0, right; 0, a cursor placement without a shift.
typedef void (*OnScroll)(int16_t shift);
typedef void (*OnShiftF3)();
// 1 when editing starts, 0 when it ends.
typedef void (*OnEnterLeave)(uint16_t entering);
// The caller's check of an accepted value, in the caller's form (no picture
// literals, "." as the point, dates in date_order); it may change the value.
// far_all_ones() accepts it; null stays in the field with the value as the
// check left it; anything else is a message, and the value goes back to what it
// was at the exit key. A value lengthened past the caller's buffer is refused
// with "Value too long".
typedef const char* (*FieldCheck)(char* value);

// The caller's description of a field; only read. Members that no flag enables
// are not read.
struct FieldDescriptor {
    uint16_t flags;               // EF_ bits
    int16_t decimals;             // numeric: decimal places; 0 = whole numbers; -1 = floating
    uint16_t window_left;         // EF_WINDOW: first column of the window
    uint16_t window_right;        // EF_WINDOW: last column, narrowed to the field's width
    OnScroll on_scroll;           // EF_WINDOW: told of shifts, or null
    const uint16_t* saved_cells;  // EF_TRANSPARENT: the cells under the field, one per
                                  // column from its first column on
    OnShiftF3 on_shift_f3;        // EF_HOOKS: run by Shift-F3, or null
    OnEnterLeave on_enter_leave;  // EF_HOOKS: run at the start and the end, or null
    uint8_t counter_col;          // EF_EXTRA: column of the position counter
    uint8_t counter_row;          // EF_EXTRA: row of the position counter
};

// The working state of one edit_field call; nothing of it outlives the call.
// Text position i stands at column column + scroll + i of row.
struct FieldState {
    uint16_t keep_blanks;         // flags & EF_KEEP_BLANKS
    uint16_t saved_attr;          // current_attr at entry
    int16_t scroll;               // 0, or negative while the text's start is scrolled out
    uint16_t key;                 // the key being handled
    uint16_t saved_shape_end;     // cursor_shape_end at entry
    int16_t cursor;               // text position of the cursor
    uint16_t saved_shape_start;   // cursor_shape_start at entry
    uint16_t is_date;             // flags & EF_DATE
    int16_t decimals;             // decimal places as set up: 18 for floating, 0 for dates
    OnEnterLeave on_enter_leave;  // the descriptor's
    uint16_t point_present;       // numeric: 1 while the value holds decimal_char
    int16_t window_left;          // first column of the window
    int16_t window_right;         // last column of the window
    int16_t length;               // positions in use; text is zero-terminated there
    uint16_t flags;               // the descriptor's flags
    int16_t max_length;           // positions of the field, point included; widened to a
                                  // longer initial value
    int16_t counter_col;          // column of the position counter
    int16_t int_places;           // numeric: most characters before the point, "-" included
    int16_t counter_row;          // row of the position counter, -1 = none
    uint16_t is_numeric;          // flags & EF_NUMERIC; 1 for dates
    int16_t saved_help;           // help_context at entry
    uint16_t overflow_save[40];   // without EF_WINDOW: the cells beyond the declared width
                                  // that a longer initial value covers
    char picture[512];            // one byte per position: below 20h editable, else a
                                  // literal shown as itself (text holds 01h there)
    int16_t limit;                // positions the user may fill: max_length before widening
    const uint16_t* saved_cells;  // EF_TRANSPARENT: the descriptor's
    OnScroll on_scroll;           // EF_WINDOW: the descriptor's, else null
    int16_t column;               // column of position 0 while scroll is 0
    int16_t row;                  // row of the field
    uint16_t no_sign;             // flags & EF_NO_SIGN; 1 for dates
    char text[512];               // the value being edited, zero-terminated
};

// 1 when the last edit_field changed the caller's text (not written when it
// refused to open).
extern uint16_t field_changed;
// Text position of the cursor, written at every placement and before the check
// function runs, which may set it for EF_CHECK_CURSOR.
extern int16_t field_cursor;
// 1 when the accepted value, trailing blanks removed, is not empty.
extern uint16_t field_filled;
// Screen column of the cursor, written with field_cursor.
extern int16_t field_cursor_col;
// A heap copy of the last value that Esc cleared, in any field; null = none.
extern char* recall_text;
// Takes the recall copy; a test puts in one that fails.
extern void* (*recall_malloc)(size_t size);
// flags & (EF_NUMERIC | EF_DATE) of the field that recall_text came from;
// Shift-F2 recalls only into a field of the same kind.
extern uint16_t recall_kind;
// The key that F3 stands for in fields with EF_HOOKS; 0 = F3 only beeps.
extern uint16_t f3_key;
// The editing keys, ended by KEY_LIST_END: with EF_REPLACE a first key among
// them keeps the old value.
extern const uint16_t edit_keys[];
// The cursor shape last given to set_cursor_shape; 12, 13 at start.
extern uint16_t cursor_shape_start;
extern uint16_t cursor_shape_end;
