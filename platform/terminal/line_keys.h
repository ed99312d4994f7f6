// Keys typed at a terminal in line mode (no screen of ours drawn), for DOS
// console input: raw mode only while a key is awaited, and the terminal given
// back on every way out.
#pragma once

#include <cstdint>

namespace host {

// The next key typed, decoded to its BIOS code. The terminal is in raw mode
// only while it waits; a signal that ends the program gives it back first
// (a clean-up registered with the signals room), and Ctrl-Z stops the
// program as a shell's job, the terminal as it was before the wait. False,
// the terminal given back, when Ctrl-C was typed or the terminal went away.
bool read_line_mode_key(uint16_t* key);

}  // namespace host
