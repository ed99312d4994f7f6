// The one-line entry field editor.
#pragma once

#include <cstdint>

#include "dialog/field_records.h"

// Lets the user edit text in a field on row from column (text position 0) until
// Enter or one of exit_keys leaves it after the field's checks, or Esc on an
// empty field abandons it (Esc on a value empties the field first and keeps the
// value for Shift-F2).
//   text        in: the initial value; out: the accepted value, written only
//               when it differs. The buffer holds max_length + 1 bytes
//               (+ 2 for a numeric field with decimals, 9 for a date), or the
//               initial value's length + 1 when that is more.
//   max_length  character positions, at most 510; a numeric field's decimal
//               point comes in addition; ignored for date fields. Without
//               EF_WINDOW the field fits in its row.
//   help        help_context while editing, -1 = none
//   exit_keys   further keys that leave the field, even editing keys
//   descriptor  the field's kind and options; null = a plain text field
//   check       the caller's last word on a value that passed the field's own
//               checks (see FieldCheck); null = none
//   reserved_word, reserved_pointer: not used
// Returns 0 when accepted, 1 when abandoned, or at once, with nothing shown,
// for an initial value over 511 characters or a max_length out of range.
// Sets last_key (0 on entry; Enter, the exit key or Esc at the end),
// field_changed, field_filled, field_cursor and field_cursor_col, and may
// replace recall_text and recall_kind. The cursor shape, current_attr,
// help_context and the mode word come back as they were; the cursor ends
// parked. Shows "EDIT" in the mode word while it runs.
int16_t edit_field(int16_t row, int16_t column, char* text, int16_t max_length, int16_t help, KeyList exit_keys,
                   int16_t reserved_word, const FieldDescriptor* descriptor, FieldCheck check, void* reserved_pointer);
// Blanks row 1 in the normal attribute (which becomes current_attr) and writes
// the formatted text, if any, from column 0. Returns the column after the
// text; the cursor ends parked.
int16_t show_prompt(const char* format, ...);
// The cursor shape as scan lines of a 14-line cell, kept in cursor_shape_start
// and cursor_shape_end; outside mode 7 the BIOS gets them converted for an
// 8-line cell (start - 6 or 0, end - 6 or 1).
void set_cursor_shape(uint16_t start, uint16_t end);
