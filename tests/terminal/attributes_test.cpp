/*
 * Checks how a text attribute byte becomes a terminal cell style, given the video mode and the
 * number of colours the terminal has. One test runs a table of inputs and expected styles through
 * style_for_attribute; the other checks the colour renumbering that the table's expected colours
 * rely on.
 */
#include "platform/terminal/attributes.h"

#include <gtest/gtest.h>

namespace {

using host::CellStyle;

// One row of the table: the three inputs, then the style expected for them. For example, 0x9C in
// mode 3 with 16 colours splits into blink (bit 7), background 1 and foreground 12. Blue 1 becomes
// 4, and light red 12 becomes 1 + 8 = 9.
struct AttrCase {
    uint8_t attr;
    uint8_t mode;
    int colours;
    CellStyle style;  // fg, bg, bold, blink, underline, reverse
};

// curses colours: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white.
const AttrCase cases[] = {
    // Colour mode on a 16-colour terminal: bright colours 8-15, red and blue swapped.
    {0x07, 3, 256, {7, 0, false, false, false, false}},
    {0x0F, 3, 256, {15, 0, false, false, false, false}},
    {0x01, 3, 16, {4, 0, false, false, false, false}},   // BIOS blue
    {0x04, 3, 16, {1, 0, false, false, false, false}},   // BIOS red
    {0x09, 3, 16, {12, 0, false, false, false, false}},  // light blue
    {0x0C, 3, 16, {9, 0, false, false, false, false}},   // light red
    {0x0E, 3, 16, {11, 0, false, false, false, false}},  // yellow
    {0x06, 3, 16, {3, 0, false, false, false, false}},   // brown
    {0x03, 3, 16, {6, 0, false, false, false, false}},   // cyan
    {0x05, 3, 16, {5, 0, false, false, false, false}},   // magenta
    {0x08, 3, 16, {8, 0, false, false, false, false}},   // dark grey
    {0x70, 3, 256, {0, 7, false, false, false, false}},
    {0x1F, 3, 256, {15, 4, false, false, false, false}},
    {0x4E, 3, 256, {11, 1, false, false, false, false}},
    {0xF0, 3, 256, {0, 7, false, true, false, false}},
    {0x80, 3, 256, {0, 0, false, true, false, false}},
    {0x9C, 3, 16, {9, 4, false, true, false, false}},
    // Eight colours: bold stands for the bright foreground.
    {0x0F, 3, 8, {7, 0, true, false, false, false}},
    {0x09, 3, 8, {4, 0, true, false, false, false}},
    {0x07, 3, 8, {7, 0, false, false, false, false}},
    {0xF0, 3, 8, {0, 7, false, true, false, false}},
    {0x2C, 3, 8, {1, 2, true, false, false, false}},
    // Monochrome mode 7, whatever the terminal's colours.
    {0x07, 7, 256, {7, 0, false, false, false, false}},
    {0x0F, 7, 256, {7, 0, true, false, false, false}},
    {0x01, 7, 256, {7, 0, false, false, true, false}},
    {0x09, 7, 256, {7, 0, true, false, true, false}},
    {0x81, 7, 8, {7, 0, false, true, true, false}},
    {0x70, 7, 256, {7, 0, false, false, false, true}},
    {0x78, 7, 256, {7, 0, false, false, false, true}},
    {0xF0, 7, 256, {7, 0, false, true, false, true}},
    {0x00, 7, 256, {0, 0, false, false, false, false}},
    {0x08, 7, 256, {0, 0, false, false, false, false}},
    {0x80, 7, 256, {0, 0, false, true, false, false}},
    {0x88, 7, 256, {0, 0, false, true, false, false}},
    {0x02, 7, 256, {7, 0, false, false, false, false}},
    {0x11, 7, 256, {7, 0, false, false, true, false}},
    // A terminal without colours follows the monochrome rules.
    {0x70, 3, 0, {7, 0, false, false, false, true}},
    {0x0F, 3, 0, {7, 0, true, false, false, false}},
};

// The checks do not stop at a failure, so one run reports every row and field that differs.
TEST(AttributeMapping, Table) {
    for (const AttrCase& c : cases) {
        CellStyle s = host::style_for_attribute(c.attr, c.mode, c.colours);
        // The casts to int make the bytes print as numbers and not as characters; std::dec returns
        // to decimal for the colour count.
        EXPECT_EQ(s.fg, c.style.fg) << std::hex << int(c.attr) << " mode " << int(c.mode) << std::dec << " colours "
                                    << c.colours;
        // In the monochrome rows the background stays 0, even for 0x11 and 0x70.
        EXPECT_EQ(s.bg, c.style.bg) << std::hex << int(c.attr) << " mode " << int(c.mode) << std::dec << " colours "
                                    << c.colours;
        // Bold stands for intensity only where the colour number cannot: 0x0F gives 15 without
        // bold on 256 colours, but 7 with bold on 8 colours or in mode 7.
        EXPECT_EQ(s.bold, c.style.bold) << std::hex << int(c.attr) << " mode " << int(c.mode) << std::dec << " colours "
                                        << c.colours;
        // Bit 7 means blink and not a bright background: 0xF0 in mode 3 gives background 7, not
        // 15.
        EXPECT_EQ(s.blink, c.style.blink)
            << std::hex << int(c.attr) << " mode " << int(c.mode) << std::dec << " colours " << c.colours;
        // Underline is expected only under the monochrome rules, when the low three bits are 1, as
        // in 0x01, 0x09 and 0x11. In colour mode 0x01 is plain blue.
        EXPECT_EQ(s.underline, c.style.underline)
            << std::hex << int(c.attr) << " mode " << int(c.mode) << std::dec << " colours " << c.colours;
        // Reverse leaves the colours at 7 on 0 and relies on the terminal to swap them. 0x78
        // expects no bold although its intensity bit is set.
        EXPECT_EQ(s.reverse, c.style.reverse)
            << std::hex << int(c.attr) << " mode " << int(c.mode) << std::dec << " colours " << c.colours;
    }
}

TEST(AttributeMapping, BiosToCursesColourOrder) {
    // Red and blue trade places, which swaps bits 0 and 2: 1 becomes 4 and 3 becomes 6, while 0,
    // 2, 5 and 7 stay.
    const int expected[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int b = 0; b < 8; ++b) EXPECT_EQ(host::curses_colour(b), expected[b]) << b;
}

}  // namespace
