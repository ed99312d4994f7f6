// Pictures of 80 × 25 text screens as SVG: each run of cells that look alike
// is one <text> with a position for every cell, over rectangles of the
// background colours, so that the picture stays text (searchable, crisp at
// any size) and its columns line up whatever monospace font a reader has.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/vconsole/vconsole.h"
#include "tests/support/terminal_screen.h"

namespace pictures {

// One cell as shown. Colours are terminal colour numbers (0 black, 1 red,
// 2 green, 3 yellow (brown), 4 blue, 5 magenta, 6 cyan, 7 white; 8-15 the
// bright ones), as the terminal backend picks them for a PC attribute.
struct Cell {
    uint32_t ch = ' ';  // Unicode
    int fg = 7;
    int bg = 0;
    bool blink = false;
    bool underline = false;
};

// The cursor: the scan lines lit, top to bottom inclusive, of a character
// cell `lines` scan lines high.
struct Cursor {
    bool visible = false;
    int row = 0;
    int col = 0;
    int top = 0;
    int bottom = 0;
    int lines = 8;
};

struct Screen {
    static constexpr int ROWS = 25;
    static constexpr int COLS = 80;
    Cell cells[ROWS][COLS];
    Cursor cursor;
};

// A screen of the virtual console: each byte through code page 437 as the
// terminal shows it, each attribute through the terminal's colour rules for
// a terminal of 16 colours (mode 7: the monochrome rules; reverse video and
// the invisible attributes are resolved into colours here). The cursor shape
// is the BIOS's start and end scan line; a start beyond the end shows as a
// block, as the adapter shows it.
Screen from_vconsole(const vconsole::Snapshot& shot, uint8_t video_mode, bool cursor_hidden, uint8_t cursor_start,
                     uint8_t cursor_end);
// The virtual console now.
Screen vconsole_now();

// A screen of a real terminal (libvterm or tmux): the default colours are
// white on black; shape is 1 block, 2 underline, 3 bar (drawn as a block).
Screen from_terminal(const support::ScreenGrid& grid, bool cursor_visible, int cursor_row, int cursor_col,
                     int cursor_shape);

// The SVG document; title is its <title> (escaped here).
std::string to_svg(const Screen& screen, const std::string& title);

// Text as XML character data: &, <, > and " escaped, and characters that
// XML 1.0 does not allow (control codes but tab, line feed and carriage
// return; surrogates; FFFE, FFFF; beyond 10FFFF) as U+FFFD. The result is UTF-8.
std::string xml_text(const std::vector<uint32_t>& chars);

// The names of the SVG files in a folder, sorted.
std::vector<std::string> svg_files(const std::string& folder);

// Compares pictures made now (file name -> SVG) with the files in a folder:
// a file that differs, one that is missing, and an SVG file in the folder
// that no longer is made each give a line; empty when all agree. refresh
// names the way to write them afresh, said once at the end of any report.
std::string compare_with_folder(const std::map<std::string, std::string>& made, const std::string& folder,
                                const std::string& refresh);

}  // namespace pictures
