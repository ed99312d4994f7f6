// The entry field editor under random key streams and random field set-ups
// (fontinst's destination field among them): it draws only in its field's
// cells, the mode word and the message line, puts back the mode word, the
// cursor shape, the attribute and the help context, never produces a value
// longer than the field allows, and leaves the caller's text alone on Esc.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/entry_field.h"
#include "dialog/field_display.h"
#include "dialog/field_format.h"
#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"
#include "fuzz/support.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_dialog.h"

namespace {

// Shared with check_between_keys, which takes no arguments: both must be set for the current input
// before it compares screens.
fuzz::Screen before;
fuzz::Area field;

// Looser than the check after the editor returns: while editing, the mode word and the message
// line may differ from the screen before.
void check_between_keys() {
    std::string where = fuzz::changed_outside(before, fuzz::capture(), {field, fuzz::MODE_WORD, fuzz::MESSAGE_LINE});
    FUZZ_CHECK(where.empty(), "entry field wrote outside its cells: " + where);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    fuzz::fresh_toolkit();
    support::fresh_dialog_globals();
    support::fresh_field_globals();
    fuzz::fill_pattern(static_cast<uint32_t>(size));

    // An odd byte builds a random field; an even one keeps the fixed set-up, 80 characters
    // scrolling in the 57 cells of columns 23 to 79.
    uint8_t mode = in.byte();
    FieldDescriptor d = {};
    int16_t row = 1, column = 23, max_length = 80;
    if (mode & 1) {
        uint8_t f = in.byte();
        row = static_cast<int16_t>(1 + in.byte() % 23);
        column = static_cast<int16_t>(in.byte() % 80);
        static const uint16_t choices[] = {EF_KEEP_BLANKS, EF_SHOW_SPACES, EF_REPLACE, EF_EDGE_EXIT,
                                           EF_REQUIRED,    EF_NO_SIGN,     EF_WINDOW};
        // The low seven bits of f each switch on one flag; bit 7 makes the field numeric or a
        // date, as the next byte decides. So 0x81 followed by an odd byte gives EF_KEEP_BLANKS
        // with EF_NUMERIC.
        for (int i = 0; i < 7; ++i)
            if (f & (1 << i)) d.flags |= choices[i];
        if (f & 0x80) {
            if (in.byte() & 1) {
                d.flags |= EF_NUMERIC;
                d.decimals = static_cast<int16_t>(in.byte() % 4);
            } else {
                d.flags |= EF_DATE;
            }
        }
        if (d.flags & EF_WINDOW) {
            max_length = static_cast<int16_t>(1 + in.byte() % 200);
            d.window_left = column;
            // The window ends between its first column and 79: from column 70 the remainder is 0
            // to 9. The column is at most 79, so the divisor is never 0.
            d.window_right = static_cast<uint16_t>(column + in.byte() % (80 - column));
        } else {
            max_length = static_cast<int16_t>(1 + in.byte() % (80 - column));
        }
    } else {
        d.flags = EF_WINDOW;
        d.window_left = 23;
        d.window_right = 79;
    }
    // Cells the field takes: the date's MM/DD/YYYY, a numeric field's point
    // besides its positions.
    int positions = (d.flags & EF_DATE) ? 10 : max_length + ((d.flags & EF_NUMERIC) && d.decimals ? 1 : 0);
    // Without a window the random length ends by column 79, so only a date or a decimal point can
    // run over: a date at column 75 would need 85 columns. Returning -1 tells libFuzzer to keep
    // such an input out of its corpus.
    if (!(d.flags & EF_WINDOW) && column + positions > 80) return -1;
    int last = column + positions - 1;
    // A window shows only part of a long value. In the fixed set-up the last position would be
    // column 102, and it is cut to 79.
    if (d.flags & EF_WINDOW) last = std::min<int>(d.window_right, last > 79 ? 79 : last);
    int first = (d.flags & EF_WINDOW) ? std::min<int>(d.window_left, column) : column;
    field = {row, first, row, last};

    std::string initial;
    size_t init_len = in.byte() % (max_length + 1);
    for (size_t i = 0; i < init_len; ++i) {
        uint8_t c = in.byte();
        initial.push_back((d.flags & (EF_NUMERIC | EF_DATE)) ? static_cast<char>('0' + c % 10)
                                                             : static_cast<char>(0x20 + c % 0x5F));
    }
    // The buffer the caller must give, and not a byte more.
    size_t capacity = (d.flags & EF_DATE) ? 9 : static_cast<size_t>(max_length) + 2;
    // Matters for dates only, whose starting text may be longer than a date: 12 digits need 13
    // bytes, not 9. In other fields the text is at most max_length characters and fits already.
    capacity = std::max(capacity, initial.size() + 1);
    char* text = static_cast<char*>(std::malloc(capacity));
    std::memcpy(text, initial.c_str(), initial.size() + 1);

    // The shape, attribute and help context get known values before the editor runs, so that the
    // checks after it can tell whether each was put back.
    set_cursor_shape(6, 9);
    set_attr(color_scheme.accent);
    uint16_t attr_before = video_state.current_attr;
    help_context = 21;
    int16_t result = fuzz::drive(&in, &before, check_between_keys, "the entry field", [&] {
        return edit_field(row, column, text, max_length, 5, nullptr, -1, &d, nullptr, nullptr);
    });

    FUZZ_CHECK(result == 0 || result == 1, "result not 0 or 1");
    FUZZ_CHECK(help_context == 21, "help context not put back");
    FUZZ_CHECK(video_state.current_attr == attr_before, "attribute not put back");
    FUZZ_CHECK(cursor_shape_start == 6 && cursor_shape_end == 9, "cursor shape not put back");
    // The mode word and message line are no longer excepted, so they must look as they did before
    // editing; the lock indicators may still differ.
    std::string where = fuzz::changed_outside(before, fuzz::capture(), {field, fuzz::LOCK_INDICATORS});
    FUZZ_CHECK(where.empty(), "mode word or message line not put back: " + where);

    std::string value = text;
    // A result of 1 means the editor was left with Esc, and the buffer must then hold the starting
    // text exactly; 0 means the value was accepted.
    if (result == 1) {
        FUZZ_CHECK(value == initial, "Esc changed the caller's text");
    } else {
        // A numeric value of 5 positions with decimals may have 6 characters, counting the point.
        // The starting text's length is allowed too, since a date field can be given more than 8
        // digits and accepted as it stands.
        size_t allowed =
            (d.flags & EF_DATE) ? 8 : static_cast<size_t>(max_length) + ((d.flags & EF_NUMERIC) && d.decimals ? 1 : 0);
        FUZZ_CHECK(value.size() <= std::max(allowed, initial.size()), "value longer than the field allows");
        if (!(d.flags & (EF_NUMERIC | EF_DATE))) {
            for (unsigned char c : value)
                FUZZ_CHECK((c >= 0x20 && c <= 0x7E) || ((d.flags & EF_SHOW_SPACES) && c == 0xFA),
                           "a character no key types is in the value: " + std::to_string(c) + " in " + value);
            // The random starting text may itself end in a blank, so a value equal to it is
            // excused.
            if (!(d.flags & EF_KEEP_BLANKS) && value != initial)
                FUZZ_CHECK(value.empty() || value.back() != ' ', "trailing blank kept");
        }
        // A blank starting text accepted unchanged is excused here as well; a value that differs
        // from it must hold something other than blanks.
        if (d.flags & EF_REQUIRED)
            FUZZ_CHECK(value.find_first_not_of(' ') != std::string::npos || value == initial,
                       "a required field accepted an empty value");
        // Only EF_EDGE_EXIT lets a key other than Enter accept the field.
        FUZZ_CHECK(last_key == KEY_ENTER || (d.flags & EF_EDGE_EXIT), "accepted without an exit key");
    }
    std::free(text);
    return 0;
}
