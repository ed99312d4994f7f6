/*
 * Checks that terminal bytes become 16-bit BIOS key codes, scan code in the high byte and
 * character in the low one, however the bytes are split into reads. Bytes enter through feed() and
 * keys leave through next(); an unfinished sequence stays pending, as incomplete() tells, until
 * more bytes or timeout() settle it. One table of sequences runs through decode() at three piece
 * sizes, while the separate tests look at the state between calls. Ctrl-C, and Ctrl-Z once
 * enabled, are reported beside the keys. The last tests check the mapping from single characters
 * to codes.
 */
#include "platform/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Codes = std::vector<uint16_t>;

// Feeds the bytes in pieces of `step` (0: all at once), lets the escape wait
// run out at the end, and returns every key.
Codes decode(const std::string& bytes, size_t step = 0) {
    host::KeyDecoder d;
    Codes out;
    uint16_t k;
    if (step == 0) step = bytes.size() ? bytes.size() : 1;
    for (size_t i = 0; i < bytes.size(); i += step) {
        // The last piece may be shorter: 3 bytes at step 2 go in as 2 and then 1. Taking the keys
        // after each piece shows that a sequence still pending survives calls to next().
        d.feed(bytes.data() + i, std::min(step, bytes.size() - i));
        while (d.next(&k)) out.push_back(k);
    }
    // Without this a lone Esc would never come out, as it might still begin a sequence. It runs
    // once after the last piece, so splitting a sequence never counts as a pause.
    if (d.incomplete()) d.timeout();
    while (d.next(&k)) out.push_back(k);
    // After the timeout nothing may stay pending: the leftover bytes have become keys or have been
    // dropped.
    EXPECT_FALSE(d.incomplete());
    return out;
}

struct KeyCase {
    const char* name;
    // Built from plain literals, so a zero byte would end it early.
    std::string bytes;
    // Empty when the bytes are swallowed without a key, as for the euro sign, which code page 437
    // lacks.
    Codes codes;
};

// Keeps the escape byte in a literal of its own. Written as one literal, "\x1ba" would be read as
// a single hex escape that takes in the letter.
std::string esc(const std::string& s) { return "\x1b" + s; }

// Several terminals send different bytes for one key, so codes repeat. The number after the
// semicolon is 1 plus Shift 1, Alt 2 and Ctrl 4: "[1;6D" is Ctrl-Shift-Left, and with no code for
// that Shift is ignored and KB_CTRL_LEFT results. Where Esc and a character have no Alt code here,
// as with the comma, two keys come out: KB_ESC and 0x332C. An unknown sequence must vanish whole,
// so some rows put a letter behind it to show that decoding picks up at the right byte.
const std::vector<KeyCase> key_table = {
    {"Enter CR", "\r", {KB_ENTER}},
    {"Enter LF", "\n", {KB_ENTER}},
    {"Esc alone", "\x1b", {KB_ESC}},
    {"Backspace DEL", "\x7f", {KB_BACKSPACE}},
    {"Backspace BS", "\x08", {KB_BACKSPACE}},
    {"Tab", "\t", {KB_TAB}},
    {"Shift-Tab", esc("[Z"), {KB_SHIFT_TAB}},
    {"Up CSI", esc("[A"), {KB_UP}},
    {"Down CSI", esc("[B"), {KB_DOWN}},
    {"Right CSI", esc("[C"), {KB_RIGHT}},
    {"Left CSI", esc("[D"), {KB_LEFT}},
    {"Up SS3", esc("OA"), {KB_UP}},
    {"Down SS3", esc("OB"), {KB_DOWN}},
    {"Right SS3", esc("OC"), {KB_RIGHT}},
    {"Left SS3", esc("OD"), {KB_LEFT}},
    {"Home CSI H", esc("[H"), {KB_HOME}},
    {"End CSI F", esc("[F"), {KB_END}},
    {"Home SS3", esc("OH"), {KB_HOME}},
    {"End SS3", esc("OF"), {KB_END}},
    {"Home tmux", esc("[1~"), {KB_HOME}},
    {"End tmux", esc("[4~"), {KB_END}},
    {"Home rxvt", esc("[7~"), {KB_HOME}},
    {"End rxvt", esc("[8~"), {KB_END}},
    {"Ins", esc("[2~"), {KB_INS}},
    {"Del", esc("[3~"), {KB_DEL}},
    {"PgUp", esc("[5~"), {KB_PGUP}},
    {"PgDn", esc("[6~"), {KB_PGDN}},
    {"F1 SS3", esc("OP"), {KB_F1}},
    {"F2 SS3", esc("OQ"), {KB_F2}},
    {"F3 SS3", esc("OR"), {KB_F3}},
    {"F4 SS3", esc("OS"), {KB_F4}},
    {"F1 vt220", esc("[11~"), {KB_F1}},
    {"F4 vt220", esc("[14~"), {KB_F4}},
    {"F5", esc("[15~"), {KB_F5}},
    {"F6", esc("[17~"), {KB_F6}},
    {"F7", esc("[18~"), {KB_F7}},
    {"F8", esc("[19~"), {KB_F8}},
    {"F9", esc("[20~"), {KB_F9}},
    {"F10", esc("[21~"), {KB_F10}},
    {"F1 linux", esc("[[A"), {KB_F1}},
    {"F3 linux", esc("[[C"), {KB_F3}},
    {"F5 linux", esc("[[E"), {KB_F5}},
    {"Shift-F1 xterm", esc("[1;2P"), {KB_SHIFT_F1}},
    {"Shift-F2 xterm", esc("[1;2Q"), {KB_SHIFT_F2}},
    {"Shift-F3 xterm", esc("[1;2R"), {KB_SHIFT_F3}},
    {"Shift-F4 xterm", esc("[1;2S"), {KB_SHIFT_F4}},
    {"Shift-F5 xterm", esc("[15;2~"), {KB_SHIFT_F5}},
    {"Shift-F10 xterm", esc("[21;2~"), {KB_SHIFT_F10}},
    {"Linux console Shift-F1", esc("[23~"), {KB_SHIFT_F1}},
    {"Linux console Shift-F2", esc("[24~"), {KB_SHIFT_F2}},
    {"Linux console Shift-F3", esc("[25~"), {KB_SHIFT_F3}},
    {"Linux console Shift-F4", esc("[26~"), {KB_SHIFT_F4}},
    {"Linux console Shift-F5", esc("[28~"), {KB_SHIFT_F5}},
    {"Linux console Shift-F6", esc("[29~"), {KB_SHIFT_F6}},
    {"Linux console Shift-F7", esc("[31~"), {KB_SHIFT_F7}},
    {"Linux console Shift-F8", esc("[32~"), {KB_SHIFT_F8}},
    {"Linux console Shift-F9", esc("[33~"), {KB_SHIFT_F9}},
    {"Linux console Shift-F10", esc("[34~"), {KB_SHIFT_F10}},
    {"Shift-F1 SS3 modifier", esc("O2P"), {KB_SHIFT_F1}},
    {"Ctrl-F4 xterm", esc("[1;5S"), {KB_CTRL_F4}},
    {"Ctrl-F4 vt220", esc("[14;5~"), {KB_CTRL_F4}},
    {"Ctrl-F1", esc("[1;5P"), {KB_CTRL_F1}},
    {"Alt-F1", esc("[1;3P"), {KB_ALT_F1}},
    {"Ctrl-F10", esc("[21;5~"), {KB_CTRL_F10}},
    {"Ctrl-Left", esc("[1;5D"), {KB_CTRL_LEFT}},
    {"Ctrl-Right", esc("[1;5C"), {KB_CTRL_RIGHT}},
    {"Ctrl-Left rxvt", esc("Od"), {KB_CTRL_LEFT}},
    {"Ctrl-Right rxvt", esc("Oc"), {KB_CTRL_RIGHT}},
    {"Ctrl-Home", esc("[1;5H"), {KB_CTRL_HOME}},
    {"Ctrl-End", esc("[1;5F"), {KB_CTRL_END}},
    {"Ctrl-PgUp", esc("[5;5~"), {KB_CTRL_PGUP}},
    {"Ctrl-PgDn", esc("[6;5~"), {KB_CTRL_PGDN}},
    {"Ctrl-Shift-Left", esc("[1;6D"), {KB_CTRL_LEFT}},
    {"Shift-Left", esc("[1;2D"), {KB_LEFT}},
    {"Shift-Up rxvt", esc("[a"), {KB_UP}},
    {"Shift-Del rxvt", esc("[3$"), {KB_DEL}},
    {"Shift-F1 rxvt style", esc("[11$"), {KB_SHIFT_F1}},
    {"Ctrl-F2 rxvt", esc("[12^"), {KB_CTRL_F2}},
    {"keypad Enter", esc("OM"), {KB_ENTER}},
    {"keypad 7", esc("Ow"), {0x0837}},
    {"keypad minus", esc("Om"), {0x0C2D}},
    {"Alt-a", esc("a"), {kb_alt('A')}},
    {"Alt-A", esc("A"), {kb_alt('A')}},
    {"Alt-x", esc("x"), {kb_alt('X')}},
    {"Alt-Z", esc("Z"), {kb_alt('Z')}},
    {"Alt-R", esc("r"), {kb_alt('R')}},
    {"Alt-O typed alone", esc("O"), {kb_alt('O')}},
    {"Alt-1", esc("1"), {kb_alt('1')}},
    {"Alt-9", esc("9"), {kb_alt('9')}},
    {"Alt-0", esc("0"), {kb_alt('0')}},
    {"Alt-minus", esc("-"), {kb_alt('-')}},
    {"Alt-equals", esc("="), {kb_alt('=')}},
    {"Esc then [ typed apart", esc("["), {KB_ESC, 0x1A5B}},
    {"Esc Esc", esc("\x1b"), {KB_ESC, KB_ESC}},
    {"Esc then Up", esc("\x1b[A"), {KB_ESC, KB_UP}},
    {"Esc then comma", esc(","), {KB_ESC, 0x332C}},
    {"a", "a", {0x1E61}},
    {"A", "A", {0x1E41}},
    {"space", " ", {KB_SPACE}},
    {"1", "1", {0x0231}},
    {"!", "!", {0x0221}},
    {"z", "z", {0x2C7A}},
    {"backslash", "\\", {0x2B5C}},
    {"tilde", "~", {0x297E}},
    {"Ctrl-A", "\x01", {kb_ctrl('A')}},
    {"Ctrl-Z", "\x1a", {KB_CTRL_Z}},
    {"text", "Ab 1", {0x1E41, 0x3062, KB_SPACE, 0x0231}},
    {"keys in one burst", esc("[A") + "x" + esc("OP") + "\r", {KB_UP, 0x2D78, KB_F1, KB_ENTER}},
    {"UTF-8 e acute", "\xc3\xa9", {0x0082}},
    {"UTF-8 box corner", "\xe2\x94\x8c", {0x00DA}},
    {"UTF-8 not in code page 437", "\xe2\x82\xac", {}},
    {"stray continuation byte",
     "\x80"
     "a",
     {0x1E61}},
    {"unknown CSI dropped", esc("[99~") + "a", {0x1E61}},
    {"unknown CSI letter dropped", esc("[E") + "b", {0x3062}},
    {"private CSI dropped", esc("[?1;2c") + "c", {0x2E63}},
    {"focus report dropped", esc("[I") + esc("[O"), {}},
    {"paste brackets dropped", esc("[200~") + "x" + esc("[201~"), {0x2D78}},
    {"Alt-Up has no code here", esc("[1;3A"), {}},
    {"Ctrl-Up has no code here", esc("[1;5A"), {}},
    {"cut-off CSI is dropped", esc("[1;"), {}},
    {"CSI cut by a control byte", esc("[1\r"), {KB_ENTER}},
    {"overlong CSI dropped", esc("[" + std::string(40, '1') + "~") + "q", {0x1071}},
    {"Linux F-key prefix cut by a control byte", esc("[[\r"), {KB_ENTER}},
    {"Linux F-key prefix cut by Esc", esc("[[") + esc("[A"), {KB_UP}},
    {"CSI cut at 256 bytes however it is read", esc("[" + std::string(300, '1') + "A") + "q",
     [] {
         // Esc, "[" and 254 of the 300 digits make up the 256 bytes dropped; the other 46 are
         // typed text, and so is the "A" that would have ended the sequence. The parentheses
         // matter: braces would make a vector of two codes.
         Codes c(46, 0x0231);
         c.push_back(0x1E41);
         c.push_back(0x1071);
         return c;
     }()},
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, WholeFeed) { EXPECT_EQ(decode(GetParam().bytes), GetParam().codes); }

// Leaves the decoder in the middle of a sequence at each possible place, so state kept between
// calls to feed() must give the same keys as one read.
TEST_P(KeyTable, ByteByByte) { EXPECT_EQ(decode(GetParam().bytes, 1), GetParam().codes); }

// Cuts at other places than the single bytes do: Ctrl-Left arrives as Esc [, then 1; and then 5D.
TEST_P(KeyTable, TwoBytesAtATime) { EXPECT_EQ(decode(GetParam().bytes, 2), GetParam().codes); }

// GoogleTest takes only letters, digits and underscores in these names and needs them unique. The
// index keeps apart names that become equal once their signs are replaced. The first row becomes
// Enter_CR_0.
std::string case_name(const ::testing::TestParamInfo<KeyCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) {
        // The cast is needed because isalnum is undefined for a negative char.
        n += (isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
    }
    return n + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Terminal, KeyTable, ::testing::ValuesIn(key_table), case_name);

TEST(KeyDecoder, WaitsForTheRestOfASequence) {
    host::KeyDecoder d;
    uint16_t k = 0;
    d.feed("\x1b", 1);
    EXPECT_TRUE(d.incomplete());
    EXPECT_FALSE(d.next(&k));
    d.feed("[1;", 3);
    EXPECT_TRUE(d.incomplete());
    EXPECT_FALSE(d.next(&k));
    d.feed("5D", 2);
    // The key has not been fetched yet: incomplete() speaks of unfinished bytes, not of keys
    // waiting in the queue.
    EXPECT_FALSE(d.incomplete());
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, KB_CTRL_LEFT);
    EXPECT_FALSE(d.next(&k));
}

TEST(KeyDecoder, LoneEscOnlyAfterTheWait) {
    host::KeyDecoder d;
    uint16_t k = 0;
    d.feed("\x1b", 1);
    // Esc must be held back here, since the next byte could still make it a sequence or an Alt
    // key.
    EXPECT_FALSE(d.next(&k));
    d.timeout();
    EXPECT_FALSE(d.incomplete());
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, KB_ESC);
    // A letter after the wait is the letter, not Alt with it.
    d.feed("x", 1);
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, 0x2D78);
}

TEST(KeyDecoder, KeysBeforeAnIncompleteSequenceAreReady) {
    host::KeyDecoder d;
    uint16_t k = 0;
    // The pending Esc [ must not hold back the two letters before it, nor be lost when they are
    // taken.
    d.feed("ab\x1b[", 4);
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, 0x1E61);
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, 0x3062);
    EXPECT_FALSE(d.next(&k));
    EXPECT_TRUE(d.incomplete());
}

// Ctrl-C is never a key: wherever it comes in the bytes, the program is to
// be broken off as soon as it is fed, with keys before it still waiting.
struct BreakCase {
    const char* name;
    std::string bytes;
};

const std::vector<BreakCase> break_table = {
    {"alone", "\x03"},
    {"after keys", "ab\x03"},
    {"before keys", "\x03xy"},
    {"Alt with it", esc("\x03")},
    {"inside a cut-off sequence", esc("[1;\x03")},
    {"after half a UTF-8 character", "\xc3\x03"},
    {"after an incomplete SS3", esc("O\x03")},
    {"after the Linux F-key prefix", esc("[[\x03")},
};

// next() is not called until the feeding is over, so the break cannot depend on somebody reading
// the keys.
TEST(KeyDecoder, CtrlCIsABreakAsSoonAsItIsFed) {
    for (const BreakCase& c : break_table) {
        for (size_t step : {c.bytes.size(), size_t(1)}) {
            SCOPED_TRACE(std::string(c.name) + (step == 1 ? " byte by byte" : " at once"));
            host::KeyDecoder d;
            for (size_t i = 0; i < c.bytes.size(); i += step) {
                // Looks before each piece whether the Ctrl-C has already gone in. For "ab\x03"
                // byte by byte it sits at 2, so the answer is false at 0, 1 and 2, and true after
                // the loop; for "\x03xy" it is true from 1 on.
                EXPECT_EQ(d.break_requested(), c.bytes.find('\x03') < i);
                d.feed(c.bytes.data() + i, std::min(step, c.bytes.size() - i));
            }
            EXPECT_TRUE(d.break_requested());
            d.timeout();
            uint16_t k;
            while (d.next(&k)) EXPECT_NE(k, KB_CTRL_C);
        }
    }
}

TEST(KeyDecoder, KeysWithoutCtrlCAreNoBreak) {
    host::KeyDecoder d;
    std::string all;
    // Appended byte by byte and fed with its size, because the string holds a zero byte.
    for (int b = 0; b < 256; ++b)
        if (b != 0x03) all.push_back(static_cast<char>(b));
    d.feed(all.data(), all.size());
    d.timeout();
    EXPECT_FALSE(d.break_requested());
}

TEST(KeyDecoder, CtrlZSuspendsOnlyWhenAskedTo) {
    host::KeyDecoder d;
    uint16_t k = 0;
    d.feed("\x1a", 1);
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, KB_CTRL_Z);
    EXPECT_FALSE(d.take_suspend());

    d.set_suspend_key(true);
    // The literal is split so that the "b" is not read as a third digit of \x1a. The second Ctrl-Z
    // follows an Esc: the Esc comes out as a key and the Ctrl-Z still counts as a suspend.
    d.feed(
        "a\x1a\x1b\x1a"
        "b",
        5);
    Codes keys;
    while (d.next(&k)) keys.push_back(k);
    EXPECT_EQ(keys, (Codes{0x1E61, KB_ESC, 0x3062}));
    // Requests are counted, not merged into a flag: two Ctrl-Z give two true answers, and each
    // call uses one up.
    EXPECT_TRUE(d.take_suspend());
    EXPECT_TRUE(d.take_suspend());
    EXPECT_FALSE(d.take_suspend());
    EXPECT_FALSE(d.break_requested());
}

TEST(KeyDecoder, TimeoutWithNothingPendingDoesNothing) {
    host::KeyDecoder d;
    uint16_t k;
    d.timeout();
    EXPECT_FALSE(d.next(&k));
    EXPECT_FALSE(d.incomplete());
}

TEST(BiosCodeForChar, EveryPrintableCharacterHasItsUsScanCode) {
    // A row holds the scan code, then the key's plain and shifted characters: 0x02 with "1!"
    // expects 0x0231 and 0x0221. The space bar gives the same character twice.
    const char* rows[] = {
        "\x02"
        "1!",
        "\x03"
        "2@",
        "\x04"
        "3#",
        "\x05"
        "4$",
        "\x06"
        "5%",
        "\x07"
        "6^",
        "\x08"
        "7&",
        "\x09"
        "8*",
        "\x0a"
        "9(",
        "\x0b"
        "0)",
        "\x0c"
        "-_",
        "\x0d"
        "=+",
        "\x1a"
        "[{",
        "\x1b"
        "]}",
        "\x27"
        ";:",
        "\x28"
        "'\"",
        "\x29"
        "`~",
        "\x2b"
        "\\|",
        "\x33"
        ",<",
        "\x34"
        ".>",
        "\x35"
        "/?",
        "\x39"
        "  ",
    };
    for (const char* r : rows) {
        uint8_t scan = static_cast<uint8_t>(r[0]);
        for (int i = 1; i <= 2; ++i) {
            uint8_t c = static_cast<uint8_t>(r[i]);
            EXPECT_EQ(host::bios_code_for_char(c), (scan << 8) | c) << "character " << r[i];
        }
    }
    const char letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
    // Runs parallel to the letters in keyboard order. The codes jump between the rows of keys,
    // from P at 0x19 to A at 0x1E and from L at 0x26 to Z at 0x2C, so they cannot be counted up
    // from Q.
    const uint8_t scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                             0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    for (int i = 0; i < 26; ++i) {
        uint8_t upper = static_cast<uint8_t>(letters[i]);
        uint8_t lower = static_cast<uint8_t>(upper + 32);
        EXPECT_EQ(host::bios_code_for_char(upper), (scans[i] << 8) | upper);
        EXPECT_EQ(host::bios_code_for_char(lower), (scans[i] << 8) | lower);
        // Ctrl with the letter (Ctrl-H, Ctrl-I and Ctrl-M are Backspace, Tab and Enter).
        if (upper != 'H' && upper != 'I' && upper != 'M') {
            // Ctrl takes 0x40 off the capital and keeps the scan code: Ctrl-A is 0x1E01.
            EXPECT_EQ(host::bios_code_for_char(static_cast<uint8_t>(upper - 0x40)), (scans[i] << 8) | (upper - 0x40));
        }
    }
}

TEST(BiosCodeForChar, KeysWithTheirOwnCodes) {
    // Some codes differ from what the decoder gives for the same byte: 0x0A is 0x240A here, but a
    // line feed from the terminal is KB_ENTER, and 0x7F is KB_CTRL_BACKSPACE here but KB_BACKSPACE
    // there. Characters above 0x7F, as 0x82, have scan code 0.
    struct {
        uint8_t c;
        uint16_t code;
    } table[] = {
        {0x0D, KB_ENTER},
        {0x1B, KB_ESC},
        {0x08, KB_BACKSPACE},
        {0x09, KB_TAB},
        {0x0A, 0x240A},
        {0x00, 0x0300},
        {0x7F, KB_CTRL_BACKSPACE},
        {0x1C, 0x2B1C},
        {0x1D, 0x1B1D},
        {0x1E, 0x071E},
        {0x1F, 0x0C1F},
        {0x82, 0x0082},
        {0xDA, 0x00DA},
    };
    for (const auto& t : table) EXPECT_EQ(host::bios_code_for_char(t.c), t.code) << int(t.c);
}

}  // namespace
