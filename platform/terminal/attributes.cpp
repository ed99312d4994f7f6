#include "platform/terminal/attributes.h"

namespace host {

int curses_colour(int bios) { return ((bios & 1) << 2) | (bios & 2) | ((bios & 4) >> 2); }

namespace {

// The monochrome adapter: grey on black, underline for foreground 1,
// reverse for 70h, nothing visible for 00h, 08h, 80h and 88h.
CellStyle monochrome_style(uint8_t attr) {
    CellStyle s{7, 0, false, false, false, false};
    s.blink = (attr & 0x80) != 0;
    int fg = attr & 0x07;
    int bg = (attr >> 4) & 0x07;
    if (fg == 0 && bg == 0) {
        s.fg = 0;  // black on black: an invisible cell
        return s;
    }
    if (fg == 0 && bg == 7) {
        s.reverse = true;  // the adapter ignores intensity in reverse video
        return s;
    }
    s.bold = (attr & 0x08) != 0;
    s.underline = fg == 1;
    return s;
}

}  // namespace

CellStyle style_for_attribute(uint8_t attr, uint8_t video_mode, int colours) {
    if (video_mode == 7 || colours < 8) return monochrome_style(attr);
    CellStyle s{0, 0, false, false, false, false};
    int fg = attr & 0x0F;
    s.bg = curses_colour((attr >> 4) & 0x07);
    s.blink = (attr & 0x80) != 0;
    if (colours >= 16) {
        s.fg = curses_colour(fg & 7) + (fg & 8);
    } else {
        s.fg = curses_colour(fg & 7);
        s.bold = (fg & 8) != 0;
    }
    return s;
}

}  // namespace host
