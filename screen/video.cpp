// Adapter detection and direct cell output into video memory.
#include "screen/screen.h"

VideoState video_state = {7, 0, 0xB000, 0, SCREEN_LAST_ROW, SCREEN_LAST_COLUMN, SCREEN_LAST_ROW, 0x0700, 0};

// The attributes stand in the high byte over a zero low byte, so a character can be ORed in: 0F00h
// with C4h gives 0FC4h.
const ColorScheme color_scheme = {
    0x0F00,  // bright
    0x0700,  // normal
    0x0900,  // accent_bright
    0x0100,  // accent
    0x7000,  // reverse
    0x8000,  // blink
    0xF000,  // alert
};

// Returns 0 when nothing answers. It also sets the flag that release_time_slice tests, so until
// this has run no time slice is given up.
uint16_t detect_multitasker() {
    uint16_t version = 0;
    if (dos_desqview_check(0x4445, 0x5351, &version) == 0xFF) return 0;
    video_state.multitasker_present = 1;
    return version;
}

// Hands back the segment unchanged when there is no multitasker; screen_init compares the two to
// learn whether a shadow buffer is in use.
uint16_t get_shadow_buffer(uint16_t segment) {
    if (!detect_multitasker()) return segment;
    return bios_shadow_buffer(segment);
}

void release_time_slice() {
    if (!video_state.multitasker_present) return;
    bios_int15(0x101A);
    bios_int15(0x1000);
    bios_int15(0x1025);
}

uint16_t screen_init() {
    // Once a shadow buffer is in use, further calls change nothing. Without one, a repeated call
    // reads the mode and cursor again.
    if (video_state.shadow_active == 1) return 0;
    uint16_t segment = get_shadow_buffer(0xB800);
    // Output now goes to the multitasker's buffer, so the retrace waits are switched off. The BIOS
    // mode and cursor are not read on this path.
    if (segment != 0xB800) {
        video_state.shadow_active = 1;
        video_state.snow_check = 0;
        video_state.mode = -1;
        video_state.video_segment = segment;
        return 0;
    }
    video_state.mode = bios_get_video_mode();
    // Mode 7 is monochrome text, whose memory is at B000h. The other modes are written at B800h
    // with a retrace wait for each cell.
    if (video_state.mode == 7) {
        video_state.snow_check = 0;
        video_state.video_segment = 0xB000;
    } else {
        video_state.snow_check = 1;
        video_state.video_segment = 0xB800;
    }
    uint8_t row, col;
    bios_get_cursor(0, &row, &col);
    video_state.cursor_row = row;
    video_state.cursor_col = col;
    return 0;
}

// Waits for the end of a retrace under way, then for the next one to begin,
// with interrupts off from then on.
static void wait_for_retrace() {
    while (port_in(0x3DA) & 1) {
    }
    // An interrupt after this point could use up the short retrace before the cell is moved. The
    // caller must turn interrupts on again.
    disable_interrupts();
    while (!(port_in(0x3DA) & 1)) {
    }
}

// Low byte first, as the screen expects it: cell 07C4h is stored as C4h, the character, then 07h,
// the attribute.
static void store_word(uint8_t* p, uint16_t w) {
    p[0] = static_cast<uint8_t>(w & 0xFF);
    p[1] = static_cast<uint8_t>(w >> 8);
}

static uint16_t load_word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Waits anew for each cell, so interrupts are off for one cell at a time. The pointer is a copy;
// the caller's own does not advance.
void write_cells(FarPtr destination, uint16_t count, uint16_t cell, uint16_t retrace) {
    if (count == 0 || !destination.base) return;
    for (uint16_t i = 0; i < count; ++i) {
        if (retrace) wait_for_retrace();
        store_word(far_bytes(destination), cell);
        if (retrace) enable_interrupts();
        destination.offset = static_cast<uint16_t>(destination.offset + 2);
    }
}

void copy_cells(FarPtr source, FarPtr destination, uint16_t count, uint16_t retrace) {
    if (count == 0 || !source.base || !destination.base) return;
    for (uint16_t i = 0; i < count; ++i) {
        // A wait is needed just for a side that lies in video memory, from segment B000h up;
        // ordinary memory is read at once.
        if (retrace && source.segment >= 0xB000) wait_for_retrace();
        uint16_t w = load_word(far_bytes(source));
        // Runs whenever retrace is set, even if no wait turned interrupts off, so a caller cannot
        // count on keeping them off across this call.
        if (retrace) enable_interrupts();
        // The retrace used for reading may be over by now, so the write waits for its own.
        if (retrace && destination.segment >= 0xB000) wait_for_retrace();
        store_word(far_bytes(destination), w);
        if (retrace) enable_interrupts();
        source.offset = static_cast<uint16_t>(source.offset + 2);
        destination.offset = static_cast<uint16_t>(destination.offset + 2);
    }
}

// One screen row in video memory.
static const uint16_t ROW_BYTES = SCREEN_COLUMNS * 2;

// A cell takes two bytes: column 5 of row 0 is at offset 10.
static FarPtr screen_cell(int16_t row, int16_t col) {
    return far_video(video_state.video_segment, static_cast<uint16_t>((row * SCREEN_COLUMNS + col) * 2));
}

// Uses just the low byte of ch. Past the last column it goes on in the next row, and past the last
// row at row 0, without scrolling.
uint16_t put_char(uint16_t ch) {
    uint16_t cell = static_cast<uint16_t>((video_state.current_attr & 0xFF00) | (ch & 0xFF));
    write_cells(screen_cell(video_state.cursor_row, video_state.cursor_col), 1, cell, video_state.snow_check);
    if (++video_state.cursor_col >= SCREEN_COLUMNS) {
        video_state.cursor_col = 0;
        if (++video_state.cursor_row >= SCREEN_ROWS) video_state.cursor_row = 0;
    }
    bios_set_cursor(0, static_cast<uint8_t>(video_state.cursor_row), static_cast<uint8_t>(video_state.cursor_col));
    return ch;
}

// Both rows are included, so top 3 and bottom 3 clear one row. Rows lie end to end in memory,
// which lets a single run cover them.
void clear_rows(int16_t top, int16_t bottom, uint16_t cell) {
    write_cells(screen_cell(top, 0), static_cast<uint16_t>((bottom - top + 1) * SCREEN_COLUMNS), cell,
                video_state.snow_check);
}

// Rows and cells per row of a region, run form included.
static void region_shape(Region r, int* rows, int* width) {
    // In the run form right is a count of cells, not a column: {2, 70, -1, 20} means 20 cells from
    // row 2, column 70.
    if (r.bottom == -1) {
        *rows = 1;
        *width = r.right;
    } else {
        *rows = r.bottom - r.top + 1;
        *width = r.right - r.left + 1;
    }
}

void fill_region(Region region, uint16_t cell) {
    int rows, width;
    region_shape(region, &rows, &width);
    if (width <= 0) return;
    FarPtr p = screen_cell(region.top, region.left);
    for (int r = 0; r < rows; ++r) {
        write_cells(p, static_cast<uint16_t>(width), cell, video_state.snow_check);
        // write_cells advanced its own copy, so p is still at the row's start and one row's bytes
        // lead to the same column below.
        p.offset = static_cast<uint16_t>(p.offset + ROW_BYTES);
    }
}

// The region's rows, one after the other in the buffer, out of the screen
// or back onto it.
static void transfer_region(Region region, uint16_t* buffer, bool to_screen) {
    int rows, width;
    region_shape(region, &rows, &width);
    if (width <= 0) return;
    FarPtr screen = screen_cell(region.top, region.left);
    FarPtr data = far_data(buffer);
    for (int r = 0; r < rows; ++r) {
        if (to_screen)
            copy_cells(data, screen, static_cast<uint16_t>(width), video_state.snow_check);
        else
            copy_cells(screen, data, static_cast<uint16_t>(width), video_state.snow_check);
        screen.offset = static_cast<uint16_t>(screen.offset + ROW_BYTES);
        // The buffer is packed, with no gap between rows, so a restore must use a region of the
        // same shape as the save.
        data.offset = static_cast<uint16_t>(data.offset + width * 2);
    }
}

// The buffer must hold rows times width cells: 3 rows of 10 need 30 words.
void save_region(Region region, uint16_t* buffer) { transfer_region(region, buffer, false); }

void restore_region(Region region, const uint16_t* buffer) {
    // Dropping const is sound here because with true the buffer is only the source of the copy.
    transfer_region(region, const_cast<uint16_t*>(buffer), true);
}
