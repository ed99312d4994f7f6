// Types and state that the dialog elements share: key codes, string and key
// lists, the key push-back stack, the shift flags, the help context and the
// last key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/pc.h"

// Key codes as read_key hands them out: an ordinary key as its character
// alone, an extended key as the keyboard gives it.
enum : uint16_t {
    KEY_BACKSPACE = 0x0008,
    KEY_TAB = 0x0009,
    KEY_ENTER = 0x000D,
    KEY_ESC = 0x001B,
    KEY_SPACE = 0x0020,
    KEY_SHIFT_TAB = KB_SHIFT_TAB,
    KEY_F1 = KB_F1,
    KEY_F2 = KB_F2,
    KEY_F3 = KB_F3,
    KEY_HOME = KB_HOME,
    KEY_UP = KB_UP,
    KEY_PGUP = KB_PGUP,
    KEY_LEFT = KB_LEFT,
    KEY_RIGHT = KB_RIGHT,
    KEY_END = KB_END,
    KEY_DOWN = KB_DOWN,
    KEY_PGDN = KB_PGDN,
    KEY_INS = KB_INS,
    KEY_DEL = KB_DEL,
    KEY_SHIFT_F1 = KB_SHIFT_F1,
    KEY_SHIFT_F2 = KB_SHIFT_F2,
    KEY_SHIFT_F3 = KB_SHIFT_F3,
    KEY_CTRL_LEFT = KB_CTRL_LEFT,
    KEY_CTRL_RIGHT = KB_CTRL_RIGHT,
    KEY_LIST_END = 0xFFFF,
};

// Null-terminated array of strings; the caller owns it.
typedef const char* const* StringList;
// Key codes ended by KEY_LIST_END; null stands for an empty list.
typedef const uint16_t* KeyList;

// True when key is in keys; false for a null list.
inline bool key_in_list(KeyList keys, uint16_t key) {
    if (!keys) return false;
    for (; *keys != KEY_LIST_END; ++keys)
        if (*keys == key) return true;
    return false;
}

// Pushed-back keys: the last pushed is read first. push_key
// (dialog/message_line.h) fills it, read_key (dialog/key_reader.h) empties it
// from the top.
struct KeyStack {
    uint16_t keys[100];
    uint16_t count;
};
extern KeyStack key_stack;

// Throws away the key pushed back last. Returns 1 when there was one
// (key_stack.count is one less), 0 when the stack was empty.
uint16_t drop_pushed_key();
// drain_keys (screen/screen.h), then key_stack.count = 0: no type-ahead and
// no pushed-back key is left.
void flush_keys();

// BIOS shift flags as the key reader last read them (high byte 0).
enum : uint16_t {
    SHIFT_SCROLL_LOCK = 0x10,
    SHIFT_NUM_LOCK = 0x20,
    SHIFT_CAPS_LOCK = 0x40,
};
extern uint16_t shift_state;
// Help context of the running dialog element, -1 = none.
extern int16_t help_context;
// The key that last drove or ended a dialog element.
extern uint16_t last_key;

// The far pointer FFFF:FFFF that callbacks answer with to mean "accept".
inline const char* far_all_ones() { return reinterpret_cast<const char*>(~static_cast<uintptr_t>(0)); }
