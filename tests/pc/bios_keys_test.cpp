// The key names against the codes a PC's BIOS gives: the one place where the
// tests spell these codes as numbers.
#include "platform/pc/bios_keys.h"

#include <gtest/gtest.h>

namespace {

// Pairs the value a KB_ name has in the header with the number expected for it. The name goes into
// the failure message, where two bare numbers would not tell which key is wrong.
struct Named {
    const char* name;
    uint16_t header;
    uint16_t pc;
};

// In these codes the high byte is the scan code and the low byte the character, or 0 where the key
// gives none: Ctrl-C is scan code 2E with character 03, Up is 48 with 00. The Alt codes of the
// digit row run on in keyboard order, from 7800 for '1' to 8300 for '=', so '0' comes after '9'. A
// name added to the header is checked only once it has a row here.
const Named named_keys[] = {
    {"Esc", KB_ESC, 0x011B},
    {"Enter", KB_ENTER, 0x1C0D},
    {"Backspace", KB_BACKSPACE, 0x0E08},
    {"Ctrl-Backspace", KB_CTRL_BACKSPACE, 0x0E7F},
    {"Tab", KB_TAB, 0x0F09},
    {"Shift-Tab", KB_SHIFT_TAB, 0x0F00},
    {"Space", KB_SPACE, 0x3920},
    {"Up", KB_UP, 0x4800},
    {"Down", KB_DOWN, 0x5000},
    {"Left", KB_LEFT, 0x4B00},
    {"Right", KB_RIGHT, 0x4D00},
    {"Home", KB_HOME, 0x4700},
    {"End", KB_END, 0x4F00},
    {"PgUp", KB_PGUP, 0x4900},
    {"PgDn", KB_PGDN, 0x5100},
    {"Ins", KB_INS, 0x5200},
    {"Del", KB_DEL, 0x5300},
    {"Ctrl-Left", KB_CTRL_LEFT, 0x7300},
    {"Ctrl-Right", KB_CTRL_RIGHT, 0x7400},
    {"Ctrl-Home", KB_CTRL_HOME, 0x7700},
    {"Ctrl-End", KB_CTRL_END, 0x7500},
    {"Ctrl-PgUp", KB_CTRL_PGUP, 0x8400},
    {"Ctrl-PgDn", KB_CTRL_PGDN, 0x7600},
    {"F1", KB_F1, 0x3B00},
    {"F2", KB_F2, 0x3C00},
    {"F3", KB_F3, 0x3D00},
    {"F4", KB_F4, 0x3E00},
    {"F5", KB_F5, 0x3F00},
    {"F6", KB_F6, 0x4000},
    {"F7", KB_F7, 0x4100},
    {"F8", KB_F8, 0x4200},
    {"F9", KB_F9, 0x4300},
    {"F10", KB_F10, 0x4400},
    {"Shift-F1", KB_SHIFT_F1, 0x5400},
    {"Shift-F2", KB_SHIFT_F2, 0x5500},
    {"Shift-F3", KB_SHIFT_F3, 0x5600},
    {"Shift-F4", KB_SHIFT_F4, 0x5700},
    {"Shift-F5", KB_SHIFT_F5, 0x5800},
    {"Shift-F6", KB_SHIFT_F6, 0x5900},
    {"Shift-F7", KB_SHIFT_F7, 0x5A00},
    {"Shift-F8", KB_SHIFT_F8, 0x5B00},
    {"Shift-F9", KB_SHIFT_F9, 0x5C00},
    {"Shift-F10", KB_SHIFT_F10, 0x5D00},
    {"Ctrl-F1", KB_CTRL_F1, 0x5E00},
    {"Ctrl-F2", KB_CTRL_F2, 0x5F00},
    {"Ctrl-F3", KB_CTRL_F3, 0x6000},
    {"Ctrl-F4", KB_CTRL_F4, 0x6100},
    {"Ctrl-F5", KB_CTRL_F5, 0x6200},
    {"Ctrl-F6", KB_CTRL_F6, 0x6300},
    {"Ctrl-F7", KB_CTRL_F7, 0x6400},
    {"Ctrl-F8", KB_CTRL_F8, 0x6500},
    {"Ctrl-F9", KB_CTRL_F9, 0x6600},
    {"Ctrl-F10", KB_CTRL_F10, 0x6700},
    {"Alt-F1", KB_ALT_F1, 0x6800},
    {"Alt-F2", KB_ALT_F2, 0x6900},
    {"Alt-F3", KB_ALT_F3, 0x6A00},
    {"Alt-F4", KB_ALT_F4, 0x6B00},
    {"Alt-F5", KB_ALT_F5, 0x6C00},
    {"Alt-F6", KB_ALT_F6, 0x6D00},
    {"Alt-F7", KB_ALT_F7, 0x6E00},
    {"Alt-F8", KB_ALT_F8, 0x6F00},
    {"Alt-F9", KB_ALT_F9, 0x7000},
    {"Alt-F10", KB_ALT_F10, 0x7100},
    {"Ctrl-C", KB_CTRL_C, 0x2E03},
    {"Ctrl-Z", KB_CTRL_Z, 0x2C1A},
    {"Ctrl-Break", KB_CTRL_BREAK, 0x0000},
    {"Alt-1", kb_alt('1'), 0x7800},
    {"Alt-2", kb_alt('2'), 0x7900},
    {"Alt-3", kb_alt('3'), 0x7A00},
    {"Alt-4", kb_alt('4'), 0x7B00},
    {"Alt-5", kb_alt('5'), 0x7C00},
    {"Alt-6", kb_alt('6'), 0x7D00},
    {"Alt-7", kb_alt('7'), 0x7E00},
    {"Alt-8", kb_alt('8'), 0x7F00},
    {"Alt-9", kb_alt('9'), 0x8000},
    {"Alt-0", kb_alt('0'), 0x8100},
    {"Alt-minus", kb_alt('-'), 0x8200},
    {"Alt-equals", kb_alt('='), 0x8300},
};

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the wrong names.
TEST(BiosKeys, EveryNameHasThePcCode) {
    for (const Named& k : named_keys) EXPECT_EQ(k.header, k.pc) << k.name;
}

// Alt and Ctrl with a letter: the letter's US-layout scan code, with 0 or the
// control character.
TEST(BiosKeys, AltAndCtrlWithEveryLetter) {
    // Scan codes follow the rows of the keyboard and not the alphabet (Q, W, E are 10, 11, 12), so
    // they have to be listed letter by letter.
    const struct {
        char letter;
        uint8_t scan;
    } letters[] = {
        {'A', 0x1E}, {'B', 0x30}, {'C', 0x2E}, {'D', 0x20}, {'E', 0x12}, {'F', 0x21}, {'G', 0x22},
        {'H', 0x23}, {'I', 0x17}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26}, {'M', 0x32}, {'N', 0x31},
        {'O', 0x18}, {'P', 0x19}, {'Q', 0x10}, {'R', 0x13}, {'S', 0x1F}, {'T', 0x14}, {'U', 0x16},
        {'V', 0x2F}, {'W', 0x11}, {'X', 0x2D}, {'Y', 0x15}, {'Z', 0x2C},
    };
    for (const auto& l : letters) {
        // Capital and small letters lie 32 apart in ASCII: 'A' is 41h, 'a' is 61h. Both must give
        // the same code.
        char lower = static_cast<char>(l.letter + 32);
        EXPECT_EQ(kb_letter_scan(l.letter), l.scan) << l.letter;
        EXPECT_EQ(kb_alt(l.letter), l.scan << 8) << l.letter;
        EXPECT_EQ(kb_alt(lower), l.scan << 8) << lower;
        // Taking 40h from a capital gives its control character: 'C' is 43h, so 3, and with scan
        // code 2E the whole is 2E03, the same as the Ctrl-C row above.
        EXPECT_EQ(kb_ctrl(l.letter), (l.scan << 8) | (l.letter - 0x40)) << l.letter;
        EXPECT_EQ(kb_ctrl(lower), (l.scan << 8) | (l.letter - 0x40)) << lower;
    }
}

TEST(BiosKeys, CharactersWithoutAnAltOrCtrlCode) {
    // '[' comes right after 'Z' and '`' right before 'a', so a letter range that reaches one too
    // far is caught here.
    for (char c : {'!', ' ', '[', '`', '\0'}) {
        // Printed as a number, since a blank or a NUL could not be seen in the message.
        EXPECT_EQ(kb_alt(c), 0) << int(c);
        EXPECT_EQ(kb_ctrl(c), 0) << int(c);
        EXPECT_EQ(kb_letter_scan(c), 0) << int(c);
    }
    // '1' stands apart from the loop because it does have an Alt code, 7800, and lacks only the
    // Ctrl one.
    EXPECT_EQ(kb_ctrl('1'), 0);
}

}  // namespace
