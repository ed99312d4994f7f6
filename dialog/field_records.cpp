// The entry field's globals: what outlives a call, the edit keys and the cursor shape.
#include "dialog/field_records.h"
#include <cstdlib>

uint16_t field_changed = 0;
int16_t field_cursor = 0;
uint16_t field_filled = 0;
int16_t field_cursor_col = 0;
char* recall_text = nullptr;
void* (*recall_malloc)(size_t size) = malloc;
uint16_t recall_kind = 0;
uint16_t f3_key = 0;
const uint16_t edit_keys[] = {
    KEY_HOME,      KEY_END, KEY_RIGHT, KEY_LEFT,      KEY_CTRL_RIGHT, KEY_CTRL_LEFT, KEY_TAB,
    KEY_SHIFT_TAB, KEY_INS, KEY_DEL,   KEY_BACKSPACE, KEY_SHIFT_F2,   KEY_LIST_END,
};
uint16_t cursor_shape_start = 12;
uint16_t cursor_shape_end = 13;
