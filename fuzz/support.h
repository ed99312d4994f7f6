// What the fuzz targets share: checked properties, a scratch folder, a key
// stream taken from the input, and pictures of the virtual screen. Files and
// folders are made and read with the tests' helpers (tests/support/support.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vconsole/vconsole.h"
#include "tests/support/support.h"

namespace fuzz {

// A property that does not hold: prints it and aborts, so that libFuzzer
// keeps the input as a crash.
[[noreturn]] void fail(const char* file, int line, const std::string& what);
#define FUZZ_CHECK(cond, what)                                 \
    do {                                                       \
        if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, (what)); \
    } while (0)

// A folder of this process under the system's temporary folder, removed at exit.
const std::string& scratch();

// The input as a stream of bytes.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool empty() const { return pos >= size; }
    uint8_t byte() { return pos < size ? data[pos++] : 0; }
    // Up to max bytes, ending at a byte equal to stop (taken, not kept).
    std::string text(size_t max, int stop = -1);
};

// Keys for the dialog elements: installs a backend that hands out the
// input's keys; once they are used up every wait gets Esc, up to a limit
// after which the element is taken to hang.
void start_keys(Input* input);
// Keys handed out so far, and the Esc keys given after the input ran out.
int keys_given();
int escapes_given();
void stop_keys();
// Called each time the element looks at the keyboard, so that a target can
// check the screen between keys.
void on_key_wait(void (*check)());

// A fresh screen layer and toolkit state on the virtual console; the machine
// itself is made once per process, its keyboard emptied each time.
void fresh_toolkit();

// The 25 x 80 cells of the screen as shown.
struct Screen {
    uint16_t cells[25][80];
    bool operator==(const Screen& o) const;
};
Screen capture();
// The first cell outside the allowed rectangles where the screens differ,
// as "row,col", or empty.
struct Area {
    int top, left, bottom, right;
};
std::string changed_outside(const Screen& a, const Screen& b, const std::vector<Area>& allowed);
// What every dialog element may write: the mode word, the message line, and
// (through the key reader) the lock indicators.
constexpr Area MODE_WORD = {0, 73, 0, 79};
constexpr Area MESSAGE_LINE = {24, 0, 24, 79};
constexpr Area LOCK_INDICATORS = {24, 61, 24, 75};

// Runs one dialog element on the input's keys: the screen before it goes to
// *before, check runs at every key wait and once at the end, and an element
// that ends the program is a failed property.
template <typename Element>
int16_t drive(Input* in, Screen* before, void (*check)(), const char* what, Element element) {
    *before = capture();
    start_keys(in);
    on_key_wait(check);
    int16_t result = 0;
    try {
        result = element();
    } catch (const vconsole::ProgramExit&) {
        fail(__FILE__, __LINE__, std::string(what) + " ended the program");
    }
    stop_keys();
    check();
    return result;
}
// Fills the screen with a pattern that no dialog element draws by chance.
void fill_pattern(uint32_t seed);

}  // namespace fuzz
