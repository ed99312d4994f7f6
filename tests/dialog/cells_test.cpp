/*
 * Checks the two cell routines, one painting attributes along a run and one shifting columns
 * inside a rectangle, on a virtual 80 by 25 screen. The fixture fills the screen with a known
 * character pattern in attribute 07h, the routine runs, and the cells are read back through
 * vconsole. Since the pattern is known, a test sees both what changed and what had to stay. The
 * table tests start the screen again for each case, so that no case sees the paint of the one
 * before.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialog/cells.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_screen.h"

namespace {

class Cells : public ::testing::Test {
protected:
    void SetUp() override {
        support::fresh_screen_init();
        // Every cell distinct: character from its column, attribute 07h.
        for (int row = 0; row < 25; ++row) {
            move_cursor(static_cast<int16_t>(row), 0);
            for (int col = 0; col < 80; ++col) {
                if (row == 24 && col == 79) break;
                // The characters run from '0' to 'o' and start over at column 64. Rows are alike,
                // so an expected character follows from the column alone.
                put_char(static_cast<uint16_t>('0' + col % 64));
            }
        }
        move_cursor(24, 79);
        put_char('0' + 79 % 64);
    }
    void TearDown() override { vconsole::stop(); }
};

// Cells of (row, col) whose attribute differs from 07h, as linear indexes.
std::vector<int> painted() {
    std::vector<int> out;
    for (int i = 0; i < 2000; ++i) {
        if (vconsole::attr(i / 80, i % 80) != 0x07) out.push_back(i);
        // A painted cell must keep its character, so each call also checks the pattern over all
        // 2000 cells.
        EXPECT_EQ(vconsole::ch(i / 80, i % 80), '0' + (i % 80) % 64) << i;
    }
    return out;
}

std::vector<int> span(int first, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out.push_back(first + i);
    return out;
}

TEST_F(Cells, PaintAttrRunCases) {
    struct Case {
        const char* name;
        int row, col, length;
        // Linear indexes, row * 80 + col: (1, 13) is 93. A negative length ends on the start cell:
        // -5 from (4, 2), index 322, covers 318 to 322. From (0, 1) the same length would begin at
        // -3 and is cut to cells 0 and 1.
        std::vector<int> cells;
    } cases[] = {
        {"Select on the menu row", 1, 13, 6, span(93, 6)},
        {"length 0", 1, 13, 0, {}},
        {"negative length ends at the column", 1, 18, -6, span(93, 6)},
        {"100 cells from row 3", 3, 0, 100, span(240, 100)},
        {"80 cells from (3, 10)", 3, 10, 80, span(250, 80)},
        {"160 cells: two whole pieces", 5, 0, 160, span(400, 160)},
        {"negative run back across a row start", 4, 2, -5, span(318, 5)},
        {"clipped at the end of the page", 24, 70, 30, span(1990, 10)},
        {"clipped before the start of the page", 0, 1, -5, span(0, 2)},
        {"whole page", 0, 0, 2000, span(0, 2000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The attribute is the high byte, 70h. The low byte ABh must not show up as a character,
        // which painted() would report.
        paint_attr_run(static_cast<int16_t>(c.row), static_cast<int16_t>(c.col), static_cast<int16_t>(c.length),
                       0x70AB);
        std::vector<int> got = painted();
        EXPECT_EQ(got, c.cells);
        for (int i : got) EXPECT_EQ(vconsole::attr(i / 80, i % 80), 0x70);
        vconsole::stop();
    }
}

std::string row_text(int row, int col, int count) { return vconsole::text(row, col, count); }

TEST_F(Cells, ShiftColumnsCases) {
    struct Case {
        const char* name;
        int n;
        std::string expected;  // columns 10-19; '.' is the fill cell
        bool changed;
    } cases[] = {
        {"left by one", 1, "BCDEFGHIJ.", true},           {"right by one", -1, ".ABCDEFGHI", true},
        {"left by three", 3, "DEFGHIJ...", true},         {"right by four", -4, "....ABCDEF", true},
        {"by the whole width", 10, "..........", true},   {"right by the whole width", -10, "..........", true},
        {"more than the width", 11, "ABCDEFGHIJ", false}, {"zero", 0, "ABCDEFGHIJ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (int row = 6; row <= 7; ++row) {
            move_cursor(static_cast<int16_t>(row), 10);
            set_attr(color_scheme.bright);
            screen_printf("ABCDEFGHIJ");
        }
        // A positive count moves the text left. The fill cell 702Eh is '.' in attribute 70h, while
        // moved cells bring their bright 0Fh along. A count of 11 exceeds the width of 10 and
        // leaves the rectangle alone, but 10 fills it.
        shift_columns(6, 10, 7, 19, static_cast<int16_t>(c.n), 0x702E);
        for (int row = 6; row <= 7; ++row) {
            EXPECT_EQ(row_text(row, 10, 10), c.expected);
            for (int i = 0; i < 10; ++i) EXPECT_EQ(vconsole::attr(row, 10 + i), c.expected[i] == '.' ? 0x70 : 0x0F);
            // Columns beside the rectangle stay.
            EXPECT_EQ(vconsole::ch(row, 9), '0' + 9);
            EXPECT_EQ(vconsole::ch(row, 20), '0' + 20);
        }
        EXPECT_EQ(row_text(5, 10, 10), ":;<=>?@ABC");
        EXPECT_EQ(row_text(8, 10, 10), ":;<=>?@ABC");
        vconsole::stop();
    }
}

TEST_F(Cells, ShiftColumnsOverAWholeRow) {
    shift_columns(2, 0, 2, 79, -1, 0x0720);
    EXPECT_EQ(vconsole::ch(2, 0), ' ');
    for (int col = 1; col < 80; ++col) EXPECT_EQ(vconsole::ch(2, col), '0' + ((col - 1) % 64)) << col;
}

TEST_F(Cells, ShiftColumnsOffTheScreenChangesNothing) {
    // A rectangle that reaches row 25 or column 84 is ignored whole, not clipped to the part on
    // the screen.
    shift_columns(24, 70, 25, 79, 1, 0x0720);
    shift_columns(3, 75, 3, 84, 1, 0x0720);
    EXPECT_TRUE(painted().empty());
    EXPECT_EQ(vconsole::ch(24, 70), '0' + 70 % 64);
    EXPECT_EQ(vconsole::ch(3, 75), '0' + 75 % 64);
}

}  // namespace
