// The one-line entry field editor.
#pragma once

#include <cstdint>

#include "dialog/field_records.h"

int16_t edit_field(int16_t row, int16_t column, char* text, int16_t max_length, int16_t help,
                   KeyList exit_keys, int16_t reserved_word, const FieldDescriptor* descriptor,
                   FieldCheck check, void* reserved_pointer);
int16_t show_prompt(const char* format, ...);
void set_cursor_shape(uint16_t start, uint16_t end);
