// The menu bar: layout on row 1, the description on row 2, the key loop.
#include "dialog/menu_bar.h"

#include <cstring>

#include "dialog/cells.h"
#include "dialog/key_reader.h"
#include "dialog/matching.h"
#include "dialog/status_line.h"
#include "screen/screen.h"

namespace {

// Runs a one-line menu: the options on row 1, the description of the highlighted one on row 2, and
// a key loop that ends with a choice, Esc or an exit key. menu_bar_core does the work; the three
// functions after it differ in whether they park the cursor first and in what they return. The
// core returns 0 for a choice, -1 for Esc or an empty list, or else the exit key, and it writes
// selection only for a choice or an exit key.
constexpr int MAX_OPTIONS = 20;
constexpr int MAX_ARGUMENTS = 10;

// A description format may only take strings: every directive is %s (with
// flags, width or precision) or %%, and there are at most ten of them.
bool string_only_format(const char* format) {
    // The count matters because show_menu_description passes exactly ten strings; an eleventh %s
    // would read beyond them. Such a format is printed as plain text instead.
    int conversions = 0;
    for (const char* p = format; *p; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p == '-' || *p == ' ' || *p == '+' || *p == '#' || *p == '0') ++p;
        while (*p >= '0' && *p <= '9') ++p;
        if (*p == '.') {
            ++p;
            while (*p >= '0' && *p <= '9') ++p;
        }
        // A '%' at the end of the string arrives here on the terminator and is refused before the
        // loop can step past it. "%*s" fails too, since its '*' would take an int argument.
        if (*p != 's') return false;
        ++conversions;
    }
    return conversions <= MAX_ARGUMENTS;
}

void blank_bar_rows() {
    clear_rows(1, 1, blank_cell());
    clear_rows(2, 2, blank_cell());
}

}  // namespace

void show_menu_description(StringList description) {
    const char* first = description[0];
    bool formatted = first && strchr(first, '%');
    move_cursor(2, 0);
    set_attr(color_scheme.normal);
    if (formatted && string_only_format(first)) {
        // The arguments are the strings that follow in the list; a list that
        // ends earlier gives empty strings for the rest.
        const char* args[MAX_ARGUMENTS];
        bool ended = false;
        for (int i = 0; i < MAX_ARGUMENTS; ++i) {
            if (!ended && !description[i + 1]) ended = true;
            args[i] = ended ? "" : description[i + 1];
        }
        screen_printf(first, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], args[8], args[9]);
    } else if (formatted) {
        screen_printf("%s", first);
    } else {
        for (int i = 0; description[i]; ++i) {
            if (i > 0) screen_printf(", ");
            screen_printf("%s", description[i]);
        }
    }
    // Text that fills the row may carry the cursor to another one, where clearing would wipe other
    // output.
    if (video_state.cursor_row == 2) console_control(CC_CLEAR_EOL);
}

int16_t menu_bar_core(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                      uint16_t echo, KeyList exit_keys) {
    int16_t saved_row = video_state.cursor_row;
    int16_t saved_col = video_state.cursor_col;
    int16_t saved_help = help_context;
    help_context = help;

    set_mode_indicator("MENU");
    clear_rows(1, 1, blank_cell());
    set_attr(color_scheme.normal);

    int16_t start[MAX_OPTIONS];
    int16_t length[MAX_OPTIONS];
    int16_t count = 0;
    int column = 0;
    for (; options[count] && count < MAX_OPTIONS; ++count) {
        start[count] = static_cast<int16_t>(column);
        length[count] = static_cast<int16_t>(strlen(options[count]));
        move_cursor(1, static_cast<int16_t>(column));
        screen_printf("%s", options[count]);
        // Two columns separate the options: lengths 4 and 6 put the starts at 0, 6 and 14.
        column += length[count] + 2;
    }
    if (video_state.cursor_row == 1) console_control(CC_CLEAR_EOL);

    if (count == 0) {
        // Nothing to choose: leave as if Esc had been pressed.
        help_context = saved_help;
        return -1;
    }
    int16_t last = static_cast<int16_t>(count - 1);
    int16_t h = *selection;
    if (h < 0 || h > last) h = 0;
    // p is the option painted in reverse, h the one wanted. The movement keys only change h, and
    // the top of the loop repaints when the two differ.
    int16_t p = h;
    paint_attr_run(1, start[h], length[h], color_scheme.reverse);
    show_menu_description(descriptions[h]);

    for (;;) {
        if (h != p) {
            paint_attr_run(1, start[p], length[p], color_scheme.normal);
            paint_attr_run(1, start[h], length[h], color_scheme.reverse);
            show_menu_description(descriptions[h]);
            p = h;
        }
        move_cursor(saved_row, saved_col);
        uint16_t key = read_key();
        last_key = key;

        if (key == KEY_RIGHT || key == KEY_SPACE) {
            h = static_cast<int16_t>(h == last ? 0 : h + 1);
            continue;
        }
        if (key == KEY_LEFT) {
            h = static_cast<int16_t>(h == 0 ? last : h - 1);
            continue;
        }
        if (key == KEY_HOME) {
            h = 0;
            continue;
        }
        if (key == KEY_END) {
            h = last;
            continue;
        }
        if (key == KEY_ESC) {
            blank_bar_rows();
            help_context = saved_help;
            return -1;
        }
        if (key != KEY_ENTER) {
            // Exit keys come before the letter search, so a letter in exit_keys leaves the menu
            // rather than picking an option. Keys handled above never reach this test.
            if (key_in_list(exit_keys, key)) {
                *selection = h;
                return static_cast<int16_t>(key);
            }
            int16_t found = -1;
            if (key >= 0x21 && key <= 0x7E) found = find_option_by_letter(key, options);
            // find_option_by_letter searches the whole list, also beyond the 20 options drawn, and
            // those have no start or length here.
            if (found < 0 || found > last) {
                beep(1);
                continue;
            }
            h = found;
            // A pick by letter is reported as Enter, so code that reads last_key sees one kind of
            // choice.
            last_key = KEY_ENTER;
        }

        blank_bar_rows();
        if (echo) {
            fill_region(Region{0, 0, -1, 39}, blank_cell());
            move_cursor(0, 0);
            screen_printf("%s", options[h]);
        }
        *selection = h;
        help_context = saved_help;
        move_cursor(saved_row, saved_col);
        return 0;
    }
}

int16_t run_menu_bar(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                     uint16_t echo) {
    // Parked before the core reads the cursor position, so the parked place is the one it goes
    // back to while waiting for keys.
    park_cursor();
    return menu_bar_core(options, descriptions, selection, help, echo, nullptr) == 0 ? 0 : 1;
}

int16_t run_menu_bar_keys(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                          uint16_t echo, KeyList exit_keys) {
    park_cursor();
    return menu_bar_core(options, descriptions, selection, help, echo, exit_keys);
}

int16_t menu_bar(StringList options, const StringList* descriptions, int16_t* selection, int16_t help, uint16_t echo) {
    return menu_bar_core(options, descriptions, selection, help, echo, nullptr) == 0 ? 0 : 1;
}
