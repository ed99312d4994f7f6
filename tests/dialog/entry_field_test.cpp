/*
 * Runs the entry field on scripted keys over a virtual console and checks the value, the cells
 * drawn, the cursor, the tones and the toolkit's shared state. A result of -2 means the script ran
 * out with the field still open, which lets a test look at the screen in the middle of editing; 0
 * is an accepted value and 1 a field left without one. Several tests therefore play the same keys
 * twice, once open for the screen and once with Enter for the value. Settings such as the cursor
 * shape, help context and recall slot are globals, so fresh_toolkit() separates cases that must
 * not affect each other.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialog/field_support.h"

using namespace field_test;

namespace {

class EntryField : public ::testing::Test {
protected:
    void SetUp() override { fresh_toolkit(); }
    void TearDown() override { vconsole::stop(); }
};

// The destination field of fontinst: row 1, column 23, 80 positions in the
// window 23-79.
Field destination_like(int16_t window_right = 79) {
    Field f;
    f.descriptor.flags = EF_WINDOW;
    f.descriptor.window_left = 23;
    f.descriptor.window_right = static_cast<uint16_t>(window_right);
    return f;
}

// Cuts or fills to exactly n characters, because a window's expected text has to include the
// blanks after a short value.
std::string pad(const std::string& s, size_t n) {
    std::string r = s.substr(0, n);
    r.resize(n, ' ');
    return r;
}

// The index must lie inside the string: substr throws when i + 1 is past the end.
std::string without(const std::string& s, size_t i) { return s.substr(0, i) + s.substr(i + 1); }

struct WindowCase {
    const char* name;
    std::string initial;
    Script keys;
    int16_t window_right;
    std::string shown;  // the window's cells
    int cursor_col;
    int cursor_pos;
    std::string value;  // after Enter
};

// The window 23-79 has 57 columns, and one of them is needed for the cursor behind the last
// character. With the cursor at the end of n characters the first one shown is therefore n - 56: 1
// for 57 characters, 24 for 80. The 10-column window gives 80 - 9 = 71 in the same way.
TEST_F(EntryField, WindowArithmeticOfTheDestinationField) {
    const std::string t80 = sample_text(80);
    const std::string t61 = sample_text(61);
    const std::string t70 = sample_text(70);
    // Two cases on 61 characters start with 5 hidden at the left. Backspace at position 30 brings
    // one of them back, so the cursor moves to position 29 but stays in column 23 + 29 - 4 = 48.
    // Del at position 51 also brings one back, and there the position stays while the column goes
    // from 69 to 70.
    const std::vector<WindowCase> cases = {
        {"57th character scrolls by one", "", Script().t(sample_text(57)), 79, sample_text(57).substr(1) + " ", 79, 57,
         sample_text(57)},
        {"End on 80 characters", t80, Script().k(KB_HOME).k(KB_END), 79, t80.substr(24) + " ", 79, 80, t80},
        {"Home from the end", t80, Script().k(KB_HOME), 79, t80.substr(0, 57), 23, 0, t80},
        {"Backspace with text hidden at the left", t61, Script().k(KB_LEFT, 31).k(KB_BACKSPACE), 79,
         pad(without(t61, 29).substr(4), 57), 48, 29, without(t61, 29)},
        {"Del with text hidden at the right", t80, Script().k(KB_HOME).k(KB_RIGHT, 10).k(KB_DEL), 79,
         without(t80, 10).substr(0, 57), 33, 10, without(t80, 10)},
        {"Del near the end with text hidden only at the left", t61, Script().k(KB_LEFT, 10).k(KB_DEL), 79,
         pad(without(t61, 51).substr(4), 57), 70, 51, without(t61, 51)},
        {"insert past the window", t70, Script().k(KB_HOME).k(KB_RIGHT, 5).t("#"), 79,
         (t70.substr(0, 5) + "#" + t70.substr(5)).substr(0, 57), 29, 6, t70.substr(0, 5) + "#" + t70.substr(5)},
        {"10-column window, End", t80, Script().k(KB_HOME).k(KB_END), 32, t80.substr(71) + " ", 32, 80, t80},
        {"10-column window, Home", t80, Script().k(KB_HOME), 32, t80.substr(0, 10), 23, 0, t80},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_toolkit();
        Field f = destination_like(c.window_right);
        // Dots in the field's row and the row below make any cell drawn outside the window
        // visible.
        dots(1);
        dots(2);
        Outcome open = edit(f, c.initial, c.keys);
        ASSERT_EQ(open.result, -2);
        const int width = c.window_right - 23 + 1;
        EXPECT_EQ(cells(1, 23, width), c.shown);
        EXPECT_EQ(field_cursor_col, c.cursor_col);
        EXPECT_EQ(field_cursor, c.cursor_pos);
        EXPECT_EQ(vconsole::cursor_row(), 1);
        EXPECT_EQ(vconsole::cursor_col(), c.cursor_col);
        // Nothing outside the window was touched.
        EXPECT_EQ(vconsole::text(1, 0, 23), std::string(23, '.'));
        // A window that ends in column 79 has nothing to its right to check.
        if (c.window_right < 79) {
            EXPECT_EQ(vconsole::text(1, c.window_right + 1, 79 - c.window_right),
                      std::string(79 - c.window_right, '.'));
        }
        EXPECT_EQ(vconsole::line(2), std::string(80, '.'));

        // The first run ended with the field open and gave no final value, so the keys are played
        // again from a fresh screen with Enter added.
        fresh_toolkit();
        Script done = c.keys;
        done.k(KB_ENTER);
        Outcome closed = edit(f, c.initial, done);
        EXPECT_EQ(closed.result, 0);
        EXPECT_EQ(closed.value, c.value);
        // The flag compares the final value with the initial one, so keys that just move the
        // cursor leave it 0.
        EXPECT_EQ(field_changed, c.value != c.initial ? 1 : 0);
        EXPECT_EQ(last_key, KEY_ENTER);
    }
}

TEST_F(EntryField, SetUpDrawsTheFieldAndShowsEdit) {
    set_mode_indicator("MENU");
    move_cursor(1, 23);
    screen_printf("%s", "..........");
    Field f;
    f.max_length = 8;
    f.column = 23;
    Outcome o = edit(f, "abc", Script());
    EXPECT_EQ(o.result, -2);
    // The field blanks its 8 positions and no more: the value is padded to column 30 and the two
    // dots behind it stay.
    EXPECT_EQ(cells(1, 23, 10), "abc     ..");
    for (int col = 23; col <= 30; ++col) EXPECT_EQ(vconsole::attr(1, col), 0x07) << col;
    EXPECT_EQ(vconsole::text(0, 73, 7), "   EDIT");
    EXPECT_EQ(vconsole::attr(0, 76), 0x70);
    // Editing starts behind the existing text, at 23 + 3.
    EXPECT_EQ(vconsole::cursor_col(), 26);
    // Insert mode: the underline, converted for an 8-line cell.
    EXPECT_EQ(vconsole::cursor_start(), 6);
    EXPECT_EQ(vconsole::cursor_end(), 7);
    EXPECT_EQ(help_context, -1);
}

// The field borrows the mode word, cursor shape, attribute and help context, and must give all of
// them back on both ways out. Ins is pressed first so that the shape really differs from the
// caller's when the field closes. The value is empty, so a single Esc is enough to leave.
TEST_F(EntryField, ModeWordShapeAttributeAndHelpComeBack) {
    set_mode_indicator("MENU");
    set_cursor_shape(1, 13);
    set_attr(color_scheme.reverse);
    help_context = 7;
    Field f;
    f.help = 42;
    f.max_length = 10;
    for (uint16_t end : {KB_ENTER, KB_ESC}) {
        SCOPED_TRACE(end);
        Outcome o = edit(f, "", Script().k(KB_INS).k(end));
        EXPECT_EQ(o.result, end == KB_ENTER ? 0 : 1);
        EXPECT_EQ(vconsole::text(0, 73, 7), "   MENU");
        EXPECT_EQ(cursor_shape_start, 1);
        EXPECT_EQ(cursor_shape_end, 13);
        // The shape 1-13 is kept as the caller set it, but reaches the adapter as 0-7 for an
        // 8-line cell.
        EXPECT_EQ(vconsole::cursor_start(), 0);
        EXPECT_EQ(vconsole::cursor_end(), 7);
        EXPECT_EQ(video_state.current_attr, color_scheme.reverse);
        EXPECT_EQ(help_context, 7);
        // Row 25 is below the last screen row, 24, which hides the cursor.
        EXPECT_EQ(vconsole::cursor_row(), 25);
    }
}

TEST_F(EntryField, InsAndOverwriteCursorShapes) {
    Field f;
    f.max_length = 10;
    // Colour adapters convert to an 8-line cell, monochrome keeps 14 lines.
    for (int mode : {3, 7}) {
        SCOPED_TRACE(mode);
        vconsole::stop();
        fresh_toolkit();
        support::fresh_screen_init(vconsole::Options{mode, false, false, 0});
        // Editing begins in insert mode, so one Ins switches to overwriting and its block cursor.
        Outcome o = edit(f, "abc", Script().k(KB_HOME).k(KB_INS));
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(vconsole::cursor_start(), mode == 7 ? 1 : 0);
        EXPECT_EQ(vconsole::cursor_end(), mode == 7 ? 13 : 7);
        // The call before was left open with the block cursor on, so the underline is set again as
        // the shape that the next call has to restore.
        set_cursor_shape(12, 13);
        o = edit(f, "abc", Script().k(KB_HOME).k(KB_INS).t("xy").k(KB_INS).t("z").k(KB_ENTER));
        // "xy" overwrites a and b, then the second Ins returns to insert mode and z goes in before
        // c.
        EXPECT_EQ(o.value, "xyzc");
        EXPECT_EQ(vconsole::cursor_start(), mode == 7 ? 12 : 6);
    }
}

TEST_F(EntryField, EnterOnUnchangedValueAndChangedValue) {
    Field f;
    f.max_length = 10;
    // A caller's own buffer supplies the initial value in place of the string argument, and
    // carries the accepted value from one edit into the next. It needs 11 bytes for 10 characters
    // and the final NUL.
    static char buffer[11] = "abc";
    Outcome o = edit(f, "", Script().k(KB_ENTER), buffer);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(field_changed, 0);
    EXPECT_EQ(field_filled, 1);
    EXPECT_STREQ(buffer, "abc");

    o = edit(f, "", Script().t("d").k(KB_ENTER), buffer);
    EXPECT_EQ(field_changed, 1);
    EXPECT_STREQ(buffer, "abcd");

    // A typed blank that trimming removes again changes nothing.
    o = edit(f, "", Script().t(" ").k(KB_ENTER), buffer);
    EXPECT_EQ(field_changed, 0);
    EXPECT_STREQ(buffer, "abcd");
}

TEST_F(EntryField, TrailingBlanksAndKeepBlanks) {
    Field f;
    f.max_length = 10;
    Outcome o = edit(f, "abc", Script().t("  ").k(KB_ENTER));
    EXPECT_EQ(o.value, "abc");
    // Trailing blanks are cut at Enter unless this flag is set, so the same keys now give "abc  ".
    f.descriptor.flags = EF_KEEP_BLANKS;
    o = edit(f, "abc", Script().t("  ").k(KB_ENTER));
    EXPECT_EQ(o.value, "abc  ");
    // All blanks: empty without the flag, and field_filled tells so.
    f.descriptor.flags = 0;
    o = edit(f, "", Script().t("   ").k(KB_ENTER));
    EXPECT_EQ(o.value, "");
    EXPECT_EQ(field_filled, 0);
}

// Ctrl-Right and Ctrl-Left jump 5 positions: Tab goes from 0 to 5, Shift-Tab from 12 to 7. A jump
// that is cut short at either end is still a move and makes no tone. A tone comes when the cursor
// cannot move at all, or when the key has no use in the field.
TEST_F(EntryField, MovementLimits) {
    Field f;
    f.max_length = 20;
    struct Case {
        const char* name;
        std::string initial;
        Script keys;
        int position;
        int tones;
    };
    const std::vector<Case> cases = {
        {"Ctrl-Right stops at the end", "abcd", Script().k(KB_HOME).k(KB_RIGHT, 2).k(KB_CTRL_RIGHT), 4, 0},
        {"Tab is Ctrl-Right", "abcdefghijkl", Script().k(KB_HOME).k(KB_TAB), 5, 0},
        {"Ctrl-Left stops at 0", "abcd", Script().k(KB_HOME).k(KB_RIGHT, 3).k(KB_CTRL_LEFT), 0, 0},
        {"Shift-Tab is Ctrl-Left", "abcdefghijkl", Script().k(KB_SHIFT_TAB), 7, 0},
        {"Ctrl-Right at the end beeps", "abcd", Script().k(KB_CTRL_RIGHT), 4, 1},
        {"Ctrl-Left at 0 beeps", "abcd", Script().k(KB_HOME).k(KB_CTRL_LEFT), 0, 1},
        {"Right at the end beeps", "abcd", Script().k(KB_RIGHT), 4, 1},
        {"Left at 0 beeps", "abcd", Script().k(KB_HOME).k(KB_LEFT), 0, 1},
        {"Backspace at 0 beeps", "abcd", Script().k(KB_HOME).k(KB_BACKSPACE), 0, 1},
        {"Del at the end beeps", "abcd", Script().k(KB_DEL), 4, 1},
        {"7Fh beeps", "abcd", Script().k(KB_CTRL_BACKSPACE), 4, 1},
        {"F3 and Shift-F3 without hooks beep", "abcd", Script().k(KB_F3).k(KB_SHIFT_F3), 4, 2},
        {"an unknown key beeps", "abcd", Script().k(KB_UP), 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_toolkit();
        Outcome o = edit(f, c.initial, c.keys);
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(field_cursor, c.position);
        // These values are short enough that the field does not scroll, so the column is simply 23
        // plus the position.
        EXPECT_EQ(vconsole::cursor_col(), 23 + c.position);
        EXPECT_EQ(vconsole::tones(), c.tones);
        EXPECT_EQ(cells(1, 23, static_cast<int>(c.initial.size())), c.initial);
    }
}

TEST_F(EntryField, LimitInInsertAndOverwriteMode) {
    Field f;
    f.max_length = 5;
    // A full field refuses every character in insert mode, wherever the cursor is.
    Outcome o = edit(f, "abcde", Script().k(KB_HOME).t("x").k(KB_RIGHT, 2).t("y").k(KB_ENTER));
    EXPECT_EQ(o.value, "abcde");
    // One tone for x at position 0 and one for y at position 2.
    EXPECT_EQ(vconsole::tones(), 2);
    // Overwriting is allowed up to the limit, typing at the limit beeps.
    fresh_toolkit();
    o = edit(f, "abcde", Script().k(KB_HOME).k(KB_INS).t("xy").k(KB_END).t("z").k(KB_ENTER));
    EXPECT_EQ(o.value, "xycde");
    // Overwriting a and b adds no length and is silent. After End there is no character left to
    // overwrite, so z would be a sixth one and beeps.
    EXPECT_EQ(vconsole::tones(), 1);
    EXPECT_EQ(cells(1, 23, 5), "xycde");
    // Appending stops at the limit.
    fresh_toolkit();
    o = edit(f, "", Script().t("1234567").k(KB_ENTER));
    EXPECT_EQ(o.value, "12345");
    // The characters 6 and 7 are refused, each with its own tone.
    EXPECT_EQ(vconsole::tones(), 2);
}

TEST_F(EntryField, BackspaceAndDelInAShortField) {
    Field f;
    f.max_length = 10;
    Outcome o = edit(f, "abcdef", Script().k(KB_LEFT, 2).k(KB_BACKSPACE).k(KB_DEL));
    // The cursor goes from 6 to 4, Backspace removes d and Del removes e. The cells freed at the
    // end are blanked.
    EXPECT_EQ(cells(1, 23, 8), "abcf    ");
    EXPECT_EQ(field_cursor, 3);
    o = edit(f, "abcdef", Script().k(KB_LEFT, 2).k(KB_BACKSPACE).k(KB_DEL).k(KB_ENTER));
    EXPECT_EQ(o.value, "abcf");
}

TEST_F(EntryField, EscClearsThenLeaves) {
    Field f;
    f.max_length = 10;
    static char buffer[11];
    strcpy(buffer, "abc");
    Outcome o = edit(f, "", Script().k(KB_ESC), buffer);
    // The first Esc on a filled field clears it and stays open, keeping the old text in
    // recall_text.
    ASSERT_EQ(o.result, -2);
    EXPECT_EQ(cells(1, 23, 10), std::string(10, ' '));
    EXPECT_EQ(field_cursor, 0);
    ASSERT_NE(recall_text, nullptr);
    EXPECT_STREQ(recall_text, "abc");

    o = edit(f, "", Script().k(KB_ESC).k(KB_ESC), buffer);
    EXPECT_EQ(o.result, 1);
    // The clearing touched the field's working copy; the caller's buffer changes on Enter, so
    // leaving by Esc keeps "abc".
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(last_key, KEY_ESC);
    EXPECT_EQ(field_changed, 0);

    // An empty value: the first Esc leaves.
    buffer[0] = 0;
    o = edit(f, "", Script().k(KB_ESC), buffer);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(vconsole::keys_left(), 0);
}

// Esc stores the cleared value together with its kind, and Shift-F2 puts it back if the kind
// matches and it fits. The tone counts add up through this test, because the toolkit is not reset
// until near its end: each refused recall raises the count by one.
TEST_F(EntryField, RecallAcrossFieldKinds) {
    Field text;
    text.max_length = 10;
    Outcome o = edit(text, "abc", Script().k(KB_ESC).k(KB_SHIFT_F2));
    EXPECT_EQ(cells(1, 23, 4), "abc ");
    EXPECT_EQ(field_cursor, 3);
    EXPECT_EQ(recall_kind, 0);

    // The slot stays: again in another text field, and as often as wanted.
    o = edit(text, "zz", Script().k(KB_SHIFT_F2).k(KB_SHIFT_F2).k(KB_ENTER));
    // Recall replaces the whole value instead of inserting, so neither "zz" nor the first recall
    // remains in the result.
    EXPECT_EQ(o.value, "abc");
    EXPECT_EQ(vconsole::tones(), 0);

    // A numeric field does not take a text field's value.
    Field number;
    number.max_length = 6;
    number.descriptor.flags = EF_NUMERIC;
    o = edit(number, "12", Script().k(KB_SHIFT_F2).k(KB_ENTER));
    EXPECT_EQ(o.value, "12");
    EXPECT_EQ(vconsole::tones(), 1);

    // A value longer than the field's positions is not recalled.
    Field short_text;
    short_text.max_length = 2;
    o = edit(short_text, "", Script().k(KB_SHIFT_F2).k(KB_ENTER));
    // The slot still holds the three characters of "abc", one too many for a field of 2.
    EXPECT_EQ(o.value, "");
    EXPECT_EQ(vconsole::tones(), 2);

    // A date remembers its placeholders and comes back in a date field.
    Field date;
    date.descriptor.flags = EF_DATE;
    o = edit(date, "12251990", Script().k(KB_ESC).k(KB_SHIFT_F2));
    // Clearing the date overwrote the text in the slot, and the kind is now the date flag instead
    // of 0. That is why the text field on the next call refuses it.
    EXPECT_EQ(recall_kind, EF_DATE);
    EXPECT_EQ(cells(1, 23, 10), "12/25/1990");
    o = edit(text, "", Script().k(KB_SHIFT_F2).k(KB_ENTER));
    EXPECT_EQ(vconsole::tones(), 3);
    o = edit(date, "", Script().k(KB_SHIFT_F2).k(KB_ENTER));
    EXPECT_EQ(o.value, "12251990");

    // Shift-F2 with nothing remembered beeps.
    free(recall_text);
    recall_text = nullptr;
    fresh_toolkit();
    o = edit(text, "q", Script().k(KB_SHIFT_F2).k(KB_ENTER));
    EXPECT_EQ(o.value, "q");
    EXPECT_EQ(vconsole::tones(), 1);
}

// Takes the place of malloc through the recall_malloc pointer, so that the copy made by Esc fails.
void* no_recall_memory(size_t) { return nullptr; }

TEST_F(EntryField, NoMemoryForTheRecallCopyStillClearsAndForgets) {
    Field text;
    text.max_length = 10;
    // Fills the slot first; without an earlier value the test could not show that a failed copy
    // drops it.
    edit(text, "old", Script().k(KB_ESC).k(KB_ENTER));
    ASSERT_NE(recall_text, nullptr);
    recall_malloc = no_recall_memory;
    Outcome o = edit(text, "abc", Script().k(KB_ESC).k(KB_SHIFT_F2).k(KB_ENTER));
    // Put back right after the call and before the checks, because the pointer is global and later
    // edits need a working allocator.
    recall_malloc = malloc;
    // Esc still clears; nothing is remembered, not even the earlier value.
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.value, "");
    EXPECT_EQ(recall_text, nullptr);
    // The one tone comes from Shift-F2, which finds the slot empty.
    EXPECT_EQ(vconsole::tones(), 1);
    EXPECT_EQ(cells(1, 23, 4), "    ");
}

// With EF_REPLACE the first key decides what happens to the old value. A character the field
// accepts replaces it whole, while End, Right and Enter keep it and editing goes on as usual. A
// key the field cannot use beeps and decides nothing, so the key after it counts as the first.
TEST_F(EntryField, ReplaceFirstKeyRule) {
    Field f;
    f.max_length = 10;
    f.descriptor.flags = EF_REPLACE;
    struct Case {
        const char* name;
        Field field;
        std::string initial;
        Script keys;
        std::string value;
        int tones;
    };
    Field number = f;
    number.descriptor.flags = EF_REPLACE | EF_NUMERIC;
    number.max_length = 6;
    // In the third case the cursor starts at position 0 and not behind the text: Right moves it to
    // 1 and Del takes the l, leaving "od". The empty t("") adds no key.
    const std::vector<Case> cases = {
        {"x replaces", f, "old", Script().t("x").k(KB_ENTER), "x", 0},
        {"End keeps, then appends", f, "old", Script().k(KB_END).t("x").k(KB_ENTER), "oldx", 0},
        {"the cursor starts at the first position", f, "old", Script().t("").k(KB_RIGHT).k(KB_DEL).k(KB_ENTER), "od",
         0},
        {"Enter keeps", f, "old", Script().k(KB_ENTER), "old", 0},
        {"an unknown first key beeps and the next decides", f, "old", Script().k(KB_UP).t("y").k(KB_ENTER), "y", 1},
        {"a digit replaces a number", number, "123", Script().t("9").k(KB_ENTER), "9", 0},
        {"minus replaces a number", number, "123", Script().t("-5").k(KB_ENTER), "-5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_toolkit();
        Outcome o = edit(c.field, c.initial, c.keys);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.value, c.value);
        EXPECT_EQ(vconsole::tones(), c.tones);
    }
}

// A first character that the field's kind forbids brings up a message and must not wipe the old
// value on the way. Which message appears depends on the field's flags as well as the key: '-' is
// invalid in a date, and in a number when EF_NO_SIGN is set.
TEST_F(EntryField, ReplaceFirstKeyMessages) {
    struct Case {
        uint16_t flags;
        char key;
        const char* message;
    };
    const std::vector<Case> cases = {
        {EF_REPLACE | EF_NUMERIC, 'a', "Numeric field"},
        {EF_REPLACE | EF_NUMERIC | EF_NO_SIGN, '-', "Invalid sign"},
        {EF_REPLACE | EF_NUMERIC, '.', "Invalid decimal point"},
        {EF_REPLACE | EF_DATE, 'a', "Date field"},
        {EF_REPLACE | EF_DATE, '-', "Invalid sign"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        fresh_toolkit();
        Field f;
        f.max_length = 6;
        f.descriptor.flags = c.flags;
        std::string key(1, c.key);
        Outcome o = edit(f, "12", Script().t(key));
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(vconsole::line(24), c.message);
        // The key that dismisses the message goes through the rule again.
        fresh_toolkit();
        o = edit(f, "12", Script().t(key).idle().t("7").k(KB_ENTER));
        EXPECT_EQ(o.result, 0);
        // The rejected key decided nothing, so 7 still replaces "12" instead of being added to it.
        EXPECT_EQ(o.value, "7");
    }
}

// With EF_EDGE_EXIT a key that would run over the edge accepts the value and closes the field, and
// last_key tells the caller which way the user went. The cursor starts behind "ab", so the keys to
// the right need no move before them.
TEST_F(EntryField, EdgeExit) {
    Field f;
    f.max_length = 10;
    f.descriptor.flags = EF_EDGE_EXIT;
    struct Case {
        const char* name;
        Script keys;
        uint16_t last;
    };
    const std::vector<Case> cases = {
        {"Left at 0", Script().k(KB_HOME).k(KB_LEFT), KEY_LEFT},
        {"Ctrl-Left at 0", Script().k(KB_HOME).k(KB_CTRL_LEFT), KEY_CTRL_LEFT},
        {"Right at the end", Script().k(KB_RIGHT), KEY_RIGHT},
        {"Ctrl-Right at the end", Script().k(KB_CTRL_RIGHT), KEY_CTRL_RIGHT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_toolkit();
        Outcome o = edit(f, "ab", c.keys);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(last_key, c.last);
    }
    // Tab at the end is not an exit: it beeps.
    fresh_toolkit();
    // Tab moves like Ctrl-Right but keeps its own identity here, so it gets the ordinary tone at
    // the end.
    Outcome o = edit(f, "ab", Script().k(KB_TAB));
    EXPECT_EQ(o.result, -2);
    EXPECT_EQ(vconsole::tones(), 1);
    // Without the flag Left at 0 only beeps.
    fresh_toolkit();
    f.descriptor.flags = 0;
    o = edit(f, "ab", Script().k(KB_HOME).k(KB_LEFT));
    EXPECT_EQ(o.result, -2);
    EXPECT_EQ(vconsole::tones(), 1);
}

TEST_F(EntryField, ExitKeysLeaveEvenWhenTheyEdit) {
    // The list of exit keys ends with KEY_LIST_END, which must stay last.
    static const uint16_t exits[] = {KEY_TAB, KEY_DEL, KEY_DOWN, KEY_LIST_END};
    Field f;
    f.max_length = 10;
    f.exit_keys = exits;
    for (uint16_t key : {KB_TAB, KB_DEL, KB_DOWN}) {
        SCOPED_TRACE(key);
        fresh_toolkit();
        Outcome o = edit(f, "abc", Script().k(KB_HOME).k(key));
        EXPECT_EQ(o.result, 0);
        // Del is pressed on the a, yet the value is whole: an exit key is recognised before its
        // editing action would run.
        EXPECT_EQ(o.value, "abc");
        // Tab has a different code on the keyboard side than in last_key, while Del and Down are
        // the same in both.
        EXPECT_EQ(last_key, key == KB_TAB ? uint16_t(KEY_TAB) : key);
    }
}

TEST_F(EntryField, Required) {
    Field f;
    f.max_length = 10;
    f.descriptor.flags = EF_REQUIRED;
    Outcome o = edit(f, "", Script().k(KB_ENTER));
    ASSERT_EQ(o.result, -2);
    EXPECT_EQ(vconsole::line(24), "Required field");
    EXPECT_EQ(vconsole::text(0, 75, 5), "ERROR");

    // Three blanks are refused even when blanks are kept.
    fresh_toolkit();
    // Keeping blanks affects what is returned, not what counts as filled, so the two flags
    // together still refuse blanks alone.
    f.descriptor.flags = EF_REQUIRED | EF_KEEP_BLANKS;
    o = edit(f, "", Script().t("   ").k(KB_ENTER));
    ASSERT_EQ(o.result, -2);
    EXPECT_EQ(vconsole::line(24), "Required field");

    // A date of blanks only is empty too: its slashes are no content.
    fresh_toolkit();
    f.descriptor.flags = EF_REQUIRED | EF_DATE;
    o = edit(f, "", Script().t("        ").k(KB_ENTER));
    ASSERT_EQ(o.result, -2);
    EXPECT_EQ(vconsole::line(24), "Required field");
    f.descriptor.flags = EF_REQUIRED | EF_KEEP_BLANKS;

    // The key that dismissed the message is the next key; after Enter the
    // message needs one more key.
    fresh_toolkit();
    o = edit(f, "", Script().k(KB_ENTER).idle().t("a").k(KB_ENTER));
    EXPECT_EQ(o.result, 0);
    // The a both removes the message and is typed into the field; it is not lost as a mere
    // dismissal.
    EXPECT_EQ(o.value, "a");
    fresh_toolkit();
    o = edit(f, "", Script().k(KB_ENTER).idle().k(KB_ENTER).t("b").k(KB_ENTER));
    EXPECT_EQ(o.value, "b");
}

TEST_F(EntryField, ShowSpaces) {
    Field f;
    f.max_length = 10;
    f.descriptor.flags = EF_SHOW_SPACES;
    Outcome o = edit(f, "", Script().t("a b ").k(KB_ENTER));
    // The blanks are turned into FAh in the value itself and not just on the screen, so the last
    // one is no trailing blank and is not trimmed. The literal is split because \xFA followed by b
    // would be read as one longer hex escape.
    EXPECT_EQ(o.value,
              "a\xFA"
              "b\xFA");
    EXPECT_EQ(vconsole::ch(1, 24), 0xFA);
    EXPECT_EQ(vconsole::ch(1, 26), 0xFA);
}

TEST_F(EntryField, Transparent) {
    move_cursor(5, 10);
    set_attr(color_scheme.bright);
    screen_printf("%s", "##########");
    set_attr(color_scheme.normal);
    static uint16_t under[16];
    // A saved cell has the attribute in the high byte and the character in the low byte, here a
    // bright '#', the same as what was just drawn on the screen.
    for (uint16_t& c : under) c = 0x0F00 | '#';
    Field f;
    f.row = 5;
    f.column = 10;
    f.max_length = 10;
    f.descriptor.flags = EF_TRANSPARENT;
    // The descriptor takes a pointer to the saved cells, so the array must live as long as the
    // field is being edited and cover its 10 positions.
    f.descriptor.saved_cells = under;
    Outcome o = edit(f, "abc", Script());
    ASSERT_EQ(o.result, -2);
    // No blanking, no padding.
    EXPECT_EQ(cells(5, 10, 10), "abc#######");
    EXPECT_EQ(vconsole::attr(5, 13), 0x0F);

    // A deleted character frees a cell that gets its saved cell back.
    o = edit(f, "abc", Script().k(KB_HOME).k(KB_DEL));
    // The text shrinks from three cells to two, so column 12 is the one that is given back.
    EXPECT_EQ(cells(5, 10, 10), "bc########");
    EXPECT_EQ(vconsole::attr(5, 12), 0x0F);

    // Clearing puts the saved cells back over the field.
    o = edit(f, "abc", Script().k(KB_ESC));
    EXPECT_EQ(cells(5, 10, 10), "##########");
    EXPECT_EQ(vconsole::attr(5, 10), 0x0F);
}

// The order of the hook calls: 1 for entering, 0 for leaving and 3 for Shift-F3.
std::vector<int> hook_calls;
void record_enter_leave(uint16_t entering) { hook_calls.push_back(entering); }
void record_shift_f3() {
    hook_calls.push_back(3);
    // Moves the cursor away on purpose, so that the test can see the field put it back.
    move_cursor(10, 10);
}

TEST_F(EntryField, Hooks) {
    hook_calls.clear();
    Field f;
    f.max_length = 10;
    f.descriptor.flags = EF_HOOKS;
    f.descriptor.on_enter_leave = record_enter_leave;
    f.descriptor.on_shift_f3 = record_shift_f3;
    Outcome o = edit(f, "ab", Script().k(KB_SHIFT_F3).t("c").k(KB_ENTER));
    EXPECT_EQ(o.value, "abc");
    EXPECT_EQ(hook_calls, (std::vector<int>{1, 3, 0}));
    // After the hook the cursor is put back on its cell.
    hook_calls.clear();
    o = edit(f, "ab", Script().k(KB_SHIFT_F3));
    // There is no 0 at the end, because the script ran out and the field was not left.
    EXPECT_EQ(hook_calls, (std::vector<int>{1, 3}));
    EXPECT_EQ(vconsole::cursor_row(), 1);
    EXPECT_EQ(vconsole::cursor_col(), 25);

    // F3 stands for f3_key and is then handled as if typed.
    f3_key = KEY_ENTER;
    hook_calls.clear();
    o = edit(f, "ab", Script().k(KB_F3));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(last_key, KEY_ENTER);
    f3_key = 'z';
    o = edit(f, "ab", Script().k(KB_F3).k(KB_ENTER));
    // The z taken from f3_key goes through normal typing and is appended behind "ab".
    EXPECT_EQ(o.value, "abz");
    // f3_key 0: F3 ends up as a key the field cannot use.
    fresh_toolkit();
    // The reset before this call also clears the z left in f3_key.
    o = edit(f, "ab", Script().k(KB_F3).k(KB_ENTER));
    EXPECT_EQ(o.value, "ab");
    EXPECT_EQ(vconsole::tones(), 1);
    // Without EF_HOOKS the functions are not called.
    hook_calls.clear();
    // The function pointers are still set in the descriptor; the flag alone decides whether they
    // are used.
    f.descriptor.flags = 0;
    o = edit(f, "ab", Script().k(KB_SHIFT_F3).k(KB_ENTER));
    EXPECT_TRUE(hook_calls.empty());
}

// Check functions and what they saw.
std::string checked_value;
int checked_cursor = -1;
int check_calls = 0;
// A check function gets the value after trimming and may change it in place. What it returns
// decides what follows: far_all_ones() accepts, nullptr keeps the field open without a message,
// and other text is shown as the reason for refusing. This one accepts and returns the value in
// capitals.
const char* accept_upper(char* value) {
    ++check_calls;
    checked_value = value;
    checked_cursor = field_cursor;
    for (char* p = value; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return far_all_ones();
}
// The first call cuts the value to two characters, moves the cursor to 1 and keeps the field open;
// later calls accept. The counter must be set to 0 before each edit, and the first value needs at
// least two characters for the cut to fall inside it.
const char* stay_shortened(char* value) {
    ++check_calls;
    checked_value = value;
    if (check_calls == 1) {
        value[2] = 0;
        field_cursor = 1;
        return nullptr;
    }
    return far_all_ones();
}
// Refuses the first value with a message, also moving the cursor to 1, and accepts from then on.
// It leaves the text itself alone.
const char* refuse_first(char* value) {
    ++check_calls;
    checked_value = value;
    if (check_calls == 1) {
        field_cursor = 1;
        return "Not like that";
    }
    return far_all_ones();
}

TEST_F(EntryField, CheckFunctionAccepts) {
    check_calls = 0;
    Field f;
    f.max_length = 10;
    f.check = accept_upper;
    Outcome o = edit(f, "", Script().t("ab  ").k(KB_LEFT).k(KB_ENTER));
    EXPECT_EQ(o.result, 0);
    // The capitals written by the check function are what the caller receives.
    EXPECT_EQ(o.value, "AB");
    EXPECT_EQ(checked_value, "ab");
    // The cursor, pulled back to the trimmed end.
    EXPECT_EQ(checked_cursor, 2);
    EXPECT_EQ(field_changed, 1);
}

TEST_F(EntryField, CheckFunctionStays) {
    for (uint16_t flags : {uint16_t(0), uint16_t(EF_CHECK_CURSOR)}) {
        SCOPED_TRACE(flags);
        fresh_toolkit();
        check_calls = 0;
        Field f;
        f.max_length = 10;
        f.check = stay_shortened;
        f.descriptor.flags = flags;
        Outcome o = edit(f, "", Script().t("abcd").k(KB_ENTER));
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(cells(1, 23, 5), "ab   ");
        // After a check that stays, the cursor goes to the start of the field unless
        // EF_CHECK_CURSOR lets the function's own choice stand.
        EXPECT_EQ(field_cursor, flags ? 1 : 0);
        check_calls = 0;
        o = edit(f, "", Script().t("abcd").k(KB_ENTER).t("x").k(KB_ENTER));
        // The x shows where the cursor was: at position 1 it lands between a and b, at 0 in front
        // of both. The shortened "ab" is the text being edited, so c and d do not come back.
        EXPECT_EQ(o.value, flags ? "axb" : "xab");
        EXPECT_EQ(check_calls, 2);
    }
}

TEST_F(EntryField, CheckFunctionRefuses) {
    for (uint16_t flags : {uint16_t(0), uint16_t(EF_CHECK_CURSOR)}) {
        SCOPED_TRACE(flags);
        fresh_toolkit();
        check_calls = 0;
        Field f;
        f.max_length = 10;
        f.check = refuse_first;
        f.descriptor.flags = flags;
        Outcome o = edit(f, "", Script().t("abc  ").k(KB_ENTER));
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(vconsole::line(24), "Not like that");
        // The check function saw the trimmed text, although the field itself keeps the two blanks
        // for further editing.
        EXPECT_EQ(checked_value, "abc");
        if (flags) {
            // The cursor stays visible on the position the check chose.
            EXPECT_EQ(vconsole::cursor_row(), 1);
            // Position 1 is column 23 + 1.
            EXPECT_EQ(vconsole::cursor_col(), 24);
        } else {
            EXPECT_EQ(vconsole::cursor_row(), 25);
        }
        // The value as it was at Enter, blanks included; editing goes on.
        fresh_toolkit();
        check_calls = 0;
        o = edit(f, "", Script().t("abc  ").k(KB_ENTER).idle().t("x").k(KB_ENTER));
        EXPECT_EQ(o.result, 0);
        // Without EF_CHECK_CURSOR the cursor stays where trimming left it.
        EXPECT_EQ(o.value, flags ? "axbc" : "abcx");
    }
}

// A check function that lengthens the value past what the caller holds.
const char* lengthen(char* value) {
    // Writes 16 characters and a NUL into the field's working copy, which is larger than the 6
    // bytes of the caller in the test below.
    strcpy(value, "0123456789ABCDEF");
    return far_all_ones();
}

TEST_F(EntryField, ValueLongerThanTheCallersBufferIsRefused) {
    static char buffer[6] = "ab";
    Field f;
    f.max_length = 5;
    f.check = lengthen;
    Outcome o = edit(f, "", Script().k(KB_ENTER), buffer);
    ASSERT_EQ(o.result, -2);
    EXPECT_EQ(vconsole::line(24), "Value too long");
    // The length is checked before anything is copied out, so the caller's bytes stay as they were
    // and the field remains open.
    EXPECT_STREQ(buffer, "ab");
}

TEST_F(EntryField, OverlongInitialValueIsRefusedAtOnce) {
    std::string long_value(512, 'a');
    static char buffer[600];
    memcpy(buffer, long_value.c_str(), long_value.size() + 1);
    set_mode_indicator("MENU");
    Field f;
    Outcome o = edit(f, "", Script(), buffer);
    // 512 characters are one more than the field can work on. It returns 1 before touching the
    // mode word or the row, and does not cut the value.
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(vconsole::text(0, 73, 7), "   MENU");
    EXPECT_EQ(vconsole::line(1), "");

    // 511 characters are taken.
    buffer[511] = 0;
    f.descriptor.flags = EF_WINDOW;
    f.descriptor.window_left = 23;
    f.descriptor.window_right = 79;
    o = edit(f, "", Script().k(KB_ENTER), buffer);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(strlen(buffer), 511u);
}

TEST_F(EntryField, InitialValueLongerThanTheFieldIsShownAndPutBack) {
    // A narrow field without a window: the strip beyond its width is saved and
    // restored, and nothing is drawn past column 79.
    dots(3);
    dots(4);
    Field f;
    f.row = 3;
    f.column = 70;
    f.max_length = 4;
    const std::string initial = "abcdefghijklmnopqrstuvwxyz";
    Outcome o = edit(f, initial, Script());
    ASSERT_EQ(o.result, -2);
    EXPECT_EQ(cells(3, 70, 10), "abcdefghij");
    EXPECT_EQ(vconsole::line(4), std::string(80, '.'));
    // The cursor would belong in column 70 + 26 = 96, so it is held at the last column of the
    // screen.
    EXPECT_EQ(vconsole::cursor_col(), 79);

    // Deleting at the hidden end writes nowhere; Enter keeps the rest whole.
    fresh_toolkit();
    dots(3);
    dots(4);
    // Del at the end finds nothing to remove and Backspace takes the z. Both happen beyond column
    // 79, where no cell may be written, least of all at the start of row 4.
    o = edit(f, initial, Script().k(KB_DEL).k(KB_BACKSPACE).k(KB_ENTER));
    EXPECT_EQ(o.value, initial.substr(0, 25));
    EXPECT_EQ(vconsole::line(4), std::string(80, '.'));
    // On leaving, the strip beyond the declared width shows what was there.
    EXPECT_EQ(cells(3, 70, 10), "abcd......");
}

TEST_F(EntryField, ShowPrompt) {
    move_cursor(1, 0);
    screen_printf("%s", std::string(80, 'x').c_str());
    set_attr(color_scheme.reverse);
    // The return value is the length of the formatted text, 22 here and 6 for "Disk 4", so a
    // caller can place its field right behind the prompt.
    EXPECT_EQ(show_prompt("Destination directory:"), 22);
    EXPECT_EQ(vconsole::line(1), "Destination directory:");
    EXPECT_EQ(vconsole::attr(1, 0), 0x07);
    // The whole row is cleared in the normal attribute, even though the current one is reverse and
    // the prompt ends long before column 79.
    EXPECT_EQ(vconsole::attr(1, 79), 0x07);
    EXPECT_EQ(vconsole::cursor_row(), 25);
    EXPECT_EQ(show_prompt("%s %d", "Disk", 4), 6);
    // No text at all still clears the row, and counts as length 0.
    EXPECT_EQ(show_prompt(nullptr), 0);
    EXPECT_EQ(vconsole::line(1), "");
}

TEST_F(EntryField, HelpContextDuringTheCall) {
    Field f;
    f.help = -1;
    // F1 with no help only beeps and never reaches the field.
    Outcome o = edit(f, "a", Script().k(KB_F1).k(KB_ENTER));
    EXPECT_EQ(o.value, "a");
    EXPECT_EQ(vconsole::tones(), 1);
    // With a help context F1 says that help is unavailable.
    fresh_toolkit();
    f.help = 5;
    o = edit(f, "a", Script().k(KB_F1));
    EXPECT_EQ(vconsole::line(24), "Help file is unavailable");
}

}  // namespace

namespace {

// A numeric field with two decimals in a 5-column window: a point that lies to
// the right of the window is still the value's one point.
Field narrow_number() {
    // Five columns hold four characters and the cursor, so the end of "1234567.5" shows as "67.5 "
    // and the start as "12345" without the point.
    Field f;
    f.max_length = 10;
    f.descriptor.flags = EF_NUMERIC | EF_WINDOW;
    f.descriptor.decimals = 2;
    f.descriptor.window_left = 23;
    f.descriptor.window_right = 27;
    return f;
}

int stay_calls = 0;
// Keeps the field open on the first Enter and accepts afterwards. The counter has to go back to 0
// before each edit, or the second run would skip the stay.
const char* stay_once(char*) { return ++stay_calls == 1 ? nullptr : far_all_ones(); }

// The rule of one decimal point must look at the whole value and not at the visible cells. The
// field's text is built anew in each case, by the set-up, by a recall and after a check that
// stays, and a second point typed at the end must be refused after all three.
TEST_F(EntryField, PointBeyondTheWindowStillCounts) {
    struct Case {
        const char* name;
        std::string initial;
        Script before;  // keys that bring the point out of sight, then the cursor to the end
        bool with_check;
    };
    const std::vector<Case> cases = {
        {"set-up", "1234567.5", Script(), false},
        {"recall", "1234567.5", Script().k(KB_ESC).k(KB_SHIFT_F2), false},
        {"after the check function stays", "1234567.5", Script().k(KB_HOME).k(KB_ENTER).k(KB_END), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_toolkit();
        stay_calls = 0;
        Field f = narrow_number();
        if (c.with_check) f.check = stay_once;
        Script keys = c.before;
        keys.t(".");
        Outcome o = edit(f, c.initial, keys);
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(vconsole::line(24), "Invalid decimal point");

        fresh_toolkit();
        stay_calls = 0;
        keys = c.before;
        keys.t(".").idle().k(KB_ENTER).k(KB_ENTER);
        o = edit(f, c.initial, keys);
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.value, "1234567.5");
        // The last view stays on the screen after the field closes: the cursor at position 9 puts
        // the first visible character at 9 - 4 = 5.
        EXPECT_EQ(cells(1, 23, 5), "67.5 ");
    }
}

// A date has a fixed form, 8 digits shown in 10 positions with the slashes, so max_length must not
// affect it. The values tried are negative, zero, the longest text length and one far beyond it.
TEST_F(EntryField, DateFieldIgnoresMaxLength) {
    for (int16_t max_length : {int16_t(-1), int16_t(0), int16_t(511), int16_t(30000)}) {
        SCOPED_TRACE(max_length);
        fresh_toolkit();
        Field f;
        f.max_length = max_length;
        f.descriptor.flags = EF_DATE;
        Outcome o = edit(f, "12251990", Script());
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(cells(1, 23, 11), "12/25/1990 ");
        EXPECT_EQ(vconsole::text(0, 73, 7), "   EDIT");

        fresh_toolkit();
        o = edit(f, "12251990", Script().k(KB_BACKSPACE).t("1").k(KB_ENTER));
        EXPECT_EQ(o.result, 0);
        // Backspace removes the last 0 and 1 takes its place. The value is returned without the
        // slashes that the screen shows.
        EXPECT_EQ(o.value, "12251991");
    }
}

TEST_F(EntryField, OverlongInitialValueDrawsOnlyWhatIsPutBack) {
    // 60 characters in a field of 4 from column 0: the 40 cells beyond the
    // field are saved, and nothing is drawn past them.
    const std::string initial = sample_text(60);
    Field f;
    f.row = 3;
    f.column = 0;
    f.max_length = 4;
    // The untouched text and one shortened at both ends are tried, because Home, End and the
    // deletions each draw the text again and could run past the saved strip.
    for (const Script& keys : {Script(), Script().k(KB_HOME).k(KB_DEL).k(KB_END).k(KB_BACKSPACE)}) {
        fresh_toolkit();
        dots(3);
        Outcome o = edit(f, initial, keys);
        ASSERT_EQ(o.result, -2);
        // The field's 4 cells and the 40 saved ones end at column 43, so the dots from 44 to 79
        // must never be overwritten, not even while the field is open.
        EXPECT_EQ(cells(3, 44, 36), std::string(36, '.'));

        fresh_toolkit();
        dots(3);
        Script done = keys;
        done.k(KB_ENTER);
        o = edit(f, initial, done);
        EXPECT_EQ(o.result, 0);
        // The row keeps the first four characters of the edited value, and the strip behind them
        // has its dots back.
        EXPECT_EQ(vconsole::line(3), o.value.substr(0, 4) + std::string(76, '.'));
    }
}

TEST_F(EntryField, BackspaceInAWindowedDateKeepsItsSlashes) {
    Field f;
    f.descriptor.flags = EF_DATE | EF_WINDOW;
    f.descriptor.window_left = 23;
    f.descriptor.window_right = 27;
    struct Case {
        const char* name;
        Script keys;
        std::string shown;
        int cursor_col;
        std::string value;  // after Enter
    };
    // At the end, "12/25/199" has the cursor at 9 and shows from position 5, which is a slash. In
    // the second case a 2 is removed and the digits behind it close up while the slashes keep
    // their places: "12/25/1990" becomes "12/51/990", and from position 1 the window shows
    // "2/51/".
    const std::vector<Case> cases = {
        // The slash hidden at the left comes into view.
        {"at the end", Script().k(KB_BACKSPACE), "/199 ", 27, "1225199"},
        // The text after the cursor moves across a slash.
        {"before a slash", Script().k(KB_HOME).k(KB_RIGHT, 4).k(KB_LEFT, 2).k(KB_BACKSPACE), "2/51/", 23, "1251990"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_toolkit();
        dots(1);
        Outcome o = edit(f, "12251990", c.keys);
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(cells(1, 23, 5), c.shown);
        EXPECT_EQ(vconsole::cursor_col(), c.cursor_col);
        // Moving digits across a slash must not push text out of the 5-column window, so columns
        // 28 to 79 keep their dots.
        EXPECT_EQ(vconsole::text(1, 28, 52), std::string(52, '.'));

        fresh_toolkit();
        Script done = c.keys;
        done.k(KB_ENTER);
        o = edit(f, "12251990", done);
        EXPECT_EQ(o.value, c.value);
    }
}

}  // namespace
