/*
 * Drives the text routines of the screen layer against a virtual console and reads back the
 * characters, attributes, cursor and port writes that result. Each test starts from a fresh screen
 * and stops the console afterwards, so cursor and attribute do not carry over between tests. A
 * cell is a 16-bit value with the attribute in the high byte and the character in the low one:
 * 0x0720 is a space in the normal attribute. The screen has rows 0 to 24 and columns 0 to 79.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_screen.h"

namespace {

class Text : public ::testing::Test {
protected:
    void SetUp() override { support::fresh_screen_init(); }
    void TearDown() override { vconsole::stop(); }
};

// The position is kept twice, in video_state and in the console itself. Both are compared, since a
// routine that updated one alone would leave the next output in the wrong place.
void expect_cursor(int row, int col) {
    EXPECT_EQ(video_state.cursor_row, row);
    EXPECT_EQ(video_state.cursor_col, col);
    EXPECT_EQ(vconsole::cursor_row(), row);
    EXPECT_EQ(vconsole::cursor_col(), col);
}

TEST_F(Text, ScreenPrintfWritesWithCurrentAttribute) {
    move_cursor(2, 5);
    set_attr(color_scheme.bright);
    screen_printf("%s %d %04x", "abc", 42, 0x301);
    // The text is 11 characters and fills columns 5 to 15. The twelfth cell is read to show that
    // nothing was written past the end, and column 16 keeps attribute 0x07.
    EXPECT_EQ(vconsole::text(2, 5, 12), "abc 42 0301 ");
    EXPECT_EQ(vconsole::attr(2, 5), 0x0F);
    EXPECT_EQ(vconsole::attr(2, 15), 0x0F);
    EXPECT_EQ(vconsole::attr(2, 16), 0x07);
    expect_cursor(2, 16);
}

TEST_F(Text, ScreenPrintfCutsAt99Characters) {
    move_cursor(0, 0);
    screen_printf("%s", std::string(150, 'x').c_str());
    // Of the 150 characters 99 remain: 80 fill row 0 and 19 wrap to row 1, which leaves the cursor
    // at column 19.
    EXPECT_EQ(vconsole::text(0), std::string(80, 'x'));
    EXPECT_EQ(vconsole::text(1, 0, 20), std::string(19, 'x') + " ");
    expect_cursor(1, 19);
}

// Formatted output does not act on line feed or carriage return but draws them as one cell each.
// Moving the cursor by such codes is left to console_control.
TEST_F(Text, ControlCharactersAreGlyphs) {
    move_cursor(4, 0);
    screen_printf("a\nb\r");
    EXPECT_EQ(vconsole::text(4, 0, 4), std::string("a\nb\r"));
}

// Reset by the test before use, because the routine handed to emit_formatted has no other way to
// pass back a count.
uint16_t out_count = 0;
uint16_t counting_output(uint16_t ch) {
    ++out_count;
    return ch;
}

TEST_F(Text, EmitFormattedHandsEachCharacterToTheRoutine) {
    out_count = 0;
    emit_formatted(counting_output, "%s-%d", "ab", 7);
    EXPECT_EQ(out_count, 4);
    // The output routine alone decides where characters go; this one draws nothing, so the screen
    // stays blank.
    EXPECT_EQ(vconsole::cell(0, 0), 0x0720);
}

// The start is the centre column minus half the length, rounded down: 37 and 36 characters both
// give 39 - 18 = 21, and a single character stays at 39.
TEST_F(Text, CentrePrintfStartsHalfTheLengthLeft) {
    struct Case {
        std::string text;
        int start;
    } cases[] = {{std::string(37, 'T'), 21}, {std::string(36, 'T'), 21}, {"", 39}, {"A", 39}, {"AB", 38}};
    for (const Case& c : cases) {
        // Blanks the row first, or the ends of a longer text from the case before would still be
        // there.
        clear_rows(9, 9, 0x0720);
        centre_printf(9, 39, "%s", c.text.c_str());
        EXPECT_EQ(vconsole::line(9), c.text.empty() ? "" : std::string(c.start, ' ') + c.text) << c.text.size();
        expect_cursor(9, c.start + static_cast<int>(c.text.size()));
    }
    // The text is not formatted a second time.
    centre_printf(10, 39, "%s", "100%d");
    EXPECT_EQ(vconsole::line(10), std::string(37, ' ') + "100%d");
}

// Movement wraps at the edges without scrolling: left from (0, 0) goes to (24, 79), and up or down
// keeps the column. Code 10 goes to column 0 of the next row, and from row 24 to row 0.
TEST_F(Text, ConsoleControlMovesTheCursor) {
    struct Case {
        int row, col;
        uint16_t code;
        int to_row, to_col;
    } cases[] = {
        {0, 0, KB_LEFT, 24, 79},   {24, 79, KB_RIGHT, 0, 0}, {10, 0, KB_LEFT, 9, 79},
        {10, 79, KB_RIGHT, 11, 0}, {0, 5, KB_UP, 24, 5},     {24, 5, KB_DOWN, 0, 5},
        {24, 7, 10, 0, 0},         {5, 40, 10, 6, 0},        {7, 7, KB_UP, 6, 7},
    };
    for (const Case& c : cases) {
        move_cursor(c.row, c.col);
        EXPECT_EQ(console_control(c.code), c.code);
        expect_cursor(c.to_row, c.to_col);
    }
}

// From column 0 the step back leads to the last column of the row above, where the Q was put.
TEST_F(Text, BackspaceBlanksTheCellBefore) {
    move_cursor(2, 79);
    put_char('Q');
    set_attr(color_scheme.reverse);
    move_cursor(3, 0);
    console_control(8);
    EXPECT_EQ(vconsole::cell(2, 79), 0x7020);  // a space with the current attribute
    expect_cursor(2, 79);
}

TEST_F(Text, CarriageReturnIsAGlyph) {
    move_cursor(1, 1);
    console_control(13);
    EXPECT_EQ(vconsole::ch(1, 1), 13);
    expect_cursor(1, 2);
}

// Attribute 0x1E differs from both normal (0x07) and reverse (0x70), so untouched cells stand out:
// '#' gives 0x1E23. The character must be below 0x80, since a negative char would overwrite the
// attribute bits.
void fill_screen(char c) {
    for (int r = 0; r < 25; ++r)
        fill_region(Region{static_cast<int16_t>(r), 0, -1, 80}, static_cast<uint16_t>(0x1E00 | c));
}

TEST_F(Text, ClearCodesLeaveTheirRows) {
    struct Case {
        uint16_t code;
        int first, last;  // rows blanked
        bool homes;       // cursor to (0, 0) and attribute normal
    } cases[] = {
        {12, 0, 24, true},
        {CC_CLEAR_ABOVE_TWO, 0, 22, true},
        {CC_CLEAR_ABOVE_ONE, 0, 23, true},
        {CC_CLEAR_WORK_AREA, 4, 23, false},
    };
    for (const Case& c : cases) {
        fill_screen('#');
        // With reverse current, blanks of 0x0720 prove that the clear uses the normal attribute
        // and not the current one.
        set_attr(color_scheme.reverse);
        move_cursor(10, 10);
        // Any value other than 0 would do as a marker; code 12 sets it to 0 and the partial clears
        // leave it alone.
        lock_state_drawn = 0x60;
        console_control(c.code);
        for (int r = 0; r < 25; ++r) {
            bool blank = r >= c.first && r <= c.last;
            EXPECT_EQ(vconsole::cell(r, 0), blank ? 0x0720 : 0x1E23) << c.code << " row " << r;
            EXPECT_EQ(vconsole::cell(r, 79), blank ? 0x0720 : 0x1E23) << c.code << " row " << r;
        }
        if (c.homes) {
            expect_cursor(0, 0);
            EXPECT_EQ(video_state.current_attr, color_scheme.normal);
        } else {
            expect_cursor(10, 10);
            EXPECT_EQ(video_state.current_attr, color_scheme.reverse);
        }
        EXPECT_EQ(lock_state_drawn, c.code == 12 ? 0 : 0x60);
    }
}

TEST_F(Text, ClearToEndOfLineUsesTheNormalBlank) {
    fill_screen('#');
    set_attr(color_scheme.reverse);
    move_cursor(5, 0);
    console_control(CC_CLEAR_EOL);
    EXPECT_EQ(vconsole::line(5), "");
    EXPECT_EQ(vconsole::attr(5, 40), 0x07);
    EXPECT_EQ(vconsole::cell(4, 79), 0x1E23);
    EXPECT_EQ(vconsole::cell(6, 0), 0x1E23);
    expect_cursor(5, 0);
    EXPECT_EQ(video_state.current_attr, color_scheme.reverse);

    // Row 6 still holds the first fill. Clearing from column 75 blanks that cell and the rest of
    // the row, leaving columns 70 to 74.
    move_cursor(6, 75);
    console_control(CC_CLEAR_EOL);
    EXPECT_EQ(vconsole::text(6, 70, 10), "#####     ");
}

TEST_F(Text, DrawBoxFramesWithCurrentAttribute) {
    set_attr(color_scheme.reverse);
    // The arguments are top, left, bottom and right, with both corners included: rows 2 to 5 and
    // columns 3 to 8, so four line characters between the corners.
    draw_box(2, 3, 5, 8);
    EXPECT_EQ(vconsole::text(2, 3, 6), "\xDA\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(vconsole::text(3, 3, 6), "\xB3    \xB3");
    EXPECT_EQ(vconsole::text(4, 3, 6), "\xB3    \xB3");
    EXPECT_EQ(vconsole::text(5, 3, 6), "\xC0\xC4\xC4\xC4\xC4\xD9");
    EXPECT_EQ(vconsole::attr(2, 3), 0x70);
    EXPECT_EQ(vconsole::attr(2, 5), 0x70);
    EXPECT_EQ(vconsole::attr(3, 4), 0x07);  // interior untouched
    expect_cursor(25, 0);                   // parked
}

// Sides are drawn on the rows between top and bottom. Rows 8 and 9 have none between them, and the
// rows around the box must stay blank.
TEST_F(Text, TwoRowBoxHasNoSides) {
    draw_box(8, 10, 9, 20);
    EXPECT_EQ(vconsole::text(8, 10, 11), "\xDA" + std::string(9, '\xC4') + "\xBF");
    EXPECT_EQ(vconsole::text(9, 10, 11), "\xC0" + std::string(9, '\xC4') + "\xD9");
    EXPECT_EQ(vconsole::line(7), "");
    EXPECT_EQ(vconsole::line(10), "");
}

// Only the low byte of the duration counts, and 0 stands for 256: 0x0103 gives 3 units.
TEST_F(Text, BeepProgramsTheTimerAndGate) {
    struct Case {
        uint16_t duration;
        int units;
    } cases[] = {{1, 1}, {0, 256}, {0x0103, 3}};
    for (const Case& c : cases) {
        // The console's counters keep running across the cases, so each beep is measured as a
        // difference.
        int tones = vconsole::tones(), units = vconsole::tone_units();
        int p43 = vconsole::port_writes(0x43), p42 = vconsole::port_writes(0x42), p61 = vconsole::port_writes(0x61);
        beep(c.duration);
        EXPECT_EQ(vconsole::tones() - tones, 1);
        EXPECT_EQ(vconsole::tone_units() - units, c.units);
        EXPECT_EQ(vconsole::port_writes(0x43) - p43, 1);
        // The timer takes its 16-bit divisor through port 0x42 as two bytes, after one mode byte
        // to port 0x43.
        EXPECT_EQ(vconsole::port_writes(0x42) - p42, 2);
        EXPECT_EQ(vconsole::port_writes(0x61) - p61, 2);  // on, then back off
    }
}

TEST_F(Text, DrainKeysThrowsAwayTypeAhead) {
    vconsole::keys({vconsole::key_for('a')});
    drain_keys();
    EXPECT_EQ(vconsole::keys_left(), 0);
}

TEST_F(Text, ParkedCursorIsOffTheScreen) {
    move_cursor(3, 3);
    park_cursor();
    // Row 25 is one below the last visible row, which hides the cursor without a separate on or
    // off state.
    expect_cursor(25, 0);
}

}  // namespace
