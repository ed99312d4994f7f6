// The popup menu under random key streams and random lists: it draws only in
// its box, the mode word and the message line; a restoring menu leaves the
// screen as it was; a kept menu leaves its box after a pick and blanks after
// Esc; only an available entry is ever picked.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/popup_menu.h"
#include "fuzz/support.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"

namespace {

fuzz::Screen before;
fuzz::Area box;

void check_between_keys() {
    std::string where = fuzz::changed_outside(before, fuzz::capture(), {box, fuzz::MODE_WORD, fuzz::MESSAGE_LINE});
    FUZZ_CHECK(where.empty(), "popup menu wrote outside its box: " + where);
}

// Entries starting with "x" cannot be picked.
int16_t x_unavailable(const char* entry, char* mark) {
    bool x = entry[0] == 'x' || entry[0] == 'X';
    *mark = x ? '*' : ' ';
    return x ? 1 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    fuzz::fresh_toolkit();
    fuzz::fill_pattern(static_cast<uint32_t>(size));

    uint8_t mode = in.byte();
    int n = 1 + in.byte() % 40;
    std::vector<std::string> texts;
    size_t longest = 0;
    for (int i = 0; i < n; ++i) {
        size_t len = in.byte() % 30;
        std::string t;
        for (size_t k = 0; k < len; ++k) {
            uint8_t c = in.byte();
            // Mostly letters and blanks, so that matching finds something.
            t.push_back(static_cast<char>(c < 0xC0 ? "abcdeTIMESROMAN xyz: 12"[c % 23] : 0x21 + c % 0x5E));
        }
        longest = std::max(longest, t.size());
        texts.push_back(t);
    }
    std::vector<const char*> entries;
    for (auto& t : texts) entries.push_back(t.c_str());
    entries.push_back(nullptr);

    int16_t rows = static_cast<int16_t>(in.byte() % 22) - 1;  // -1 .. 20
    if (rows == 0) rows = 1;
    bool restore = !(mode & 1);
    bool ex = mode & 2;
    int16_t min_width = (mode & 4) ? static_cast<int16_t>(in.byte() % 40) : -1;
    const char* separator = (mode & 8) ? ": " : nullptr;
    static const uint16_t exit_keys[] = {KB_F5, KEY_LEFT, KEY_LIST_END};
    KeyList keys = (mode & 16) ? exit_keys : nullptr;

    // The geometry the caller must keep on the screen.
    int width = std::max<int>({static_cast<int>(longest), min_width < 0 ? 0 : min_width, 4});
    int r = rows == -1 ? n : rows;
    if (restore && r > n) r = n;
    int top = static_cast<int8_t>(in.byte()) % 25;
    int left = static_cast<int8_t>(in.byte()) % 80;
    int bottom, right;
    if (top >= 0)
        bottom = top + r + 1;
    else {
        bottom = top + 25;
        top = bottom - (r + 1);
    }
    if (left >= 0)
        right = left + width + 3;
    else {
        right = left + 80;
        left = right - (width + 3);
    }
    if (top < 0 || bottom > 24 || left < 0 || right > 79 || width > 76) return -1;
    box = {top, left, bottom, right};
    // A negative top or left places the box from the bottom or the right:
    // pass what gives the same box.
    int16_t top_arg = (mode & 32) ? static_cast<int16_t>(bottom - 25) : static_cast<int16_t>(top);
    int16_t left_arg = (mode & 64) ? static_cast<int16_t>(right - 80) : static_cast<int16_t>(left);

    int16_t selection = static_cast<int16_t>(in.byte() % (n + 3));
    int16_t initial = selection;
    help_context = 4;
    int16_t result = fuzz::drive(&in, &before, check_between_keys, "the popup menu", [&]() -> int16_t {
        if (restore)
            return ex ? run_popup_menu_ex(entries.data(), &selection, 9, top_arg, left_arg, nullptr, keys, rows,
                                          x_unavailable, separator)
                      : run_popup_menu(entries.data(), &selection, 9, top_arg, left_arg, nullptr, keys, rows);
        return ex ? popup_menu_kept_ex(entries.data(), &selection, 9, top_arg, left_arg, nullptr, keys, rows, min_width,
                                       nullptr, x_unavailable, separator)
                  : popup_menu_kept(entries.data(), &selection, 9, top_arg, left_arg, nullptr, keys, rows, min_width,
                                    nullptr);
    });

    FUZZ_CHECK(result == 0 || result == 1, "result not 0 or 1");
    FUZZ_CHECK(help_context == 4, "help context not put back");
    if (result == 0) {
        FUZZ_CHECK(selection >= 0 && selection < n, "picked index out of range");
        if (ex) FUZZ_CHECK(texts[selection][0] != 'x' && texts[selection][0] != 'X', "picked an unavailable entry");
        FUZZ_CHECK(last_key == KEY_ENTER || last_key == KB_F5 || (restore && last_key == KEY_LEFT),
                   "picked with a key that does not pick");
    } else {
        FUZZ_CHECK(last_key == KEY_ESC || (!restore && last_key == KEY_LEFT && keys), "ended without Esc");
        if (restore)
            FUZZ_CHECK(selection == initial, "Esc changed the selection");
        else
            FUZZ_CHECK(selection >= 0 && selection < n, "kept menu stores an index out of range");
    }

    fuzz::Screen after = fuzz::capture();
    // The mode word stays "MENU"; the lock indicators may have changed.
    std::vector<fuzz::Area> may_differ = {fuzz::MODE_WORD, fuzz::LOCK_INDICATORS};
    if (!restore) may_differ.push_back(box);
    std::string where = fuzz::changed_outside(before, after, may_differ);
    FUZZ_CHECK(where.empty(), "screen not put back: " + where);
    if (!restore && result == 1) {
        for (int row = box.top; row <= box.bottom; ++row)
            for (int c = box.left; c <= box.right; ++c)
                FUZZ_CHECK(after.cells[row][c] == (color_scheme.normal | 0x20), "box not blanked after Esc");
    }
    return 0;
}
