// The Select command of fontinst in a real terminal (tmux, 80 x 25), on the
// sample font disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "tests/support/support.h"
#include "tests/support/tmux_session.h"

namespace {

// Row 1 of the screen whenever the main menu is up. It sits at namespace scope so that the lambdas
// without captures can use it.
const char MENU[] = "Destination  Select  Quit";

// These three tests never overlap: bright and normal both exclude reverse, and normal also
// excludes bold and colour 15. Reverse video counts whether it arrives as the attribute or as
// background 7, and a foreground of -1, no explicit colour, passes as normal.
bool reverse(const support::ScreenCell& c) { return c.reverse || c.bg == 7; }
bool bright(const support::ScreenCell& c) { return !reverse(c) && (c.bold || c.fg == 15); }
bool normal(const support::ScreenCell& c) { return !reverse(c) && !c.bold && (c.fg == 7 || c.fg == -1); }

// A string shorter than the prefix gives false, as compare stops at its end.
bool starts(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

void pause_ms(int ms) {
    // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// Fixture for the Select tests. Googletest builds a fresh object for each test, so a test may
// rename or overwrite files on its disk without touching another's. The helpers drive one terminal
// session step by step, and each expects the screen the previous one left.
class Select : public ::testing::Test {
protected:
    support::TempDir tmp;
    std::string disk, cdrive, fonts;

    void SetUp() override {
        disk = tmp / "disk";
        cdrive = tmp / "c";
        fonts = cdrive + "/FONTS";
        // C:\FONTS has to exist before fontinst runs, because a destination that does not exist is
        // refused.
        support::make_dirs(fonts);
        support::RunResult r = support::run({support::bin("tabrix-disks"), "--font-disk", disk});
        // A fatal failure here makes googletest skip the test body.
        ASSERT_EQ(r.status, 0) << r.err;
    }

    support::TerminalProgram program() const {
        support::TerminalProgram p;
        p.argv = {support::bin("fontinst")};
        p.cwd = disk;
        // Drive letters are mapped to host folders through the environment; DOS_CWD names the same
        // place as cwd above.
        p.env = {{"DOS_DRIVE_A", disk},
                 {"DOS_DRIVE_C", cdrive},
                 {"DOS_CWD", "A:\\"},
                 {"COMSPEC", support::bin("command.com")}};
        return p;
    }

    // What the sample unpacker itself makes of a font, run by hand.
    std::string reference(const std::string& font) {
        std::string ref = tmp / "ref";
        support::make_dirs(ref);
        support::RunOptions o;
        o.cwd = disk;
        // R: exists just for this run, so the reference copy stays out of C:\FONTS.
        o.env = {{"DOS_DRIVE_A", disk}, {"DOS_DRIVE_R", ref}, {"DOS_CWD", "A:\\"}};
        support::RunResult r = support::run({disk + "/TQFIFPK.EXE", "-o", "R:\\", font}, o);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. Callers
        // therefore assert that the result is not empty.
        EXPECT_EQ(r.status, 0) << r.err;
        return support::read_file(ref + "/" + font);
    }

    static bool wait_row(const support::TmuxSession& t, int row, const std::string& text) {
        return t.wait_for([&](const support::ScreenGrid& g) { return g.row_text(row) == text; });
    }
    static bool wait_file(const std::string& path, const std::string& content) {
        // Waits for the content and not just the name, since the file may be there half written or
        // still be the old one. 20000 / 20 gives 1000 rounds, so at least about 20 seconds before
        // giving up.
        for (int waited = 0; waited < 20000; waited += 20) {
            if (support::exists(path) && support::read_file(path) == content) return true;
            pause_ms(20);
        }
        return false;
    }

    // Title, disk prompt, then Destination C:\FONTS accepted.
    void to_main_menu_with_destination(support::TmuxSession& t) {
        // A failed ASSERT leaves this helper alone, not the test; callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop there.
        ASSERT_TRUE(t.wait_for_text("Press any key to continue...")) << t.capture().text();
        t.send(" ");
        ASSERT_TRUE(wait_row(t, 1, MENU)) << t.capture().text();
        t.send("d");
        ASSERT_TRUE(t.wait_for_text("Destination directory:")) << t.capture().text();
        t.send("C:\\FONTS\r");
        // The menu must be back before the next key, or an "s" could still land in the directory
        // prompt.
        ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
            return g.row_text(1) == MENU && g.row_text(2) == "Specify destination directory for font information file";
        })) << t.capture().text();
    }

    // Select, then the pick list on the screen.
    void open_pick_list(support::TmuxSession& t) {
        t.send("s");
        // Entries start at row 6, so entry n, counted from 0, is on row 6 + n. Checking the first
        // row and row 11 makes sure the list is drawn well past its top.
        ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
            return g.row_text(1) == "Select file to retrieve" &&
                   starts(g.row_text(6), "│ Roman 10 point          TQROM10.FIF   (screen and printer) │") &&
                   starts(g.row_text(11), "│ Line Printer 8 point");
        })) << t.capture().text();
    }

    // Alt+H, e, l: Helvetica 10 (entry 2), Helvetica 14 (3), Helvetica 10 again
    // with "HEL" lit.
    void point_at_helvetica_10(support::TmuxSession& t) {
        // ESC and h go in one send to be read as Alt+H; ESC alone is a key of its own and leaves
        // the main menu.
        t.send("\x1bh");
        ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
            // Column 0 is the frame and column 2 the H. The matched letters are bright, the rest
            // of the pointed entry normal, and the entry left behind goes back to reverse. Waiting
            // for both rows keeps the next letter from overtaking the redraw.
            return bright(g.at(8, 1)) && bright(g.at(8, 2)) && normal(g.at(8, 3)) && reverse(g.at(6, 3));
        })) << t.capture().text();
        t.send("e");
        // The second letter moves on to row 9, where column 3 is the E.
        ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
            return bright(g.at(9, 3)) && normal(g.at(9, 4)) && reverse(g.at(8, 3));
        })) << t.capture().text();
        t.send("l");
        ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
            return bright(g.at(8, 4)) && normal(g.at(8, 5)) && reverse(g.at(9, 3));
        })) << t.capture().text();
    }
};

TEST_F(Select, InstallThenReplaceThenQuit) {
    std::string helvetica = reference("TQHEL10.FIF");
    ASSERT_FALSE(helvetica.empty());
    support::TmuxSession t(program());
    ASSERT_NO_FATAL_FAILURE(to_main_menu_with_destination(t));
    ASSERT_NO_FATAL_FAILURE(open_pick_list(t));
    // The box: frame in reverse from row 5, MENU at the right of row 0.
    support::ScreenGrid g = t.capture();
    EXPECT_TRUE(starts(g.row_text(5), "┌────")) << g.row_text(5);
    // Row 6 is pointed at when the list opens, so row 7 shows the look of an entry that is not.
    EXPECT_TRUE(reverse(g.at(7, 30)));
    EXPECT_TRUE(bright(g.at(6, 30)));
    EXPECT_EQ(g.row_text(0).substr(g.row_text(0).size() - 4), "MENU");

    ASSERT_NO_FATAL_FAILURE(point_at_helvetica_10(t));
    t.send("\r");
    ASSERT_TRUE(wait_file(fonts + "/TQHEL10.FIF", helvetica));
    // The file can be complete before the program reads keys again, so the menu is awaited as
    // well.
    ASSERT_TRUE(wait_row(t, 1, MENU)) << t.capture().text();
    EXPECT_EQ(support::list_files(fonts), (std::vector<std::string>{"TQHEL10.FIF"}));
    // The menu comes back over a blank work area: the result line and the
    // command's word on row 0 went with the command.
    support::ScreenGrid after = t.capture();
    // Row 3 holds the rule under the menu and row 24 is the message line, so the work area is 4 to
    // 23.
    for (int row = 4; row <= 23; ++row) EXPECT_EQ(after.row_text(row), "") << row;
    EXPECT_EQ(after.row_text(0), std::string(76, ' ') + "MENU");

    // Again: the file is there now, so the replace question comes first.
    support::write_file(fonts + "/TQHEL10.FIF", "OLD\n");
    ASSERT_NO_FATAL_FAILURE(open_pick_list(t));
    ASSERT_NO_FATAL_FAILURE(point_at_helvetica_10(t));
    t.send("\r");
    ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
        return g.row_text(1) == "Cancel  Replace" && g.row_text(2) == "Cancel command -- leave existing file intact";
    })) << t.capture().text();
    // Right arrow, from Cancel to Replace. The changed help line must show before Enter, which
    // would otherwise take Cancel.
    t.send("\x1b[C");
    ASSERT_TRUE(wait_row(t, 2, "Overwrite existing file")) << t.capture().text();
    t.send("\r");
    // The file held "OLD" until now, so a match proves that it was rewritten.
    ASSERT_TRUE(wait_file(fonts + "/TQHEL10.FIF", helvetica));
    ASSERT_TRUE(wait_row(t, 1, MENU)) << t.capture().text();

    t.send("q");
    ASSERT_TRUE(t.wait_exit(60000)) << t.capture().text();
    EXPECT_EQ(t.exit_status(), 0);
}

TEST_F(Select, CancelKeepsTheExistingFile) {
    support::write_file(fonts + "/TQROM10.FIF", "MINE\n");
    support::TmuxSession t(program());
    ASSERT_NO_FATAL_FAILURE(to_main_menu_with_destination(t));
    ASSERT_NO_FATAL_FAILURE(open_pick_list(t));
    // Enter without moving takes the first entry, Roman 10, whose file already exists.
    t.send("\r");
    ASSERT_TRUE(wait_row(t, 1, "Cancel  Replace")) << t.capture().text();
    t.send("\r");
    ASSERT_TRUE(wait_row(t, 1, MENU)) << t.capture().text();
    EXPECT_EQ(support::read_file(fonts + "/TQROM10.FIF"), "MINE\n");
    // ESC at the main menu quits with status 0, just as q does.
    t.send("\x1b");
    ASSERT_TRUE(t.wait_exit(60000)) << t.capture().text();
    EXPECT_EQ(t.exit_status(), 0);
}

TEST_F(Select, ProgressLineAndWaitWhileTheUnpackerRuns) {
    // Must come before the unpacker is swapped below: reference() runs TQFIFPK.EXE, and the script
    // put in its place would wait for a file that nobody has created yet.
    std::string roman = reference("TQROM10.FIF");
    ASSERT_FALSE(roman.empty());
    // The sample unpacker, held until the test has seen the screen.
    std::string go = tmp / "go";
    ASSERT_EQ(std::rename((disk + "/TQFIFPK.EXE").c_str(), (disk + "/TQFIFPK.BIN").c_str()), 0);
    // exec hands the arguments and the exit status straight through, so fontinst sees the real
    // unpacker's result.
    support::write_file(disk + "/TQFIFPK.EXE", "#!/bin/sh\nwhile [ ! -e '" + go + "' ]; do sleep 0.02; done\nexec '" +
                                                   disk + "/TQFIFPK.BIN' \"$@\"\n");
    chmod((disk + "/TQFIFPK.EXE").c_str(), 0755);
    support::TmuxSession t(program());
    ASSERT_NO_FATAL_FAILURE(to_main_menu_with_destination(t));
    ASSERT_NO_FATAL_FAILURE(open_pick_list(t));
    t.send("\r");
    ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
        std::string top = g.row_text(0);
        // The length is tested first, as substr(76) throws on a row shorter than 76. WAIT fills
        // columns 76 to 79.
        return g.row_text(5) == "Installing TQROM10.FIF in C:\\FONTS..." && top.size() == 80 &&
               top.substr(76) == "WAIT";
    })) << t.capture().text();
    // Creating the file releases the script, after the progress line has been seen.
    support::write_file(go, "");
    ASSERT_TRUE(t.wait_for([&](const support::ScreenGrid& g) {
        return g.row_text(1) == MENU && support::exists(fonts + "/TQROM10.FIF");
    })) << t.capture().text();
    // EXPECT_TRUE keeps the font's bytes out of a failure message.
    EXPECT_TRUE(support::read_file(fonts + "/TQROM10.FIF") == roman);
    t.send("q");
    ASSERT_TRUE(t.wait_exit(60000)) << t.capture().text();
    EXPECT_EQ(t.exit_status(), 0);
}

TEST_F(Select, HostileCatalogueEndsOnAReadableScreen) {
    // The file name carries a redirection to C:\FONTS\PWNED.TXT. The entry is still listed;
    // choosing it ends the program with status 1 and no file is created.
    support::write_file(disk + "/TQFIF.DOC", "Fonts\r\n-----\r\n   Evil   TQROM10.FIF>C:\\FONTS\\PWNED.TXT\r\n");
    // tmux empties a dead pane, so a shell stays behind to keep the last
    // screen and tell the exit status.
    support::TerminalProgram p = program();
    // Only argv changes; the folder and drives from program() stay. Since sleep holds the pane
    // open, the test reads the status from the screen instead of calling wait_exit.
    p.argv = {"/bin/sh", "-c", support::shell_quote(support::bin("fontinst")) + "; echo \"exit $?\"; exec sleep 600"};
    support::TmuxSession t(p);
    ASSERT_NO_FATAL_FAILURE(to_main_menu_with_destination(t));
    t.send("s");
    ASSERT_TRUE(t.wait_for_text("Evil   TQROM10.FIF>C:")) << t.capture().text();
    t.send("\r");
    ASSERT_TRUE(t.wait_for_text("exit 1")) << t.capture().text();
    support::ScreenGrid g = t.capture();
    // Comparing the whole screen also shows that nothing of the menu or the list is left.
    EXPECT_EQ(g.text(), "Format error in TQFIF.DOC\nexit 1\n");
    EXPECT_TRUE(support::list_files(cdrive).empty());
    EXPECT_EQ(support::list_files(disk), (std::vector<std::string>{"TQFIF.DOC", "TQFIFPK.EXE", "TQFONTS.ARC"}));
}

}  // namespace
