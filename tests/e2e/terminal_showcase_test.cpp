// The terminal room end to end: the showcase program in a real terminal
// (libvterm on a pseudo-terminal), its cells, colours and cursor, the keys it
// receives, resizes, and what it leaves behind when it ends.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/cp437.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/support.h"

#if TABRIX_HAVE_VTERM

namespace {

using support::PtyTerminal;
using support::ScreenCell;
using support::TerminalProgram;

// The argument becomes TERM, which decides how brightness is drawn: xterm-256color gets palette
// indices 8 to 15, xterm gets bold.
TerminalProgram showcase(const std::string& term = "xterm-256color") {
    TerminalProgram p;
    p.argv = {support::bin("terminal-showcase")};
    p.term = term;
    return p;
}

// Builds the program's status line, so key_line("1E61", 1) gives "KEY 1E61 #1". The running count
// makes a repeated key produce a new text, so a wait cannot be satisfied by what the previous key
// left on the screen. Code "----" with count 0 is the state before the first key, which the tests
// wait for before they look at anything else.
std::string key_line(const char* code, int n) { return std::string("KEY ") + code + " #" + std::to_string(n); }

// BIOS colour to the terminal's palette index (red and blue swapped).
const int palette[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Uses EXPECT throughout, so one wrong cell reports every attribute that differs and the caller's
// loop goes on. The where text tells which cell it was.
void expect_style(const ScreenCell& c, int fg, int bg, bool bold, bool blink, bool underline, bool reverse,
                  const std::string& where) {
    EXPECT_EQ(c.fg, fg) << where;
    EXPECT_EQ(c.bg, bg) << where;
    EXPECT_EQ(c.bold, bold) << where;
    EXPECT_EQ(c.blink, blink) << where;
    EXPECT_EQ(c.underline, underline) << where;
    EXPECT_EQ(c.reverse, reverse) << where;
}

TEST(TerminalShowcase, DrawsEveryGlyphAndTheBox) {
    PtyTerminal t(showcase());
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0))) << t.screen().text();
    EXPECT_TRUE(t.alternate_screen());
    for (int i = 0; i < 256; ++i) {
        // The glyphs stand in 8 rows of 32, from row 2 and column 2. Glyph 219 (DBh) gives 219 /
        // 32 = 6 and 219 % 32 = 27, so it is at row 8, column 29.
        int row = 2 + i / 32, col = 2 + i % 32;
        EXPECT_EQ(t.cell(row, col).ch, host::cp437_to_unicode(static_cast<uint8_t>(i))) << "glyph " << i;
    }
    // The box runs from row 1 to 10 and column 0 to 35, around glyphs in rows 2 to 9 and columns 2
    // to 33, which leaves one free column on each side.
    EXPECT_EQ(t.cell(1, 0).ch, 0x250Cu);
    EXPECT_EQ(t.cell(1, 35).ch, 0x2510u);
    EXPECT_EQ(t.cell(10, 0).ch, 0x2514u);
    EXPECT_EQ(t.cell(10, 35).ch, 0x2518u);
    EXPECT_EQ(t.cell(5, 0).ch, 0x2502u);
    EXPECT_EQ(t.cell(1, 17).ch, 0x2500u);
    // The expected text includes the leading blanks, so this checks the title's column as well as
    // its words.
    EXPECT_EQ(t.row_text(0), "                               TERMINAL SHOWCASE");
    EXPECT_EQ(t.row_text(21), "Press keys; Esc twice ends.");
}

TEST(TerminalShowcase, ColoursOnA256ColourTerminal) {
    PtyTerminal t(showcase("xterm-256color"));
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    // The colour scheme: bright, normal, accent_bright, accent, reverse, blink, alert.
    expect_style(t.cell(2, 40), 15, 0, false, false, false, false, "bright");
    expect_style(t.cell(3, 40), 7, 0, false, false, false, false, "normal");
    // BIOS blue is 1, which the palette table turns into 4; the bright bit adds 8, giving 12 here
    // and plain 4 for accent below.
    expect_style(t.cell(4, 40), 12, 0, false, false, false, false, "accent_bright");
    expect_style(t.cell(5, 40), 4, 0, false, false, false, false, "accent");
    // On a colour terminal reverse is drawn as black on grey, so the colours change and the
    // reverse attribute stays off. Monochrome mode does the opposite.
    expect_style(t.cell(6, 40), 0, 7, false, false, false, false, "reverse");
    expect_style(t.cell(7, 40), 0, 0, false, true, false, false, "blink");
    expect_style(t.cell(8, 40), 0, 7, false, true, false, false, "alert");
    std::string label;
    for (int c = 40; c < 47; ++c) label += static_cast<char>(t.cell(6, c).ch);
    EXPECT_EQ(label, "reverse");
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            // Each background has a row from 12 to 19, and each foreground takes every second
            // column from 40 to 70. Foreground 9 on background 1 is at row 13, column 58: the
            // character 9, in colour 4 + 8 = 12 on 4.
            ScreenCell c = t.cell(12 + bg, 40 + 2 * fg);
            std::string where = "fg " + std::to_string(fg) + " bg " + std::to_string(bg);
            EXPECT_EQ(c.ch, static_cast<uint32_t>("0123456789ABCDEF"[fg])) << where;
            expect_style(c, palette[fg & 7] + (fg & 8), palette[bg], false, false, false, false, where);
        }
    }
}

TEST(TerminalShowcase, BoldStandsForBrightOnAnEightColourTerminal) {
    PtyTerminal t(showcase("xterm"));
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    // With eight colours there is no index 15, so bright becomes colour 7 with bold set. In the
    // same way accent_bright turns from 12 into 4 with bold.
    expect_style(t.cell(2, 40), 7, 0, true, false, false, false, "bright");
    expect_style(t.cell(3, 40), 7, 0, false, false, false, false, "normal");
    expect_style(t.cell(4, 40), 4, 0, true, false, false, false, "accent_bright");
    for (int bg = 0; bg < 8; ++bg) {
        for (int fg = 0; fg < 16; ++fg) {
            ScreenCell c = t.cell(12 + bg, 40 + 2 * fg);
            std::string where = "fg " + std::to_string(fg) + " bg " + std::to_string(bg);
            // A blank is accepted just where the glyph could not be seen well apart from its
            // brightness, as with foregrounds 3 and 11 on background 3. A blank anywhere else
            // falls through to the glyph check and fails there.
            if (c.ch == ' ' && (fg & 7) == bg) {
                // Out of colour pairs: a glyph in its background's colour shows as a blank.
                EXPECT_EQ(c.bg, palette[bg]) << where;
                continue;
            }
            EXPECT_EQ(c.ch, static_cast<uint32_t>("0123456789ABCDEF"[fg])) << where;
            if (c.reverse) std::swap(c.fg, c.bg);  // out of pairs: the colours swapped
            expect_style(c, palette[fg & 7], palette[bg], (fg & 8) != 0, false, false, false, where);
        }
    }
}

TEST(TerminalShowcase, MonochromeModeShowsUnderlineIntensityAndReverse) {
    TerminalProgram p = showcase();
    // Mode 7 is the BIOS monochrome text mode. TERM stays xterm-256color, so the differences from
    // the colour test come from this variable alone.
    p.env["DOS_VIDEO_MODE"] = "7";
    PtyTerminal t(p);
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    expect_style(t.cell(2, 40), 7, 0, true, false, false, false, "bright");
    expect_style(t.cell(3, 40), 7, 0, false, false, false, false, "normal");
    // Underline takes the place of the accent colour and bold that of its bright bit, so
    // accent_bright has both.
    expect_style(t.cell(4, 40), 7, 0, true, false, true, false, "accent_bright");
    expect_style(t.cell(5, 40), 7, 0, false, false, true, false, "accent");
    expect_style(t.cell(6, 40), 7, 0, false, false, false, true, "reverse");
    expect_style(t.cell(8, 40), 7, 0, false, true, false, true, "alert");
    // Chart row 0 (background black): foreground 0 and 8 are invisible.
    EXPECT_EQ(t.cell(12, 40).fg, 0);
    EXPECT_EQ(t.cell(12, 40).bg, 0);
    // Column 56 is 40 + 2 * 8, the chart's cell for foreground 8.
    EXPECT_EQ(t.cell(12, 56).fg, 0);
    EXPECT_TRUE(t.cell(12, 42).underline);  // foreground 1
    // Column 44 is foreground 2, which shows that the underline of foreground 1 does not spread to
    // the next colour.
    EXPECT_FALSE(t.cell(12, 44).underline);
}

// Pairs the bytes a terminal sends with the code expected on the status line: four hex digits, the
// BIOS scan code and then the character. Enter is 1C0D, scan code 1C with character 0D; keys
// without a character, such as F1 (3B00), end in 00.
struct SentKey {
    const char* name;
    std::string bytes;
    const char* code;
};

// Keeping the escape byte in its own literal matters: a hex escape takes in all hex digits after
// it, so writing Alt-1 as one literal would read the 1 as part of the number.
std::string esc(const std::string& s) { return "\x1b" + s; }

// Some keys appear in two encodings, such as Home as CSI 1~ and as SS3 H, and both must give the
// same code. The expected count comes from the loop that sends them, so entries can be added at
// any place.
const std::vector<SentKey> sent_keys = {
    {"Enter", "\r", "1C0D"},
    {"Backspace", "\x7f", "0E08"},
    {"Tab", "\t", "0F09"},
    {"Shift-Tab", esc("[Z"), "0F00"},
    {"Up", esc("[A"), "4800"},
    {"Down", esc("OB"), "5000"},
    {"Left", esc("[D"), "4B00"},
    {"Right", esc("OC"), "4D00"},
    {"Home", esc("[1~"), "4700"},
    {"End", esc("[4~"), "4F00"},
    {"Home SS3", esc("OH"), "4700"},
    {"End CSI", esc("[F"), "4F00"},
    {"PgUp", esc("[5~"), "4900"},
    {"PgDn", esc("[6~"), "5100"},
    {"Ins", esc("[2~"), "5200"},
    {"Del", esc("[3~"), "5300"},
    {"F1", esc("OP"), "3B00"},
    {"F5", esc("[15~"), "3F00"},
    {"F10", esc("[21~"), "4400"},
    {"Shift-F1", esc("[1;2P"), "5400"},
    {"Shift-F3", esc("[1;2R"), "5600"},
    {"Shift-F5", esc("[15;2~"), "5800"},
    {"Ctrl-Left", esc("[1;5D"), "7300"},
    {"Ctrl-Right", esc("[1;5C"), "7400"},
    {"Alt-R", esc("r"), "1300"},
    {"Alt-X upper", esc("X"), "2D00"},
    {"Alt-1", esc("1"), "7800"},
    {"Alt-=", esc("="), "8300"},
    {"a", "a", "1E61"},
    {"A", "A", "1E41"},
    {"space", " ", "3920"},
    {"1", "1", "0231"},
    {"!", "!", "0221"},
    {"Ctrl-A", "\x01", "1E01"},
    {"e acute in UTF-8", "\xc3\xa9", "0082"},
};

TEST(TerminalShowcase, EveryKeyArrivesAsItsBiosCode) {
    PtyTerminal t(showcase());
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    int n = 0;
    for (const SentKey& k : sent_keys) {
        // Waiting for idle keeps the bytes of one key apart from those of the next.
        ASSERT_TRUE(t.wait_idle()) << k.name;
        t.send(k.bytes);
        // The count catches split sequences too: an arrow key read as several keys would put every
        // later number off.
        ++n;
        EXPECT_TRUE(t.wait_for_text(key_line(k.code, n), 10000)) << k.name << ": " << t.row_text(24);
        // EXPECT does not end the test, so this does. After one lost key the counts no longer
        // agree, and each remaining key would run into its full timeout.
        if (!t.contains(key_line(k.code, n))) return;
    }
}

TEST(TerminalShowcase, EscAloneAndEscInABurst) {
    PtyTerminal t(showcase());
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    // Esc, a pause, then x: two keys.
    t.send("\x1b");
    // Waiting for this line is the pause: Esc has been taken as a key of its own before x is sent,
    // so the two cannot join into Alt-X.
    ASSERT_TRUE(t.wait_for_text(key_line("011B", 1))) << t.row_text(24);
    ASSERT_TRUE(t.wait_idle());
    t.send("x");
    ASSERT_TRUE(t.wait_for_text(key_line("2D78", 2))) << t.row_text(24);
    // Esc and x in one burst: Alt-X.
    ASSERT_TRUE(t.wait_idle());
    t.send("\x1bx");
    ASSERT_TRUE(t.wait_for_text(key_line("2D00", 3))) << t.row_text(24);
    // The disk-change key never reaches the program.
    ASSERT_TRUE(t.wait_idle());
    t.send(esc("[1;5S"));
    ASSERT_TRUE(t.wait_idle());
    t.send("q");
    // Count 4 is the proof: three keys came before, so the sequence sent just above was not
    // counted.
    ASSERT_TRUE(t.wait_for_text(key_line("1071", 4))) << t.row_text(24);
}

TEST(TerminalShowcase, OnlyChangedCellsAreSent) {
    PtyTerminal t(showcase());
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    // The first screen must be fully out before its size is taken, or its tail would be counted as
    // part of the first key's update.
    ASSERT_TRUE(t.wait_idle());
    size_t before = t.output().size();
    EXPECT_GT(before, 2000u);  // the whole first screen
    t.send("a");
    ASSERT_TRUE(t.wait_for_text(key_line("1E61", 1)));
    ASSERT_TRUE(t.wait_idle());
    size_t sent = t.output().size() - before;
    // "KEY 1E61 #1" over "KEY ---- #0": a handful of cells and a cursor move.
    EXPECT_LT(sent, 120u) << t.output().substr(before);
    t.send("a");
    ASSERT_TRUE(t.wait_for_text(key_line("1E61", 2)));
    ASSERT_TRUE(t.wait_idle());
    // Bytes sent since the first update settled. From "KEY 1E61 #1" to "KEY 1E61 #2" one digit
    // changes, hence the tighter limit.
    EXPECT_LT(t.output().size() - before - sent, 60u);
}

TEST(TerminalShowcase, CursorFollowsTheBiosCursor) {
    PtyTerminal t(showcase());
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    ASSERT_TRUE(t.wait_idle());
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.cursor_row(), 24);
    // "KEY ---- #0" is 11 characters long, so the cursor stands right behind it on the last row.
    EXPECT_EQ(t.cursor_col(), 11);
    EXPECT_EQ(t.cursor_shape(), 2);  // underline
    t.send("b");
    ASSERT_TRUE(t.wait_for_text(key_line("3062", 1)));
    ASSERT_TRUE(t.wait_idle());
    EXPECT_TRUE(t.cursor_visible());
    EXPECT_EQ(t.cursor_shape(), 1);  // block
    t.send("h");
    ASSERT_TRUE(t.wait_for_text(key_line("2368", 2)));
    // Polled instead of checked once, because the cursor may be hidden in output that comes after
    // the key line.
    ASSERT_TRUE(t.wait_for([&] { return !t.cursor_visible(); }));
    t.send("u");
    ASSERT_TRUE(t.wait_for_text(key_line("1675", 3)));
    ASSERT_TRUE(t.wait_for([&] { return t.cursor_visible(); }));
    // Showing the cursor again gives the underline, not the block that b had set.
    EXPECT_EQ(t.cursor_shape(), 2);
    EXPECT_EQ(t.cursor_row(), 24);
    EXPECT_EQ(t.cursor_col(), 11);
}

TEST(TerminalShowcase, SmallTerminalShowsANoticeUntilLargeEnough) {
    PtyTerminal t(showcase());
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    t.resize(20, 60);
    ASSERT_TRUE(t.wait_for_text("Make the terminal at least 80 x 25")) << t.screen().text();
    EXPECT_FALSE(t.contains("TERMINAL SHOWCASE"));
    t.resize(25, 80);
    ASSERT_TRUE(t.wait_for_text("TERMINAL SHOWCASE")) << t.screen().text();
    // The count is still 0: neither resize was taken for a key.
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    EXPECT_FALSE(t.contains("Make the terminal"));
    // Glyph 1 is at row 2, column 3, so this shows that the glyph table was redrawn along with the
    // title.
    EXPECT_EQ(t.cell(2, 3).ch, 0x263Au);
    // Keys still arrive after the resize.
    ASSERT_TRUE(t.wait_idle());
    t.send("\x1b[A");
    EXPECT_TRUE(t.wait_for_text(key_line("4800", 1)));
}

TEST(TerminalShowcase, EndRestoresTheTerminalAndLeavesTheLastScreen) {
    PtyTerminal t(showcase());
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    ASSERT_TRUE(t.wait_idle());
    t.send("\x1b");
    // The first Esc must be reported before the second is sent, so that they arrive as two
    // separate keys.
    ASSERT_TRUE(t.wait_for_text(key_line("011B", 1)));
    ASSERT_TRUE(t.wait_idle());
    t.send("\x1b");
    ASSERT_TRUE(t.wait_exit());
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_FALSE(t.alternate_screen());
    EXPECT_TRUE(t.cursor_visible());
    std::string text = t.screen().text();
    // The bytes after the message are U+2514, U+2500 and U+2518 in UTF-8, the bottom edge of a
    // small box. Both Esc presses are in the count of 2.
    EXPECT_NE(text.find("Showcase ended after 2 keys.\n\xe2\x94\x94\xe2\x94\x80\xe2\x94\x98\n"), std::string::npos)
        << text;
}

TEST(TerminalShowcase, TerminationRestoresTheTerminal) {
    for (int sig : {SIGTERM, SIGHUP}) {
        PtyTerminal t(showcase());
        ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
        ASSERT_TRUE(t.wait_idle());
        kill(t.pid(), sig);
        ASSERT_TRUE(t.wait_exit());
        // The shell's convention for a death by signal: 143 for SIGTERM (15) and 129 for SIGHUP
        // (1).
        EXPECT_EQ(t.exit_status(), 128 + sig);
        EXPECT_FALSE(t.alternate_screen());
        EXPECT_TRUE(t.cursor_visible());
        // Twenty-five rows printed on a 25-row terminal: the first scrolls away.
        EXPECT_TRUE(t.contains("Press keys; Esc twice ends.")) << t.screen().text();
        // The start of the first glyph row: the box's side, the free column, glyph 0 shown as a
        // blank, then glyphs 1 and 2.
        EXPECT_TRUE(t.contains("\xe2\x94\x82  \xe2\x98\xba\xe2\x98\xbb")) << t.screen().text();
        // The status line was on row 24 and has moved up by the one row scrolled.
        EXPECT_EQ(t.row_text(23), "KEY ---- #0");
    }
}

TEST(TerminalShowcase, StopGivesTheTerminalBackAndContinueRedraws) {
    PtyTerminal t(showcase());
    ASSERT_TRUE(t.wait_for_text(key_line("----", 0)));
    ASSERT_TRUE(t.wait_idle());
    size_t mark = t.output().size();
    kill(t.pid(), SIGTSTP);
    // The terminal leaves the alternate screen before the program stops (in
    // the pseudo-terminal's orphaned process group the stop itself is
    // discarded, so the program goes on at once).
    ASSERT_TRUE(t.wait_for([&] { return t.output().find("\x1b[?1049l", mark) != std::string::npos; }));
    ASSERT_TRUE(t.wait_idle());
    // A new mark after idle, so that output from before SIGCONT does not count towards the redraw.
    // The 2000 bytes are the same measure of a whole screen as in OnlyChangedCellsAreSent.
    mark = t.output().size();
    kill(t.pid(), SIGCONT);
    ASSERT_TRUE(t.wait_for([&] { return t.output().size() > mark + 2000; })) << "no full redraw";
    ASSERT_TRUE(t.wait_idle());
    EXPECT_TRUE(t.alternate_screen());
    EXPECT_TRUE(t.contains("TERMINAL SHOWCASE"));
    EXPECT_EQ(t.cell(2, 3).ch, 0x263Au);
    t.send("z");
    // Count 1 shows that input works again and that neither signal was counted as a key.
    EXPECT_TRUE(t.wait_for_text(key_line("2C7A", 1)));
}

}  // namespace

#endif
