// The emulated PC's state: video memory, the BIOS cursor, the settings, and
// the backend that shows it all.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/pc/machine.h"
#include "platform/pc/pc.h"
#include "platform/settings.h"

namespace host {

// The machine is set up on first use. ensure_started first has ensure_machine take the settings
// from the environment, unless reset_machine has already run, and then starts the current backend
// once. Programs write to the segment buffers through far_video, and a backend reads the same
// bytes through video_bytes, with shown_segment telling which buffer to display.
Machine machine;

namespace {
Backend* installed = nullptr;
Backend* default_backend = nullptr;
bool started = false;

// No screen was set up: its first use is a setting that cannot be honoured.
struct NoScreen : Backend {
    void start() override { setting_error("This program needs a terminal, and none was set up"); }
    void present() override {}
    int next_key(int, uint16_t*) override { return 0; }
    uint8_t shift_flags() override { return 0; }
    void tone() override {}
    void tone_unit() override {}
    void suspend() override {}
};
NoScreen no_screen;
bool settings_read = false;

// Every offset of a segment stays inside its buffer, so no far pointer made
// from a 16-bit offset can reach past it.
uint8_t mono_memory[0x10000 + 16];
uint8_t colour_memory[0x10000 + 16];
uint8_t shadow_memory[0x10000 + 16];

// Fills the 64 KiB with 32768 cells of a space (20h) and attribute 07h, light grey on black; the
// 16 spare bytes at the end are not touched.
void blank(uint8_t* memory) {
    for (size_t i = 0; i + 1 < 0x10000; i += 2) {
        memory[i] = 0x20;
        memory[i + 1] = 0x07;
    }
}
}  // namespace

uint8_t* segment_memory(uint16_t segment) {
    switch (segment) {
        case 0xB000: return mono_memory;
        case 0xB800: return colour_memory;
        case SHADOW_SEGMENT: return machine.settings.multitasker ? shadow_memory : nullptr;
        default: return nullptr;
    }
}

void ensure_machine() {
    if (!settings_read) reset_machine(machine_settings_from_environment());
}

void ensure_started() {
    ensure_machine();
    if (!started) {
        // Set before the call, so a start() that comes back through ensure_started does not start
        // the backend a second time.
        started = true;
        backend().start();
    }
}

Backend& backend() { return installed ? *installed : default_backend ? *default_backend : no_screen; }

void set_default_backend(Backend* b) { default_backend = b; }

void set_backend(Backend* b) {
    installed = b;
    // The next use of the screen must call start() on the backend now in force.
    started = false;
}

bool screen_in_use() { return started; }

void reset_machine(const MachineSettings& settings) {
    // Settings given here count as read, so a later ensure_machine does not replace them with the
    // environment's.
    settings_read = true;
    machine = Machine();
    port_counters = PortCounters();
    clear_keyboard_buffer();
    // Has to follow the assignment of a fresh Machine above, which puts the settings back to their
    // defaults.
    machine.settings = settings;
    if (settings.video_mode == 7) {
        machine.cursor_start = 11;
        machine.cursor_end = 12;
    }
    blank(mono_memory);
    blank(colour_memory);
    blank(shadow_memory);
}

MachineSettings machine_settings_from_environment() {
    MachineSettings s;
    s.video_mode = uint8_t(video_mode_setting());
    s.multitasker = multitasker_setting();
    return s;
}

uint16_t shown_segment() {
    ensure_machine();
    // The shadow buffer goes before the video mode: mode 7 with a multitasker shows 9C00h, but
    // B000h when shadow_is_b800 is set.
    if (machine.settings.multitasker && !machine.settings.shadow_is_b800) return SHADOW_SEGMENT;
    return machine.settings.video_mode == 7 ? 0xB000 : 0xB800;
}

const uint8_t* video_bytes(uint16_t segment) { return segment_memory(segment); }
uint8_t video_mode() {
    ensure_machine();
    return machine.settings.video_mode;
}
uint8_t cursor_row() { return machine.cursor_row; }
uint8_t cursor_col() { return machine.cursor_col; }
uint8_t cursor_start() { return machine.cursor_start; }
uint8_t cursor_end() { return machine.cursor_end; }
// Bit 5 of the start line turns the cursor off: 20h hides it, the default 6 does not.
bool cursor_hidden() { return machine.cursor_row >= 25 || machine.cursor_col >= 80 || (machine.cursor_start & 0x20); }

}  // namespace host

FarPtr far_video(uint16_t segment, uint16_t offset) {
    host::ensure_started();
    // The program is busy drawing, not idling at the keyboard.
    host::machine.empty_looks = 0;
    // The base is the segment's start, and far_bytes adds the offset: B800h:00A0h is byte 160 of
    // colour_memory.
    return FarPtr{segment, offset, host::segment_memory(segment)};
}

FarPtr far_data(void* buffer) { return FarPtr{DATA_SEGMENT, 0, static_cast<uint8_t*>(buffer)}; }
