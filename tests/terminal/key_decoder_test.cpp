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
        d.feed(bytes.data() + i, std::min(step, bytes.size() - i));
        while (d.next(&k)) out.push_back(k);
    }
    if (d.incomplete()) d.timeout();
    while (d.next(&k)) out.push_back(k);
    EXPECT_FALSE(d.incomplete());
    return out;
}

struct KeyCase {
    const char* name;
    std::string bytes;
    Codes codes;
};

std::string esc(const std::string& s) { return "\x1b" + s; }

const std::vector<KeyCase> key_table = {
    {"Enter CR", "\r", {0x1C0D}},
    {"Enter LF", "\n", {0x1C0D}},
    {"Esc alone", "\x1b", {0x011B}},
    {"Backspace DEL", "\x7f", {0x0E08}},
    {"Backspace BS", "\x08", {0x0E08}},
    {"Tab", "\t", {0x0F09}},
    {"Shift-Tab", esc("[Z"), {0x0F00}},
    {"Up CSI", esc("[A"), {0x4800}},
    {"Down CSI", esc("[B"), {0x5000}},
    {"Right CSI", esc("[C"), {0x4D00}},
    {"Left CSI", esc("[D"), {0x4B00}},
    {"Up SS3", esc("OA"), {0x4800}},
    {"Down SS3", esc("OB"), {0x5000}},
    {"Right SS3", esc("OC"), {0x4D00}},
    {"Left SS3", esc("OD"), {0x4B00}},
    {"Home CSI H", esc("[H"), {0x4700}},
    {"End CSI F", esc("[F"), {0x4F00}},
    {"Home SS3", esc("OH"), {0x4700}},
    {"End SS3", esc("OF"), {0x4F00}},
    {"Home tmux", esc("[1~"), {0x4700}},
    {"End tmux", esc("[4~"), {0x4F00}},
    {"Home rxvt", esc("[7~"), {0x4700}},
    {"End rxvt", esc("[8~"), {0x4F00}},
    {"Ins", esc("[2~"), {0x5200}},
    {"Del", esc("[3~"), {0x5300}},
    {"PgUp", esc("[5~"), {0x4900}},
    {"PgDn", esc("[6~"), {0x5100}},
    {"F1 SS3", esc("OP"), {0x3B00}},
    {"F2 SS3", esc("OQ"), {0x3C00}},
    {"F3 SS3", esc("OR"), {0x3D00}},
    {"F4 SS3", esc("OS"), {0x3E00}},
    {"F1 vt220", esc("[11~"), {0x3B00}},
    {"F4 vt220", esc("[14~"), {0x3E00}},
    {"F5", esc("[15~"), {0x3F00}},
    {"F6", esc("[17~"), {0x4000}},
    {"F7", esc("[18~"), {0x4100}},
    {"F8", esc("[19~"), {0x4200}},
    {"F9", esc("[20~"), {0x4300}},
    {"F10", esc("[21~"), {0x4400}},
    {"F1 linux", esc("[[A"), {0x3B00}},
    {"F3 linux", esc("[[C"), {0x3D00}},
    {"F5 linux", esc("[[E"), {0x3F00}},
    {"Shift-F1 xterm", esc("[1;2P"), {0x5400}},
    {"Shift-F2 xterm", esc("[1;2Q"), {0x5500}},
    {"Shift-F3 xterm", esc("[1;2R"), {0x5600}},
    {"Shift-F4 xterm", esc("[1;2S"), {0x5700}},
    {"Shift-F5 xterm", esc("[15;2~"), {0x5800}},
    {"Shift-F10 xterm", esc("[21;2~"), {0x5D00}},
    {"Linux console Shift-F1", esc("[23~"), {0x5400}},
    {"Linux console Shift-F2", esc("[24~"), {0x5500}},
    {"Linux console Shift-F3", esc("[25~"), {0x5600}},
    {"Linux console Shift-F4", esc("[26~"), {0x5700}},
    {"Linux console Shift-F5", esc("[28~"), {0x5800}},
    {"Linux console Shift-F6", esc("[29~"), {0x5900}},
    {"Linux console Shift-F7", esc("[31~"), {0x5A00}},
    {"Linux console Shift-F8", esc("[32~"), {0x5B00}},
    {"Linux console Shift-F9", esc("[33~"), {0x5C00}},
    {"Linux console Shift-F10", esc("[34~"), {0x5D00}},
    {"Shift-F1 SS3 modifier", esc("O2P"), {0x5400}},
    {"Ctrl-F4 xterm", esc("[1;5S"), {0x6100}},
    {"Ctrl-F4 vt220", esc("[14;5~"), {0x6100}},
    {"Ctrl-F1", esc("[1;5P"), {0x5E00}},
    {"Alt-F1", esc("[1;3P"), {0x6800}},
    {"Ctrl-F10", esc("[21;5~"), {0x6700}},
    {"Ctrl-Left", esc("[1;5D"), {0x7300}},
    {"Ctrl-Right", esc("[1;5C"), {0x7400}},
    {"Ctrl-Left rxvt", esc("Od"), {0x7300}},
    {"Ctrl-Right rxvt", esc("Oc"), {0x7400}},
    {"Ctrl-Home", esc("[1;5H"), {0x7700}},
    {"Ctrl-End", esc("[1;5F"), {0x7500}},
    {"Ctrl-PgUp", esc("[5;5~"), {0x8400}},
    {"Ctrl-PgDn", esc("[6;5~"), {0x7600}},
    {"Ctrl-Shift-Left", esc("[1;6D"), {0x7300}},
    {"Shift-Left", esc("[1;2D"), {0x4B00}},
    {"Shift-Up rxvt", esc("[a"), {0x4800}},
    {"Shift-Del rxvt", esc("[3$"), {0x5300}},
    {"Shift-F1 rxvt style", esc("[11$"), {0x5400}},
    {"Ctrl-F2 rxvt", esc("[12^"), {0x5F00}},
    {"keypad Enter", esc("OM"), {0x1C0D}},
    {"keypad 7", esc("Ow"), {0x0837}},
    {"keypad minus", esc("Om"), {0x0C2D}},
    {"Alt-a", esc("a"), {0x1E00}},
    {"Alt-A", esc("A"), {0x1E00}},
    {"Alt-x", esc("x"), {0x2D00}},
    {"Alt-Z", esc("Z"), {0x2C00}},
    {"Alt-R", esc("r"), {0x1300}},
    {"Alt-O typed alone", esc("O"), {0x1800}},
    {"Alt-1", esc("1"), {0x7800}},
    {"Alt-9", esc("9"), {0x8000}},
    {"Alt-0", esc("0"), {0x8100}},
    {"Alt-minus", esc("-"), {0x8200}},
    {"Alt-equals", esc("="), {0x8300}},
    {"Esc then [ typed apart", esc("["), {0x011B, 0x1A5B}},
    {"Esc Esc", esc("\x1b"), {0x011B, 0x011B}},
    {"Esc then Up", esc("\x1b[A"), {0x011B, 0x4800}},
    {"Esc then comma", esc(","), {0x011B, 0x332C}},
    {"a", "a", {0x1E61}},
    {"A", "A", {0x1E41}},
    {"space", " ", {0x3920}},
    {"1", "1", {0x0231}},
    {"!", "!", {0x0221}},
    {"z", "z", {0x2C7A}},
    {"backslash", "\\", {0x2B5C}},
    {"tilde", "~", {0x297E}},
    {"Ctrl-A", "\x01", {0x1E01}},
    {"Ctrl-Z", "\x1a", {0x2C1A}},
    {"text", "Ab 1", {0x1E41, 0x3062, 0x3920, 0x0231}},
    {"keys in one burst", esc("[A") + "x" + esc("OP") + "\r", {0x4800, 0x2D78, 0x3B00, 0x1C0D}},
    {"UTF-8 e acute", "\xc3\xa9", {0x0082}},
    {"UTF-8 box corner", "\xe2\x94\x8c", {0x00DA}},
    {"UTF-8 not in code page 437", "\xe2\x82\xac", {}},
    {"stray continuation byte", "\x80" "a", {0x1E61}},
    {"unknown CSI dropped", esc("[99~") + "a", {0x1E61}},
    {"unknown CSI letter dropped", esc("[E") + "b", {0x3062}},
    {"private CSI dropped", esc("[?1;2c") + "c", {0x2E63}},
    {"focus report dropped", esc("[I") + esc("[O"), {}},
    {"paste brackets dropped", esc("[200~") + "x" + esc("[201~"), {0x2D78}},
    {"Alt-Up has no code here", esc("[1;3A"), {}},
    {"Ctrl-Up has no code here", esc("[1;5A"), {}},
    {"cut-off CSI is dropped", esc("[1;"), {}},
    {"CSI cut by a control byte", esc("[1\r"), {0x1C0D}},
    {"overlong CSI dropped", esc("[" + std::string(40, '1') + "~") + "q", {0x1071}},
};

class KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, WholeFeed) { EXPECT_EQ(decode(GetParam().bytes), GetParam().codes); }

TEST_P(KeyTable, ByteByByte) { EXPECT_EQ(decode(GetParam().bytes, 1), GetParam().codes); }

TEST_P(KeyTable, TwoBytesAtATime) { EXPECT_EQ(decode(GetParam().bytes, 2), GetParam().codes); }

std::string case_name(const ::testing::TestParamInfo<KeyCase>& info) {
    std::string n;
    for (const char* p = info.param.name; *p; ++p) {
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
    EXPECT_FALSE(d.incomplete());
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, 0x7300);
    EXPECT_FALSE(d.next(&k));
}

TEST(KeyDecoder, LoneEscOnlyAfterTheWait) {
    host::KeyDecoder d;
    uint16_t k = 0;
    d.feed("\x1b", 1);
    EXPECT_FALSE(d.next(&k));
    d.timeout();
    EXPECT_FALSE(d.incomplete());
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, 0x011B);
    // A letter after the wait is the letter, not Alt with it.
    d.feed("x", 1);
    ASSERT_TRUE(d.next(&k));
    EXPECT_EQ(k, 0x2D78);
}

TEST(KeyDecoder, KeysBeforeAnIncompleteSequenceAreReady) {
    host::KeyDecoder d;
    uint16_t k = 0;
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
};

TEST(KeyDecoder, CtrlCIsABreakAsSoonAsItIsFed) {
    for (const BreakCase& c : break_table) {
        for (size_t step : {c.bytes.size(), size_t(1)}) {
            SCOPED_TRACE(std::string(c.name) + (step == 1 ? " byte by byte" : " at once"));
            host::KeyDecoder d;
            for (size_t i = 0; i < c.bytes.size(); i += step) {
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
    d.feed("a\x1a\x1b\x1a" "b", 5);
    Codes keys;
    while (d.next(&k)) keys.push_back(k);
    EXPECT_EQ(keys, (Codes{0x1E61, 0x011B, 0x3062}));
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
    const char* rows[] = {
        "\x02" "1!",  "\x03" "2@", "\x04" "3#", "\x05" "4$", "\x06" "5%", "\x07" "6^", "\x08" "7&",
        "\x09" "8*",  "\x0a" "9(", "\x0b" "0)", "\x0c" "-_", "\x0d" "=+", "\x1a" "[{", "\x1b" "]}",
        "\x27" ";:",  "\x28" "'\"", "\x29" "`~", "\x2b" "\\|", "\x33" ",<", "\x34" ".>", "\x35" "/?",
        "\x39" "  ",
    };
    for (const char* r : rows) {
        uint8_t scan = static_cast<uint8_t>(r[0]);
        for (int i = 1; i <= 2; ++i) {
            uint8_t c = static_cast<uint8_t>(r[i]);
            EXPECT_EQ(host::bios_code_for_char(c), (scan << 8) | c) << "character " << r[i];
        }
    }
    const char letters[] = "QWERTYUIOPASDFGHJKLZXCVBNM";
    const uint8_t scans[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1E, 0x1F, 0x20,
                             0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32};
    for (int i = 0; i < 26; ++i) {
        uint8_t upper = static_cast<uint8_t>(letters[i]);
        uint8_t lower = static_cast<uint8_t>(upper + 32);
        EXPECT_EQ(host::bios_code_for_char(upper), (scans[i] << 8) | upper);
        EXPECT_EQ(host::bios_code_for_char(lower), (scans[i] << 8) | lower);
        // Ctrl with the letter (Ctrl-H, Ctrl-I and Ctrl-M are Backspace, Tab and Enter).
        if (upper != 'H' && upper != 'I' && upper != 'M') {
            EXPECT_EQ(host::bios_code_for_char(static_cast<uint8_t>(upper - 0x40)), (scans[i] << 8) | (upper - 0x40));
        }
    }
}

TEST(BiosCodeForChar, KeysWithTheirOwnCodes) {
    struct {
        uint8_t c;
        uint16_t code;
    } table[] = {
        {0x0D, 0x1C0D}, {0x1B, 0x011B}, {0x08, 0x0E08}, {0x09, 0x0F09}, {0x0A, 0x240A},
        {0x00, 0x0300}, {0x7F, 0x0E7F}, {0x1C, 0x2B1C}, {0x1D, 0x1B1D}, {0x1E, 0x071E},
        {0x1F, 0x0C1F}, {0x82, 0x0082}, {0xDA, 0x00DA},
    };
    for (const auto& t : table) EXPECT_EQ(host::bios_code_for_char(t.c), t.code) << int(t.c);
}

}  // namespace
