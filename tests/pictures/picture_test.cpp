/*
 * Checks the way from character cells to SVG and on to the report about a folder. blank_shot and
 * put build console snapshots byte by byte; the tests convert them and look at the resulting
 * Screen or at exact pieces of the SVG. Those pieces hold positions, colours and the order of
 * attributes, so a change to the cell size, the palette or the markup in picture.cpp has to be
 * made here too. Whether the XML is well formed is left to xmllint, and the folder test works in a
 * temporary directory.
 */
#include "tests/pictures/picture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

using pictures::Screen;

// A blank screen in mode 3 (0720h cells), the cursor at the top left.
vconsole::Snapshot blank_shot() {
    vconsole::Snapshot s;
    for (auto& row : s.cells)
        for (uint16_t& cell : row) cell = 0x0720;
    s.cursor_row = 0;
    s.cursor_col = 0;
    return s;
}

// Writes text from one column on, with the attribute in the high byte and the character in the low
// byte: 'S' with 0F is 0F53. The cast to uint8_t keeps a character above 7Fh from spreading its
// sign over the attribute. Nothing checks the edge, so the text must fit in the row: "WAIT" at
// column 76 just does.
void put(vconsole::Snapshot* s, int row, int col, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
        s->cells[row][col + i] = static_cast<uint16_t>((attr << 8) | static_cast<uint8_t>(text[i]));
}

// Hides the cursor unless told otherwise, so that tests about text and colours have no cursor
// rectangle in their SVG.
Screen colour_screen(const vconsole::Snapshot& s, bool hidden = true, uint8_t start = 6, uint8_t end = 7) {
    return pictures::from_vconsole(s, 3, hidden, start, end);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search goes on one character after the start of the last match, so overlapping matches
    // would count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The picture's XML read by xmllint from standard input: its status and messages.
support::RunResult xmllint(const std::string& svg) {
    support::RunOptions o;
    o.input = svg;
    // The path is empty when xmllint is not installed, so a test must check for that and skip
    // before it calls this.
    return support::run({support::find_in_path("xmllint"), "--noout", "-"}, o);
}

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlCannotHold) {
    struct Case {
        std::vector<uint32_t> chars;
        std::string xml;
    } cases[] = {
        {{'a', '&', 'b'}, "a&amp;b"},
        {{'<', '/', 't', 'e', 'x', 't', '>'}, "&lt;/text&gt;"},
        {{'"', '\''}, "&quot;'"},
        {{0x2500, 0x263A, 0xB0}, "\xE2\x94\x80\xE2\x98\xBA\xC2\xB0"},
        {{0x1F600}, "\xF0\x9F\x98\x80"},
        {{0x09, 0x0A, 0x0D}, "\t\n\r"},
        // Control codes, a surrogate, the non-characters and beyond Unicode: U+FFFD.
        {{0x00, 0x01, 0x1B, 0x1F}, std::string(4, '\0')},
        {{0xD800, 0xFFFE, 0xFFFF, 0x110000}, std::string(4, '\0')},
    };
    const std::string replacement = "\xEF\xBF\xBD";
    for (const Case& c : cases) {
        std::string want = c.xml;
        // Four NULs in the table are a mark for four replacement characters, one for each of the
        // four code points in those cases. The mark cannot hide a wrong result, as xml_text never
        // gives out a NUL. A case with another number of forbidden characters has to spell out its
        // own text.
        if (want == std::string(4, '\0')) want = replacement + replacement + replacement + replacement;
        EXPECT_EQ(pictures::xml_text(c.chars), want);
    }
}

TEST(FromVconsole, CodePage437AsTheTerminalShowsIt) {
    vconsole::Snapshot s = blank_shot();
    // The length 9 is given because the text starts with a NUL, which would otherwise end it at
    // once. That first byte must come out as a blank.
    put(&s, 0, 0, std::string("\x00\x01\xC4\xB3\xDB\xFA\x7F&<", 9), 0x07);
    Screen p = colour_screen(s);
    std::vector<uint32_t> want = {' ', 0x263A, 0x2500, 0x2502, 0x2588, 0x00B7, 0x2302, '&', '<'};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(p.cells[0][i].ch, want[i]) << i;
}

// In 1E the background 1, blue on the PC, becomes terminal colour 4, and the foreground E, yellow,
// becomes 3 + 8 = 11. In F0 the top bit means blinking, so the background is 7 and not 15. Where
// both colours end up equal, as with 77, the cell must hold a blank, though its colours and
// blinking are still reported.
TEST(FromVconsole, ColoursIntensityAndBlink) {
    struct Case {
        uint8_t mode;
        uint8_t attr;
        int fg, bg;
        bool blink, underline;
        uint32_t ch;  // 'x' or, for an invisible cell, a blank
    } cases[] = {
        // Colour: the BIOS's blue and red swap places in terminal colour order.
        {3, 0x07, 7, 0, false, false, 'x'},
        {3, 0x0F, 15, 0, false, false, 'x'},
        {3, 0x70, 0, 7, false, false, 'x'},
        {3, 0x1E, 11, 4, false, false, 'x'},
        {3, 0x4C, 9, 1, false, false, 'x'},
        {3, 0x08, 8, 0, false, false, 'x'},
        {3, 0xF0, 0, 7, true, false, 'x'},
        {3, 0x8F, 15, 0, true, false, 'x'},
        {3, 0x00, 0, 0, false, false, ' '},
        {3, 0x77, 7, 7, false, false, ' '},
        // Monochrome: underline, intensity, reverse video, the invisible attributes.
        {7, 0x07, 7, 0, false, false, 'x'},
        {7, 0x01, 7, 0, false, true, 'x'},
        {7, 0x0F, 15, 0, false, false, 'x'},
        {7, 0x70, 0, 7, false, false, 'x'},
        {7, 0xF0, 0, 7, true, false, 'x'},
        {7, 0x00, 0, 0, false, false, ' '},
        {7, 0x88, 0, 0, true, false, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " attr " << std::hex << int(c.attr));
        vconsole::Snapshot s = blank_shot();
        // Row and column differ, so mixing them up would find a blank cell and fail.
        put(&s, 3, 4, "x", c.attr);
        Screen p = pictures::from_vconsole(s, c.mode, true, 0, 0);
        const pictures::Cell& cell = p.cells[3][4];
        EXPECT_EQ(cell.fg, c.fg);
        EXPECT_EQ(cell.bg, c.bg);
        EXPECT_EQ(cell.blink, c.blink);
        EXPECT_EQ(cell.underline, c.underline);
        EXPECT_EQ(cell.ch, c.ch);
    }
}

TEST(FromVconsole, TheCursorShape) {
    struct Case {
        uint8_t mode;
        bool hidden;
        uint8_t start, end;
        bool visible;
        int top, bottom, lines;
    } cases[] = {
        {3, false, 6, 7, true, 6, 7, 8},  // underline
        {3, false, 0, 7, true, 0, 7, 8},  // block
        {3, false, 7, 2, true, 0, 7, 8},  // wrapped: shown as a block
        {7, false, 12, 13, true, 12, 13, 14}, {3, true, 6, 7, false, 6, 7, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.start) << "-" << int(c.end));
        vconsole::Snapshot s = blank_shot();
        s.cursor_row = 1;
        s.cursor_col = 23;
        Screen p = pictures::from_vconsole(s, c.mode, c.hidden, c.start, c.end);
        EXPECT_EQ(p.cursor.visible, c.visible);
        EXPECT_EQ(p.cursor.row, 1);
        EXPECT_EQ(p.cursor.col, 23);
        EXPECT_EQ(p.cursor.top, c.top);
        EXPECT_EQ(p.cursor.bottom, c.bottom);
        EXPECT_EQ(p.cursor.lines, c.lines);
    }
}

TEST(FromTerminal, DefaultColoursReverseAndBold) {
    support::ScreenGrid g;
    // A full grid of default cells; the tests below change just a few of them.
    g.cells.assign(25, std::vector<support::ScreenCell>(80));
    g.cells[0][0].ch = 'a';
    // The third flag is reverse video: colours 1 on 4 have to come out as 4 on 1.
    g.cells[0][1] = support::ScreenCell{'b', 1, 4, false, false, true, false};
    // Bold lifts colour 2 to 10. The background of -1 is the terminal's default.
    g.cells[0][2] = support::ScreenCell{'c', 2, -1, true, true, false, true};
    g.cells[0][3].ch = 0;
    Screen p = pictures::from_terminal(g, true, 5, 6, 2);
    EXPECT_EQ(p.cells[0][0].ch, 'a');
    EXPECT_EQ(p.cells[0][0].fg, 7);
    EXPECT_EQ(p.cells[0][0].bg, 0);
    EXPECT_EQ(p.cells[0][1].fg, 4);
    EXPECT_EQ(p.cells[0][1].bg, 1);
    EXPECT_EQ(p.cells[0][2].fg, 10);
    EXPECT_TRUE(p.cells[0][2].blink);
    EXPECT_TRUE(p.cells[0][2].underline);
    EXPECT_EQ(p.cells[0][3].ch, ' ');
    EXPECT_TRUE(p.cursor.visible);
    EXPECT_EQ(p.cursor.top, 6);
    EXPECT_EQ(p.cursor.bottom, 7);
    EXPECT_EQ(pictures::from_terminal(g, true, 5, 6, 1).cursor.top, 0);
}

// The four texts differ in look or row, so each must become one run. In row 1 the two blanks at
// columns 11 and 12 belong to neither run, while the two inside "Select  Quit" keep their places.
TEST(ToSvg, RunsOfLikeCellsAreOneTextWithAPlaceForEachCell) {
    vconsole::Snapshot s = blank_shot();
    put(&s, 1, 0, "Destination", 0x70);
    put(&s, 1, 13, "Select  Quit", 0x07);
    put(&s, 0, 76, "WAIT", 0xF0);
    put(&s, 24, 0, "A & B <C>", 0x0F);
    std::string svg = pictures::to_svg(colour_screen(s), "fontinst: a \"menu\" & more");

    // rfind with position 0 can match only at the very start, so this asks whether the SVG begins
    // with the text. 80 columns of 10 give the 800, 25 rows of 20 the 500.
    EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                        "width=\"800\" height=\"500\" viewBox=\"0 0 800 500\"",
                        0),
              0u);
    EXPECT_NE(svg.find("<title>fontinst: a &quot;menu&quot; &amp; more</title>"), std::string::npos);
    // The highlight: a light grey rectangle under the word, black text on it.
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"20\" width=\"110\" height=\"20\" fill=\"#AAAAAA\"/>"), std::string::npos);
    // Eleven letters in columns 0 to 10; the baseline is 20 + 16 = 36.
    EXPECT_NE(svg.find("<text x=\"0 10 20 30 40 50 60 70 80 90 100\" y=\"36\" fill=\"#000000\" "
                       "xml:space=\"preserve\">Destination</text>"),
              std::string::npos);
    // Blanks join the run they stand in.
    EXPECT_NE(svg.find("<text x=\"130 140 150 160 170 180 190 200 210 220 230 240\" y=\"36\" fill=\"#AAAAAA\" "
                       "xml:space=\"preserve\">Select  Quit</text>"),
              std::string::npos);
    // Column 76 starts at 760, and four cells are 40 wide, which reaches the right edge at 800.
    EXPECT_NE(svg.find("<rect x=\"760\" y=\"0\" width=\"40\" height=\"20\" fill=\"#AAAAAA\"/>"), std::string::npos);
    EXPECT_NE(svg.find("fill=\"#000000\" class=\"blink\" xml:space=\"preserve\">WAIT</text>"), std::string::npos);
    // Row 24 has its baseline at 24 * 20 + 16 = 496.
    EXPECT_NE(svg.find("y=\"496\" fill=\"#FFFFFF\" xml:space=\"preserve\">A &amp; B &lt;C&gt;</text>"),
              std::string::npos);
    // Only the four runs; blank rows give nothing.
    EXPECT_EQ(count_of(svg, "<text "), 4u);
    EXPECT_EQ(count_of(svg, "class=\"cursor\""), 0u);
    EXPECT_NE(svg.find("@keyframes blink"), std::string::npos);
}

TEST(ToSvg, TheCursorIsItsScanLinesInTheCellsColour) {
    struct Case {
        uint8_t mode, start, end, attr;
        std::string rect;
    } cases[] = {
        {3, 6, 7, 0x0F, "x=\"230\" y=\"35\" width=\"10\" height=\"5\" fill=\"#FFFFFF\""},
        {3, 0, 7, 0x07, "x=\"230\" y=\"20\" width=\"10\" height=\"20\" fill=\"#AAAAAA\""},
        {7, 12, 13, 0x07, "x=\"230\" y=\"37.1429\" width=\"10\" height=\"2.85714\" fill=\"#AAAAAA\""},
    };
    for (const Case& c : cases) {
        vconsole::Snapshot s = blank_shot();
        put(&s, 1, 23, "C", c.attr);
        s.cursor_row = 1;
        s.cursor_col = 23;
        std::string svg = pictures::to_svg(pictures::from_vconsole(s, c.mode, false, c.start, c.end), "t");
        EXPECT_NE(svg.find("<rect class=\"cursor\" " + c.rect + "/>"), std::string::npos) << svg;
    }
}

TEST(ToSvg, EveryCharacterAndAttributeGivesWellFormedXml) {
    if (support::find_in_path("xmllint").empty()) GTEST_SKIP() << "xmllint is not installed (libxml2-utils)";
    vconsole::Snapshot s = blank_shot();
    // The character changes with each cell and the attribute after seven, so 2000 cells go through
    // all 256 characters and, as 256 * 7 is 1792, all 256 attributes. They do not cover every
    // pairing of the two.
    for (int i = 0; i < 25 * 80; ++i) s.cells[i / 80][i % 80] = static_cast<uint16_t>(((i / 7) % 256) << 8 | (i % 256));
    for (uint8_t mode : {3, 7}) {
        // The title holds markup and a control code as well, since it passes through the same
        // escaping.
        std::string svg = pictures::to_svg(pictures::from_vconsole(s, mode, false, 0, 7), "<&>\x01");
        support::RunResult r = xmllint(svg);
        EXPECT_EQ(r.status, 0) << r.err;
    }
    support::ScreenGrid g;
    g.cells.assign(25, std::vector<support::ScreenCell>(80));
    // A terminal grid holds code points instead of bytes, so it can carry what code page 437
    // cannot: surrogates, non-characters and a value beyond Unicode, here next to markup
    // characters.
    uint32_t odd[] = {0x00, 0x08, 0x1B, 0x7F, 0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x110000, '&', '<', ']'};
    for (size_t i = 0; i < sizeof odd / sizeof odd[0]; ++i) g.cells[2][i].ch = odd[i];
    support::RunResult r = xmllint(pictures::to_svg(pictures::from_terminal(g, true, 0, 0, 1), "odd"));
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST(CompareWithFolder, OneCellsAttributeChangedIsFound) {
    support::TempDir dir;
    vconsole::Snapshot s = blank_shot();
    put(&s, 1, 0, "Destination", 0x70);
    put(&s, 1, 13, "Select", 0x07);
    std::map<std::string, std::string> made = {{"menu.svg", pictures::to_svg(colour_screen(s), "menu")},
                                               {"other.svg", pictures::to_svg(colour_screen(blank_shot()), "o")}};
    for (const auto& [name, svg] : made) support::write_file(dir / name, svg);
    // Files just written from the same strings must give an empty report; without this the
    // differences found below would prove little.
    EXPECT_EQ(pictures::compare_with_folder(made, dir.path(), "scripts/screens"), "");

    // One cell: 'S' of Select, normal to bright.
    s.cells[1][13] = 0x0F53;
    // Only menu.svg is drawn anew in the copy; made keeps the old pictures for the last part of
    // the test.
    std::map<std::string, std::string> now = made;
    now["menu.svg"] = pictures::to_svg(colour_screen(s), "menu");
    std::string report = pictures::compare_with_folder(now, dir.path(), "scripts/screens");
    EXPECT_NE(report.find(dir / "menu.svg" + " differs from the screen as the program draws it now"), std::string::npos)
        << report;
    EXPECT_EQ(report.find("other.svg"), std::string::npos) << report;
    // The bright 'S' no longer shares a look with "elect" and becomes a run of its own. That is
    // the first line to differ, so the report must quote it.
    EXPECT_NE(report.find("xml:space=\"preserve\">S</text>"), std::string::npos) << report;
    EXPECT_NE(report.find("Refresh the pictures with scripts/screens and commit them.\n"), std::string::npos);

    // A picture missing from the folder, and a file there that no screen makes.
    std::remove((dir / "other.svg").c_str());
    support::write_file(dir / "old.svg", "<svg/>");
    // Compares made again and not now, so menu.svg agrees with its file and must stay out of the
    // report.
    report = pictures::compare_with_folder(made, dir.path(), "scripts/screens");
    EXPECT_NE(report.find(dir / "other.svg" + " is missing\n"), std::string::npos) << report;
    EXPECT_NE(report.find(dir / "old.svg" + " is no longer made from any screen\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("menu.svg"), std::string::npos) << report;
    // The list shows what is in the folder at this point: other.svg is gone, old.svg is there, and
    // the names are in order.
    EXPECT_EQ(pictures::svg_files(dir.path()), (std::vector<std::string>{"menu.svg", "old.svg"}));
}

}  // namespace
