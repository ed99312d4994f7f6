// The screen layer: direct cell output into video memory, the layer's cursor
// and attribute, formatted and centred text, boxes, control codes, the
// speaker and keyboard draining.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/pc/pc.h"

// The text screen: rows 0-24, columns 0-79.
constexpr int16_t SCREEN_ROWS = 25;
constexpr int16_t SCREEN_COLUMNS = 80;
constexpr int16_t SCREEN_LAST_ROW = SCREEN_ROWS - 1;
constexpr int16_t SCREEN_LAST_COLUMN = SCREEN_COLUMNS - 1;
// Rows 4-23: the work area between the menu rows and the message line.
constexpr int16_t WORK_AREA_TOP = 4;
constexpr int16_t WORK_AREA_BOTTOM = SCREEN_LAST_ROW - 1;

// A rectangle of the screen, inclusive. bottom = -1: one run of `right` cells
// on row `top` from column `left`. Regions are not clipped: callers keep them
// on the screen.
struct Region {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// The layer's one state; screen_init fills it.
struct VideoState {
    int16_t mode;                 // BIOS video mode; -1 when output goes to a shadow buffer
    uint16_t snow_check;          // 1: every cell access waits for horizontal retrace
    uint16_t video_segment;       // B000h, B800h or the shadow buffer's segment
    uint16_t shadow_active;       // 1: output goes to the multitasker's shadow buffer
    int16_t cursor_row;           // the layer's cursor row (25 = parked, off the screen)
    int16_t cursor_col;           // the layer's cursor column
    int16_t last_row;             // the last screen row; park_cursor goes one below it
    uint16_t current_attr;        // cell template that put_char uses
    uint8_t multitasker_present;  // 1: detect_multitasker found one
};

// Attribute templates: the attribute in the high byte, 0 in the low byte; a
// cell is template | character. The same on every adapter.
struct ColorScheme {
    uint16_t bright;         // 0F00h: highlights, the title line
    uint16_t normal;         // 0700h: ordinary text, frames, the clearing blank
    uint16_t accent_bright;  // 0900h: not used on any screen
    uint16_t accent;         // 0100h: not used on any screen
    uint16_t reverse;        // 7000h: menu highlight, popup box, mode word, indicators
    uint16_t blink;          // 8000h: not used on any screen
    uint16_t alert;          // F000h: the ERROR/WARNING label and WAIT
};

extern VideoState video_state;
extern const ColorScheme color_scheme;
// Shift flags as the status line's lock-key indicators last showed them
// (dialog/status_line.h); the screen clear of console_control sets it to 0.
extern uint16_t lock_state_drawn;

// The blank that clears rows and rectangles: a space in the normal attribute.
inline uint16_t blank_cell() { return static_cast<uint16_t>(color_scheme.normal | 0x20); }

// Lower half: adapter detection and cell output.

// Finds video memory: the multitasker's shadow buffer (mode -1), else B000h
// in mode 7 or B800h with retrace waits in any other mode, and takes the BIOS
// cursor as the layer's. Fills video_state; once a shadow buffer is in use a
// second call changes nothing. Returns 0.
uint16_t screen_init();
// The multitasker's version word, 0 when none answers; sets
// video_state.multitasker_present when one does.
uint16_t detect_multitasker();
// The shadow buffer's segment that stands for segment, or segment itself when
// no multitasker is present.
uint16_t get_shadow_buffer(uint16_t segment);
// Gives the rest of the time slice to the multitasker; nothing without one
// (reads video_state.multitasker_present).
void release_time_slice();
// Writes ch (low byte) with current_attr at the layer's cursor and moves the
// layer's and the BIOS cursor on; past (24, 79) it goes on at (0, 0), the
// screen never scrolls. Returns ch.
uint16_t put_char(uint16_t ch);
// Stores cell into all columns of rows top..bottom.
void clear_rows(int16_t top, int16_t bottom, uint16_t cell);
// Stores cell into every cell of region; a width of 0 or less writes nothing.
void fill_region(Region region, uint16_t cell);
// Copies the region's cells into buffer, row after row without padding
// (rows x width words); restore_region copies them back onto the screen.
void save_region(Region region, uint16_t* buffer);
void restore_region(Region region, const uint16_t* buffer);
// Stores count copies of cell from destination on. retrace 1: each store waits
// for a horizontal retrace and runs with interrupts off.
void write_cells(FarPtr destination, uint16_t count, uint16_t cell, uint16_t retrace);
// Copies count words; retrace 1: each read from and each write to video memory
// (segment B000h or above) waits for a retrace.
void copy_cells(FarPtr source, FarPtr destination, uint16_t count, uint16_t retrace);

// Upper half: cursor, attributes, text, boxes, control codes.

typedef uint16_t (*OutputRoutine)(uint16_t ch);
// Where screen_printf's characters go: put_char, and nothing changes it.
extern OutputRoutine output_routine;

// current_attr = template_cell.
void set_attr(uint16_t template_cell);
// The layer's cursor and the BIOS cursor to (row, col).
void move_cursor(int16_t row, int16_t col);
// The cursor to row last_row + 1, column 0, which takes it off the screen.
void park_cursor();
// Formats the text (at most 99 characters; a longer one is cut) and hands it
// to output_routine: written at the layer's cursor with current_attr, control
// characters as glyphs. Not re-entrant: these four share one format buffer.
void screen_printf(const char* format, ...);
void screen_vprintf(const char* format, va_list args);
// The same, with the characters handed to out.
void emit_formatted(OutputRoutine out, const char* format, ...);
void emit_vformatted(OutputRoutine out, const char* format, va_list args);
// Writes the formatted text (at most 79 characters) on row from column
// col - length / 2, so that it stands centred about col; the cursor ends after it.
void centre_printf(int16_t row, int16_t col, const char* format, ...);
// A single-line frame in current_attr, the inside untouched; the cursor ends
// parked. Needs right >= left + 1 and bottom >= top + 1.
void draw_box(int16_t top, int16_t left, int16_t bottom, int16_t right);
// Interprets code at the layer's cursor: 8 blanks the cell before the cursor
// and stands on it, 10 goes to column 0 of the next row, the arrow keys move
// the cursor (wrapping at the edges), the CC_ codes below clear, and any other
// code is put_char'd. Clears use blank_cell() whatever current_attr is. The
// BIOS cursor follows the layer's. Returns code.
uint16_t console_control(uint16_t code);
// One tone of duration units (low byte, 0 = 256) on the speaker.
void beep(uint16_t duration);
// Throws away every key waiting in the BIOS keyboard buffer. (flush_keys,
// which also empties the dialog's push-back stack, is in dialog/shared.h.)
void drain_keys();

// console_control codes with a meaning of their own.
enum : uint16_t {
    CC_CLEAR_SCREEN = 0x000C,     // form feed: every row blank, current_attr normal,
                                  // cursor (0, 0), lock_state_drawn 0 so that lit
                                  // indicators are drawn again
    CC_CLEAR_EOL = 0xFFFF,        // blank from the cursor to the end of its row
    CC_CLEAR_ABOVE_TWO = 0xFFFE,  // rows 0-22 blank, current_attr normal, cursor (0, 0)
    CC_CLEAR_ABOVE_ONE = 0xFFFD,  // rows 0-23 blank, current_attr normal, cursor (0, 0)
    CC_CLEAR_WORK_AREA = 0xFFFC,  // rows 4-23 blank; cursor and attribute unchanged
};
