// What a real terminal shows, for end-to-end tests: a grid of cells with
// their character and attributes, read from libvterm (PtyTerminal) or from
// tmux (TmuxSession). Both take the program to run as a TerminalProgram.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace support {

// One cell as the user sees it.
struct ScreenCell {
    uint32_t ch = ' ';  // Unicode character; an empty cell reads as a blank
    int fg = -1;        // palette index 0-255 (0-7 normal, 8-15 bright); -1 the default colour
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool underline = false;
};

// A screen: rows × columns of cells.
struct ScreenGrid {
    std::vector<std::vector<ScreenCell>> cells;

    int rows() const { return static_cast<int>(cells.size()); }
    const ScreenCell& at(int row, int col) const { return cells.at(row).at(col); }
    // A row as UTF-8, trailing blanks removed.
    std::string row_text(int row) const;
    // Every row, trailing blanks removed, each ended by "\n"; empty rows at
    // the end dropped.
    std::string text() const;
    // True when some row contains the UTF-8 text.
    bool contains(const std::string& utf8) const;
    // Row and column of the first place the text starts; false if nowhere.
    bool find(const std::string& utf8, int* row, int* col) const;
};

// The program to start in a terminal.
struct TerminalProgram {
    std::vector<std::string> argv;           // argv[0] a path
    std::string cwd;                         // empty: the test's folder
    std::map<std::string, std::string> env;  // set (an empty value unsets)
    bool clear_dos_env = true;               // drop DOS_* and COMSPEC inherited from the test
    std::string term;                        // TERM; empty: xterm-256color (vterm) or screen (tmux)
    int rows = 25;
    int cols = 80;
};

// UTF-8 of one character.
std::string utf8(uint32_t ch);
// The Unicode characters of a UTF-8 string.
std::vector<uint32_t> utf8_decode(const std::string& s);
// A shell word that stands for s.
std::string shell_quote(const std::string& s);

}  // namespace support
