// Inside the PC room: the machine's state.
#pragma once

#include <cstdint>

#include "platform/host.h"

namespace host {

// Where the multitasker keeps the shadow video buffer.
constexpr uint16_t SHADOW_SEGMENT = 0x9C00;

struct Machine {
    MachineSettings settings;
    uint8_t cursor_row = 0;
    uint8_t cursor_col = 0;
    uint8_t cursor_start = 6;  // the colour adapter's underline cursor
    uint8_t cursor_end = 7;
    uint8_t port_3da = 0;
    uint8_t port_61 = 0;
    int empty_looks = 0;  // keyboard found empty this many times in a row
};

extern Machine machine;

// Memory of a video segment (64 KiB), or null for other segments.
uint8_t* segment_memory(uint16_t segment);
// Reads the settings once.
void ensure_machine();
// Starts the backend on the first use of the screen or keyboard.
void ensure_started();

}  // namespace host

namespace host {

struct PortCounters {
    int writes[0x10000] = {};
    int tones = 0;
    int cli = 0;
    int time_slices = 0;
};
extern PortCounters port_counters;

void clear_keyboard_buffer();

}  // namespace host
