// The virtual console: a backend whose keys come from a script and whose
// screen is read by the test.
#include "platform/vconsole/vconsole.h"

#include <deque>

#include "platform/host.h"
#include "platform/pc/machine.h"
#include "platform/terminal/key_decoder.h"

namespace vconsole {

namespace {

// One step of the script. value is the BIOS code for KEY and the new flags for SHIFT; SNAPSHOT
// ignores it.
struct Event {
    enum Kind { KEY, SHIFT, SNAPSHOT } kind;
    uint16_t value;
};

// Both ends of a test meet here: the functions below append to script, and the program under test
// drains it through next_key().
class VirtualConsole : public host::Backend {
public:
    std::deque<Event> script;
    std::vector<Snapshot> shots;
    uint8_t shift = 0;
    int units = 0;

    void start() override {}
    void present() override {}
    // Each call consumes at most one event. Returns 1 with a key, or 0 after a shift change or a
    // picture. With KEY, SNAPSHOT scripted, the first call gives the key, the second stores the
    // screen and returns 0, and a third that may wait throws.
    int next_key(int wait_ms, uint16_t* key) override {
        while (!script.empty()) {
            Event e = script.front();
            script.pop_front();
            switch (e.kind) {
                case Event::KEY: *key = e.value; return 1;
                case Event::SHIFT:
                    // A lock key pressed while the program idles: no key reaches it.
                    shift = static_cast<uint8_t>(e.value);
                    return 0;
                case Event::SNAPSHOT: shots.push_back(screen_now()); return 0;
            }
        }
        // A nonzero wait on an empty script could never be answered, so it throws instead of
        // hanging the test. A plain poll (0) just sees an empty keyboard.
        if (wait_ms != 0) throw NoKeyLeft();
        return 0;
    }
    uint8_t shift_flags() override { return shift; }
    void tone() override {}
    void tone_unit() override { ++units; }
    void suspend() override {}
};

VirtualConsole console;

// Unwinds to the test instead of ending the process that runs it.
void throw_exit(int status) { throw ProgramExit{status}; }

}  // namespace

// console is one static object shared by successive tests, so every field is reset here.
void start(const Options& options) {
    host::MachineSettings settings;
    settings.video_mode = static_cast<uint8_t>(options.video_mode);
    settings.multitasker = options.multitasker;
    settings.shadow_is_b800 = options.shadow_is_b800;
    console.script.clear();
    console.shots.clear();
    console.shift = static_cast<uint8_t>(options.shift_flags);
    console.units = 0;
    host::set_backend(&console);
    host::reset_machine(settings);
    host::set_exit_hook(throw_exit);
    host::reset_dos();
}

// Leaves shots and units alone, so a test can still read them until the next start().
void stop() {
    console.script.clear();
    host::set_exit_hook(nullptr);
    host::set_backend(nullptr);
}

void keys(std::initializer_list<uint16_t> codes) {
    for (uint16_t c : codes) key(c);
}

void key(uint16_t code) { console.script.push_back(Event{Event::KEY, code}); }

void type(const std::string& text) {
    for (char c : text) key(key_for(c));
}

// The cast keeps characters above 7Fh from being sign-extended where char is signed.
uint16_t key_for(char c) { return host::bios_code_for_char(static_cast<uint8_t>(c)); }

void shift_change(uint16_t flags) { console.script.push_back(Event{Event::SHIFT, flags}); }
void snapshot() { console.script.push_back(Event{Event::SNAPSHOT, 0}); }
// Takes effect at once, past the script, unlike shift_change(), which waits its turn behind the
// events already queued.
void set_shift(uint16_t flags) { console.shift = static_cast<uint8_t>(flags); }

// Counts KEY events only; pending shift changes and snapshots are not keys.
int keys_left() {
    int n = 0;
    for (const Event& e : console.script)
        if (e.kind == Event::KEY) ++n;
    return n;
}

// Video words are stored low byte first. A segment without video bytes reads as 0.
uint16_t memory_word(uint16_t segment, uint16_t offset) {
    const uint8_t* m = host::video_bytes(segment);
    if (!m) return 0;
    return static_cast<uint16_t>(m[offset] | (m[offset + 1] << 8));
}

// Two bytes per cell, 80 cells per row: row 1, column 2 is at offset (80 + 2) * 2 = 164.
uint16_t cell(int row, int col) {
    return memory_word(host::shown_segment(), static_cast<uint16_t>((row * 80 + col) * 2));
}

uint8_t ch(int row, int col) { return static_cast<uint8_t>(cell(row, col) & 0xFF); }
uint8_t attr(int row, int col) { return static_cast<uint8_t>(cell(row, col) >> 8); }

// Stops at the right edge rather than running into the next row: text(0, 78, 5) gives two
// characters.
std::string text(int row, int col, int count) {
    std::string s;
    for (int i = 0; i < count && col + i < 80; ++i) s.push_back(static_cast<char>(ch(row, col + i)));
    return s;
}

std::string line(int row) {
    std::string s = text(row);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Both edges count, hence the + 1: columns 10 to 12 are three cells.
std::vector<std::string> region(int top, int left, int bottom, int right) {
    std::vector<std::string> out;
    for (int r = top; r <= bottom; ++r) out.push_back(text(r, left, right - left + 1));
    return out;
}

Snapshot screen_now() {
    Snapshot s;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) s.cells[r][c] = cell(r, c);
    s.cursor_row = cursor_row();
    s.cursor_col = cursor_col();
    return s;
}

const std::vector<Snapshot>& snapshots() { return console.shots; }

int cursor_row() { return host::cursor_row(); }
int cursor_col() { return host::cursor_col(); }
uint8_t cursor_start() { return host::cursor_start(); }
uint8_t cursor_end() { return host::cursor_end(); }

int tones() { return host::port_counters.tones; }
int tone_units() { return console.units; }
int port_writes(uint16_t port) { return host::port_counters.writes[port]; }
int time_slices_released() { return host::port_counters.time_slices; }
int interrupts_disabled() { return host::port_counters.cli; }

}  // namespace vconsole
