#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialog/field_support.h"

using namespace field_test;

namespace {

class FieldDisplay : public ::testing::Test {
protected:
    void SetUp() override { fresh_toolkit(); }
    void TearDown() override { vconsole::stop(); }
};

// A date state without the editor: the positions only.
FieldState date_state(const char* text) {
    FieldState st = {};
    date_picture("\x01\x01", "\x01\x01", "\x01\x01\x01\x01", st.picture, sizeof st.picture);
    strcpy(st.text, text);
    st.length = merge_picture(st.text, st.picture, sizeof st.text);
    st.max_length = 10;
    return st;
}

TEST(FieldPositions, DatePicture) {
    FieldState st = date_state("12251990");
    EXPECT_EQ(first_position(&st), 0);
    EXPECT_EQ(end_position(&st), 10);
    const std::vector<std::pair<int, int>> next = {{0, 1}, {1, 3}, {3, 4}, {4, 6}, {8, 9}, {9, 10}, {10, 10}};
    for (auto [p, q] : next) EXPECT_EQ(next_position(&st, static_cast<int16_t>(p)), q) << p;
    const std::vector<std::pair<int, int>> prev = {{0, 0}, {1, 0}, {3, 1}, {6, 4}, {10, 9}};
    for (auto [p, q] : prev) EXPECT_EQ(prev_position(&st, static_cast<int16_t>(p)), q) << p;

    FieldState part = date_state("12");
    EXPECT_EQ(part.length, 3);
    EXPECT_EQ(end_position(&part), 3);
    FieldState empty = date_state("");
    EXPECT_EQ(first_position(&empty), 0);
    EXPECT_EQ(end_position(&empty), 0);
}

TEST(FieldPositions, TextField) {
    FieldState st = {};
    memset(st.picture, 1, 5);
    strcpy(st.text, "abc");
    st.length = 3;
    st.max_length = 5;
    EXPECT_EQ(first_position(&st), 0);
    EXPECT_EQ(end_position(&st), 3);
    EXPECT_EQ(next_position(&st, 3), 4);
    EXPECT_EQ(next_position(&st, 4), 5);
    EXPECT_EQ(next_position(&st, 5), 5);
    EXPECT_EQ(prev_position(&st, 0), 0);
    EXPECT_EQ(prev_position(&st, 3), 2);
}

std::vector<int> shifts;
void record_shift(int16_t shift) { shifts.push_back(shift); }

TEST_F(FieldDisplay, OnScrollHearsEveryPlacementButNotTheInnerOnesOfAnInsert) {
    Field f;
    f.column = 70;
    f.max_length = 20;
    f.descriptor.flags = EF_WINDOW;
    f.descriptor.window_left = 70;
    f.descriptor.window_right = 79;
    f.descriptor.on_scroll = record_shift;

    shifts.clear();
    Outcome o = edit(f, "", Script().t("abcdefghij"));
    // Set-up places twice, then each character twice (the gap, the cursor
    // after it); the tenth character moves the text one column left.
    std::vector<int> expected(21, 0);
    expected.push_back(1);
    EXPECT_EQ(shifts, expected);
    EXPECT_EQ(cells(1, 70, 10), "bcdefghij ");

    // Insert at the start: the moved characters are placed without notice.
    shifts.clear();
    o = edit(f, "abcd", Script().k(KB_HOME).t("x"));
    // Set-up, Home, the gap's own cursor and the cursor after the x.
    EXPECT_EQ(shifts, (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(cells(1, 70, 10), "xabcd     ");
    EXPECT_EQ(scroll_notify_all, 1);

    // Home from a scrolled end shifts back; Backspace with text hidden at
    // the left reports -1.
    shifts.clear();
    o = edit(f, "abcdefghijkl", Script().k(KB_BACKSPACE));
    EXPECT_EQ(shifts, (std::vector<int>{0, 3, -1, 0}));
    EXPECT_EQ(cells(1, 70, 10), "cdefghijk ");
}

TEST_F(FieldDisplay, Counter) {
    struct Case {
        std::string initial;
        Script keys;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"", Script(), "1  "},
        {sample_text(80), Script(), "81 "},
        {"abcdefghijkl", Script().k(KB_HOME).k(KB_RIGHT, 9), "10 "},
        {"abc", Script().k(KB_LEFT), "3  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        fresh_toolkit();
        dots(20);
        Field f;
        f.row = 5;
        f.column = 0;
        f.max_length = 80;
        f.descriptor.flags = EF_EXTRA;
        f.descriptor.counter_row = 20;
        f.descriptor.counter_col = 40;
        Outcome o = edit(f, c.initial, c.keys);
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(cells(20, 40, 3), c.shown);
        EXPECT_EQ(cells(20, 37, 3), "...");
        EXPECT_EQ(cells(20, 43, 3), "...");
        EXPECT_EQ(vconsole::cursor_row(), 5);
    }
    // A counter at the right edge is cut at column 79, never wrapped.
    fresh_toolkit();
    dots(21);
    Field f;
    f.max_length = 10;
    f.descriptor.flags = EF_EXTRA;
    f.descriptor.counter_row = 20;
    f.descriptor.counter_col = 78;
    Outcome o = edit(f, "abcdefghi", Script());
    EXPECT_EQ(cells(20, 78, 2), "10");
    EXPECT_EQ(vconsole::line(21), std::string(80, '.'));
}

TEST_F(FieldDisplay, FieldAtTheRightEdgeWithoutWindowStaysOnTheRow) {
    // A field that does not fit its row is drawn up to column 79 only.
    dots(7);
    Field f;
    f.row = 6;
    f.column = 75;
    f.max_length = 10;
    Outcome o = edit(f, "", Script().t("abcdefgh"));
    EXPECT_EQ(cells(6, 75, 5), "abcde");
    EXPECT_EQ(vconsole::line(7), std::string(80, '.'));
    EXPECT_EQ(vconsole::cursor_col(), 79);
    o = edit(f, "", Script().t("abcdefgh").k(KB_ENTER));
    EXPECT_EQ(o.value, "abcdefgh");
}

TEST_F(FieldDisplay, WindowWithPictureShowsLiteralsWhenScrolling) {
    // A date in a 4-column window: a separator that scrolls into view shows
    // as "/", not as its placeholder.
    Field f;
    f.column = 10;
    f.descriptor.flags = EF_DATE | EF_WINDOW;
    f.descriptor.window_left = 10;
    f.descriptor.window_right = 13;
    Outcome o = edit(f, "12251990", Script().k(KB_HOME).k(KB_RIGHT, 4));
    EXPECT_EQ(cells(1, 10, 4), "25/1");
    o = edit(f, "12251990", Script().k(KB_HOME).k(KB_RIGHT, 4).k(KB_HOME));
    EXPECT_EQ(cells(1, 10, 4), "12/2");
}

}  // namespace
