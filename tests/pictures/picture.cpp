/*
 * Turns a text screen into an SVG string and compares a set of such strings with the files in a
 * folder. A console snapshot and a terminal grid are both reduced to the same Screen first, with
 * reverse video already resolved into plain colours, so the drawing code knows one kind of cell.
 * to_svg then paints in layers, backgrounds, text and cursor, since later SVG elements cover
 * earlier ones. The same screen must give the same bytes each time, because compare_with_folder
 * tests the strings for equality.
 */
#include "tests/pictures/picture.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/host.h"
#include "platform/terminal/attributes.h"
#include "platform/terminal/cp437.h"

namespace pictures {

namespace {

// A cell's size in the picture, and the font size whose advance fills it
// (monospace fonts advance about 0.6 em and are about 1.16 em high: the
// box-drawing characters then meet their neighbours).
constexpr int CELL_W = 10;
constexpr int CELL_H = 20;
// SVG places text by its baseline, so this is the distance from the top of a cell down to it: text
// in row 1 has y = 1 * 20 + 16 = 36.
constexpr int BASELINE = 16;
const char FONT_SIZE[] = "17.2";
const char FONTS[] = "'DejaVu Sans Mono', 'Liberation Mono', Consolas, Menlo, monospace";

// The PC's sixteen colours, in terminal colour order.
const char* const PALETTE[16] = {"#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA",
                                 "#00AAAA", "#AAAAAA", "#555555", "#FF5555", "#55FF55", "#FFFF55",
                                 "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF"};

// A number outside the table is drawn as 7, light grey, instead of reading past the array.
const char* colour(int c) { return PALETTE[(c >= 0 && c < 16) ? c : 7]; }

bool allowed_in_xml(uint32_t c) {
    if (c == 0x09 || c == 0x0A || c == 0x0D) return true;
    if (c < 0x20) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    return c <= 0x10FFFF;
}

// Appends one code point as one to four bytes: 2500h takes the third branch and gives E2 94 80. It
// does no checking of its own; xml_text replaces surrogates and values beyond 10FFFF before it
// calls this.
void put_utf8(uint32_t c, std::string* out) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A blank that is not underlined looks the same in any foreground colour and
// so belongs to whatever run it stands in.
bool neutral(const Cell& c) { return c.ch == ' ' && !c.underline; }

// The background is left out on purpose: it is painted by rectangles of its own, so a run of text
// may cross from one background to another.
bool same_look(const Cell& a, const Cell& b) {
    return a.fg == b.fg && a.blink == b.blink && a.underline == b.underline;
}

// Writes columns first to last as one element in the look of the first cell. The caller must see
// to it that the other cells share that look or are neutral. Each cell gets its own x, so columns
// 13 to 15 give "130 140 150" and the reader's font cannot shift them.
void put_text_run(const Screen& s, int row, int first, int last, std::string* out) {
    const Cell& look = s.cells[row][first];
    std::string xs;
    std::vector<uint32_t> chars;
    for (int col = first; col <= last; ++col) {
        if (col > first) xs += ' ';
        xs += std::to_string(col * CELL_W);
        chars.push_back(s.cells[row][col].ch);
    }
    *out +=
        "<text x=\"" + xs + "\" y=\"" + std::to_string(row * CELL_H + BASELINE) + "\" fill=\"" + colour(look.fg) + "\"";
    if (look.underline) *out += " text-decoration=\"underline\"";
    if (look.blink) *out += " class=\"blink\"";
    *out += " xml:space=\"preserve\">" + xml_text(chars) + "</text>\n";
}

// Gathers cells into runs. Only a cell that is not neutral moves last forward, so blanks between
// two words are taken in when the next word has the same look, while blanks before the first and
// after the last word are never written. An underlined blank is not neutral, as its line has to be
// drawn.
void put_text_row(const Screen& s, int row, std::string* out) {
    int first = -1, last = -1;
    for (int col = 0; col < Screen::COLS; ++col) {
        const Cell& c = s.cells[row][col];
        if (neutral(c)) continue;
        if (first >= 0 && same_look(s.cells[row][first], c)) {
            last = col;
            continue;
        }
        // The look changes here: the run so far ends at its last visible cell and a new one starts
        // at this column.
        if (first >= 0) put_text_run(s, row, first, last, out);
        first = last = col;
    }
    // The run still open at the right edge has no later cell to close it.
    if (first >= 0) put_text_run(s, row, first, last, out);
}

void put_background_row(const Screen& s, int row, std::string* out) {
    for (int col = 0; col < Screen::COLS;) {
        int bg = s.cells[row][col].bg;
        int end = col + 1;
        while (end < Screen::COLS && s.cells[row][end].bg == bg) ++end;
        // Black needs no rectangle, as to_svg has already painted the whole picture in colour 0.
        if (bg != 0)
            *out += "<rect x=\"" + std::to_string(col * CELL_W) + "\" y=\"" + std::to_string(row * CELL_H) +
                    "\" width=\"" + std::to_string((end - col) * CELL_W) + "\" height=\"" + std::to_string(CELL_H) +
                    "\" fill=\"" + colour(bg) + "\"/>\n";
        col = end;
    }
}

// The cursor blinks in the foreground colour of its cell, as on the PC.
void put_cursor(const Screen& s, std::string* out) {
    const Cursor& c = s.cursor;
    // A cursor outside the screen has no cell to take a colour from, and lines of 0 would be a
    // division by zero below.
    if (!c.visible || c.row < 0 || c.row >= Screen::ROWS || c.col < 0 || c.col >= Screen::COLS || c.lines <= 0) return;
    double line = static_cast<double>(CELL_H) / c.lines;
    int top = std::max(0, c.top);
    int bottom = std::min(c.lines - 1, c.bottom);
    // After the clamping, a shape that lies wholly outside the cell has its bottom above its top
    // and is not drawn.
    if (bottom < top) return;
    *out += "<rect class=\"cursor\" x=\"" + std::to_string(c.col * CELL_W) + "\" y=\"" +
            number(c.row * CELL_H + top * line) + "\" width=\"" + std::to_string(CELL_W) + "\" height=\"" +
            number((bottom - top + 1) * line) + "\" fill=\"" + colour(s.cells[c.row][c.col].fg) + "\"/>\n";
}

}  // namespace

std::string xml_text(const std::vector<uint32_t>& chars) {
    std::string out;
    for (uint32_t c : chars) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // The replacement keeps one character for one cell, so the text still matches the list
            // of x positions in put_text_run.
            default: put_utf8(allowed_in_xml(c) ? c : 0xFFFD, &out);
        }
    }
    return out;
}

Screen from_vconsole(const vconsole::Snapshot& shot, uint8_t video_mode, bool cursor_hidden, uint8_t cursor_start,
                     uint8_t cursor_end) {
    Screen s;
    for (int r = 0; r < Screen::ROWS; ++r)
        for (int c = 0; c < Screen::COLS; ++c) {
            host::CellStyle style = host::style_for_attribute(shot.attr(r, c), video_mode, 16);
            Cell& cell = s.cells[r][c];
            cell.fg = style.fg;
            cell.bg = style.bg;
            // Bold turns a dark colour into its bright partner, 1 into 9; one that is already
            // bright stays. This comes before the swap, so that in reverse video the brightness
            // goes with the foreground colour into the background.
            if (style.bold && cell.fg < 8) cell.fg += 8;
            if (style.reverse) std::swap(cell.fg, cell.bg);
            cell.blink = style.blink;
            cell.underline = style.underline;
            // Text in its background colour cannot be seen, so it is not there to be found either.
            cell.ch = cell.fg == cell.bg ? ' ' : host::cp437_to_unicode(shot.ch(r, c));
        }
    Cursor& k = s.cursor;
    k.visible = !cursor_hidden;
    k.row = shot.cursor_row;
    k.col = shot.cursor_col;
    // Mode 7 has character cells of 14 scan lines, and the start and end lines given are counted
    // in these; the other modes are taken as 8.
    k.lines = video_mode == 7 ? 14 : 8;
    // Only the low five bits are the line number; higher bits in the same byte are dropped.
    k.top = cursor_start & 0x1F;
    k.bottom = cursor_end & 0x1F;
    if (k.top > k.bottom) {
        k.top = 0;
        k.bottom = k.lines - 1;
    }
    return s;
}

Screen vconsole_now() {
    return from_vconsole(vconsole::screen_now(), host::video_mode(), host::cursor_hidden(), vconsole::cursor_start(),
                         vconsole::cursor_end());
}

Screen from_terminal(const support::ScreenGrid& grid, bool cursor_visible, int cursor_row, int cursor_col,
                     int cursor_shape) {
    Screen s;
    // Both limits are needed: a smaller grid leaves the remaining cells as default blanks, a
    // larger one is cut off. The width is asked of each row, as rows are separate vectors.
    for (int r = 0; r < Screen::ROWS && r < grid.rows(); ++r)
        for (int c = 0; c < Screen::COLS && c < static_cast<int>(grid.cells[r].size()); ++c) {
            const support::ScreenCell& t = grid.at(r, c);
            Cell& cell = s.cells[r][c];
            // A colour outside 0 to 15, such as -1, counts as the terminal's default: 7 for the
            // text, and 0 for the background below.
            cell.fg = (t.fg >= 0 && t.fg < 16) ? t.fg : 7;
            cell.bg = (t.bg >= 0 && t.bg < 16) ? t.bg : 0;
            if (t.bold && cell.fg < 8) cell.fg += 8;
            if (t.reverse) std::swap(cell.fg, cell.bg);
            cell.blink = t.blink;
            cell.underline = t.underline;
            // A cell holding 0 has no character and becomes a blank; left as 0 it would show as
            // U+FFFD.
            cell.ch = t.ch == 0 ? ' ' : t.ch;
        }
    Cursor& k = s.cursor;
    k.visible = cursor_visible;
    k.row = cursor_row;
    k.col = cursor_col;
    k.lines = 8;
    k.top = cursor_shape == 2 ? 6 : 0;
    k.bottom = 7;
    return s;
}

std::string to_svg(const Screen& screen, const std::string& title) {
    int width = Screen::COLS * CELL_W;
    int height = Screen::ROWS * CELL_H;
    std::vector<uint32_t> title_chars;
    // Through unsigned char a byte above 7Fh stays a value up to FFh. A signed char would be
    // widened to a huge number and end as U+FFFD.
    for (size_t i = 0; i < title.size(); ++i) title_chars.push_back(static_cast<unsigned char>(title[i]));
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) +
           "\" font-family=\"" + FONTS + "\" font-size=\"" + FONT_SIZE + "\">\n";
    out += "<title>" + xml_text(title_chars) + "</title>\n";
    out +=
        "<style>\n"
        "text { white-space: pre; }\n"
        ".blink, .cursor { animation: blink 1.07s step-end infinite; }\n"
        "@keyframes blink { 50% { visibility: hidden; } }\n"
        "</style>\n";
    // The black ground under everything else; put_background_row relies on it.
    out += "<rect width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" fill=\"" +
           colour(0) + "\"/>\n";
    for (int r = 0; r < Screen::ROWS; ++r) put_background_row(screen, r, &out);
    for (int r = 0; r < Screen::ROWS; ++r) put_text_row(screen, r, &out);
    put_cursor(screen, &out);
    out += "</svg>\n";
    return out;
}

namespace {

// Reads in binary so that line ends are compared as they are in the file. On failure text is left
// alone.
bool read_whole(const std::string& path, std::string* text) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    *text = s.str();
    return true;
}

// The first line where two texts part, with both versions of it.
std::string first_difference(const std::string& was, const std::string& now) {
    std::istringstream a(was), b(now);
    std::string la, lb;
    for (int line = 1;; ++line) {
        bool more_a = static_cast<bool>(std::getline(a, la));
        bool more_b = static_cast<bool>(std::getline(b, lb));
        if (!more_a && !more_b) return "";
        // Stands for the line the shorter text lacks.
        if (!more_a) la = "(end of file)";
        if (!more_b) lb = "(end of file)";
        // The two flags are tested as well as the lines, because a real line might read just like
        // the end marker.
        if (la != lb || !more_a || !more_b)
            return "line " + std::to_string(line) + ": the file has\n    " + la + "\n  the screen now gives\n    " + lb;
    }
}

}  // namespace

std::vector<std::string> svg_files(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    // A folder that cannot be opened counts as empty, so the comparison goes on and lists the
    // pictures as missing.
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        // The length test leaves out a file named just ".svg".
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".svg") == 0) names.push_back(n);
    }
    closedir(d);
    // readdir promises no order; sorting gives the same report for the same folder.
    std::sort(names.begin(), names.end());
    return names;
}

std::string compare_with_folder(const std::map<std::string, std::string>& made, const std::string& folder,
                                const std::string& refresh) {
    std::string report;
    // Two passes are needed: this one finds pictures that are missing or differ, the one after it
    // files that have no picture in made.
    for (const auto& [name, svg] : made) {
        std::string path = folder + "/" + name;
        std::string kept;
        if (!read_whole(path, &kept))
            report += path + " is missing\n";
        else if (kept != svg)
            report +=
                path + " differs from the screen as the program draws it now, at " + first_difference(kept, svg) + "\n";
    }
    for (const std::string& name : svg_files(folder))
        if (!made.count(name)) report += folder + "/" + name + " is no longer made from any screen\n";
    if (!report.empty()) report += "Refresh the pictures with " + refresh + " and commit them.\n";
    return report;
}

}  // namespace pictures
