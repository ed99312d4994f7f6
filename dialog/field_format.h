// Text, numeric and date formats of entry fields: pictures, the typing rules
// of numeric and date fields, the checks on leaving, and the caller's form of
// a value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dialog/field_records.h"

// The character that stands for the decimal point while a value is edited.
extern uint16_t decimal_char;
// The caller's order of a date: 0 MMDDYYYY, 3 YYYYMMDD, other DDMMYYYY.
extern uint16_t date_order;

// Kind, lengths and picture of the field from its flags; `text` holds the
// caller's value.
void setup_format(FieldState* st, int16_t max_length, const FieldDescriptor* descriptor);
// "%s/%s/%s" of the three strings, bounded by size.
void date_picture(const char* first, const char* second, const char* third, char* destination, size_t size);
// Lays the picture's literal positions into text (a buffer of text_size
// bytes); returns the new length.
int16_t merge_picture(char* text, const char* picture, size_t text_size);
// direction 0: caller's order to MMDDYYYY; 1: back. destination holds 9 bytes.
void reorder_date(const char* source, char* destination, uint16_t direction);
// 1 when the key at hand is field content (the first-key rule).
uint16_t is_content_key(FieldState* st);
// Numeric and date fields. 0: the key at hand is taken; 1: refused, its
// message was shown and `key` holds the key that came back.
uint16_t filter_char(FieldState* st);
uint16_t decimal_point_rule(FieldState* st);
// point_present from the whole value, the part outside the window included.
void find_point(FieldState* st);
void toggle_sign(FieldState* st);
// 1: a check failed (message shown, `key` holds the key returned); 0: passed.
uint16_t check_field(FieldState* st);
// The value in the caller's form: dates in date_order, "." as the point.
void to_external(FieldState* st);
// The caller's form laid back into the field's own.
void to_edit_form(FieldState* st);
int16_t trim_right(char* string, char ch);
const char* skip_blanks(const char* string);
