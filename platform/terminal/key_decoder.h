// Turns the bytes a terminal sends into BIOS key codes (scan code high,
// character low), by a table of byte sequences. A sequence may arrive split
// across reads; a lone Esc is told from an Alt key only by time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/pc/bios_keys.h"

namespace host {

// How long the rest of an escape sequence may take to arrive before the
// bytes so far count on their own (a lone Esc is the Esc key).
constexpr int ESCAPE_WAIT_MS = 25;

class KeyDecoder {
public:
    // Adds bytes read from the terminal.
    void feed(const char* bytes, size_t count);
    // Takes the next complete key. Returns false when none is complete.
    bool next(uint16_t* key);
    // True while the bytes fed end in an incomplete sequence (such as a lone
    // Esc) that more bytes could still complete.
    bool incomplete() const;
    // The wait for more bytes is over: an incomplete sequence is decoded as
    // far as it goes (a lone Esc becomes the Esc key).
    void timeout();

    // Ctrl-C (and Ctrl-Break) is no key: once it is among the bytes fed, the
    // program is to be broken off at once, whatever keys wait before it.
    bool break_requested() const { return break_; }
    // From a terminal Ctrl-Z suspends the program instead of being a key
    // (off by default: from a pipe it is the key Ctrl-Z).
    void set_suspend_key(bool on) { suspend_key_ = on; }
    // True once for each Ctrl-Z typed while the suspend key is on.
    bool take_suspend();

private:
    std::string pending_;
    std::deque<uint16_t> keys_;
    bool break_ = false;
    bool suspend_key_ = false;
    int suspends_ = 0;
    void decode(bool final);
    void add(uint16_t code);
};

// The BIOS code of the key that types an ASCII character on a US keyboard
// (scan code high, the character low); control characters as Ctrl+letter.
uint16_t bios_code_for_char(uint8_t c);

}  // namespace host
