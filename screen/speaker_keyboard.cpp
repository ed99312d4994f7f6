// The speaker and the throwing away of type-ahead.
#include "screen/screen.h"

void beep(uint16_t duration) {
    port_out(0x43, 0xB6);
    port_out(0x42, 0x00);  // divisor 1B00h, low byte first
    port_out(0x42, 0x1B);
    uint8_t gate = port_in(0x61);
    port_out(0x61, static_cast<uint8_t>(gate | 0x03));
    unsigned units = duration & 0xFF;
    if (units == 0) units = 256;
    for (unsigned i = 0; i < units; ++i) speaker_tone_unit();
    port_out(0x61, gate);
}

void drain_keys() {
    uint16_t key;
    while (bios_key_ready(&key)) bios_read_key();
}
