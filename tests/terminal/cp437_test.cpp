/*
 * Checks the conversion of code page 437 bytes to Unicode, back again and to UTF-8. Known pairs
 * come first, then rules that must hold over the whole byte range, then the round trip and
 * encodings of one, two and three bytes.
 */
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(Cp437, SpotChecks) {
    struct {
        uint8_t byte;
        uint32_t ch;
    } table[] = {
        {0x00, 0x0020}, {0x01, 0x263A}, {0x02, 0x263B}, {0x03, 0x2665}, {0x07, 0x2022}, {0x08, 0x25D8}, {0x0A, 0x25D9},
        {0x0D, 0x266A}, {0x10, 0x25BA}, {0x18, 0x2191}, {0x1B, 0x2190}, {0x1F, 0x25BC}, {0x20, 0x0020}, {0x41, 0x0041},
        {0x7E, 0x007E}, {0x7F, 0x2302}, {0x80, 0x00C7}, {0x82, 0x00E9}, {0x9B, 0x00A2}, {0x9E, 0x20A7}, {0xB0, 0x2591},
        {0xB3, 0x2502}, {0xBF, 0x2510}, {0xC0, 0x2514}, {0xC4, 0x2500}, {0xC9, 0x2554}, {0xCD, 0x2550}, {0xD9, 0x2518},
        {0xDA, 0x250C}, {0xDB, 0x2588}, {0xE1, 0x00DF}, {0xE3, 0x03C0}, {0xE6, 0x00B5}, {0xEE, 0x03B5}, {0xF9, 0x2219},
        {0xFA, 0x00B7}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
    };
    for (const auto& t : table) EXPECT_EQ(host::cp437_to_unicode(t.byte), t.ch) << std::hex << int(t.byte);
}

TEST(Cp437, NoGlyphIsAControlCharacter) {
    std::set<uint32_t> seen;
    for (int b = 0; b < 256; ++b) {
        uint32_t c = host::cp437_to_unicode(static_cast<uint8_t>(b));
        // Covers the control ranges below 0x20 and from 0x7F to 0x9F, which a terminal could act
        // on instead of drawing. 0xA0 is allowed, as byte 0xFF maps to it.
        EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "byte " << b;
        // Byte 0 is left out because it shares the blank with byte 0x20.
        if (b != 0) {
            EXPECT_TRUE(seen.insert(c).second) << "byte " << b << " repeats a glyph";
        }
    }
}

TEST(Cp437, ReverseLookupAndUtf8) {
    // Starts at 1 for the same blank: its reverse lookup must give 0x20, not 0.
    for (int b = 1; b < 256; ++b) {
        uint32_t c = host::cp437_to_unicode(static_cast<uint8_t>(b));
        EXPECT_EQ(host::cp437_from_unicode(c), b);
    }
    // The euro sign is not in this code page; -1 lies outside the byte range.
    EXPECT_EQ(host::cp437_from_unicode(0x20AC), -1);
    char buf[4];
    // The string is built from the returned length, so the buffer needs no ending zero.
    EXPECT_EQ(std::string(buf, host::cp437_to_utf8(0xC4, buf)), "\xe2\x94\x80");
    EXPECT_EQ(std::string(buf, host::cp437_to_utf8(0x82, buf)), "\xc3\xa9");
    EXPECT_EQ(std::string(buf, host::cp437_to_utf8(0x41, buf)), "A");
    EXPECT_EQ(std::string(buf, host::cp437_to_utf8(0x00, buf)), " ");
}

}  // namespace
