// fontinst built as a program, run in a real terminal (tmux, 80 x 25) from a
// font disk's folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/support/tmux_session.h"

namespace {

// A cell's colours as SGR numbers, the way the terminal was told them.
struct Cell {
    int fg = 37, bg = 40;
    bool blink = false;
};

typedef std::vector<std::vector<Cell>> Grid;

int sgr(int index, int normal, int bright, int fallback) {
    if (index < 0) return fallback;
    if (index < 8) return normal + index;
    if (index < 16) return bright + index - 8;
    return -1;
}

Grid cells(const support::ScreenGrid& g) {
    Grid grid;
    for (const auto& row : g.cells) {
        grid.emplace_back();
        for (const support::ScreenCell& c : row)
            grid.back().push_back(Cell{sgr(c.fg, 30, 90, 37), sgr(c.bg, 40, 100, 40), c.blink});
    }
    return grid;
}

std::vector<std::string> lines(const support::ScreenGrid& g) {
    std::vector<std::string> out;
    for (int row = 0; row < g.rows(); ++row) out.push_back(g.row_text(row));
    return out;
}

bool wait_for_line(const support::TmuxSession& t, int row, const std::string& text) {
    return t.wait_for([&](const support::ScreenGrid& g) { return g.row_text(row) == text; });
}

const std::string H = "\u2500";  // C4h as the terminal shows it

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(FontinstFlow, TitleMenuRefusedSelectAndQuit) {
    support::TempDir disk;
    support::write_file(disk / "TQFIF.DOC", "Courier  COUR.FIF\r\n");
    support::write_file(disk / "TQFIFPK.EXE", "#!/bin/sh\nexit 0\n");
    // A shell stays behind to tell the exit status and to check the terminal.
    support::TerminalProgram p;
    p.argv = {"/bin/sh", "-c", support::shell_quote(support::bin("fontinst")) + "; echo EXIT=$?; exec sh"};
    p.cwd = disk.path();
    p.term = "tmux-256color";  // bright colours as colours, not bold
    support::TmuxSession tmux(p);

    // The title box and the disk prompt.
    ASSERT_TRUE(wait_for_line(tmux, 18, "        Insert Tabrix Disk 4 in drive A.  Press any key to continue..."))
        << tmux.capture().text();
    std::vector<std::string> screen = lines(tmux.capture());
    EXPECT_EQ(screen[8], std::string(18, ' ') + "\u250C" + repeat(H, 41) + "\u2510");
    EXPECT_EQ(screen[9], std::string(18, ' ') + "\u2502  Tabrix Font File Installation Program  \u2502");
    EXPECT_EQ(screen[10], std::string(18, ' ') + "\u2502           Corvantis Software            \u2502");
    EXPECT_EQ(screen[13], std::string(18, ' ') + "\u2502               Version 4.0               \u2502");
    EXPECT_EQ(screen[14], std::string(18, ' ') + "\u2514" + repeat(H, 41) + "\u2518");
    Grid grid = cells(tmux.capture());
    ASSERT_GE(grid.size(), 19u);
    ASSERT_GE(grid[9].size(), 22u);
    EXPECT_EQ(grid[9][21].fg, 97) << "the title is bright white";
    EXPECT_EQ(grid[10][30].fg, 37);

    // Any key: the main menu.
    tmux.send("x");
    ASSERT_TRUE(wait_for_line(tmux, 1, "Destination  Select  Quit")) << tmux.capture().text();
    screen = lines(tmux.capture());
    EXPECT_EQ(screen[0], std::string(76, ' ') + "MENU");
    EXPECT_EQ(screen[2], "Specify destination directory for font information file");
    EXPECT_EQ(screen[3], repeat(H, 80));
    for (int row = 4; row < 25; ++row) EXPECT_EQ(screen[row], "") << row;
    grid = cells(tmux.capture());
    ASSERT_GE(grid[1].size(), 14u);
    EXPECT_EQ(grid[1][0].bg, 47) << "Destination is highlighted";
    EXPECT_EQ(grid[1][0].fg, 30);
    EXPECT_EQ(grid[1][12].bg, 40);
    EXPECT_EQ(grid[0][76].bg, 47);

    // Select without a destination is refused on the message line.
    tmux.send("s");
    ASSERT_TRUE(wait_for_line(tmux, 24, "You must first select a destination.")) << tmux.capture().text();
    screen = lines(tmux.capture());
    EXPECT_EQ(screen[0], "Select" + std::string(69, ' ') + "ERROR");
    grid = cells(tmux.capture());
    EXPECT_TRUE(grid[0][75].blink);
    EXPECT_EQ(grid[0][75].bg, 47);

    // Enter: the menu again, Destination highlighted.
    tmux.send("\r");
    ASSERT_TRUE(tmux.wait_for([](const support::ScreenGrid& g) {
        return g.row_text(24).empty() && g.row_text(1) == "Destination  Select  Quit";
    })) << tmux.capture().text();
    EXPECT_EQ(lines(tmux.capture())[0], std::string(76, ' ') + "MENU");
    grid = cells(tmux.capture());
    EXPECT_EQ(grid[1][0].bg, 47);
    EXPECT_EQ(grid[1][13].bg, 40);

    // Quit: exit status 0, and the terminal works as before.
    tmux.send("q");
    ASSERT_TRUE(tmux.wait_for_text("EXIT=0")) << tmux.capture().text();
    tmux.send("stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' +; echo ''");
    tmux.send("\r");
    ASSERT_TRUE(tmux.wait_for([](const support::ScreenGrid& g) {
        for (const std::string& s : lines(g))
            if (s == "icanon+echo+") return true;
        return false;
    })) << tmux.capture().text();
}

}  // namespace
