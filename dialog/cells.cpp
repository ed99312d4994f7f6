// Attribute runs and column shifts, done through saved and restored regions.
#include "dialog/cells.h"

#include <cstdlib>

#include "screen/screen.h"

namespace {
constexpr int SCREEN_CELLS = SCREEN_ROWS * SCREEN_COLUMNS;
}

// Recolours cells and keeps their characters; only the high byte of template_cell is used. A
// negative length runs leftwards and includes col: -3 at column 10 covers columns 8 to 10.
void paint_attr_run(int16_t row, int16_t col, int16_t length, uint16_t template_cell) {
    int count = length;
    int column = col;
    if (count == 0) return;
    if (count < 0) {
        count = -count;
        column -= count - 1;
    }
    // The run is consecutive cells of screen memory; whatever of it lies
    // outside the page is left alone.
    int start = row * SCREEN_COLUMNS + column;
    // A run can pass the end of a row and go on in the next one.
    int end = start + count;
    if (start < 0) start = 0;
    if (end > SCREEN_CELLS) end = SCREEN_CELLS;
    if (start >= end) return;

    uint8_t attribute = static_cast<uint8_t>(template_cell >> 8);
    uint16_t cells[SCREEN_COLUMNS];
    // Pieces are at most one row long because that is what the buffer holds.
    for (int piece = start; piece < end; piece += SCREEN_COLUMNS) {
        int16_t n = static_cast<int16_t>(end - piece < SCREEN_COLUMNS ? end - piece : SCREEN_COLUMNS);
        Region run{static_cast<int16_t>(piece / SCREEN_COLUMNS), static_cast<int16_t>(piece % SCREEN_COLUMNS), -1, n};
        save_region(run, cells);
        for (int i = 0; i < n; ++i) cells[i] = static_cast<uint16_t>((attribute << 8) | (cells[i] & 0x00FF));
        restore_region(run, cells);
    }
}

// Positive n moves the contents left, negative n right, and the freed columns are filled with
// cell. For columns 10 to 19 and n = 3, columns 13 to 19 go to 10 to 16, and 17 to 19 are filled.
void shift_columns(int16_t top, int16_t left, int16_t bottom, int16_t right, int16_t n, uint16_t cell) {
    int width = right - left + 1;
    int shift = std::abs(static_cast<int>(n));
    // A shift equal to the width passes: nothing is kept and the fill covers every column.
    if (n == 0 || shift > width) return;
    // Only rectangles on the screen: the row buffer holds one row.
    if (top < 0 || bottom > SCREEN_LAST_ROW || left < 0 || right > SCREEN_LAST_COLUMN) return;

    uint16_t cells[87];
    int16_t kept = static_cast<int16_t>(width - shift);
    int16_t source, destination, fill_left, fill_right;
    if (n > 0) {
        source = static_cast<int16_t>(left + shift);
        destination = left;
        fill_left = static_cast<int16_t>(right - shift + 1);
        fill_right = right;
    } else {
        source = left;
        destination = static_cast<int16_t>(left + shift);
        fill_left = left;
        fill_right = static_cast<int16_t>(left + shift - 1);
    }
    for (int16_t r = top; r <= bottom; ++r) {
        // Going through the buffer keeps the row intact although source and destination may
        // overlap.
        save_region(Region{r, source, -1, kept}, cells);
        restore_region(Region{r, destination, -1, kept}, cells);
        fill_region(Region{r, fill_left, r, fill_right}, cell);
    }
}
