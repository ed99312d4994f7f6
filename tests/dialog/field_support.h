// Shared pieces of the entry field tests: a fresh toolkit, key scripts and
// one call of the editor.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/entry_field.h"
#include "dialog/field_display.h"
#include "dialog/field_format.h"
#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"

namespace field_test {

// Not a key: an idle moment, so that keys after it survive a message's flush
// of the type-ahead.
constexpr uint16_t IDLE = 0xFFFE;

// A key script: codes, IDLE marks, and text typed character by character.
struct Script {
    std::vector<uint16_t> codes;
    Script& k(uint16_t code, int times = 1) {
        for (int i = 0; i < times; ++i) codes.push_back(code);
        return *this;
    }
    Script& t(const std::string& s) {
        for (char c : s) codes.push_back(vconsole::key_for(c));
        return *this;
    }
    Script& idle() { return k(IDLE); }
    void load() const {
        for (uint16_t c : codes) {
            if (c == IDLE) {
                vconsole::shift_change(0);
            } else {
                vconsole::key(c);
            }
        }
    }
};

inline void fresh_toolkit() {
    support::fresh_screen_init();
    support::fresh_dialog_globals();
    support::fresh_field_globals();
}

struct Field {
    int16_t row = 1;
    int16_t column = 23;
    int16_t max_length = 80;
    FieldDescriptor descriptor = {};
    KeyList exit_keys = nullptr;
    FieldCheck check = nullptr;
    int16_t help = -1;
};

struct Outcome {
    int16_t result = -2;  // -2: the editor still waited for a key
    std::string value;
};

// One edit_field call on a copy of initial; a script that runs out leaves the
// field open with the screen as it was then.
inline Outcome edit(const Field& f, const std::string& initial, const Script& script, char* buffer = nullptr) {
    static char local[600];
    char* text = buffer ? buffer : local;
    if (!buffer) {
        memset(local, 0, sizeof local);
        memcpy(local, initial.data(), initial.size());
    }
    script.load();
    Outcome out;
    try {
        out.result =
            edit_field(f.row, f.column, text, f.max_length, f.help, f.exit_keys, -1, &f.descriptor, f.check, nullptr);
    } catch (const vconsole::NoKeyLeft&) {
        out.result = -2;
    }
    out.value = text;
    return out;
}

// A row of dots, to see which cells a field leaves alone.
inline void dots(int row) { fill_region(Region{int16_t(row), 0, int16_t(row), 79}, 0x0700 | '.'); }

// Positions from..to of a field drawn from column col of row.
inline std::string cells(int row, int col, int count) { return vconsole::text(row, col, count); }

// A text of n distinct printable characters.
inline std::string sample_text(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(0x21 + i % 94));
    return s;
}

}  // namespace field_test
