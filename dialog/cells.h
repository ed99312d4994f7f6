// Attribute painting and sideways shifts of screen cells.
#pragma once

#include <cstdint>

// Gives length cells from (row, col) the attribute of template_cell (its high
// byte) and keeps their characters. The run goes on from column 79 into the
// next row; a negative length is a run that ends at (row, col); 0 paints
// nothing. Cells of the run outside the screen are left alone. The cursor and
// current_attr do not change. No result.
void paint_attr_run(int16_t row, int16_t col, int16_t length, uint16_t template_cell);
// Moves the cells of rows top..bottom, columns left..right, n columns to the
// left (n > 0) or -n to the right (n < 0), and stores cell (character and
// attribute) into the columns that become free. Nothing changes when n is 0,
// when |n| is more than the width, or when the rectangle is not inside the
// screen. |n| equal to the width fills the rectangle with cell. The cursor
// and current_attr do not change. No result.
void shift_columns(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t n, uint16_t cell);
