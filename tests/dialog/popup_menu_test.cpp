/*
 * Runs the popup menus on a virtual console: a test queues keys and snapshot markers, calls a menu
 * entry point, then checks the pictures, the stored selection, the return code and last_key. A
 * return of 0 means an entry was picked and 1 means the menu was left without a pick. The whole
 * script has to be queued before the call, because the menu reads it until something closes it.
 * Snapshots are numbered through the whole test, also across several menus. The box positions
 * follow from top, left, rows and the longest entry.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/popup_menu.h"
#include "dialog/status_line.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"

namespace {

// Script marker: take a picture of the screen once the keys before it are read.
const int SNAP = -1;

using Shot = vconsole::Snapshot;

// Two digits keep the entries equally long, so the box width is the prefix length plus two: "Entry
// " gives "Entry 00", eight characters.
std::vector<std::string> names(const std::string& prefix, int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "%s%02d", prefix.c_str(), i);
        v.push_back(b);
    }
    return v;
}

// A StringList over strings that live as long as the object.
struct List {
    std::vector<std::string> texts;
    std::vector<const char*> ptrs;
    explicit List(std::vector<std::string> t) : texts(std::move(t)) {
        // The pointers are taken from the member after the move, not from the parameter, since a
        // short string may keep its characters inside the string object itself.
        for (auto& s : texts) ptrs.push_back(s.c_str());
        // The menu gets no count; this null pointer ends the list.
        ptrs.push_back(nullptr);
    }
    StringList get() const { return ptrs.data(); }
};

// With these defaults the box starts at row 5, column 0, and a full page of 16 entries fills rows
// 6 to 21 with the lower frame on row 22. For top and left, -1 places the box against the bottom
// or right edge; for min_width it sets no minimum.
struct Args {
    int16_t top = 5;
    int16_t left = 0;
    OnMove on_move = nullptr;
    KeyList exit_keys = nullptr;
    int16_t rows = 16;
    int16_t restore = 1;
    int16_t store_always = 0;
    int16_t min_width = -1;
    KeyHook key_hook = nullptr;
    Availability availability = nullptr;
    const char* separator = nullptr;
    int16_t help = 7;
};

int fails_after = -1;  // allocations that succeed before popup_malloc fails
void* failing_malloc(size_t n) {
    // The counter stays at 0, so every later call fails as well. Starting from 1, the first
    // allocation succeeds and the second fails; a negative value never fails.
    if (fails_after == 0) return nullptr;
    if (fails_after > 0) --fails_after;
    return std::malloc(n);
}

class PopupMenu : public ::testing::Test {
protected:
    void SetUp() override {
        support::fresh_screen_init();
        support::fresh_dialog_globals();
        // A background that shows what the menu leaves behind.
        for (int r = 0; r < 25; ++r) {
            move_cursor(static_cast<int16_t>(r), 0);
            for (int c = 0; c < 80; ++c) {
                // Attributes run from 0x01 to 0x07 and letters shift by three a row, so a cell
                // restored to the wrong place shows up. No background cell has 0x70, the attribute
                // of the box, and the geometry checks depend on that.
                set_attr(static_cast<uint16_t>(((r + c) % 7 + 1) << 8));
                put_char(static_cast<uint16_t>('a' + (r * 3 + c) % 26));
            }
        }
        // Known attribute and cursor position, which several tests expect to find again once the
        // menu has closed.
        set_attr(0x0700);
        move_cursor(3, 7);
        // The allocator is a global pointer that the memory tests replace, so it is set back here
        // and again in TearDown.
        popup_malloc = std::malloc;
        fails_after = -1;
    }
    void TearDown() override {
        popup_malloc = std::malloc;
        vconsole::stop();
    }

    // Appends to the queue, so repeated calls build one long script. Markers go into the same
    // queue as the keys, which fixes the moment of the picture.
    void script(std::initializer_list<int> keys) {
        for (int k : keys) {
            if (k == SNAP)
                vconsole::snapshot();
            else
                vconsole::key(static_cast<uint16_t>(k));
        }
    }
    void type(const std::string& s) { vconsole::type(s); }

    int16_t run(const List& list, int16_t* selection, const Args& a = Args()) {
        return popup_menu_core(list.get(), selection, a.help, a.top, a.left, a.on_move, a.exit_keys, a.rows, a.restore,
                               a.store_always, a.min_width, a.key_hook, a.availability, a.separator);
    }
    // Throws if the script never reached that marker, for example because the menu closed too
    // early.
    const Shot& shot(size_t i) const { return vconsole::snapshots().at(i); }
};

// The row (of a box at top 5, left 0) whose bar is bright.
int bright_row(const Shot& s, int top, int bottom, int left) {
    // Looks at the mark column, which is bright during incremental pointing too, when the rest of
    // the bar is not. Stays -1 if no bar is found.
    int found = -1;
    for (int r = top + 1; r < bottom; ++r) {
        if (s.attr(r, left + 1) == 0x0F) {
            EXPECT_EQ(found, -1) << "two bars";
            found = r;
        }
    }
    return found;
}

// Bright cells of a bar from its mark column, then the rest normal (pointing)
// or all bright (lit == width + 2).
void expect_bar(const Shot& s, int row, int left, int width, int lit, uint8_t rest) {
    // A bar is the mark column, the text width and one closing blank. Since lit counts the mark as
    // well, one matched character means lit 2.
    for (int c = 0; c < width + 2; ++c) {
        SCOPED_TRACE("bar column " + std::to_string(c));
        EXPECT_EQ(s.attr(row, left + 1 + c), c < lit ? 0x0F : rest);
    }
}

// The frame line of a box row between the corners.
std::string frame_middle(const Shot& s, int row, int left, int width) { return s.text(row, left + 2, width); }

std::string more_line(int width) {
    // An odd remainder goes to the right: width 9 puts two fill characters before the word and
    // three after it. The width must be at least 4, which is also the least the menu uses.
    std::string m(width, '\xFA');
    m.replace((width - 4) / 2, 4, "more");
    return m;
}

// The fields up to min_width go into the menu; the box_ fields are the expected corners, with the
// frame included.
struct GeometryCase {
    const char* name;
    int count;
    int16_t rows, restore, top, left, min_width;
    int box_top, box_left, box_bottom, box_right;
};

class Geometry : public PopupMenu, public ::testing::WithParamInterface<GeometryCase> {};

TEST_P(Geometry, BoxCornersAndFrames) {
    const GeometryCase& g = GetParam();
    List list(std::vector<std::string>{"One",     "Two",       "Three",    "Four",     "Five",
                                       "Six",     "Seven",     "Eight",    "Nine",     "Ten",
                                       "Eleven",  "Twelve",    "Thirteen", "Fourteen", "Fifteen",
                                       "Sixteen", "Seventeen", "Eighteen", "Nineteen", "Twenty"});
    // Shrinking moves no strings, so the pointers to the remaining entries stay valid. The old
    // terminator is cut off with the tail and has to be added again.
    list.texts.resize(g.count);
    list.ptrs.resize(g.count);
    list.ptrs.push_back(nullptr);
    Args a;
    a.rows = g.rows;
    a.restore = g.restore;
    a.top = g.top;
    a.left = g.left;
    a.min_width = g.min_width;
    int16_t sel = 0;
    script({SNAP, KB_ESC});
    EXPECT_EQ(run(list, &sel, a), 1);
    const Shot& s = shot(0);
    EXPECT_EQ(s.ch(g.box_top, g.box_left), 0xDA);
    EXPECT_EQ(s.ch(g.box_top, g.box_right), 0xBF);
    EXPECT_EQ(s.ch(g.box_bottom, g.box_left), 0xC0);
    EXPECT_EQ(s.ch(g.box_bottom, g.box_right), 0xD9);
    EXPECT_EQ(s.attr(g.box_bottom, g.box_right), 0x70);
    // Just outside the box the background is untouched.
    if (g.box_right < 79) {
        // Background attributes never reach 0x70, so this value here would mean that the box was
        // drawn too wide.
        EXPECT_NE(s.attr(g.box_top, g.box_right + 1), 0x70);
    }
    if (g.box_bottom < 24) {
        EXPECT_NE(s.attr(g.box_bottom + 1, g.box_left), 0x70);
    }
    for (int r = g.box_top + 1; r < g.box_bottom; ++r) {
        EXPECT_EQ(s.ch(r, g.box_left), 0xB3);
        EXPECT_EQ(s.ch(r, g.box_right), 0xB3);
    }
    // The frame takes two columns, the mark and the closing blank two more. For columns 0 to 8 the
    // text width is 5.
    int width = g.box_right - g.box_left - 3;
    int shown = g.box_bottom - g.box_top - 1;
    std::string bottom = frame_middle(s, g.box_bottom, g.box_left, width);
    // The lower frame carries the word only while entries are left below the page, as with 20
    // entries on 16 rows.
    if (g.count > shown) {
        EXPECT_EQ(bottom, more_line(width));
    } else {
        EXPECT_EQ(bottom, std::string(width, '\xC4'));
    }
    EXPECT_EQ(frame_middle(s, g.box_top, g.box_left, width), std::string(width, '\xC4'));
    // Rows past the last entry (restore 0) stay blank.
    for (int i = g.count; i < shown; ++i) {
        EXPECT_EQ(s.text(g.box_top + 1 + i, g.box_left + 1, width + 2), std::string(width + 2, ' '));
    }
    EXPECT_EQ(s.text(g.box_top + 1, g.box_left + 2, 3), "One");
}

// Columns are the text width plus 4: a minimum of 30 from column 3 ends at 36, and three-letter
// entries, widened to 4, end at column 7. A restoring menu shrinks to its 3 entries, while a kept
// one holds all 16 rows and ends on row 22. Counted from the bottom right, the 5 by 9 box covers
// rows 20 to 24 and columns 71 to 79.
INSTANTIATE_TEST_SUITE_P(PopupMenu, Geometry,
                         ::testing::Values(
                             // Three entries, the longest "Three": box of 5 rows, 9 columns.
                             GeometryCase{"restore_shrinks", 3, 16, 1, 5, 0, -1, 5, 0, 9, 8},
                             GeometryCase{"kept_keeps_height", 3, 16, 0, 5, 0, -1, 5, 0, 22, 8},
                             GeometryCase{"min_width_30", 20, 16, 1, 2, 3, 30, 2, 3, 19, 36},
                             GeometryCase{"from_bottom_right", 3, 16, 1, -1, -1, -1, 20, 71, 24, 79},
                             GeometryCase{"rows_all", 5, -1, 1, 0, 10, -1, 0, 10, 6, 18},
                             GeometryCase{"short_entries_are_four_wide", 2, 16, 1, 5, 0, -1, 5, 0, 8, 7}),
                         [](const ::testing::TestParamInfo<GeometryCase>& i) { return std::string(i.param.name); });

TEST_F(PopupMenu, TwentyEntriesScrollOneLineAndEndShowsTheLastPage) {
    List list(names("Entry ", 20));
    int16_t sel = 0;
    for (int i = 0; i < 15; ++i) script({KB_DOWN});
    script({SNAP, KB_DOWN, SNAP, KB_END, SNAP, KB_ENTER});
    EXPECT_EQ(run(list, &sel), 0);
    EXPECT_EQ(sel, 19);
    // The bottom frame is top + 16 rows + 1, and the width is the length of "Entry 00".
    const int top = 5, bottom = 22, width = 8;
    // Entry 15 on the last row, no more mark above.
    EXPECT_EQ(bright_row(shot(0), top, bottom, 0), 21);
    EXPECT_EQ(frame_middle(shot(0), top, 0, width), std::string(width, '\xC4'));
    EXPECT_EQ(frame_middle(shot(0), bottom, 0, width), more_line(width));
    // One line scrolled: entries 1-16, the more_line above, highlight still on the last row.
    EXPECT_EQ(shot(1).text(6, 2, 8), "Entry 01");
    EXPECT_EQ(shot(1).text(21, 2, 8), "Entry 16");
    EXPECT_EQ(bright_row(shot(1), top, bottom, 0), 21);
    EXPECT_EQ(frame_middle(shot(1), top, 0, width), more_line(width));
    EXPECT_EQ(frame_middle(shot(1), bottom, 0, width), more_line(width));
    // End: the page aligned to 16 shows 16-19 and blank rows below.
    EXPECT_EQ(shot(2).text(6, 2, 8), "Entry 16");
    EXPECT_EQ(shot(2).text(9, 2, 8), "Entry 19");
    for (int r = 10; r < 22; ++r) EXPECT_EQ(shot(2).text(r, 1, 10), std::string(10, ' '));
    EXPECT_EQ(bright_row(shot(2), top, bottom, 0), 9);
    EXPECT_EQ(frame_middle(shot(2), top, 0, width), more_line(width));
    EXPECT_EQ(frame_middle(shot(2), bottom, 0, width), std::string(width, '\xC4'));
}

// Down stops at the last entry with a beep, while Space goes round without one. Starting on entry
// 19 also shows that the menu opens on the page holding the selection.
TEST_F(PopupMenu, DownBeepsAtTheEndAndSpaceWraps) {
    List list(names("Item ", 20));
    int16_t sel = 19;
    script({SNAP, KB_DOWN, SNAP, KB_SPACE, SNAP, KB_ENTER});
    // Tones are counted from here, as the console's counter runs on.
    int tones = vconsole::tones();
    EXPECT_EQ(run(list, &sel), 0);
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(vconsole::tones() - tones, 1);
    // Down on the last entry: same bar, no wrap.
    EXPECT_EQ(bright_row(shot(0), 5, 22, 0), 9);
    EXPECT_EQ(bright_row(shot(1), 5, 22, 0), 9);
    EXPECT_EQ(shot(1).text(6, 2, 7), "Item 16");
    // Space wraps to entry 0 and the first page.
    EXPECT_EQ(shot(2).text(6, 2, 7), "Item 00");
    EXPECT_EQ(bright_row(shot(2), 5, 22, 0), 6);
}

TEST_F(PopupMenu, SpaceFollowsTheLastDirection) {
    List list(names("Row ", 5));
    int16_t sel = 2;
    Args a;
    // Makes Esc store the highlight, so sel also shows where the last Space ended.
    a.store_always = 1;
    // Up then Space, Space: back to 0 and round to 4; Down (beeps), Space:
    // forward round to 0; Home, Space: 1; End, Space: 3.
    script({KB_UP, KB_SPACE, SNAP, KB_SPACE, SNAP, KB_DOWN, SNAP, KB_SPACE, SNAP, KB_HOME, KB_SPACE, SNAP, KB_END,
            KB_SPACE, SNAP, KB_ESC});
    EXPECT_EQ(run(list, &sel, a), 1);
    const int top = 5, bottom = 11;
    // Down on the last entry beeps and stays; Space forward then wraps to 0.
    std::vector<int> expected = {0, 4, 4, 0, 1, 3};
    ASSERT_EQ(vconsole::snapshots().size(), expected.size());
    // The entry number is the bar row minus the first text row, 6. After Home, Space goes on to 1,
    // but End turns the direction, so the next Space goes back from 4 to 3.
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bright_row(shot(i), top, bottom, 0) - (top + 1), expected[i]);
    }
    EXPECT_EQ(sel, 3);
}

// The search ignores case and follows the last direction. The second search starts from Alpha,
// which matches too, but the highlight comes last, so going back past Cherry it finds Avocado
// first.
TEST_F(PopupMenu, FirstLetterSearchRunsBackwardsAfterUpAndTriesTheHighlightLast) {
    List list(std::vector<std::string>{"Alpha", "Beta", "Apple", "Avocado", "Cherry"});
    int16_t sel = 2;
    Args a;
    a.store_always = 1;
    script({KB_UP, vconsole::key_for('a'), SNAP, vconsole::key_for('A'), SNAP, KB_DOWN, vconsole::key_for('a'), SNAP,
            KB_ESC});
    run(list, &sel, a);
    EXPECT_EQ(bright_row(shot(0), 5, 11, 0) - 6, 0);  // back from Beta: Alpha
    EXPECT_EQ(bright_row(shot(1), 5, 11, 0) - 6, 3);  // back round: Avocado
    EXPECT_EQ(bright_row(shot(2), 5, 11, 0) - 6, 0);  // Down to Cherry, forward: Alpha
}

// The letter a goes round the whole list and comes back to Alpha. That counts as a match, so it
// makes no sound, whereas z finds nothing and beeps.
TEST_F(PopupMenu, OnlyTheHighlightedEntryMatchesAndNothingElseBeeps) {
    List list(std::vector<std::string>{"Alpha", "Beta", "Cherry"});
    int16_t sel = 0;
    Args a;
    a.store_always = 1;
    int tones = vconsole::tones();
    script({KB_UP, vconsole::key_for('a'), SNAP, vconsole::key_for('z'), SNAP, KB_F5, KB_BACKSPACE, KB_ESC});
    run(list, &sel, a);
    EXPECT_EQ(bright_row(shot(0), 5, 9, 0) - 6, 0);
    EXPECT_EQ(bright_row(shot(1), 5, 9, 0) - 6, 0);
    // Up on entry 0, z, F5 and Backspace outside pointing: one beep each.
    EXPECT_EQ(vconsole::tones() - tones, 4);
    EXPECT_EQ(sel, 0);
}

// PgDn moves to entries 16 and 32, then to the last entry, 39, on row 13. PgUp keeps the row: 39
// becomes 23, then 7. On the first page it goes to entry 0, and just the last PgUp, which cannot
// move, beeps.
TEST_F(PopupMenu, PageKeys) {
    List list(names("Line ", 40));
    int16_t sel = 0;
    Args a;
    a.store_always = 1;
    script({KB_PGDN, SNAP, KB_PGDN, SNAP, KB_PGDN, SNAP, KB_PGUP, SNAP, KB_PGUP, SNAP, KB_PGUP, SNAP, KB_PGUP, SNAP,
            KB_ESC});
    int tones = vconsole::tones();
    run(list, &sel, a);
    struct {
        const char* top_entry;
        int bar_row;
    } expected[] = {{"Line 16", 6},  {"Line 32", 6}, {"Line 32", 13}, {"Line 16", 13},
                    {"Line 00", 13}, {"Line 00", 6}, {"Line 00", 6}};
    ASSERT_EQ(vconsole::snapshots().size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shot(i).text(6, 2, 7), expected[i].top_entry);
        EXPECT_EQ(bright_row(shot(i), 5, 22, 0), expected[i].bar_row);
    }
    EXPECT_EQ(vconsole::tones() - tones, 1);
}

// A selection of 40 in a list of 20 is replaced by 0 before the first paint, and Enter then stores
// that 0.
TEST_F(PopupMenu, SelectionPastTheEndStartsOnEntryZero) {
    List list(names("Font ", 20));
    int16_t sel = 40;
    script({SNAP, KB_ENTER});
    EXPECT_EQ(run(list, &sel), 0);
    EXPECT_EQ(bright_row(shot(0), 5, 22, 0), 6);
    EXPECT_EQ(shot(0).text(6, 2, 7), "Font 00");
    EXPECT_EQ(sel, 0);
    EXPECT_EQ(last_key, KEY_ENTER);
}

TEST_F(PopupMenu, EscRestoresTheScreenExactly) {
    List list(names("Font ", 20));
    Shot before = vconsole::screen_now();
    int16_t sel = 3;
    // The help context and the attribute below differ from the menu's own values, so finding them
    // again proves that they were saved and put back.
    help_context = 12;
    set_attr(0x1200);
    // PgDn repaints the page, so the restore is checked after the box contents have changed.
    script({KB_DOWN, KB_PGDN, SNAP, KB_ESC});
    EXPECT_EQ(run(list, &sel), 1);
    EXPECT_EQ(sel, 3);
    EXPECT_EQ(last_key, KEY_ESC);
    EXPECT_EQ(help_context, 12);
    EXPECT_EQ(video_state.current_attr, 0x1200);
    EXPECT_EQ(vconsole::cursor_row(), 3);
    EXPECT_EQ(vconsole::cursor_col(), 7);
    Shot after = vconsole::screen_now();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            // The menu writes its mode word into these seven cells and leaves it there, so they
            // are not compared.
            if (r == 0 && c >= 73) continue;
            ASSERT_EQ(after.cells[r][c], before.cells[r][c]) << r << "," << c;
        }
    // The mode word stays.
    EXPECT_EQ(after.text(0, 73, 7), "   MENU");
}

TEST_F(PopupMenu, HelpContextAndCursorWhileTheMenuRuns) {
    List list(names("Font ", 3));
    int16_t sel = 0;
    Args a;
    a.help = 42;
    int16_t seen = 0;
    // A lambda without captures can reach a static variable but not the local seen. The pointer is
    // assigned on the next line because a static is initialised just once, while seen is new in
    // each run.
    static int16_t* seen_ptr;
    seen_ptr = &seen;
    a.on_move = [](int16_t) { *seen_ptr = help_context; };
    script({SNAP, KB_ESC});
    run(list, &sel, a);
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(help_context, -1);
    // The core puts the cursor back where the caller had it while it waits.
    EXPECT_EQ(shot(0).cursor_row, 3);
    EXPECT_EQ(shot(0).cursor_col, 7);
}

// The two run_ entry points move the cursor to row 25, below the screen, while they wait;
// popup_menu leaves it at the caller's place. After the run_ menus it is back on row 3.
TEST_F(PopupMenu, EntryPointsThatParkTheCursor) {
    List list(names("Font ", 3));
    int16_t sel = 0;
    // One script serves three menus; each takes one marker and one Esc.
    script({SNAP, KB_ESC, SNAP, KB_ESC, SNAP, KB_ESC});
    run_popup_menu(list.get(), &sel, -1, 5, 0, nullptr, nullptr, 16);
    EXPECT_EQ(vconsole::cursor_row(), 3);
    run_popup_menu_ex(list.get(), &sel, -1, 5, 0, nullptr, nullptr, 16, nullptr, nullptr);
    EXPECT_EQ(vconsole::cursor_row(), 3);
    popup_menu(list.get(), &sel, -1, 5, 0, nullptr, nullptr, 16);
    EXPECT_EQ(shot(0).cursor_row, 25);
    EXPECT_EQ(shot(1).cursor_row, 25);
    EXPECT_EQ(shot(2).cursor_row, 3);
    EXPECT_EQ(shot(2).cursor_col, 7);
}

// A new character searches on from the entry after the highlight and goes round, even if the
// highlight still fits: T finds Times, TI Times Bold, TIM Times again. Backspace retraces these
// steps. The third one empties the text, ends pointing and returns to Helvetica with a fully
// bright bar.
TEST_F(PopupMenu, IncrementalPointingHelveticaTimes) {
    List list(std::vector<std::string>{"Helvetica", "Times", "Times Bold"});
    int16_t sel = 0;
    int tones = vconsole::tones();
    script({kb_alt('T'), SNAP, vconsole::key_for('i'), SNAP, vconsole::key_for('m'), SNAP, KB_BACKSPACE, SNAP,
            KB_BACKSPACE, SNAP, KB_BACKSPACE, SNAP, KB_ESC});
    run(list, &sel);
    EXPECT_EQ(vconsole::tones(), tones);
    const int width = 10;
    struct {
        int row;
        int lit;
    } expected[] = {{7, 2}, {8, 3}, {7, 4}, {8, 3}, {7, 2}, {6, width + 2}};
    ASSERT_EQ(vconsole::snapshots().size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const Shot& s = shot(i);
        uint8_t rest = expected[i].lit == width + 2 ? 0x0F : 0x07;
        expect_bar(s, expected[i].row, 0, width, expected[i].lit, rest);
        for (int r = 6; r <= 8; ++r)
            if (r != expected[i].row) expect_bar(s, r, 0, width, 0, 0x70);
    }
}

// Alt+A goes from ABC to AB. Searching on with "AB" would reach ABC next, but an entry whose whole
// key text equals the typed text takes precedence, so the bar stays on row 7.
TEST_F(PopupMenu, ExactKeyTextWins) {
    List list(std::vector<std::string>{"ABC", "AB"});
    int16_t sel = 0;
    script({kb_alt('A'), SNAP, vconsole::key_for('b'), SNAP, KB_ENTER});
    EXPECT_EQ(run(list, &sel), 0);
    EXPECT_EQ(sel, 1);
    expect_bar(shot(0), 7, 0, 4, 2, 0x07);
    expect_bar(shot(1), 7, 0, 4, 3, 0x07);
    expect_bar(shot(1), 6, 0, 4, 0, 0x70);
}

// An Alt key starts a new search instead of extending the text. With no match, the old text is
// lost too: the bar is bright all over and the later t wraps round to Times.
TEST_F(PopupMenu, AltKeyWithoutAMatchBeepsAndEndsPointing) {
    List list(std::vector<std::string>{"Helvetica", "Times", "Times Bold"});
    int16_t sel = 0;
    int tones = vconsole::tones();
    script({kb_alt('T'), vconsole::key_for('i'), SNAP, kb_alt('X'), SNAP, vconsole::key_for('t'), SNAP, KB_ESC});
    run(list, &sel);
    EXPECT_EQ(vconsole::tones() - tones, 1);
    expect_bar(shot(0), 8, 0, 10, 3, 0x07);
    // A fresh start from Times Bold that finds nothing: full bar, same entry.
    expect_bar(shot(1), 8, 0, 10, 12, 0x0F);
    // Pointing is off: t is a first-letter search from Times Bold.
    expect_bar(shot(2), 7, 0, 10, 12, 0x0F);
}

TEST_F(PopupMenu, FailedLaterCharacterIsTakenBack) {
    List list(std::vector<std::string>{"Helvetica", "Times", "Times Bold"});
    int16_t sel = 0;
    int tones = vconsole::tones();
    // T, then q: nothing starts with "TQ"; the bar keeps "T", and i still extends it.
    script({kb_alt('T'), vconsole::key_for('q'), SNAP, vconsole::key_for('i'), SNAP, KB_ENTER});
    EXPECT_EQ(run(list, &sel), 0);
    EXPECT_EQ(vconsole::tones() - tones, 1);
    expect_bar(shot(0), 7, 0, 10, 2, 0x07);
    expect_bar(shot(1), 8, 0, 10, 3, 0x07);
    EXPECT_EQ(sel, 2);
}

// Outside pointing, Space would move the bar; here it becomes the sixth character of "Times R",
// which fits Times Roman alone. Up then leaves pointing, moves one entry back and lights all 13
// cells, the width of 11 plus 2.
TEST_F(PopupMenu, SpaceIsTypedWhilePointingAndMovementEndsIt) {
    List list(std::vector<std::string>{"Times", "Times Bold", "Times Roman"});
    int16_t sel = 0;
    script({kb_alt('T'), SNAP, vconsole::key_for('i'), vconsole::key_for('m'), vconsole::key_for('e'),
            vconsole::key_for('s'), KB_SPACE, vconsole::key_for('r'), SNAP, KB_UP, SNAP, KB_ENTER});
    EXPECT_EQ(run(list, &sel), 0);
    EXPECT_EQ(sel, 1);
    expect_bar(shot(0), 7, 0, 11, 2, 0x07);
    expect_bar(shot(1), 8, 0, 11, 8, 0x07);  // mark and "Times R"
    expect_bar(shot(2), 7, 0, 11, 13, 0x0F);
}

// The digit is looked for in the whole list before its shifted character: "1st" wins although
// "!Bang" stands earlier. The second list has no entry with 1, so the exclamation mark is used.
TEST_F(PopupMenu, ShiftedCharacterOfTheDigitRow) {
    List list(std::vector<std::string>{"Plain", "!Bang", "1st"});
    int16_t sel = 0;
    Args a;
    a.store_always = 1;
    // Alt+1 finds "1st" directly; from there "1" again wraps to itself.
    script({kb_alt('1'), SNAP, KB_ESC});
    run(list, &sel, a);
    EXPECT_EQ(sel, 2);
    List bang(std::vector<std::string>{"Plain", "!Bang"});
    sel = 0;
    script({kb_alt('1'), SNAP, KB_ESC});
    run(bang, &sel, a);
    EXPECT_EQ(sel, 1);
    // The console was not restarted, so the second menu's picture has index 1.
    expect_bar(shot(1), 7, 0, 5, 2, 0x07);
}

// With 5 rows, entry 7 opens on the page from 5 and entry 19 on the page from 15. Backspace goes
// back to the remembered entry, not to the remembered page, so the page now runs from 7 to 11.
TEST_F(PopupMenu, BackspaceToAnEntryOffThePageMakesItTheTopRow) {
    std::vector<std::string> t = {"Start"};
    for (int i = 1; i < 19; ++i) t.push_back("Filler " + std::to_string(i));
    t.push_back("Zed");
    List list(t);
    int16_t sel = 7;
    Args a;
    a.rows = 5;
    script({SNAP, kb_alt('Z'), SNAP, KB_BACKSPACE, SNAP, KB_ENTER});
    EXPECT_EQ(run(list, &sel, a), 0);
    EXPECT_EQ(sel, 7);
    EXPECT_EQ(shot(0).text(6, 2, 8), "Filler 5");
    EXPECT_EQ(bright_row(shot(0), 5, 11, 0), 8);
    EXPECT_EQ(shot(1).text(6, 2, 9), "Filler 15");
    expect_bar(shot(1), 10, 0, 9, 2, 0x07);
    // Back to entry 7, now on the top row: the page is not aligned.
    EXPECT_EQ(shot(2).text(6, 2, 8), "Filler 7");
    expect_bar(shot(2), 6, 0, 9, 11, 0x0F);
    EXPECT_EQ(frame_middle(shot(2), 5, 0, 9), more_line(9));
    EXPECT_EQ(frame_middle(shot(2), 11, 0, 9), more_line(9));
}

// Matching starts after the separator, but the bar is lit from the left edge: mark 1, "12: " 4,
// and C 1 make 6. The second Backspace empties the text, so the t that follows is a first-letter
// search.
TEST_F(PopupMenu, SeparatorLightsTheLeadingPart) {
    List list(std::vector<std::string>{"10: Arial", "12: Courier", "14: Times"});
    int16_t sel = 0;
    Args a;
    a.separator = ": ";
    script({kb_alt('C'), SNAP, vconsole::key_for('o'), SNAP, KB_BACKSPACE, KB_BACKSPACE, SNAP, vconsole::key_for('t'),
            SNAP, KB_ENTER});
    EXPECT_EQ(run(list, &sel, a), 0);
    EXPECT_EQ(sel, 2);
    expect_bar(shot(0), 7, 0, 11, 6, 0x07);  // mark, "12: ", "C"
    expect_bar(shot(1), 7, 0, 11, 7, 0x07);
    expect_bar(shot(2), 6, 0, 11, 13, 0x0F);
    // First-letter search uses the key text after the separator.
    expect_bar(shot(3), 8, 0, 11, 13, 0x0F);
}

// The high byte of the key selects the character. Letters have no shifted partner and set it to 0;
// starting from 99 shows that it is really written.
TEST(MapAltKey, WholeTable) {
    const char* rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const uint16_t starts[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; ++r) {
        for (size_t i = 0; i < std::strlen(rows[r]); ++i) {
            uint16_t shifted = 99;
            uint16_t key = static_cast<uint16_t>(((starts[r] + i) << 8) | 0x00);
            EXPECT_EQ(map_alt_key(key, &shifted), static_cast<uint16_t>(rows[r][i])) << std::hex << key;
            EXPECT_EQ(shifted, 0);
        }
    }
    // Twelve codes in a row from 0x78 give the digit row, each with a second character, so 0x78
    // gives 1 and an exclamation mark.
    const char digits[] = "1234567890-=";
    const char shifted_digits[] = "!@#$%^&*()_+";
    for (int i = 0; i < 12; ++i) {
        uint16_t shifted = 0;
        // The low byte plays no part.
        uint16_t key = static_cast<uint16_t>(((0x78 + i) << 8) | 0x55);
        EXPECT_EQ(map_alt_key(key, &shifted), static_cast<uint16_t>(digits[i]));
        EXPECT_EQ(shifted, static_cast<uint16_t>(shifted_digits[i]));
    }
    // Most of these lie right beside a valid range, such as 0x0F and 0x1A around 0x10 to 0x19.
    // Unknown codes return 0 and also clear the shifted value.
    for (uint16_t scan : {0x00, 0x0F, 0x1A, 0x1C, 0x1D, 0x27, 0x2B, 0x33, 0x3B, 0x48, 0x77, 0x84}) {
        uint16_t shifted = 1;
        EXPECT_EQ(map_alt_key(static_cast<uint16_t>(scan << 8), &shifted), 0) << std::hex << scan;
        EXPECT_EQ(shifted, 0);
    }
}

// Left, when listed as an exit key, closes a kept menu with 1 but still stores the highlight. The
// caller tells it from Esc by last_key.
TEST_F(PopupMenu, KeptMenuLeftClosesLikeEscAndStoresTheHighlight) {
    List list(names("Sub ", 4));
    static const uint16_t exits[] = {KEY_LEFT, KEY_RIGHT, KEY_LIST_END};
    int16_t sel = 0;
    script({KB_DOWN, KB_DOWN, KB_LEFT});
    EXPECT_EQ(popup_menu_kept(list.get(), &sel, -1, 5, 10, nullptr, exits, 16, -1, nullptr), 1);
    EXPECT_EQ(last_key, KEY_LEFT);
    EXPECT_EQ(sel, 2);
    Shot s = vconsole::screen_now();
    // A kept menu does not bring back the background: it clears the box to blanks with attribute
    // 0x07. All 16 rows are cleared although there are 4 entries, and the width of 6 plus 4 gives
    // columns 10 to 19.
    for (int r = 5; r <= 22; ++r)
        for (int c = 10; c <= 19; ++c) ASSERT_EQ(s.cells[r][c], 0x0720) << r << "," << c;
    EXPECT_NE(s.attr(5, 20), 0x07);
}

// Right counts as a pick: it returns 0 and stores entry 1. The box and its bright bar stay on the
// screen.
TEST_F(PopupMenu, KeptMenuPickLeavesTheBoxAndRightIsAnExitKey) {
    List list(names("Sub ", 4));
    static const uint16_t exits[] = {KEY_LEFT, KEY_RIGHT, KEY_LIST_END};
    int16_t sel = 0;
    script({KB_DOWN, KB_RIGHT});
    EXPECT_EQ(popup_menu_kept_ex(list.get(), &sel, -1, 5, 10, nullptr, exits, 4, -1, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(last_key, KEY_RIGHT);
    EXPECT_EQ(sel, 1);
    Shot s = vconsole::screen_now();
    EXPECT_EQ(s.ch(5, 10), 0xDA);
    EXPECT_EQ(s.text(7, 12, 6), "Sub 01");
    EXPECT_EQ(s.attr(7, 11), 0x0F);
}

// Here Left works like Enter and returns 0, unlike in a kept menu, where it closes with 1.
TEST_F(PopupMenu, LeftInARestoringMenuIsAPlainExitKey) {
    List list(names("Sub ", 4));
    static const uint16_t exits[] = {KEY_LEFT, KEY_LIST_END};
    int16_t sel = 0;
    script({KB_DOWN, KB_LEFT});
    EXPECT_EQ(popup_menu(list.get(), &sel, -1, 5, 10, nullptr, exits, 16), 0);
    EXPECT_EQ(sel, 1);
    // Without Left in the list a kept menu only beeps.
    int tones = vconsole::tones();
    script({KB_LEFT, KB_ESC});
    EXPECT_EQ(popup_menu_kept(list.get(), &sel, -1, 5, 10, nullptr, nullptr, 16, -1, nullptr), 1);
    EXPECT_EQ(vconsole::tones() - tones, 1);
    EXPECT_EQ(last_key, KEY_ESC);
}

// On Esc, popup_menu leaves the caller's selection alone, while popup_menu_kept writes the
// highlight into it.
TEST_F(PopupMenu, StoreAlwaysDecidesWhatEscWrites) {
    List list(names("Sub ", 4));
    int16_t sel = 0;
    script({KB_DOWN, KB_ESC});
    EXPECT_EQ(popup_menu(list.get(), &sel, -1, 5, 10, nullptr, nullptr, 16), 1);
    EXPECT_EQ(sel, 0);
    script({KB_DOWN, KB_ESC});
    EXPECT_EQ(popup_menu_kept(list.get(), &sel, -1, 5, 10, nullptr, nullptr, 16, -1, nullptr), 1);
    EXPECT_EQ(sel, 1);
}

// The result decides what happens to the key: the far_all_ones pointer picks the highlighted
// entry, a text is shown as an error message, and null leaves the key to the menu.
const char* test_hook(int16_t index, uint16_t key) {
    if (key == KB_F5) return far_all_ones();
    if (key == KB_F6) return index == 0 ? "Hook says no" : nullptr;
    return nullptr;
}

// Esc closes the message and not the menu, so the bar is still on entry 0 in the second picture.
// The pick made by the hook on F5 is reported as KEY_F2.
TEST_F(PopupMenu, KeyHookPicksOrShowsItsMessage) {
    List list(names("Sub ", 4));
    Args a;
    a.key_hook = test_hook;
    int16_t sel = 0;
    script({KB_F6, SNAP, KB_ESC, SNAP, KB_DOWN, KB_F5});
    EXPECT_EQ(run(list, &sel, a), 0);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(last_key, KEY_F2);
    EXPECT_EQ(shot(0).text(24, 0, 12), "Hook says no");
    EXPECT_EQ(shot(0).text(0, 75, 5), "ERROR");
    // The message is gone and the menu goes on.
    EXPECT_NE(shot(1).text(24, 0, 12), "Hook says no");
    EXPECT_EQ(bright_row(shot(1), 5, 10, 0), 6);
}
static_assert(KEY_F2 == KB_F2, "F2");

// A nonzero result makes the entry unavailable. The mark is written in both cases, because it is
// shown in the column before the text.
int16_t locked_x(const char* entry, char* mark) {
    *mark = entry[0] == 'X' ? '*' : ' ';
    return entry[0] == 'X';
}

// Enter on the locked entry brings up a message instead of a pick. Esc closes that message, the
// bar has not moved, and Open can then be picked as usual.
TEST_F(PopupMenu, UnavailableEntryShowsItsMarkAndCannotBePicked) {
    List list(std::vector<std::string>{"Xlocked", "Open"});
    Args a;
    a.availability = locked_x;
    int16_t sel = 0;
    script({SNAP, KB_ENTER, SNAP, KB_ESC, SNAP, KB_DOWN, KB_ENTER});
    EXPECT_EQ(run(list, &sel, a), 0);
    EXPECT_EQ(sel, 1);
    EXPECT_EQ(shot(0).text(6, 1, 8), "*Xlocked");
    EXPECT_EQ(shot(0).text(7, 1, 5), " Open");
    EXPECT_EQ(shot(1).text(24, 0, 19), "Entry not available");
    EXPECT_EQ(bright_row(shot(2), 5, 8, 0), 6);
}

// The very first allocation fails, so the menu ends with 1 before it draws or changes the
// selection. The Esc in the script is for the message.
TEST_F(PopupMenu, NoMemoryForTheBox) {
    List list(names("Sub ", 4));
    popup_malloc = failing_malloc;
    fails_after = 0;
    Shot before = vconsole::screen_now();
    int16_t sel = 2;
    script({SNAP, KB_ESC});
    EXPECT_EQ(run(list, &sel), 1);
    EXPECT_EQ(sel, 2);
    EXPECT_EQ(shot(0).text(24, 0, 34), "Insufficient memory for popup menu");
    // Nothing of a box was drawn.
    EXPECT_EQ(shot(0).cells[5][0], before.cells[5][0]);
    // The message line gives back every cell but the lock-key indicators it redraws.
    Shot after = vconsole::screen_now();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < (r == 24 ? 60 : 80); ++c) ASSERT_EQ(after.cells[r][c], before.cells[r][c]) << r << "," << c;
}

// The menu allocates once when it opens and again when pointing starts, so a count of 1 lets the
// box through and fails on Alt+A. The result is Esc although Enter closed the message, and sel
// stays 0 because store_always is off.
TEST_F(PopupMenu, NoMemoryForPointingEndsTheMenuAsEsc) {
    List list(names("Sub ", 4));
    popup_malloc = failing_malloc;
    fails_after = 1;
    int16_t sel = 0;
    Args a;
    a.restore = 0;
    a.top = 2;
    script({KB_DOWN, kb_alt('A'), SNAP, KB_ENTER});
    EXPECT_EQ(run(list, &sel, a), 1);
    EXPECT_EQ(shot(0).text(24, 0, 49), "Insufficient memory for incremental menu pointing");
    EXPECT_EQ(last_key, KEY_ESC);
    EXPECT_EQ(sel, 0);
    // The kept box is erased.
    EXPECT_EQ(vconsole::cell(2, 0), 0x0720);
    // This is the lower right corner: top 2 plus 17 rows, and the width of 6 plus 3 columns.
    EXPECT_EQ(vconsole::cell(19, 9), 0x0720);
}

std::vector<int16_t> moves;
std::vector<uint8_t> bar_attr_at_move;
void record_move(int16_t index) {
    moves.push_back(index);
    // Holds just for a box at row 5, column 0 that shows its first page, where entry 0 is on row
    // 6.
    bar_attr_at_move.push_back(vconsole::attr(6 + index, 1));
}

// The first call comes with the opening paint, before a key is read. The third Up is already on
// entry 0 and adds no call. The bright attribute shows that the new bar is on the screen when the
// callback runs.
TEST_F(PopupMenu, OnMoveRunsAfterEachPaint) {
    List list(names("Sub ", 4));
    moves.clear();
    bar_attr_at_move.clear();
    Args a;
    a.on_move = record_move;
    int16_t sel = 0;
    script({KB_DOWN, KB_DOWN, KB_UP, KB_UP, KB_UP, KB_ENTER});
    run(list, &sel, a);
    EXPECT_EQ(moves, (std::vector<int16_t>{0, 1, 2, 1, 0}));
    for (uint8_t at : bar_attr_at_move) EXPECT_EQ(at, 0x0F);
}

bool scribbled;
void scribble(int16_t) {
    // Writes once, at the opening paint; a mark set again at later moves would hide a repaint. Row
    // 8, column 2 is the first letter of the third entry.
    if (!scribbled) {
        scribbled = true;
        set_attr(color_scheme.reverse);
        move_cursor(8, 2);
        put_char('#');
    }
}

// Down repaints rows 6 and 7, so the mark on row 8 survives. End and Home change the page, which
// rewrites all rows; that takes more than 16 entries.
TEST_F(PopupMenu, OnlyWhatChangedIsRepainted) {
    List list(names("Sub ", 20));
    Args a;
    a.on_move = scribble;
    scribbled = false;
    int16_t sel = 0;
    script({KB_DOWN, SNAP, KB_END, SNAP, KB_HOME, SNAP, KB_ESC});
    run(list, &sel, a);
    // Moving within the page changes two bars only: the mark on row 8 stays.
    EXPECT_EQ(shot(0).ch(8, 2), '#');
    EXPECT_EQ(shot(1).text(8, 2, 6), "Sub 18");
    EXPECT_EQ(shot(2).text(8, 2, 6), "Sub 02");
}

// No keys are queued, so a menu that tried to read one would end in an exception. Both entry
// points return 1 and report Esc, and the final comparison includes the mode word, which is not
// written either.
TEST_F(PopupMenu, EmptyListDrawsNothing) {
    const char* none[] = {nullptr};
    Shot before = vconsole::screen_now();
    int16_t sel = 5;
    help_context = 3;
    EXPECT_EQ(run_popup_menu(none, &sel, -1, 5, 0, nullptr, nullptr, 16), 1);
    EXPECT_EQ(popup_menu_kept(none, &sel, -1, 5, 0, nullptr, nullptr, 16, -1, nullptr), 1);
    EXPECT_EQ(sel, 5);
    EXPECT_EQ(last_key, KEY_ESC);
    EXPECT_EQ(help_context, 3);
    Shot after = vconsole::screen_now();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(after.cells[r][c], before.cells[r][c]);
}

// An 80-column screen leaves 76 for the text after frame, mark and closing blank, so the last two
// of the 78 characters are not shown. The entry can still be picked.
TEST_F(PopupMenu, LongEntryIsCutToKeepTheBoxOnTheScreen) {
    std::string longest = "TQ" + std::string(72, 'x') + "ABCD";  // 78 characters
    List list(std::vector<std::string>{"Short", longest});
    int16_t sel = 0;
    script({SNAP, KB_DOWN, KB_ENTER});
    EXPECT_EQ(run(list, &sel), 0);
    EXPECT_EQ(sel, 1);
    const Shot& s = shot(0);
    EXPECT_EQ(s.ch(5, 79), 0xBF);
    EXPECT_EQ(s.ch(7, 79), 0xB3);
    EXPECT_EQ(s.text(7, 2, 76), longest.substr(0, 76));
    EXPECT_EQ(s.ch(8, 0), 0xC0);
    EXPECT_EQ(s.ch(8, 79), 0xD9);
    // Row 9 below the box is the background again.
    EXPECT_NE(s.attr(9, 0), 0x70);
}

// All 40 entries are asked for, but below top row 3 there is space for 20 rows, 4 to 23, and the
// frame on row 24. Paging uses this reduced number.
TEST_F(PopupMenu, HugeRowCountStaysOnTheScreen) {
    List list(names("Entry ", 40));
    int16_t sel = 39;
    Args a;
    a.rows = -1;
    a.top = 3;
    script({SNAP, KB_ESC});
    run(list, &sel, a);
    const Shot& s = shot(0);
    EXPECT_EQ(s.ch(3, 0), 0xDA);
    EXPECT_EQ(s.ch(24, 0), 0xC0);
    // 20 rows a page: entry 39 is on the last row of the page 20-39.
    EXPECT_EQ(s.text(23, 2, 8), "Entry 39");
    EXPECT_EQ(bright_row(s, 3, 24, 0), 23);
}

}  // namespace
