// INT 10h: video mode, cursor, cursor shape and the multitasker's shadow
// buffer query.
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"

using host::machine;

uint8_t bios_get_video_mode() {
    host::ensure_started();
    return machine.settings.video_mode;
}

void bios_get_cursor(uint8_t page, uint8_t* row, uint8_t* col) {
    host::ensure_started();
    (void)page;  // page 0 only
    *row = machine.cursor_row;
    *col = machine.cursor_col;
}

void bios_set_cursor(uint8_t page, uint8_t row, uint8_t col) {
    host::ensure_started();
    if (page != 0) return;
    machine.cursor_row = row;
    machine.cursor_col = col;
}

void bios_set_cursor_shape(uint8_t start, uint8_t end) {
    host::ensure_started();
    machine.cursor_start = start;
    machine.cursor_end = end;
}

uint16_t bios_shadow_buffer(uint16_t segment) {
    host::ensure_started();
    // Without a multitasker the BIOS does not know function FEh: ES comes back unchanged.
    if (!machine.settings.multitasker || machine.settings.shadow_is_b800) return segment;
    if (segment == 0xB800 || segment == 0xB000) return host::SHADOW_SEGMENT;
    return segment;
}
