/*
 * Turns the fuzzer's bytes into key presses and compares pictures of the virtual screen around
 * them. A target resets the toolkit, fills the screen with a pattern and lets an element run; each
 * time the element asks for a key, the backend first calls the target's check and then decodes the
 * next input bytes. When the bytes run out it answers waits with Esc, so an element that obeys Esc
 * ends. One backend object serves the whole process, so start_keys must reset it before each run.
 */
#include "fuzz/support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
#include "platform/vconsole/vconsole.h"

namespace fuzz {

void fail(const char* file, int line, const std::string& what) {
    std::fprintf(stderr, "\n*** property failed at %s:%d: %s\n", file, line, what.c_str());
    std::fflush(stderr);
    std::abort();
}

// Made at the first call and then shared by every input the process runs, so files left by one are
// still there for the next.
const std::string& scratch() {
    static support::TempDir dir;
    return dir.path();
}

// The stop byte is taken only if it is reached before max: with max 3, "abc" followed by the stop
// byte leaves that byte for the next read.
std::string Input::text(size_t max, int stop) {
    std::string s;
    while (pos < size && s.size() < max) {
        uint8_t c = data[pos++];
        if (stop >= 0 && c == stop) break;
        s.push_back(static_cast<char>(c));
    }
    return s;
}

namespace {

// Keys that the elements treat specially, as the keyboard gives them.
const uint16_t special_keys[] = {
    KB_ENTER,      KB_ESC,        KB_BACKSPACE,
    KB_TAB,        KB_SHIFT_TAB,  KB_UP,
    KB_DOWN,       KB_LEFT,       KB_RIGHT,
    KB_HOME,       KB_END,        KB_PGUP,
    KB_PGDN,       KB_INS,        KB_DEL,
    KB_F1,         KB_F2,         KB_F3,
    KB_F4,         KB_F5,         KB_F6,
    KB_SHIFT_F1,   KB_SHIFT_F2,   KB_SHIFT_F3,
    KB_CTRL_LEFT,  KB_CTRL_RIGHT, KB_CTRL_BACKSPACE,
    KB_CTRL_C,     kb_alt('A'),   kb_alt('B'),
    kb_alt('C'),   kb_alt('D'),   kb_alt('E'),
    kb_alt('F'),   kb_alt('T'),   kb_alt('Q'),
    kb_alt('Z'),   kb_alt('X'),   kb_alt('1'),
    kb_alt('2'),   kb_alt('9'),   kb_alt('0'),
    kb_alt('-'),   kb_alt('='),   kb_ctrl('A'),
    KB_CTRL_BREAK, KB_SPACE,
};
// Bytes from 0x5F up index the table modulo this count, 47, so 0x5F and 0x8E both give Enter.
constexpr int SPECIAL = sizeof special_keys / sizeof special_keys[0];
constexpr int ESCAPE_LIMIT = 64;

struct Hang {};

class FuzzKeys : public host::Backend {
public:
    Input* input = nullptr;
    uint8_t shift = 0;
    int given = 0;
    int escapes = 0;

    void start() override {}
    void present() override {}
    void (*check)() = nullptr;
    // Returns 1 with a key in *key, or 0 for none. The check runs before the key is chosen, so it
    // sees what the element drew for the previous one.
    int next_key(int wait_ms, uint16_t* key) override {
        if (check) check();
        if (input && !input->empty()) {
            uint8_t b = input->byte();
            if (b == 0xF0) return 0;  // the keyboard looks empty once
            if (b == 0xF1) {          // a lock key pressed meanwhile
                // The mask lets only bits 4 to 6 through, so the input cannot make other shift
                // keys look held.
                shift = input->byte() & 0x70;
                return 0;
            }
            if (b == 0xFF) {
                // The high byte is read in its own statement because the operands of | have no
                // fixed order of evaluation. FF 1C 0D gives key 0x1C0D.
                uint16_t hi = input->byte();
                *key = static_cast<uint16_t>(hi << 8 | input->byte());
            } else if (b < 0x5F) {
                *key = vconsole::key_for(static_cast<char>(0x20 + b));
            } else {
                *key = special_keys[(b - 0x5F) % SPECIAL];
            }
            ++given;
            return 1;
        }
        // A look without waiting finds nothing; any wait gets Esc.
        if (wait_ms == 0) return 0;
        // 64 Esc keys are allowed in one run; the 65th request fails the property.
        if (++escapes > ESCAPE_LIMIT) fail(__FILE__, __LINE__, "the element does not end on Esc");
        *key = KB_ESC;
        return 1;
    }
    uint8_t shift_flags() override { return shift; }
    void tone() override {}
    void tone_unit() override {}
    void suspend() override {}
};

FuzzKeys keys;

}  // namespace

// Clears the check as well, so on_key_wait must come after this call. The backend keeps the
// pointer, so the input must live until stop_keys.
void start_keys(Input* input) {
    keys.input = input;
    keys.shift = 0;
    keys.given = 0;
    keys.escapes = 0;
    keys.check = nullptr;
    host::set_backend(&keys);
}

int keys_given() { return keys.given; }
int escapes_given() { return keys.escapes; }
// The backend stays installed and the counts stay readable; only the pointers to the target's
// input and check are dropped.
void stop_keys() {
    keys.input = nullptr;
    keys.check = nullptr;
}
void on_key_wait(void (*check)()) { keys.check = check; }

bool Screen::operator==(const Screen& o) const { return std::memcmp(cells, o.cells, sizeof cells) == 0; }

Screen capture() {
    Screen s;
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) s.cells[r][c] = vconsole::cell(r, c);
    return s;
}

// Both corners of an area belong to it, so {1, 0, 2, 79} allows all of rows 1 and 2. Character and
// attribute are compared together, as one cell.
std::string changed_outside(const Screen& a, const Screen& b, const std::vector<Area>& allowed) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            if (a.cells[r][c] == b.cells[r][c]) continue;
            bool ok = false;
            for (const Area& x : allowed)
                if (r >= x.top && r <= x.bottom && c >= x.left && c <= x.right) ok = true;
            if (!ok) {
                char buf[96];
                std::snprintf(buf, sizeof buf, "cell %d,%d changed from %04X to %04X", r, c, a.cells[r][c],
                              b.cells[r][c]);
                return buf;
            }
        }
    return "";
}

}  // namespace fuzz

#include "platform/pc/machine.h"
#include "screen/screen.h"
#include "tests/support/fresh_screen.h"

namespace fuzz {

// The first call does the full set-up and returns; later calls only empty the keyboard and reset
// the screen state, so that no input depends on the one before it.
void fresh_toolkit() {
    static bool started = false;
    if (!started) {
        support::fresh_screen_init();
        started = true;
        return;
    }
    host::clear_keyboard_buffer();
    host::machine.empty_looks = 0;
    support::reset_screen_globals();
    screen_init();
}

// The same seed gives the same picture, so a crash can be repeated. Attributes run from 0x10 to
// 0x6F and characters from a to z.
void fill_pattern(uint32_t seed) {
    uint32_t x = seed * 2654435761u + 1;
    for (int16_t r = 0; r < 25; ++r)
        for (int16_t c = 0; c < 80; ++c) {
            x = x * 1103515245u + 12345u;
            // Letters on coloured backgrounds: never the blank an element clears with.
            uint16_t cell = static_cast<uint16_t>(((0x10 + (x >> 16) % 0x60) << 8) | ('a' + (x >> 8) % 26));
            fill_region(Region{r, c, r, c}, cell);
        }
}

}  // namespace fuzz
