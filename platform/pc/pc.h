// The PC under the screen layer: BIOS video (INT 10h) and keyboard (INT 16h),
// video memory, I/O ports and a DESQview-compatible multitasker.
#pragma once

#include <cstdint>

#include "platform/pc/bios_keys.h"

// A far address. `segment` is the segment as the PC sees it (B000h, B800h, the
// shadow buffer's segment, or DATA_SEGMENT for the program's own data);
// the bytes lie at base + offset.
struct FarPtr {
    uint16_t segment;
    uint16_t offset;
    uint8_t* base;
};

// The segment that the program's own buffers live in (below video memory).
constexpr uint16_t DATA_SEGMENT = 0x1000;

// A far pointer into a video segment (B000h, B800h or the shadow buffer's).
// Any other segment gives a far pointer with a null base.
FarPtr far_video(uint16_t segment, uint16_t offset);
// A far pointer to a buffer of the program's own.
FarPtr far_data(void* buffer);
// The host address that a far pointer stands for.
inline uint8_t* far_bytes(FarPtr p) { return p.base + p.offset; }

// INT 10h.
uint8_t bios_get_video_mode();                                   // AH=0Fh: AL
void bios_get_cursor(uint8_t page, uint8_t* row, uint8_t* col);  // AH=03h: DH, DL
void bios_set_cursor(uint8_t page, uint8_t row, uint8_t col);    // AH=02h
void bios_set_cursor_shape(uint8_t start, uint8_t end);          // AH=01h: CH, CL
uint16_t bios_shadow_buffer(uint16_t segment);                   // AH=FEh: ES in, ES out

// INT 16h.
uint16_t bios_read_key();           // AH=00h: waits; scan code high, character low (KB_*)
int bios_key_ready(uint16_t* key);  // AH=01h: 1 and the key (left waiting) or 0
uint8_t bios_shift_flags();         // AH=02h: 10h Scroll, 20h Num, 40h Caps Lock

// INT 21h AX=2B01h, CX=4445h, DX=5351h: AL on return (FFh: no multitasker), BX.
uint8_t dos_desqview_check(uint16_t cx, uint16_t dx, uint16_t* bx);
// INT 15h with AX (101Ah enter API, 1000h pause, 1025h leave API).
void bios_int15(uint16_t ax);

// I/O ports and the interrupt flag.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);
void disable_interrupts();
void enable_interrupts();

// A fixed short wait, the length of one tone unit of the speaker.
void speaker_tone_unit();
