/*
 * Runs the whole installer on a simulated console and checks what the user would see at each stop:
 * title box, disk prompt, main menu, messages and exit. A test maps drive A to a temporary folder,
 * starts the console, queues keys and calls run(), which turns the program's exit or its wait for
 * an unscripted key into a result. Screen, cursor, tone count and the program's globals are then
 * read as the run left them. The drive has to be mapped before the console starts, because the
 * mapping is read at that moment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/shared.h"
#include "dialog/status_line.h"
#include "fontinst/fontinst.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"
#include "tests/support/support.h"

namespace {

// 37 characters long, which is where the widths and end columns in the title checks below come
// from.
const std::string TITLE = "Tabrix Font File Installation Program";

// A run that stops for want of a key is a normal outcome here: it freezes the program at the
// screen a test wants to look at.
enum class Ended { exited, waiting };

// Gives each test a drive A, a fresh console and cleared globals. Several tests call SetUp() again
// to start the program more than once, so it must work on a fixture already in use.
class Flow : public ::testing::Test {
protected:
    // Declared before drives, so it is destroyed after it and the folder outlasts the mapping.
    support::TempDir disk;
    support::DriveFixture drives;

    void SetUp() override {
        drives.drive('A', disk.path()).cwd("A:\\");  // read when fresh_screen starts the machine
        support::fresh_screen();
        support::fresh_dialog_globals();
        // These globals outlive a run within the test process; a destination left by an earlier
        // test would let Select through.
        destination_dir[0] = '\0';
        destination_chosen = 0;
        start_drive = 0;
        font_disk = 0;
    }
    // Tests that loop have already stopped the console themselves, so this can be a second stop in
    // a row.
    void TearDown() override { vconsole::stop(); }

    void files(std::initializer_list<const char*> names) {
        for (const char* name : names) support::write_file(disk / name, "x\r\n");
    }

    // Runs the program until it ends or waits for a key that is not scripted.
    Ended run(std::vector<std::string> args = {"fontinst"}) {
        // The pointers lead into args, which is a by-value copy and so stays alive and writable
        // during the call. The closing null pointer follows the usual argv convention and is not
        // counted in argc.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        try {
            fontinst_main(static_cast<int>(args.size()), argv.data());
        } catch (const vconsole::ProgramExit& e) {
            // Kept in the fixture because run() returns only how the program ended.
            status = e.status;
            return Ended::exited;
        } catch (const vconsole::NoKeyLeft&) {
            // status is left alone here, so it means something only after Ended::exited.
            return Ended::waiting;
        }
        // The program is expected to leave through ProgramExit; a plain return is recorded as a
        // failure even if the test's other checks hold.
        ADD_FAILURE() << "fontinst_main returned";
        return Ended::exited;
    }

    // Differs from the expected 0, so a status that was never set cannot pass for success.
    int status = -1;
};

// Keys typed after a message has appeared (it throws away earlier type-ahead).
void after_message(std::initializer_list<uint16_t> keys) {
    // Has to be queued ahead of the keys: it sets them apart from earlier type-ahead, so they
    // count as typed once the message is up.
    vconsole::shift_change(0);
    vconsole::keys(keys);
}

std::string prompt(int disk) {
    return "Insert Tabrix Disk " + std::to_string(disk) + " in drive A.  Press any key to continue...";
}

// Checks attributes as well as text, because a highlighted blank would still read as an empty
// line. The ASSERT leaves only this helper, not the calling test, and keeps one wrong colour from
// being reported for up to 2000 cells.
void expect_blank_screen() {
    for (int row = 0; row < 25; ++row) {
        EXPECT_EQ(vconsole::line(row), "") << "row " << row;
        for (int col = 0; col < 80; ++col) ASSERT_EQ(vconsole::attr(row, col), 0x07) << row << "," << col;
    }
}

TEST_F(Flow, TitleBoxAndDiskPrompt) {
    files({"TQFIF.DOC", "TQFIFPK.EXE"});
    // Arguments change nothing.
    for (auto args : {std::vector<std::string>{"fontinst"}, std::vector<std::string>{"fontinst", "/x", "C:\\TQ"}}) {
        SCOPED_TRACE(args.size());
        // Each argument list needs its own console, since the pass before it ended with stop().
        SetUp();
        ASSERT_EQ(run(args), Ended::waiting);
        EXPECT_EQ(start_drive, 'A');
        // No overlay package is among the files, which selects disk 4.
        EXPECT_EQ(font_disk, 4);

        // A corner, 41 line characters and a corner make 43 cells, columns 18 to 60.
        std::string top = "\xDA" + std::string(41, '\xC4') + "\xBF";
        std::string bottom = "\xC0" + std::string(41, '\xC4') + "\xD9";
        EXPECT_EQ(vconsole::text(8, 18, 43), top);
        EXPECT_EQ(vconsole::text(14, 18, 43), bottom);
        // Each line centred about column 39, inside the frame's columns 19-59.
        struct Line {
            int start;
            std::string text;
        } lines[] = {{21, TITLE},
                     {30, "Corvantis Software"},
                     {30, "Copyright (C) 1994"},
                     {30, "All rights reserved"},
                     {34, "Version 4.0"}};
        for (int row = 9; row <= 13; ++row) {
            const Line& l = lines[row - 9];
            // Pads the text to the 41 inner columns. The title starts at column 21, giving 2
            // blanks, 37 characters and 2 blanks. An 18-character line starts at 30, giving 11
            // blanks before and 12 after, so an odd blank falls on the right.
            std::string inner = std::string(l.start - 19, ' ') + l.text;
            inner += std::string(41 - inner.size(), ' ');
            EXPECT_EQ(vconsole::ch(row, 18), 0xB3) << row;
            EXPECT_EQ(vconsole::ch(row, 60), 0xB3) << row;
            EXPECT_EQ(vconsole::text(row, 19, 41), inner) << row;
        }
        EXPECT_EQ(vconsole::text(9, 21, 37), TITLE);
        // Only the title is bright; the two checks after it hold another text line and the frame
        // to the normal attribute.
        for (int col = 21; col < 58; ++col) EXPECT_EQ(vconsole::attr(9, col), 0x0F) << col;
        EXPECT_EQ(vconsole::attr(10, 30), 0x07);
        EXPECT_EQ(vconsole::attr(8, 18), 0x07);
        // Only the box and the prompt are on the screen.
        for (int row : {0, 1, 2, 3, 7, 15, 17, 19, 24}) EXPECT_EQ(vconsole::line(row), "") << row;
        // The next check cuts off the first eight columns unseen, so they are shown to be blank
        // here.
        EXPECT_EQ(vconsole::text(18, 0, 8), std::string(8, ' '));
        EXPECT_EQ(vconsole::line(18).substr(8), prompt(4));
        for (int col = 8; col < 8 + static_cast<int>(prompt(4).size()); ++col)
            EXPECT_EQ(vconsole::attr(18, col), 0x0F) << col;
        vconsole::stop();
    }
}

// TQOVL.EXE on drive A, in either letter case, selects disk 2; without it the number is 4.
// "TQOVL.EX" shows that the whole name has to match.
TEST_F(Flow, DiskNumberFollowsTheOverlayPackage) {
    struct Case {
        const char* overlay;
        int disk;
    } cases[] = {{nullptr, 4}, {"TQOVL.EXE", 2}, {"tqovl.exe", 2}, {"TQOVL.EX", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.overlay ? c.overlay : "none");
        // A new folder for each case, or the overlay file of one case would still be there for the
        // next.
        support::TempDir folder;
        drives.drive('A', folder.path());
        support::write_file(folder / "TQFIF.DOC", "x");
        support::write_file(folder / "TQFIFPK.EXE", "x");
        // The file is empty, so its presence alone decides.
        if (c.overlay) support::write_file(folder / c.overlay, "");
        support::fresh_screen();
        ASSERT_EQ(run(), Ended::waiting);
        // The loop does not clear font_disk between cases, so the program has to set it at every
        // start: the last case must go from 2 back to 4.
        EXPECT_EQ(font_disk, c.disk);
        EXPECT_EQ(vconsole::line(18).substr(8), prompt(c.disk));
        vconsole::stop();
    }
}

// With both files absent the message names TQFIF.DOC, so one file is reported at a time and that
// one comes first.
TEST_F(Flow, MissingFilesAreAskedForAgain) {
    struct Case {
        std::vector<const char*> present;
        std::string message;
    } cases[] = {
        {{"TQFIFPK.EXE"}, "Cannot find file TQFIF.DOC"},
        {{"TQFIF.DOC"}, "Cannot find file TQFIFPK.EXE"},
        {{}, "Cannot find file TQFIF.DOC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        support::TempDir folder;
        drives.drive('A', folder.path());
        for (const char* name : c.present) support::write_file(folder / name, "x");
        support::fresh_screen();
        // A key at the prompt, Enter for the message, an extended key at the
        // prompt again, then the message waits.
        vconsole::type("a");
        after_message({KB_ENTER, KB_F2});
        ASSERT_EQ(run(), Ended::waiting);
        // Comparing 60 padded columns also shows that nothing from a longer text remains behind
        // the message.
        EXPECT_EQ(vconsole::text(24, 0, 60), c.message + std::string(60 - c.message.size(), ' '));
        EXPECT_EQ(vconsole::text(0, 75, 5), "ERROR");
        EXPECT_EQ(vconsole::line(18).substr(8), prompt(4));
        EXPECT_EQ(vconsole::text(9, 21, 37), TITLE);
        // Two failed checks give one tone each; the prompt and its keys add none.
        EXPECT_EQ(vconsole::tones(), 2);
        vconsole::stop();
    }
}

TEST_F(Flow, APromptMessageIsFollowedByAFreshKeyForThePrompt) {
    // The key that dismisses "Cannot find file" is not the prompt's key: the
    // prompt is written again and waits, and the disk is not checked again
    // before a fresh key.
    for (uint16_t dismiss : {uint16_t(KB_ENTER), uint16_t(KB_ESC), vconsole::key_for('q'), uint16_t(KB_F2)}) {
        SCOPED_TRACE(dismiss);
        support::TempDir wrong;
        drives.drive('A', wrong.path());
        support::fresh_screen();
        vconsole::type("a");
        // No key follows this one. If it also answered the prompt, the empty folder would be
        // checked again, leaving a second message on row 24 and a second tone.
        after_message({dismiss});
        ASSERT_EQ(run(), Ended::waiting);
        EXPECT_EQ(vconsole::line(24), "");
        EXPECT_EQ(vconsole::text(0, 73, 7), std::string(7, ' '));
        EXPECT_EQ(vconsole::line(18).substr(8), prompt(4));
        EXPECT_EQ(vconsole::text(9, 21, 37), TITLE);
        EXPECT_EQ(vconsole::tones(), 1);  // one message only
        vconsole::stop();
    }
}

TEST_F(Flow, TheKeyThatDismissesAPromptMessageIsLeftForNoOne) {
    // The wrong disk first; Ctrl-F4 during the message puts the font disk in,
    // the message is dismissed, and a fresh key answers the prompt. The
    // dismissing key must not act at the main menu (q would quit, d choose
    // Destination, x beep).
    for (char dismiss : {'q', 'd', 'x'}) {
        SCOPED_TRACE(dismiss);
        support::TempDir wrong, right;
        for (const char* name : {"TQFIF.DOC", "TQFIFPK.EXE"}) support::write_file(right / name, "x");
        // The colon separates the folders that drive A holds in turn, starting with the one that
        // lacks the files.
        std::string disks = wrong.path() + ":" + right.path();
        drives.drive('A', disks);
        support::fresh_screen();
        vconsole::type("a");
        // The order matters: the disk is changed while the message is still up, the second key
        // dismisses it, and the third answers the prompt with the right disk in place.
        after_message({KB_CTRL_F4, vconsole::key_for(dismiss), vconsole::key_for('a')});
        ASSERT_EQ(run(), Ended::waiting);
        EXPECT_EQ(vconsole::line(1), "Destination  Select  Quit");
        EXPECT_EQ(vconsole::line(2), "Specify destination directory for font information file");
        EXPECT_EQ(vconsole::text(0, 73, 7), "   MENU");
        EXPECT_EQ(vconsole::line(24), "");
        // Both places a key could linger are empty: the script is used up, and the dismissing key
        // was not put back on key_stack.
        EXPECT_EQ(vconsole::keys_left(), 0);
        EXPECT_EQ(key_stack.count, 0);
        EXPECT_EQ(vconsole::tones(), 1);  // the message's beep alone
        vconsole::stop();
    }
}

TEST_F(Flow, MainScreenAfterTheDisk) {
    files({"TQFIF.DOC", "TQFIFPK.EXE"});
    vconsole::type("a");
    ASSERT_EQ(run(), Ended::waiting);
    EXPECT_EQ(vconsole::text(3), std::string(80, '\xC4'));
    for (int col = 0; col < 80; ++col) EXPECT_EQ(vconsole::attr(3, col), 0x07) << col;
    // The title box and the prompt stood in these rows, so the main screen must have cleared them.
    for (int row = 4; row <= 23; ++row) EXPECT_EQ(vconsole::line(row), "") << row;
    EXPECT_EQ(vconsole::line(1), "Destination  Select  Quit");
    // The highlight covers exactly the 11 letters of "Destination"; column 13, where "Select"
    // begins, is normal.
    for (int col = 0; col < 11; ++col) EXPECT_EQ(vconsole::attr(1, col), 0x70) << col;
    EXPECT_EQ(vconsole::attr(1, 13), 0x07);
    EXPECT_EQ(vconsole::line(2), "Specify destination directory for font information file");
    EXPECT_EQ(vconsole::text(0, 73, 7), "   MENU");
    // The last visible row is 24, so row 25 keeps the cursor out of sight while the menu waits.
    EXPECT_EQ(vconsole::cursor_row(), 25);
}

// Each way out must give the same end state. Left from the first item wraps round to Quit, the
// last one.
TEST_F(Flow, QuitAndEscEndWithStatus0OnABlankScreen) {
    struct Case {
        const char* name;
        std::vector<uint16_t> keys;
    } cases[] = {
        {"Quit by letter", {vconsole::key_for('q')}},
        {"Quit by End and Enter", {KB_END, KB_ENTER}},
        {"Quit by Left and Enter", {KB_LEFT, KB_ENTER}},
        {"Esc", {KB_ESC}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        files({"TQFIF.DOC", "TQFIFPK.EXE"});
        // Answers the disk prompt, so the keys of the case reach the main menu.
        vconsole::type("a");
        for (uint16_t k : c.keys) vconsole::key(k);
        // SetUp() does not reset this, and the 0 from the case before would hide a missing status.
        status = -1;
        ASSERT_EQ(run(), Ended::exited);
        EXPECT_EQ(status, 0);
        expect_blank_screen();
        // The cursor comes back from its hidden row to the top left corner.
        EXPECT_EQ(vconsole::cursor_row(), 0);
        EXPECT_EQ(vconsole::cursor_col(), 0);
        vconsole::stop();
    }
}

TEST_F(Flow, SelectBeforeDestinationIsRefused) {
    files({"TQFIF.DOC", "TQFIFPK.EXE"});
    vconsole::type("a");
    vconsole::key(KB_RIGHT);  // Select highlighted, then chosen
    vconsole::key(KB_ENTER);
    ASSERT_EQ(run(), Ended::waiting);
    EXPECT_EQ(vconsole::line(24), "You must first select a destination.");
    // The name of the chosen command stays on the top row while the message waits, and the menu
    // line below it is blank.
    EXPECT_EQ(vconsole::text(0, 0, 6), "Select");
    EXPECT_EQ(vconsole::text(0, 75, 5), "ERROR");
    EXPECT_EQ(vconsole::line(1), "");

    // Dismissed: the menu comes back with Destination highlighted.
    vconsole::stop();
    SetUp();
    files({"TQFIF.DOC", "TQFIFPK.EXE"});
    // "a" answers the disk prompt and "s" picks Select by its letter, the other way to reach the
    // same refusal.
    vconsole::type("as");
    after_message({KB_ENTER});
    ASSERT_EQ(run(), Ended::waiting);
    EXPECT_EQ(vconsole::line(24), "");
    EXPECT_EQ(vconsole::text(0, 0, 73), std::string(73, ' '));
    EXPECT_EQ(vconsole::text(0, 73, 7), "   MENU");
    EXPECT_EQ(vconsole::line(1), "Destination  Select  Quit");
    // Select was the last item chosen, yet the highlight is back on the first one.
    for (int col = 0; col < 11; ++col) EXPECT_EQ(vconsole::attr(1, col), 0x70) << col;
    EXPECT_EQ(vconsole::attr(1, 13), 0x07);
    EXPECT_EQ(vconsole::line(2), "Specify destination directory for font information file");
    EXPECT_EQ(destination_chosen, 0);
}

// Unlike at the disk prompt, the key that dismisses this message is passed on: a single q both
// clears the refusal and chooses Quit, so the program exits with no further key.
TEST_F(Flow, KeyThatDismissesTheRefusalDrivesTheMenu) {
    files({"TQFIF.DOC", "TQFIFPK.EXE"});
    vconsole::type("as");
    after_message({vconsole::key_for('q')});
    ASSERT_EQ(run(), Ended::exited);
    EXPECT_EQ(status, 0);
    expect_blank_screen();
}

}  // namespace
