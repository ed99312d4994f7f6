// Code page 437, the PC's character set, as Unicode: every one of the 256
// bytes has a glyph (the control codes' too), so no byte ever reaches the
// terminal as a control code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// The Unicode character that shows the glyph of a code page 437 byte.
// 00h shows as a blank.
uint32_t cp437_to_unicode(uint8_t byte);
// The byte whose glyph is the character, or -1. The blank gives 20h.
int cp437_from_unicode(uint32_t ch);
// The glyph as UTF-8 into out (at least 4 bytes); returns the length.
size_t cp437_to_utf8(uint8_t byte, char* out);

}  // namespace host
