/*
 * Runs the menu bar against a scripted virtual console and checks the return value, the chosen
 * index, last_key and the screen. The bar uses row 1 for the options, row 2 for the description of
 * the highlighted one and the right end of row 0 for the mode word. Keys must be queued before the
 * call; when they run out, NoKeyLeft leaves the bar drawn as it was while waiting, which is how
 * the layout is read. A test that needs a clean console for a further run calls SetUp again by
 * hand.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog/key_reader.h"
#include "dialog/menu_bar.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"

namespace {

// With two blanks between the words the options start at columns 0, 13 and 21; the highlight
// checks below rely on this.
const char* const main_options[] = {"Destination", "Select", "Quit", nullptr};
const char* const d0[] = {"Specify destination directory for font information file", nullptr};
const char* const d1[] = {"Select file to retrieve", nullptr};
const char* const d2[] = {"Exit program", nullptr};
// One null-terminated list for each option, in the same order. The array has no end mark of its
// own, so it must be as long as the options.
const StringList main_descriptions[] = {d0, d1, d2};

class MenuBar : public ::testing::Test {
protected:
    void SetUp() override {
        support::fresh_screen_init();
        support::fresh_dialog_globals();
    }
    void TearDown() override { vconsole::stop(); }
};

void fill_row(int row, char c) {
    move_cursor(static_cast<int16_t>(row), 0);
    screen_printf("%s", std::string(80, c).c_str());
}

// Row 1 with the option at [start, start + length) highlighted.
void expect_highlight(int start, int length) {
    // Looks at the whole row, so a highlight left behind at a former option fails too.
    for (int col = 0; col < 80; ++col) {
        bool lit = col >= start && col < start + length;
        EXPECT_EQ(vconsole::attr(1, col), lit ? 0x70 : 0x07) << "column " << col;
    }
}

TEST_F(MenuBar, LayoutWhileItWaits) {
    // These marks must be gone afterwards, which shows that the bar clears both rows to their full
    // width.
    fill_row(1, '#');
    fill_row(2, '#');
    int16_t choice = 1;
    EXPECT_THROW(run_menu_bar(main_options, main_descriptions, &choice, -1, 1), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::text(1), "Destination  Select  Quit" + std::string(55, ' '));
    expect_highlight(13, 6);
    EXPECT_EQ(vconsole::text(2), "Select file to retrieve" + std::string(57, ' '));
    for (int col = 0; col < 80; ++col) EXPECT_EQ(vconsole::attr(2, col), 0x07);
    // The mode word is right-aligned in columns 73 to 79, so its first letter falls on column 76.
    EXPECT_EQ(vconsole::text(0, 73, 7), "   MENU");
    EXPECT_EQ(vconsole::attr(0, 76), 0x70);
    EXPECT_EQ(vconsole::cursor_row(), 25);
}

TEST_F(MenuBar, MovingTheHighlight) {
    struct Case {
        const char* name;
        int16_t initial;
        std::vector<uint16_t> keys;
        int16_t chosen;
    } cases[] = {
        {"Enter takes the highlighted", 1, {}, 1},
        {"Left on the first wraps to the last", 0, {KB_LEFT}, 2},
        {"Right on the last wraps to the first", 2, {KB_RIGHT}, 0},
        {"Space on the last wraps to the first", 2, {KB_SPACE}, 0},
        {"Space steps on", 0, {KB_SPACE, KB_SPACE}, 2},
        {"End", 0, {KB_END}, 2},
        {"Home", 2, {KB_HOME}, 0},
        {"Left steps back", 2, {KB_LEFT}, 1},
        {"out-of-range start highlights the first", 7, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (uint16_t k : c.keys) vconsole::key(k);
        // Enter turns the highlight reached so far into the choice: from 0, Left wraps to 2, and a
        // start of 7 has already been taken as 0.
        vconsole::key(KB_ENTER);
        int16_t choice = c.initial;
        EXPECT_EQ(run_menu_bar(main_options, main_descriptions, &choice, -1, 0), 0);
        EXPECT_EQ(choice, c.chosen);
        EXPECT_EQ(last_key, KEY_ENTER);
        EXPECT_EQ(vconsole::tones(), 0);
        vconsole::stop();
    }
}

TEST_F(MenuBar, HighlightAndDescriptionFollowTheMoves) {
    vconsole::key(KB_RIGHT);
    vconsole::key(KB_RIGHT);
    int16_t choice = 0;
    EXPECT_THROW(run_menu_bar(main_options, main_descriptions, &choice, -1, 0), vconsole::NoKeyLeft);
    expect_highlight(21, 4);
    EXPECT_EQ(vconsole::line(2), "Exit program");
    // Moving the highlight does not write to the caller's variable while the bar is still running.
    EXPECT_EQ(choice, 0);
}

TEST_F(MenuBar, FirstLetterChoosesTheFirstOptionInListOrder) {
    const char* const options[] = {"Save", "Quit", "Select", nullptr};
    const char* const desc[] = {"x", nullptr};
    const StringList descriptions[] = {desc, desc, desc};
    for (char letter : {'s', 'S'}) {
        SetUp();
        vconsole::type(std::string(1, letter));
        // Starts on Select, which also fits the letter, yet Save comes first in the list. It is
        // taken at once without Enter, and last_key then reads as if Enter had been pressed.
        int16_t choice = 2;
        EXPECT_EQ(run_menu_bar(options, descriptions, &choice, -1, 0), 0);
        EXPECT_EQ(choice, 0);
        EXPECT_EQ(last_key, KEY_ENTER);
        vconsole::stop();
    }
    SetUp();
    vconsole::type("q");
    int16_t choice = 0;
    EXPECT_EQ(run_menu_bar(options, descriptions, &choice, -1, 0), 0);
    EXPECT_EQ(choice, 1);
}

TEST_F(MenuBar, UnusableKeysBeepAndLeaveTheHighlight) {
    // A letter that starts no option, a control character, F2, Up, Alt-S.
    vconsole::type("x");
    // Five keys, five tones. Alt-S has a code of its own and does not count as the s of Select,
    // but last_key still records it.
    vconsole::keys({kb_ctrl('A'), KB_F2, KB_UP, kb_alt('S')});
    int16_t choice = 1;
    EXPECT_THROW(run_menu_bar(main_options, main_descriptions, &choice, -1, 0), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::tones(), 5);
    expect_highlight(13, 6);
    EXPECT_EQ(last_key, kb_alt('S'));
}

TEST_F(MenuBar, EscLeavesTheSelectionAndBlanksTheBar) {
    fill_row(0, '#');
    vconsole::keys({KB_RIGHT, KB_ESC});
    int16_t choice = 0;
    help_context = 42;
    // The core reports Esc as -1, while run_menu_bar below turns it into 1. Context 9 applies
    // during the call, and the caller's 42 is back afterwards.
    EXPECT_EQ(menu_bar_core(main_options, main_descriptions, &choice, 9, 1, nullptr), -1);
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(help_context, 42);
    EXPECT_EQ(last_key, KEY_ESC);
    EXPECT_EQ(vconsole::line(1), "");
    EXPECT_EQ(vconsole::line(2), "");
    // Echo is on, but Esc chooses nothing, so row 0 keeps its marks up to the mode word at column
    // 73.
    EXPECT_EQ(vconsole::text(0, 0, 73), std::string(73, '#'));

    vconsole::key(KB_ESC);
    EXPECT_EQ(run_menu_bar(main_options, main_descriptions, &choice, -1, 1), 1);
    EXPECT_EQ(choice, 0);
}

TEST_F(MenuBar, EchoWritesTheChosenWordOnRow0) {
    fill_row(0, '#');
    set_mode_indicator("MENU");
    vconsole::type("d");
    int16_t choice = 2;
    EXPECT_EQ(run_menu_bar(main_options, main_descriptions, &choice, -1, 1), 0);
    // The echo field is 39 columns wide: 11 for Destination and 28 blanks. The 34 cells after it
    // keep their marks, and the last 7 hold the mode word.
    EXPECT_EQ(vconsole::text(0, 0, 39), "Destination" + std::string(28, ' '));
    for (int col = 0; col < 39; ++col) EXPECT_EQ(vconsole::attr(0, col), 0x07) << col;
    EXPECT_EQ(vconsole::text(0, 39, 34), std::string(34, '#'));
    EXPECT_EQ(vconsole::text(0, 73, 7), "   MENU");
    EXPECT_EQ(vconsole::line(1), "");
    EXPECT_EQ(vconsole::line(2), "");
    EXPECT_EQ(vconsole::cursor_row(), 25);

    // Without echo row 0 stays as it was.
    fill_row(0, '#');
    vconsole::type("q");
    EXPECT_EQ(run_menu_bar(main_options, main_descriptions, &choice, -1, 0), 0);
    EXPECT_EQ(choice, 2);
    EXPECT_EQ(vconsole::text(0, 0, 73), std::string(73, '#'));
}

// A first string with a percent sign is taken as a format and the rest as its arguments; otherwise
// the strings are joined with a comma and a blank. A missing argument becomes empty text, so two
// %s with the single argument one give "one and ". A conversion that takes no string, such as %d,
// is written out as it stands and its argument is not shown.
TEST_F(MenuBar, DescriptionsPlainAndFormatted) {
    struct Case {
        const char* name;
        std::vector<const char*> description;
        std::string shown;
    } cases[] = {
        {"plain strings joined", {"Alpha", "Beta"}, "Alpha, Beta"},
        {"one string", {"Exit program"}, "Exit program"},
        {"format with arguments", {"Copy %s to %s", "A:", "C:\\TQ"}, "Copy A: to C:\\TQ"},
        {"format with ten arguments",
         {"%s%s%s%s%s%s%s%s%s%s", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"},
         "0123456789"},
        {"format with a width", {"[%-4s]", "ab"}, "[ab  ]"},
        {"missing arguments are empty", {"%s and %s", "one"}, "one and "},
        {"percent sign", {"100%% done"}, "100% done"},
        {"only strings are taken as arguments", {"%d items", "7"}, "%d items"},
        {"empty description", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_row(2, '#');
        // Set to reverse first, so that normal cells and a normal current_attr afterwards show
        // that the call sets the attribute itself.
        set_attr(color_scheme.reverse);
        std::vector<const char*> list = c.description;
        list.push_back(nullptr);
        show_menu_description(list.data());
        EXPECT_EQ(vconsole::text(2), c.shown + std::string(80 - c.shown.size(), ' '));
        for (int col = 0; col < 80; ++col) EXPECT_EQ(vconsole::attr(2, col), 0x07) << col;
        EXPECT_EQ(video_state.current_attr, color_scheme.normal);
    }
}

TEST_F(MenuBar, ExitKeysEndTheBarAndLeaveItDrawn) {
    const char* const options[] = {"Cancel", "Replace", "Xray", nullptr};
    const char* const desc[] = {"x", nullptr};
    const StringList descriptions[] = {desc, desc, desc};
    const uint16_t exit_keys[] = {KEY_F2, 'x', KEY_ENTER, KEY_LEFT, KEY_LIST_END};

    help_context = -1;
    vconsole::keys({KB_RIGHT, KB_F2});
    int16_t choice = 0;
    // An exit key is returned as its own code and the highlighted index goes into choice, here 1
    // after one Right. Unlike Esc, this way out neither blanks the rows nor puts the old help
    // context back: 12 stays in force.
    EXPECT_EQ(run_menu_bar_keys(options, descriptions, &choice, 12, 0, exit_keys), KEY_F2);
    EXPECT_EQ(choice, 1);
    EXPECT_EQ(help_context, 12);
    EXPECT_EQ(vconsole::text(1, 0, 21), "Cancel  Replace  Xray");
    expect_highlight(8, 7);
    EXPECT_EQ(vconsole::line(2), "x");

    // An exit key before the first-letter rule; Enter and Left stay theirs.
    vconsole::type("x");
    EXPECT_EQ(run_menu_bar_keys(options, descriptions, &choice, -1, 0, exit_keys), 'x');
    EXPECT_EQ(choice, 1);
    // Left moves from 1 to 0 and Enter takes it, so the result is 0 and not a key code, although
    // both keys are in the list.
    vconsole::keys({KB_LEFT, KB_ENTER});
    EXPECT_EQ(run_menu_bar_keys(options, descriptions, &choice, -1, 0, exit_keys), 0);
    EXPECT_EQ(choice, 0);
    // Without the list, x chooses Xray.
    vconsole::type("x");
    EXPECT_EQ(run_menu_bar_keys(options, descriptions, &choice, -1, 0, nullptr), 0);
    EXPECT_EQ(choice, 2);
}

TEST_F(MenuBar, SingleOptionStaysHighlighted) {
    const char* const options[] = {"Only", nullptr};
    const char* const desc[] = {"The one", nullptr};
    const StringList descriptions[] = {desc};
    vconsole::keys({KB_LEFT, KB_RIGHT, KB_SPACE, KB_HOME, KB_END});
    // Each move wraps from the one option to itself. This run stops before Enter to show the
    // screen; the second ends with it and shows the result.
    int16_t choice = 0;
    EXPECT_THROW(run_menu_bar(options, descriptions, &choice, -1, 0), vconsole::NoKeyLeft);
    expect_highlight(0, 4);
    vconsole::stop();
    SetUp();
    vconsole::keys({KB_LEFT, KB_RIGHT, KB_SPACE, KB_HOME, KB_END, KB_ENTER});
    EXPECT_EQ(run_menu_bar(options, descriptions, &choice, -1, 0), 0);
    EXPECT_EQ(choice, 0);
    EXPECT_EQ(vconsole::tones(), 0);
}

TEST_F(MenuBar, MenuBarKeepsTheCallersCursor) {
    // menu_bar leaves the cursor where the caller had it, whereas run_menu_bar parks it on row 25.
    move_cursor(10, 20);
    int16_t choice = 0;
    EXPECT_THROW(menu_bar(main_options, main_descriptions, &choice, -1, 0), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::cursor_row(), 10);
    EXPECT_EQ(vconsole::cursor_col(), 20);
}

TEST_F(MenuBar, OptionWordsAreWrittenLiterally) {
    const char* const options[] = {"50%s", "%d", nullptr};
    const char* const desc[] = {"x", nullptr};
    const StringList descriptions[] = {desc, desc};
    int16_t choice = 0;
    EXPECT_THROW(run_menu_bar(options, descriptions, &choice, -1, 1), vconsole::NoKeyLeft);
    // The words must not pass through printf formatting: 50%s, two blanks and %d fill exactly
    // these 8 columns.
    EXPECT_EQ(vconsole::text(1, 0, 8), "50%s  %d");
}

TEST_F(MenuBar, HelpKeyUsesTheBarsContext) {
    vconsole::key(KB_F1);
    int16_t choice = 0;
    // Context 5 is in force when F1 is read, so the message opens, and with no key to dismiss it
    // the text stays on row 24.
    EXPECT_THROW(run_menu_bar(main_options, main_descriptions, &choice, 5, 0), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::text(24, 0, 24), "Help file is unavailable");

    vconsole::stop();
    SetUp();
    // With -1 on fresh globals there is no context: F1 beeps once, and Enter goes to the bar
    // instead of a message.
    vconsole::keys({KB_F1, KB_ENTER});
    EXPECT_EQ(run_menu_bar(main_options, main_descriptions, &choice, -1, 0), 0);
    EXPECT_EQ(vconsole::tones(), 1);
    EXPECT_EQ(vconsole::line(24), "");
}

}  // namespace
