/*
 * Scripts keys into a virtual console, then calls the key reader and checks what comes back, which
 * tones sound and what the screen shows. Keys reach read_key from two sources: key_stack, which is
 * read first, and the console's keyboard queue. Help keys are used up inside read_key, so a test
 * follows them with an ordinary key to get a return value. The script must be queued before the
 * read, because a read that finds no key left throws NoKeyLeft instead of waiting.
 */
#include <gtest/gtest.h>

#include <string>

#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/shared.h"
#include "dialog/status_line.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"

namespace {

class KeyReader : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void TearDown() override { vconsole::stop(); }

    // A test that needs other console options calls this again after SetUp; screen and dialog
    // globals are then both rebuilt.
    void start(const vconsole::Options& options = vconsole::Options()) {
        support::fresh_screen_init(options);
        support::fresh_dialog_globals();
    }
};

TEST_F(KeyReader, OrdinaryKeysLoseTheirScanCode) {
    struct Case {
        uint16_t bios;
        uint16_t read;
    } cases[] = {
        {KB_ENTER, 0x000D},     {KB_ESC, 0x001B},
        {KB_BACKSPACE, 0x0008}, {vconsole::key_for('a'), 0x0061},
        {0x0082, 0x0082},  // Alt + keypad 130
        {KB_UP, KB_UP},    // extended keys keep their scan code
        {KB_F2, KB_F2},         {KB_CTRL_RIGHT, KB_CTRL_RIGHT},
    };
    for (const Case& c : cases) vconsole::key(c.bios);
    for (const Case& c : cases) EXPECT_EQ(read_key(), c.read) << std::hex << c.bios;
}

TEST_F(KeyReader, PushedKeysComeFirstLastPushedFirst) {
    vconsole::type("k");
    push_key('a');
    push_key(KEY_DOWN);
    push_key('c');
    EXPECT_EQ(read_key(), 'c');
    EXPECT_EQ(read_key(), KEY_DOWN);
    EXPECT_EQ(read_key(), 'a');
    // k was typed before the pushes but comes last: the keyboard is read once the stack is empty.
    EXPECT_EQ(read_key(), 'k');
    EXPECT_EQ(key_stack.count, 0);
}

TEST_F(KeyReader, PushedBackZeroIsNoKey) {
    vconsole::type("q");
    push_key(0);
    EXPECT_EQ(read_key(), 'q');
}

TEST_F(KeyReader, FlushedKeysAreNotReturned) {
    push_key('x');
    flush_keys();
    vconsole::type("y");
    EXPECT_EQ(read_key(), 'y');
}

TEST_F(KeyReader, FlushKeysThrowsAwayTypeAheadAndPushedKeys) {
    vconsole::keys({vconsole::key_for('a'), vconsole::key_for('b')});
    // Goes round push_key and stores straight into the stack; count is both the depth and the next
    // free slot.
    key_stack.keys[key_stack.count++] = vconsole::key_for('d');
    flush_keys();
    EXPECT_EQ(key_stack.count, 0);
    EXPECT_EQ(vconsole::keys_left(), 0);

    vconsole::keys({vconsole::key_for('a')});
    drain_keys();
    EXPECT_EQ(vconsole::keys_left(), 0);
}

TEST_F(KeyReader, DropPushedKeyTakesTheTopKeyOnly) {
    vconsole::type("k");
    push_key('a');
    push_key('b');
    EXPECT_EQ(drop_pushed_key(), 1);
    EXPECT_EQ(key_stack.count, 1);
    EXPECT_EQ(read_key(), 'a');
    // An empty stack: nothing dropped, and the keyboard is not touched.
    EXPECT_EQ(drop_pushed_key(), 0);
    EXPECT_EQ(key_stack.count, 0);
    EXPECT_EQ(vconsole::keys_left(), 1);
    EXPECT_EQ(read_key(), 'k');
}

TEST_F(KeyReader, HelpKeysWithoutContextOnlyBeep) {
    // F1 typed, Shift-F1 typed, F1 pushed back: each one tone, none returned.
    vconsole::keys({KB_F1, KB_SHIFT_F1});
    vconsole::type("n");
    // The stack is read first, so the order is pushed F1, typed F1, Shift-F1, then n.
    push_key(KEY_F1);
    EXPECT_EQ(read_key(), 'n');
    EXPECT_EQ(vconsole::tones(), 3);
    EXPECT_EQ(vconsole::line(24), "");
}

TEST_F(KeyReader, ShiftF1BeepsEvenWithAContext) {
    help_context = 7;
    vconsole::key(KB_SHIFT_F1);
    vconsole::type("n");
    EXPECT_EQ(read_key(), 'n');
    EXPECT_EQ(vconsole::tones(), 1);
}

TEST_F(KeyReader, F1WithAContextReportsNoHelpFile) {
    help_context = 3;
    move_cursor(6, 9);
    vconsole::key(KB_F1);
    // The message waits: look at it.
    EXPECT_THROW(read_key(), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::text(24, 0, 25), "Help file is unavailable ");
    EXPECT_EQ(vconsole::text(0, 75, 5), "ERROR");
    EXPECT_EQ(help_busy, 1);
}

TEST_F(KeyReader, F1DuringTheHelpMessageOnlyBeeps) {
    help_context = 3;
    // F1, then (after the message's drain) F1 again while it waits, then Enter
    // for the message and a key for the caller.
    vconsole::key(KB_F1);
    // This idle moment ends the message's drain; without it the keys queued next would be thrown
    // away with the type-ahead.
    vconsole::shift_change(0);
    vconsole::keys({KB_F1, KB_ENTER});
    vconsole::type("r");
    EXPECT_EQ(read_key(), 'r');
    EXPECT_EQ(vconsole::tones(), 2);  // the message's own, the second F1's
    EXPECT_EQ(help_busy, 0);
    EXPECT_EQ(vconsole::line(24), "");
}

TEST_F(KeyReader, IdleLoopGivesTheTimeSliceAwayUnderAMultitasker) {
    vconsole::Options options;
    options.multitasker = true;
    start(options);
    ASSERT_EQ(video_state.shadow_active, 1);
    vconsole::shift_change(0);
    vconsole::shift_change(0);
    vconsole::type("a");
    EXPECT_EQ(read_key(), 'a');
    EXPECT_GE(vconsole::time_slices_released(), 2);
}

TEST_F(KeyReader, IdleLoopKeepsTheTimeSliceWithoutAMultitasker) {
    vconsole::shift_change(0);
    vconsole::type("a");
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(vconsole::time_slices_released(), 0);
}

TEST_F(KeyReader, PollKeyReadsShiftFlagsOnlyWhenEmpty) {
    vconsole::set_shift(SHIFT_CAPS_LOCK);
    vconsole::key(vconsole::key_for('a'));
    // Unlike read_key, poll_key hands back the code with its scan code, and shift_state stays as
    // it was until a poll finds the queue empty.
    EXPECT_EQ(poll_key(), vconsole::key_for('a'));
    EXPECT_EQ(shift_state, 0);
    EXPECT_EQ(poll_key(), 0);
    EXPECT_EQ(shift_state, SHIFT_CAPS_LOCK);
}

}  // namespace
