/*
 * Checks the mode word at the end of row 0 and the lock indicators on row 24, cell by cell, on a
 * virtual console. The fixture starts a console with chosen lock keys and resets the dialog
 * globals before a test, and stops the console after it. Tests queue lock changes and keys;
 * read_key or show_message takes them in and draws the indicators on the way. One test instead
 * sets shift_state and calls the drawing functions directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"

namespace {

class StatusLine : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override { vconsole::stop(); }

    void start(uint16_t shift = 0) {
        vconsole::Options options;
        options.shift_flags = shift;
        support::fresh_screen_init(options);
        support::fresh_dialog_globals();
    }
};

void expect_cells(int row, int col, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE("column " + std::to_string(col + i));
        EXPECT_EQ(vconsole::ch(row, static_cast<int>(col + i)), static_cast<uint8_t>(text[i]));
        EXPECT_EQ(vconsole::attr(row, static_cast<int>(col + i)), attribute);
    }
}

// What the three indicators show for a lock state.
void expect_indicators(uint16_t flags) {
    SCOPED_TRACE("lock state " + std::to_string(flags));
    if (flags & SHIFT_NUM_LOCK)
        expect_cells(24, 61, "NUM", 0x70);
    else
        expect_cells(24, 61, "   ", 0x07);
    if (flags & SHIFT_CAPS_LOCK)
        expect_cells(24, 65, "CAPS", 0x70);
    else
        expect_cells(24, 65, "    ", 0x07);
    if (flags & SHIFT_SCROLL_LOCK)
        expect_cells(24, 70, "SCROLL", 0x70);
    else
        expect_cells(24, 70, "      ", 0x07);
}

// The mode field is the last seven columns, 73 to 79. A word is set flush right, so MENU starts at
// 80 - 4 = 76 and the three columns before it are blanked. The row of # shows where the blanking
// stops: column 72 must survive.
TEST_F(StatusLine, ModeWordEndsInColumn79InReverse) {
    move_cursor(0, 0);
    screen_printf("%s", std::string(80, '#').c_str());
    move_cursor(7, 12);
    set_attr(color_scheme.bright);

    set_mode_indicator("MENU");
    expect_cells(0, 73, "   ", 0x07);
    expect_cells(0, 76, "MENU", 0x70);
    EXPECT_EQ(vconsole::ch(0, 72), '#');
    EXPECT_EQ(video_state.current_attr, color_scheme.bright);
    EXPECT_EQ(vconsole::cursor_row(), 7);
    EXPECT_EQ(vconsole::cursor_col(), 12);

    // A null word blanks all seven columns, back in the normal attribute, so no reverse cells stay
    // behind.
    set_mode_indicator(nullptr);
    expect_cells(0, 73, "       ", 0x07);
    EXPECT_EQ(vconsole::ch(0, 72), '#');
}

TEST_F(StatusLine, WaitBlinksAndParksTheCursor) {
    set_mode_indicator("EDIT");
    move_cursor(5, 5);
    set_attr(color_scheme.reverse);

    show_wait_indicator(1);
    expect_cells(0, 73, "   ", 0x07);
    // 0xF0 is the reverse attribute 0x70 with the blink bit 0x80 added.
    expect_cells(0, 76, "WAIT", 0xF0);
    // The rows run from 0 to 24, so a cursor on row 25 is out of sight.
    EXPECT_EQ(vconsole::cursor_row(), 25);
    EXPECT_EQ(video_state.current_attr, color_scheme.reverse);

    move_cursor(5, 5);
    show_wait_indicator(0);
    expect_cells(0, 73, "       ", 0x07);
    EXPECT_EQ(vconsole::cursor_row(), 5);
    EXPECT_EQ(vconsole::cursor_col(), 5);
}

TEST_F(StatusLine, LocksOnAtStartAppearAtTheFirstWait) {
    // Num Lock on: NUM is drawn; the off locks draw nothing at all.
    start(SHIFT_NUM_LOCK);
    uint16_t before = vconsole::cell(24, 65);
    vconsole::shift_change(SHIFT_NUM_LOCK);
    vconsole::type("a");
    EXPECT_EQ(read_key(), 'a');
    expect_cells(24, 61, "NUM", 0x70);
    // Columns 64 to 75 cover CAPS, SCROLL and the gaps before them. Comparing whole cells with the
    // earlier one also catches blanks that were drawn over an untouched cell.
    for (int col = 64; col <= 75; ++col) EXPECT_EQ(vconsole::cell(24, col), before) << col;
    EXPECT_EQ(lock_state_drawn, SHIFT_NUM_LOCK);
}

TEST_F(StatusLine, SwitchingALockChangesOnlyItsIndicator) {
    move_cursor(24, 0);
    screen_printf("%s", std::string(60, 'm').c_str());
    // One read_key must work through all four queued changes before it returns z, so the last
    // state, Num Lock alone, is what stays on screen.
    vconsole::shift_change(SHIFT_CAPS_LOCK | SHIFT_SCROLL_LOCK);
    vconsole::shift_change(SHIFT_SCROLL_LOCK);
    vconsole::shift_change(0);
    vconsole::shift_change(SHIFT_NUM_LOCK);
    vconsole::type("z");
    EXPECT_EQ(read_key(), 'z');
    expect_indicators(SHIFT_NUM_LOCK);
    EXPECT_EQ(vconsole::text(24, 0, 60), std::string(60, 'm'));
    // The gaps between the indicators are never touched.
    for (int col : {60, 64, 69, 76}) EXPECT_EQ(vconsole::ch(24, col), ' ') << col;
    // Scroll Lock was on and went off again, so its blanks have been drawn; while SCROLL is lit
    // the flag is expected to be 0.
    EXPECT_EQ(scroll_blank_drawn, 1);
}

TEST_F(StatusLine, EveryLockStateIsShownAgainAfterAScreenClear) {
    for (uint16_t flags = 0; flags < 8; ++flags) {
        uint16_t locks =
            static_cast<uint16_t>(((flags & 1) ? SHIFT_NUM_LOCK : 0) | ((flags & 2) ? SHIFT_CAPS_LOCK : 0) |
                                  ((flags & 4) ? SHIFT_SCROLL_LOCK : 0));
        start(locks);
        vconsole::shift_change(locks);
        vconsole::type("a");
        read_key();
        expect_indicators(locks);

        console_control(12);
        // The same lock state is reported again after the clear. Drawing only on a change of state
        // would leave the row empty here.
        vconsole::shift_change(locks);
        vconsole::type("b");
        EXPECT_EQ(read_key(), 'b');
        expect_indicators(locks);
        vconsole::stop();
    }
}

TEST_F(StatusLine, RedrawShowsEveryLockAfterRow24WasRestored) {
    // SCROLL was drawn lit, then row 24 put back to an older look: the redraw
    // after a message must not trust the remembered look.
    shift_state = SHIFT_SCROLL_LOCK | SHIFT_CAPS_LOCK;
    refresh_lock_indicators();
    expect_indicators(SHIFT_SCROLL_LOCK | SHIFT_CAPS_LOCK);
    // The 0x20 bit makes this attribute differ from 0x07, so the blanks of the unlit NUM must be
    // repainted too, not only the lit words.
    clear_rows(24, 24, color_scheme.normal | 0x20);

    redraw_lock_indicators();
    expect_indicators(SHIFT_SCROLL_LOCK | SHIFT_CAPS_LOCK);
    EXPECT_EQ(scroll_blank_drawn, 0);
    EXPECT_EQ(lock_state_drawn, SHIFT_SCROLL_LOCK | SHIFT_CAPS_LOCK);
}

TEST_F(StatusLine, LocksSwitchedDuringAMessageShowAfterIt) {
    vconsole::shift_change(SHIFT_NUM_LOCK | SHIFT_SCROLL_LOCK);
    vconsole::type("a");
    read_key();
    expect_indicators(SHIFT_NUM_LOCK | SHIFT_SCROLL_LOCK);

    // During the wait Num and Scroll go off and Caps comes on. (The message's
    // drain of type-ahead stops at the first lock change, so the wait sees
    // the second.)
    vconsole::shift_change(SHIFT_CAPS_LOCK);
    vconsole::shift_change(SHIFT_CAPS_LOCK);
    vconsole::key(KB_ENTER);
    EXPECT_EQ(show_message("Look at the locks"), KEY_ENTER);
    expect_indicators(SHIFT_CAPS_LOCK);
    EXPECT_EQ(scroll_blank_drawn, 1);
}

}  // namespace
