/*
 * Calls the message-line functions on a virtual console and reads back cells, attributes, cursor
 * position and tones. Keys have to be queued before the call that reads them, because that call
 * does not return until it is dismissed. When the queue runs dry the console throws NoKeyLeft,
 * which the tests use to stop a message while it still stands on the screen. The fixture sets up
 * screen and dialog state anew before a test, since the key stack, current attribute and lock
 * state are globals.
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

class MessageLine : public ::testing::Test {
protected:
    void SetUp() override {
        support::fresh_screen_init();
        support::fresh_dialog_globals();
    }
    void TearDown() override { vconsole::stop(); }
};

// Keys typed after the message has appeared: the message throws away what
// was typed before it, up to the first idle moment.
void after_message(std::initializer_list<uint16_t> keys) {
    // This empty shift change serves as the idle moment. Keys queued without it would count as
    // typed ahead and be thrown away.
    vconsole::shift_change(0);
    vconsole::keys(keys);
}

void fill_row(int row, char c, uint16_t attr) {
    set_attr(attr);
    move_cursor(static_cast<int16_t>(row), 0);
    screen_printf("%s", std::string(80, c).c_str());
    set_attr(color_scheme.normal);
}

TEST_F(MessageLine, LabelAndTextWhileItWaitsThenAllPutBack) {
    fill_row(24, '=', color_scheme.bright);
    set_mode_indicator("MENU");
    move_cursor(9, 30);
    set_attr(color_scheme.reverse);

    // No key is queued, so the exception leaves the screen as it looks during the wait, with
    // nothing put back yet.
    EXPECT_THROW(show_message("Cannot find file %s", "TQFIF.DOC"), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::text(0, 73, 7), "  ERROR");
    EXPECT_EQ(vconsole::attr(0, 73), 0x07);
    for (int col = 75; col <= 79; ++col) EXPECT_EQ(vconsole::attr(0, col), 0xF0) << col;
    // The text has 26 characters and 34 blanks follow, so the message covers columns 0 to 59 and
    // leaves the last 20 columns alone.
    EXPECT_EQ(vconsole::text(24, 0, 60), "Cannot find file TQFIF.DOC" + std::string(34, ' '));
    for (int col = 0; col < 60; ++col) EXPECT_EQ(vconsole::attr(24, col), 0x07) << col;
    EXPECT_EQ(vconsole::text(24, 60, 20), std::string(20, '='));
    // Row 25 is one below the last row, which hides the cursor.
    EXPECT_EQ(vconsole::cursor_row(), 25);
    EXPECT_EQ(vconsole::tones(), 1);

    // The same message, dismissed.
    vconsole::stop();
    // The exception skipped the restoring, so the second half needs a fresh screen.
    SetUp();
    fill_row(24, '=', color_scheme.bright);
    set_mode_indicator("MENU");
    move_cursor(9, 30);
    set_attr(color_scheme.reverse);
    after_message({KB_ENTER});
    EXPECT_EQ(show_message("Cannot find file %s", "TQFIF.DOC"), KEY_ENTER);
    EXPECT_EQ(vconsole::text(0, 73, 7), "   MENU");
    EXPECT_EQ(vconsole::attr(0, 76), 0x70);
    // Column 60 is included to check the seam between the restored cells and the untouched ones.
    EXPECT_EQ(vconsole::text(24, 0, 61), std::string(61, '='));
    EXPECT_EQ(vconsole::attr(24, 0), 0x0F);
    EXPECT_EQ(video_state.current_attr, color_scheme.reverse);
    EXPECT_EQ(vconsole::cursor_row(), 9);
    EXPECT_EQ(vconsole::cursor_col(), 30);
}

TEST_F(MessageLine, WarningLabelFillsTheWholeArea) {
    EXPECT_THROW(show_warning("Careful"), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::text(0, 73, 7), "WARNING");
    for (int col = 73; col <= 79; ++col) EXPECT_EQ(vconsole::attr(0, col), 0xF0) << col;
    EXPECT_EQ(vconsole::text(24, 0, 8), "Careful ");
}

TEST_F(MessageLine, TextIsCutAtSixtyCharacters) {
    shift_state = SHIFT_NUM_LOCK | SHIFT_CAPS_LOCK | SHIFT_SCROLL_LOCK;
    redraw_lock_indicators();
    const std::string indicators = vconsole::text(24, 60, 20);
    // 60 just fits and 61 is the first length to be cut. The lock indicators from column 60 on
    // must survive both.
    for (size_t length : {60u, 61u, 75u}) {
        SCOPED_TRACE(length);
        std::string text(length, 'x');
        EXPECT_THROW(show_message("%s", text.c_str()), vconsole::NoKeyLeft);
        EXPECT_EQ(vconsole::text(24, 0, 60), std::string(60, 'x'));
        EXPECT_EQ(vconsole::text(24, 60, 20), indicators);
        EXPECT_EQ(vconsole::attr(24, 61), 0x70);
    }
}

// A key other than Enter or Esc closes the message as Enter would and goes onto the key stack,
// where read_key finds it. Esc is used up and returned as KEY_ESC.
TEST_F(MessageLine, AnyOtherKeyDismissesAndReachesTheDialog) {
    after_message({vconsole::key_for('d')});
    EXPECT_EQ(show_message("Directory does not exist"), KEY_ENTER);
    ASSERT_EQ(key_stack.count, 1);
    EXPECT_EQ(read_key(), 'd');

    after_message({KB_UP});
    EXPECT_EQ(show_message("x"), KEY_ENTER);
    EXPECT_EQ(read_key(), KEY_UP);

    after_message({KB_ESC});
    EXPECT_EQ(show_message("x"), KEY_ESC);
    EXPECT_EQ(key_stack.count, 0);
}

// Had 'p' or one of the typed letters closed the message, the result would be KEY_ENTER. KEY_ESC
// and two empty queues show that they were dropped.
TEST_F(MessageLine, TypeAheadAndPushedKeysDoNotDismiss) {
    push_key('p');
    vconsole::type("abc");
    after_message({KB_ESC});
    EXPECT_EQ(show_message("x"), KEY_ESC);
    EXPECT_EQ(key_stack.count, 0);
    EXPECT_EQ(vconsole::keys_left(), 0);
}

// Enter closes the message and a second key gives the answer. Any other key is itself the answer,
// so 'm' is still unread in the second half.
TEST_F(MessageLine, ThenKeyWaitsForOneMoreKeyAfterEnter) {
    after_message({KB_ENTER, vconsole::key_for('y')});
    EXPECT_EQ(show_message_then_key("Replace?"), 'y');

    after_message({vconsole::key_for('n')});
    vconsole::type("m");
    EXPECT_EQ(show_message_then_key("Replace?"), 'n');
    EXPECT_EQ(vconsole::keys_left(), 1);
}

TEST_F(MessageLine, KeepCursorLeavesTheCursorVisible) {
    move_cursor(1, 40);
    EXPECT_THROW(show_message_keep_cursor("Invalid date"), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::cursor_row(), 1);
    EXPECT_EQ(vconsole::cursor_col(), 40);
    EXPECT_EQ(vconsole::text(0, 75, 5), "ERROR");

    vconsole::stop();
    SetUp();
    // The warning flag lasts for one message: the call clears it on the way out.
    message_is_warning = 1;
    move_cursor(1, 40);
    after_message({KB_ENTER});
    EXPECT_EQ(show_message_keep_cursor("Invalid date"), KEY_ENTER);
    EXPECT_EQ(message_is_warning, 0);
    EXPECT_EQ(vconsole::cursor_row(), 1);
    EXPECT_EQ(vconsole::cursor_col(), 40);
}

// The first shift change is the idle moment, the second falls within the wait. Closing must draw
// the new lock state, not bring back the old cells.
TEST_F(MessageLine, CapsLockSwitchedDuringTheWaitShowsAfterwards) {
    vconsole::shift_change(0);
    vconsole::shift_change(SHIFT_CAPS_LOCK);
    vconsole::key(KB_ENTER);
    show_message("x");
    EXPECT_EQ(vconsole::text(24, 65, 4), "CAPS");
    EXPECT_EQ(vconsole::attr(24, 65), 0x70);
}

// The value in brackets is the stack count, 0x64 or 100. The failed push leaves the count alone,
// and the error text takes the full 80 columns instead of 60.
TEST_F(MessageLine, HundredKeysFitTheHundredAndFirstIsAProgramError) {
    fill_row(24, '=', color_scheme.reverse);
    for (int i = 0; i < 100; ++i) push_key('a');
    EXPECT_EQ(key_stack.count, 100);
    try {
        push_key('b');
        FAIL() << "the program went on";
    } catch (const vconsole::ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(vconsole::text(24), "Program error 0301 (0064)" + std::string(55, ' '));
    for (int col = 0; col < 80; ++col) EXPECT_EQ(vconsole::attr(24, col), 0x07) << col;
    EXPECT_EQ(key_stack.count, 100);
}

// Short values are padded to four digits, so 0x00A reads 000a. The alert attribute set beforehand
// must not colour the text.
TEST_F(MessageLine, ProgramErrorShowsBothValuesInLowerCaseHex) {
    set_attr(color_scheme.alert);
    try {
        program_error(0xBEEF, 0x00A);
        FAIL() << "the program went on";
    } catch (const vconsole::ProgramExit& e) {
        EXPECT_EQ(e.status, 0);
    }
    EXPECT_EQ(vconsole::line(24), "Program error beef (000a)");
    EXPECT_EQ(vconsole::attr(24, 0), 0x07);
}

TEST_F(MessageLine, ExitProgramEndsWithTheStatus) {
    for (uint16_t status : {0, 1, 7}) {
        try {
            exit_program(status);
            FAIL();
        } catch (const vconsole::ProgramExit& e) {
            EXPECT_EQ(e.status, status);
        }
    }
}

}  // namespace
