// How a PC attribute byte looks on the terminal.
#pragma once

#include <cstdint>

namespace host {

// Colours are curses colour numbers (0 black, 1 red, 2 green, 3 yellow,
// 4 blue, 5 magenta, 6 cyan, 7 white; 8-15 the bright ones).
struct CellStyle {
    int fg;
    int bg;
    bool bold;
    bool blink;
    bool underline;
    bool reverse;
};

inline bool operator==(const CellStyle& a, const CellStyle& b) {
    return a.fg == b.fg && a.bg == b.bg && a.bold == b.bold && a.blink == b.blink && a.underline == b.underline &&
           a.reverse == b.reverse;
}

// The style of an attribute byte in a BIOS video mode on a terminal with
// `colours` colours (16 or more: bright colours 8-15; 8: bold for a bright
// foreground; fewer: no colours at all, the monochrome rules).
CellStyle style_for_attribute(uint8_t attr, uint8_t video_mode, int colours);

// The curses colour of a BIOS colour (0-7): the BIOS has red and blue swapped.
int curses_colour(int bios_colour);

}  // namespace host
