// The Destination command of fontinst in a real terminal (tmux, 80 x 25),
// on a font disk of this test's own.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"
#include "tests/support/tmux_session.h"

namespace {

const char MENU[] = "Destination  Select  Quit";

bool wait_row(const support::TmuxSession& t, int row, const std::string& text) {
    return t.wait_for([&](const support::ScreenGrid& g) { return g.row_text(row) == text; });
}

TEST(DestinationInTerminal, RefusedCorrectedToEightyCharactersThenSelectAllowed) {
    support::TempDir tmp;
    const std::string disk = tmp / "disk";
    const std::string cdrive = tmp / "c";
    support::write_file(disk + "/TQFIF.DOC", "Tabrix font catalogue\r\n----\r\n  Roman 10 point   TQROM10.FIF\r\n\r\n");
    support::write_file(disk + "/TQFIFPK.EXE", "#!/bin/sh\nexit 0\n");

    // An existing folder whose DOS path is 80 characters long.
    std::string path = "C:";
    std::string host = cdrive;
    for (int n = 0; path.size() + 9 <= 80; ++n) {
        const std::string name = "DIR" + std::to_string(10000 + n);
        path += "\\" + name;
        host += "/" + name;
    }
    const std::string last(80 - path.size() - 1, 'Z');
    path += "\\" + last;
    host += "/" + last;
    ASSERT_EQ(path.size(), 80u);
    support::make_dirs(host);

    support::TerminalProgram p;
    p.argv = {support::bin("fontinst")};
    p.cwd = disk;
    p.env = {{"DOS_DRIVE_A", disk}, {"DOS_DRIVE_C", cdrive}, {"DOS_CWD", "A:\\"}};
    support::TmuxSession t(p);

    ASSERT_TRUE(t.wait_for_text("Press any key to continue...")) << t.capture().text();
    t.send(" ");
    ASSERT_TRUE(wait_row(t, 1, MENU)) << t.capture().text();

    // Select before any destination is refused.
    t.send("s");
    ASSERT_TRUE(wait_row(t, 24, "You must first select a destination.")) << t.capture().text();
    t.send("\r");
    ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
        return g.row_text(24).empty() && g.row_text(1) == MENU;
    })) << t.capture().text();

    t.send("d");
    ASSERT_TRUE(wait_row(t, 1, "Destination directory:")) << t.capture().text();
    EXPECT_EQ(t.cursor_row(), 1);
    EXPECT_EQ(t.cursor_col(), 23);

    // A directory that does not exist: refused, the text kept for correction.
    t.send("C:\\NOPE\r");
    ASSERT_TRUE(wait_row(t, 24, "Directory does not exist")) << t.capture().text();
    EXPECT_NE(t.capture().row_text(0).find("ERROR"), std::string::npos);
    t.send("\r");
    ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
        return g.row_text(24).empty() && g.row_text(1) == "Destination directory: C:\\NOPE";
    })) << t.capture().text();
    EXPECT_EQ(t.cursor_col(), 30);

    // Corrected into the 80-character path: the text scrolls inside 23-79.
    t.send(std::string(5, '\x7f'));
    ASSERT_TRUE(wait_row(t, 1, "Destination directory: C:")) << t.capture().text();
    t.send(path.substr(2));
    ASSERT_TRUE(wait_row(t, 1, "Destination directory: " + path.substr(24))) << t.capture().text();
    EXPECT_EQ(t.cursor_col(), 79);
    // Home brings the start back.
    t.send("\x1b[1~");
    ASSERT_TRUE(wait_row(t, 1, "Destination directory: " + path.substr(0, 57))) << t.capture().text();
    EXPECT_EQ(t.cursor_col(), 23);

    t.send("\r");
    ASSERT_TRUE(wait_row(t, 1, MENU)) << t.capture().text();

    // Select is allowed now: its prompt and the pick list come up.
    t.send("s");
    ASSERT_TRUE(t.wait_for([](const support::ScreenGrid& g) {
        return g.row_text(1) == "Select file to retrieve" && g.contains("Roman 10 point   TQROM10.FIF");
    })) << t.capture().text();
    t.send("\x1b");
    ASSERT_TRUE(wait_row(t, 1, MENU)) << t.capture().text();

    // The next Destination starts from the accepted path.
    t.send("d");
    ASSERT_TRUE(wait_row(t, 1, "Destination directory: " + path.substr(24))) << t.capture().text();
    t.send("\x1b");
    ASSERT_TRUE(wait_row(t, 1, "Destination directory:")) << t.capture().text();
    t.send("\x1b");
    ASSERT_TRUE(wait_row(t, 1, MENU)) << t.capture().text();

    t.send("q");
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_status(), 0);
}

}  // namespace
