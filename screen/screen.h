// The screen layer: direct cell output into video memory, the layer's cursor
// and attribute, formatted and centred text, boxes, control codes, the
// speaker and keyboard draining.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/pc/pc.h"
#include "screen/shared.h"

// The text screen: rows 0-24, columns 0-79.
constexpr int16_t SCREEN_ROWS = 25;
constexpr int16_t SCREEN_COLUMNS = 80;
constexpr int16_t SCREEN_LAST_ROW = SCREEN_ROWS - 1;
constexpr int16_t SCREEN_LAST_COLUMN = SCREEN_COLUMNS - 1;
// Rows 4-23: the work area between the menu rows and the message line.
constexpr int16_t WORK_AREA_TOP = 4;
constexpr int16_t WORK_AREA_BOTTOM = SCREEN_LAST_ROW - 1;

// A rectangle of the screen, inclusive. bottom = -1: one run of `right` cells
// on row `top` from column `left`.
struct Region {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

struct VideoState {
    int16_t mode;              // BIOS video mode; -1 when output goes to a shadow buffer
    uint16_t snow_check;       // 1: every cell access waits for horizontal retrace
    uint16_t video_segment;    // B000h, B800h or the shadow buffer's segment
    uint16_t shadow_active;    // 1: output goes to the multitasker's shadow buffer
    int16_t cursor_row;        // the layer's cursor (25 = parked)
    int16_t cursor_col;
    int16_t last_row;
    uint16_t current_attr;     // cell template that put_char uses
    uint8_t multitasker_present;
};

struct ColorScheme {
    uint16_t bright;
    uint16_t normal;
    uint16_t accent_bright;
    uint16_t accent;
    uint16_t reverse;
    uint16_t blink;
    uint16_t alert;
};

extern VideoState video_state;
extern const ColorScheme color_scheme;

// The blank that clears rows and rectangles: a space in the normal attribute.
inline uint16_t blank_cell() { return static_cast<uint16_t>(color_scheme.normal | 0x20); }

// Lower half: adapter detection and cell output.
uint16_t screen_init();
uint16_t detect_multitasker();
uint16_t get_shadow_buffer(uint16_t segment);
void release_time_slice();
uint16_t put_char(uint16_t ch);
void clear_rows(int16_t top, int16_t bottom, uint16_t cell);
void fill_region(Region region, uint16_t cell);
void save_region(Region region, uint16_t* buffer);
void restore_region(Region region, const uint16_t* buffer);
void write_cells(FarPtr destination, uint16_t count, uint16_t cell, uint16_t retrace);
void copy_cells(FarPtr source, FarPtr destination, uint16_t count, uint16_t retrace);

// Upper half: cursor, attributes, text, boxes, control codes.
typedef uint16_t (*OutputRoutine)(uint16_t ch);
extern OutputRoutine output_routine;

void set_attr(uint16_t template_cell);
void move_cursor(int16_t row, int16_t col);
void park_cursor();
void screen_printf(const char* format, ...);
void screen_vprintf(const char* format, va_list args);
void emit_formatted(OutputRoutine out, const char* format, ...);
void emit_vformatted(OutputRoutine out, const char* format, va_list args);
void centre_printf(int16_t row, int16_t col, const char* format, ...);
void draw_box(int16_t top, int16_t left, int16_t bottom, int16_t right);
uint16_t console_control(uint16_t code);
void beep(uint16_t duration);
void drain_keys();
void flush_keys();

// console_control codes with a meaning of their own.
enum : uint16_t {
    CC_CLEAR_SCREEN = 0x000C,
    CC_CLEAR_EOL = 0xFFFF,
    CC_CLEAR_ABOVE_TWO = 0xFFFE,
    CC_CLEAR_ABOVE_ONE = 0xFFFD,
    CC_CLEAR_WORK_AREA = 0xFFFC,
};
