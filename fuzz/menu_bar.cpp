// The menu bar under random key streams: it draws only on rows 0-2 (the echo,
// the mode word, the options and the description) and the lock indicators,
// ends only with a choice, Esc or a listed exit key, and leaves rows 1 and 2
// blank after a choice or Esc.
#include <cstring>
#include <string>
#include <vector>

#include "dialog/menu_bar.h"
#include "fuzz/support.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"

namespace {

fuzz::Screen before;
bool echo_on;

const std::vector<fuzz::Area> owned_while_running() {
    // Row 24 and the label at the right of row 0: the help key's message.
    return {{0, 0, 0, 38}, fuzz::MODE_WORD, {1, 0, 2, 79}, fuzz::MESSAGE_LINE};
}

void check_between_keys() {
    fuzz::Screen now = fuzz::capture();
    std::string where = fuzz::changed_outside(before, now, owned_while_running());
    FUZZ_CHECK(where.empty(), "menu bar wrote outside its rows: " + where);
}

bool row_is_blank(int row) {
    for (int c = 0; c < 80; ++c)
        if (vconsole::cell(row, c) != (color_scheme.normal | 0x20)) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    fuzz::fresh_toolkit();
    fuzz::fill_pattern(static_cast<uint32_t>(size));

    int n = 1 + in.byte() % 6;
    std::vector<std::string> words;
    for (int i = 0; i < n; ++i) {
        std::string w;
        size_t len = 1 + in.byte() % 10;
        for (size_t k = 0; k < len; ++k) w.push_back(static_cast<char>(0x21 + in.byte() % 0x5E));
        words.push_back(w);
    }
    std::vector<const char*> options;
    for (auto& w : words) options.push_back(w.c_str());
    options.push_back(nullptr);
    static const char* const plain[] = {"First part", "second part", nullptr};
    static const char* const formatted[] = {"Put %s into %s", "fonts", "C:\\TQ", "", "", "", "", "", "", "", "",
                                            nullptr};
    std::vector<StringList> descriptions;
    for (int i = 0; i < n; ++i) descriptions.push_back(i % 2 ? formatted : plain);

    uint8_t mode = in.byte();
    int16_t selection = static_cast<int16_t>(in.byte() % n);
    int16_t initial = selection;
    echo_on = mode & 1;
    bool with_exit_keys = mode & 2;
    static const uint16_t exit_keys[] = {KB_F5, KB_F10, 'q', KEY_LIST_END};

    help_context = 11;
    int16_t r = fuzz::drive(&in, &before, check_between_keys, "the menu bar", [&] {
        return with_exit_keys
                   ? run_menu_bar_keys(options.data(), descriptions.data(), &selection, 3, echo_on, exit_keys)
                   : run_menu_bar(options.data(), descriptions.data(), &selection, 3, echo_on);
    });
    // A message puts back what it covered; the lock indicators may have changed.
    std::string where = fuzz::changed_outside(before, fuzz::capture(), {{0, 0, 2, 79}, fuzz::LOCK_INDICATORS});
    FUZZ_CHECK(where.empty(), "row 24 not put back: " + where);

    bool exit_key = with_exit_keys && (r == KB_F5 || r == KB_F10 || r == 'q');
    if (with_exit_keys)
        FUZZ_CHECK(r == 0 || r == -1 || exit_key, "result not in the list: " + std::to_string(r));
    else
        FUZZ_CHECK(r == 0 || r == 1, "result not 0 or 1: " + std::to_string(r));
    FUZZ_CHECK(selection >= 0 && selection < n, "selection out of range");

    if (exit_key) {
        FUZZ_CHECK(last_key == static_cast<uint16_t>(r), "last_key is not the exit key");
        // The bar stays drawn for the caller to act on the key.
        FUZZ_CHECK(vconsole::text(1, 0, int(words[0].size())) == words[0], "the bar is not on row 1");
        return 0;
    }
    FUZZ_CHECK(help_context == 11, "help context not put back");
    FUZZ_CHECK(row_is_blank(1) && row_is_blank(2), "rows 1 and 2 not blank after the bar");
    if (r == 0) {
        FUZZ_CHECK(last_key == KEY_ENTER, "a choice leaves Enter in last_key");
        if (echo_on) {
            const std::string& w = words[selection];
            FUZZ_CHECK(vconsole::text(0, 0, int(w.size())) == w, "echo is not the chosen word");
            for (int c = int(w.size()); c < 39; ++c)
                FUZZ_CHECK(vconsole::cell(0, c) == (color_scheme.normal | 0x20), "echo not followed by blanks");
        }
    } else {
        FUZZ_CHECK(selection == initial, "Esc changed the selection");
        FUZZ_CHECK(last_key == KEY_ESC, "Esc not in last_key");
    }
    if (!echo_on || r != 0) {
        for (int c = 0; c < 39; ++c)
            FUZZ_CHECK(vconsole::cell(0, c) == before.cells[0][c], "row 0 changed without an echo");
    }
    return 0;
}
