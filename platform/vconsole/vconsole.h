// The virtual console: the machine for in-process tests. Keys and shift flags
// are scripted, every cell, the cursor and its shape can be read, tones and
// port writes are counted, and the program's exits are caught.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pc/bios_keys.h"

namespace vconsole {

// Thrown by dos_exit() while the virtual console is in use.
struct ProgramExit {
    int status;
};

// Thrown when the program waits for a key and the script has none left.
struct NoKeyLeft : std::runtime_error {
    NoKeyLeft() : std::runtime_error("the program waits for a key, but no scripted key is left") {}
};

struct Options {
    int video_mode = 3;           // what INT 10h AH=0Fh reports
    bool multitasker = false;     // a DESQview-compatible multitasker with a shadow buffer
    bool shadow_is_b800 = false;  // the multitasker answers FEh with B800h itself
    uint16_t shift_flags = 0;     // BIOS shift flags at start
};

// Starts a fresh machine: blank video memory (0720h cells), cursor (0, 0),
// no keys, counters zero. Also resets the DOS services to the environment
// (DOS_DRIVE_*, DOS_CWD) so that a test can map drives with setenv first.
void start(const Options& options = Options());
// Ends the machine; the next test starts afresh.
void stop();

// Keys, as BIOS codes (scan code high, character low; the KB_* names), read
// in order.
void keys(std::initializer_list<uint16_t> codes);
void key(uint16_t code);
// Each character as the key that types it (its US-layout scan code).
void type(const std::string& text);
// The BIOS code of the key that types a character.
uint16_t key_for(char c);
// Shift flags that change when the program next finds the keyboard empty.
void shift_change(uint16_t flags);
// A picture of the screen, taken when the program next finds the keyboard
// empty (the keys scripted before it have all been read by then).
void snapshot();
// Shift flags now.
void set_shift(uint16_t flags);
int keys_left();

// The screen as it is shown: the video memory of the mode in use.
uint16_t cell(int row, int col);
uint8_t ch(int row, int col);
uint8_t attr(int row, int col);
// Row text from col for count cells, code page 437 bytes as they are.
std::string text(int row, int col = 0, int count = 80);
// Row text with trailing blanks removed.
std::string line(int row);
// The lines of a rectangle, inclusive.
std::vector<std::string> region(int top, int left, int bottom, int right);
// Any video segment, word by word.
uint16_t memory_word(uint16_t segment, uint16_t offset);

// The screen and the cursor at one moment.
struct Snapshot {
    uint16_t cells[25][80];
    int cursor_row;
    int cursor_col;
    uint8_t ch(int row, int col) const { return static_cast<uint8_t>(cells[row][col] & 0xFF); }
    uint8_t attr(int row, int col) const { return static_cast<uint8_t>(cells[row][col] >> 8); }
    std::string text(int row, int col, int count) const {
        std::string s;
        for (int i = 0; i < count; ++i) s.push_back(static_cast<char>(ch(row, col + i)));
        return s;
    }
};
Snapshot screen_now();
// The pictures that snapshot() asked for, in order, since start().
const std::vector<Snapshot>& snapshots();

// The BIOS cursor and its shape.
int cursor_row();
int cursor_col();
uint8_t cursor_start();
uint8_t cursor_end();

// Counters since start().
int tones();       // speaker switched on (port 61h bits 0 and 1 set)
int tone_units();  // tone units waited
int port_writes(uint16_t port);
int time_slices_released();  // INT 15h AX=1000h calls
int interrupts_disabled();   // CLI count

}  // namespace vconsole
