// Attribute painting and sideways shifts of screen cells.
#pragma once

#include <cstdint>

void paint_attr_run(int16_t row, int16_t col, int16_t length, uint16_t template_cell);
void shift_columns(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t n, uint16_t cell);
