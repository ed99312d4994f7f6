// The keys as INT 16h function 00h gives them: scan code in the high byte,
// character in the low byte (0 for extended keys). One list for the
// keyboard, the terminal's key decoder and the tests.
#pragma once

#include <cstdint>

constexpr uint16_t KB_ESC = 0x011B;
constexpr uint16_t KB_ENTER = 0x1C0D;
constexpr uint16_t KB_BACKSPACE = 0x0E08;
constexpr uint16_t KB_CTRL_BACKSPACE = 0x0E7F;
constexpr uint16_t KB_TAB = 0x0F09;
constexpr uint16_t KB_SHIFT_TAB = 0x0F00;
constexpr uint16_t KB_SPACE = 0x3920;

constexpr uint16_t KB_UP = 0x4800;
constexpr uint16_t KB_DOWN = 0x5000;
constexpr uint16_t KB_LEFT = 0x4B00;
constexpr uint16_t KB_RIGHT = 0x4D00;
constexpr uint16_t KB_HOME = 0x4700;
constexpr uint16_t KB_END = 0x4F00;
constexpr uint16_t KB_PGUP = 0x4900;
constexpr uint16_t KB_PGDN = 0x5100;
constexpr uint16_t KB_INS = 0x5200;
constexpr uint16_t KB_DEL = 0x5300;

constexpr uint16_t KB_CTRL_LEFT = 0x7300;
constexpr uint16_t KB_CTRL_RIGHT = 0x7400;
constexpr uint16_t KB_CTRL_HOME = 0x7700;
constexpr uint16_t KB_CTRL_END = 0x7500;
constexpr uint16_t KB_CTRL_PGUP = 0x8400;
constexpr uint16_t KB_CTRL_PGDN = 0x7600;

constexpr uint16_t KB_F1 = 0x3B00;
constexpr uint16_t KB_F2 = 0x3C00;
constexpr uint16_t KB_F3 = 0x3D00;
constexpr uint16_t KB_F4 = 0x3E00;
constexpr uint16_t KB_F5 = 0x3F00;
constexpr uint16_t KB_F6 = 0x4000;
constexpr uint16_t KB_F7 = 0x4100;
constexpr uint16_t KB_F8 = 0x4200;
constexpr uint16_t KB_F9 = 0x4300;
constexpr uint16_t KB_F10 = 0x4400;

constexpr uint16_t KB_SHIFT_F1 = 0x5400;
constexpr uint16_t KB_SHIFT_F2 = 0x5500;
constexpr uint16_t KB_SHIFT_F3 = 0x5600;
constexpr uint16_t KB_SHIFT_F4 = 0x5700;
constexpr uint16_t KB_SHIFT_F5 = 0x5800;
constexpr uint16_t KB_SHIFT_F6 = 0x5900;
constexpr uint16_t KB_SHIFT_F7 = 0x5A00;
constexpr uint16_t KB_SHIFT_F8 = 0x5B00;
constexpr uint16_t KB_SHIFT_F9 = 0x5C00;
constexpr uint16_t KB_SHIFT_F10 = 0x5D00;

constexpr uint16_t KB_CTRL_F1 = 0x5E00;
constexpr uint16_t KB_CTRL_F2 = 0x5F00;
constexpr uint16_t KB_CTRL_F3 = 0x6000;
constexpr uint16_t KB_CTRL_F4 = 0x6100;  // on this machine: the next disk in each drive
constexpr uint16_t KB_CTRL_F5 = 0x6200;
constexpr uint16_t KB_CTRL_F6 = 0x6300;
constexpr uint16_t KB_CTRL_F7 = 0x6400;
constexpr uint16_t KB_CTRL_F8 = 0x6500;
constexpr uint16_t KB_CTRL_F9 = 0x6600;
constexpr uint16_t KB_CTRL_F10 = 0x6700;

constexpr uint16_t KB_ALT_F1 = 0x6800;
constexpr uint16_t KB_ALT_F2 = 0x6900;
constexpr uint16_t KB_ALT_F3 = 0x6A00;
constexpr uint16_t KB_ALT_F4 = 0x6B00;
constexpr uint16_t KB_ALT_F5 = 0x6C00;
constexpr uint16_t KB_ALT_F6 = 0x6D00;
constexpr uint16_t KB_ALT_F7 = 0x6E00;
constexpr uint16_t KB_ALT_F8 = 0x6F00;
constexpr uint16_t KB_ALT_F9 = 0x7000;
constexpr uint16_t KB_ALT_F10 = 0x7100;

// Ctrl-C and Ctrl-Z, and Ctrl-Break, which the BIOS puts in the buffer as 0000h.
constexpr uint16_t KB_CTRL_C = 0x2E03;
constexpr uint16_t KB_CTRL_Z = 0x2C1A;
constexpr uint16_t KB_CTRL_BREAK = 0x0000;

// The US-layout scan code of a letter (either case); 0 for any other character.
constexpr uint8_t kb_letter_scan(char c) {
    const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    const uint8_t first[] = {0x10, 0x1E, 0x2C};
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (int r = 0; r < 3; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c) return static_cast<uint8_t>(first[r] + i);
    return 0;
}

// Ctrl with a letter: its scan code, and the control character.
constexpr uint16_t kb_ctrl(char letter) {
    uint8_t scan = kb_letter_scan(letter);
    if (scan == 0) return 0;
    return static_cast<uint16_t>(scan << 8 | (letter & 0x1F));
}

// Alt with a letter (the letter's scan code) or with a key of the number row
// 1 ... 9, 0, -, = (7800h-8300h); low byte 0. 0 for a character that has no
// Alt code of its own.
constexpr uint16_t kb_alt(char c) {
    if (c >= '1' && c <= '9') return static_cast<uint16_t>((0x78 + (c - '1')) << 8);
    if (c == '0') return 0x8100;
    if (c == '-') return 0x8200;
    if (c == '=') return 0x8300;
    return static_cast<uint16_t>(kb_letter_scan(c) << 8);
}
