// I/O ports, the interrupt flag, the speaker and the multitasker's services.
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"

using host::machine;

namespace host {
PortCounters port_counters;
}

uint8_t port_in(uint16_t port) {
    switch (port) {
        case 0x3DA:
            // The retrace bit is set and clear by turns, so retrace waits end at once.
            machine.port_3da ^= 0x09;
            return machine.port_3da;
        case 0x61: return machine.port_61;
        default: return 0xFF;
    }
}

void port_out(uint16_t port, uint8_t value) {
    host::ensure_started();
    ++host::port_counters.writes[port];
    if (port == 0x61) {
        bool was_on = (machine.port_61 & 3) == 3;
        machine.port_61 = value;
        if (!was_on && (value & 3) == 3) {
            ++host::port_counters.tones;
            host::backend().tone();
        }
    }
}

void disable_interrupts() { ++host::port_counters.cli; }
void enable_interrupts() {}

void speaker_tone_unit() { host::backend().tone_unit(); }

uint8_t dos_desqview_check(uint16_t cx, uint16_t dx, uint16_t* bx) {
    host::ensure_machine();
    if (!machine.settings.multitasker || cx != 0x4445 || dx != 0x5351) return 0xFF;
    *bx = 0x0200;  // version 2.00
    return 0x00;
}

void bios_int15(uint16_t ax) {
    if (ax == 0x1000 && machine.settings.multitasker) ++host::port_counters.time_slices;
}
