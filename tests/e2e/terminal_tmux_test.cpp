// The showcase in tmux (TERM=screen, eight colours): a smoke test of the
// terminal room in a real multiplexer, and of the capture parser.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"
#include "tests/support/tmux_session.h"

namespace {

using support::ScreenGrid;
using support::TerminalProgram;
using support::TmuxSession;

TEST(TmuxCapture, ParsesTextAndAttributes) {
    ScreenGrid g = support::parse_tmux_capture(
        "ab\x1b[1;31mC\x1b[0m \x1b[7m\xe2\x94\x80\x1b[27m\n"
        "\x1b[38;5;12m\x1b[44mx\x1b[39;49m\x1b[5m\x1b[4my\n",
        3, 6);
    EXPECT_EQ(g.row_text(0), "abC \xe2\x94\x80");
    EXPECT_EQ(g.at(0, 0).fg, -1);
    EXPECT_TRUE(g.at(0, 2).bold);
    EXPECT_EQ(g.at(0, 2).fg, 1);
    EXPECT_FALSE(g.at(0, 3).bold);
    EXPECT_TRUE(g.at(0, 4).reverse);
    EXPECT_EQ(g.at(0, 4).ch, 0x2500u);
    EXPECT_EQ(g.at(1, 0).fg, 12);
    EXPECT_EQ(g.at(1, 0).bg, 4);
    EXPECT_EQ(g.at(1, 1).fg, -1);
    EXPECT_TRUE(g.at(1, 1).blink);
    EXPECT_TRUE(g.at(1, 1).underline);
    EXPECT_EQ(g.row_text(2), "");
    EXPECT_EQ(g.text(), "abC \xe2\x94\x80\nxy\n");
}

TEST(TmuxShowcase, DrawsReadsKeysAndLeavesTheLastScreen) {
    TerminalProgram p;
    p.argv = {support::bin("terminal-showcase")};
    TmuxSession t(p);
    ASSERT_TRUE(t.wait_for_text("KEY ---- #0")) << t.capture().text();
    ScreenGrid g = t.capture();
    EXPECT_EQ(g.rows(), 25);
    EXPECT_EQ(g.at(1, 0).ch, 0x250Cu);
    EXPECT_EQ(g.at(2, 3).ch, 0x263Au);         // glyph 01h
    EXPECT_EQ(g.at(9, 33).ch, 0x00A0u);        // glyph FFh
    EXPECT_EQ(g.at(8, 2 + 0x1B).ch, 0x2588u);  // glyph DBh
    // reverse: black on grey; alert blinks too.
    EXPECT_EQ(g.at(6, 40).fg, 0);
    EXPECT_EQ(g.at(6, 40).bg, 7);
    EXPECT_TRUE(g.at(8, 40).blink);
    // bright: bold or the bright grey, as the terminal has it.
    EXPECT_TRUE(g.at(2, 40).bold || g.at(2, 40).fg == 15);
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.cursor_row(), 24);
    EXPECT_EQ(t.cursor_col(), 11);

    struct {
        std::string bytes;
        const char* line;
    } keys[] = {
        {"\x1b[A", "KEY 4800 #1"},    {"\x1b[1~", "KEY 4700 #2"}, {"\x1b[4~", "KEY 4F00 #3"}, {"\x1bOP", "KEY 3B00 #4"},
        {"\x1b[1;5D", "KEY 7300 #5"}, {"x", "KEY 2D78 #6"},       {"\x1b", "KEY 011B #7"},
    };
    for (const auto& k : keys) {
        t.send(k.bytes);
        ASSERT_TRUE(t.wait_for_text(k.line)) << k.line << "\n" << t.capture().text();
    }
    t.send("\x1b");
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_status(), 0);
    // tmux's "Pane is dead" line may scroll the first row into the history.
    std::string text = t.capture(5).text();
    EXPECT_NE(text.find("Showcase ended after 8 keys.\n\xe2\x94\x94\xe2\x94\x80\xe2\x94\x98\n"), std::string::npos)
        << text;
}

}  // namespace
