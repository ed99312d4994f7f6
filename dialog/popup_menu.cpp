#include "dialog/popup_menu.h"

#include <cstdlib>
#include <cstring>

#include "dialog/cells.h"
#include "dialog/key_reader.h"
#include "dialog/matching.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"
#include "screen/screen.h"

void* (*popup_malloc)(size_t size) = std::malloc;

int16_t default_entry_mark(const char*, char* mark) {
    *mark = ' ';
    return 0;
}

uint16_t map_alt_key(uint16_t key, uint16_t* shifted) {
    static const char top_row[] = "qwertyuiop";
    static const char home_row[] = "asdfghjkl";
    static const char bottom_row[] = "zxcvbnm";
    static const char digit_row[] = "1234567890-=";
    static const char digit_shifted[] = "!@#$%^&*()_+";
    const uint16_t scan = key >> 8;
    if (shifted) *shifted = 0;
    if (scan >= 0x10 && scan <= 0x19) return static_cast<uint8_t>(top_row[scan - 0x10]);
    if (scan >= 0x1E && scan <= 0x26) return static_cast<uint8_t>(home_row[scan - 0x1E]);
    if (scan >= 0x2C && scan <= 0x32) return static_cast<uint8_t>(bottom_row[scan - 0x2C]);
    if (scan >= 0x78 && scan <= 0x83) {
        if (shifted) *shifted = static_cast<uint8_t>(digit_shifted[scan - 0x78]);
        return static_cast<uint8_t>(digit_row[scan - 0x78]);
    }
    return 0;
}

namespace {

// Columns of the box besides its text: the two frame columns, the mark column
// and one blank column after the text.
constexpr int16_t BOX_EXTRA_COLUMNS = 4;
// The frame rows above and below the entries.
constexpr int16_t BOX_EXTRA_ROWS = 2;
// The narrowest text column: room for "more" in the frame.
constexpr int16_t MIN_WIDTH = 4;
// The longest text the box can show.
constexpr int16_t MAX_WIDTH = SCREEN_COLUMNS - BOX_EXTRA_COLUMNS;

// How a menu treats its box and the caller's selection; the entry points differ
// only in this and in the optional arguments they take.
struct PopupMode {
    bool restore_screen;  // the screen under the box comes back on every exit,
                          // and the box is never taller than the list
    bool left_closes;     // Left among the exit keys closes the menu like Esc
    bool store_always;    // the highlighted index goes to the selection on Esc too
    int16_t min_width;    // narrowest text column, -1 = none
};

// A menu that leaves the screen as it found it.
constexpr PopupMode RESTORING = {true, false, false, -1};

// A menu that stays on the screen after a pick, for menus that open further
// menus beside them; it is erased after Esc.
constexpr PopupMode kept_mode(int16_t min_width) { return PopupMode{false, true, true, min_width}; }

// What the key handler leaves for the loop.
enum Outcome { GO_ON, PICK, ESCAPE };

// One running menu: its arguments, its box and its working state.
struct Popup {
    StringList entries;
    int16_t last;
    int16_t rows;
    int16_t width;
    int16_t top, left, bottom, right;
    OnMove on_move;
    KeyList exit_keys;
    KeyHook key_hook;
    Availability availability;
    const char* separator;
    PopupMode mode;
    char more_line[79];

    uint16_t key;  // the key at hand; the one that ended the menu at the end
    int16_t cur;
    int16_t prev;
    int16_t first;
    int16_t shown_first;
    bool forward;
    bool incremental;
    int16_t typed_index;
    int16_t* history;
    int16_t history_size;
    bool beep_pending;
    int16_t saved_row, saved_col;
    uint16_t saved_attr;
    int16_t saved_help;
    uint16_t* saved_screen;
};

int16_t shown_last(const Popup& m) {
    const int32_t l = static_cast<int32_t>(m.shown_first) + m.rows - 1;
    return l > m.last ? m.last : static_cast<int16_t>(l);
}

int16_t row_of(const Popup& m, int16_t index) { return static_cast<int16_t>(m.top + 1 + index - m.shown_first); }

bool off_page(const Popup& m) { return m.cur < m.shown_first || m.cur > shown_last(m); }

int16_t page_of(const Popup& m, int16_t index) { return static_cast<int16_t>((index / m.rows) * m.rows); }

Region box_of(const Popup& m) { return Region{m.top, m.left, m.bottom, m.right}; }

int16_t bar_length(const Popup& m) { return static_cast<int16_t>(m.width + 2); }

int16_t bar_column(const Popup& m) { return static_cast<int16_t>(m.left + 1); }

void paint_full_bar(const Popup& m, int16_t index) {
    paint_attr_run(row_of(m, index), bar_column(m), bar_length(m), color_scheme.bright);
}

void paint_incremental_bar(const Popup& m) {
    const int16_t row = row_of(m, m.cur);
    const int16_t bar = bar_length(m);
    paint_attr_run(row, bar_column(m), bar, color_scheme.normal);
    int32_t lit = static_cast<int32_t>(m.typed_index) + match_offset + 2;
    if (lit > bar) lit = bar;
    if (lit < 0) lit = 0;
    paint_attr_run(row, bar_column(m), static_cast<int16_t>(lit), color_scheme.bright);
}

// Turning pointing off with the highlight where it is: the bar must not keep
// its two-tone form.
void end_incremental(Popup& m) {
    if (!m.incremental) return;
    m.incremental = false;
    if (m.prev >= 0) paint_full_bar(m, m.prev);
}

// The top or bottom frame line between the corners: "more" or the rule.
void paint_frame_line(const Popup& m, int16_t row, bool more) {
    if (more) {
        move_cursor(row, static_cast<int16_t>(m.left + 2));
        screen_printf("%s", m.more_line);
    } else {
        fill_region(Region{row, static_cast<int16_t>(m.left + 2), -1, m.width}, color_scheme.reverse | 0xC4);
    }
}

void paint_page(Popup& m) {
    m.shown_first = m.first;
    fill_region(Region{static_cast<int16_t>(m.top + 1), static_cast<int16_t>(m.left + 1),
                       static_cast<int16_t>(m.bottom - 1), static_cast<int16_t>(m.right - 1)},
                color_scheme.reverse | 0x20);
    const int16_t end = shown_last(m);
    for (int16_t i = m.first; i <= end; ++i) {
        char mark = ' ';
        move_cursor(row_of(m, i), static_cast<int16_t>(m.left + 1));
        m.availability(m.entries[i], &mark);
        // A NUL mark would end the text before the entry is written.
        if (mark == '\0') mark = ' ';
        // Entries wider than the box are cut so that the box stays on the screen.
        screen_printf("%c%.*s", mark, static_cast<int>(m.width), m.entries[i]);
    }
    set_attr(color_scheme.reverse);
    paint_frame_line(m, m.top, m.first != 0);
    paint_frame_line(m, m.bottom, end != m.last);
}

void paint_cycle(Popup& m) {
    if (m.beep_pending) {
        m.beep_pending = false;
        beep(1);
    }
    if (m.cur == m.prev) {
        if (m.incremental) paint_incremental_bar(m);
        return;
    }
    if (m.prev != -1) paint_attr_run(row_of(m, m.prev), bar_column(m), bar_length(m), color_scheme.reverse);
    if (m.first != m.shown_first) paint_page(m);
    if (m.incremental) {
        paint_incremental_bar(m);
    } else {
        paint_full_bar(m, m.cur);
    }
    if (m.on_move) {
        m.on_move(m.cur);
        set_attr(color_scheme.reverse);
    }
    move_cursor(m.saved_row, m.saved_col);
    m.prev = m.cur;
}

void key_down(Popup& m) {
    if (m.cur == m.last) {
        m.beep_pending = true;
    } else if (m.cur - m.first == m.rows - 1) {
        m.first = static_cast<int16_t>(m.shown_first + 1);
        ++m.cur;
    } else {
        ++m.cur;
    }
}

void key_up(Popup& m) {
    if (m.cur == 0) {
        m.beep_pending = true;
        return;
    }
    if (m.cur == m.first) m.first = static_cast<int16_t>(m.shown_first - 1);
    --m.cur;
}

void key_page_down(Popup& m) {
    if (m.cur == m.last) {
        m.beep_pending = true;
    } else if (m.shown_first + m.rows > m.last) {
        m.cur = m.last;
    } else {
        const int16_t row = static_cast<int16_t>(m.cur - m.shown_first);
        m.first = static_cast<int16_t>(m.shown_first + m.rows);
        m.cur = static_cast<int16_t>(m.first + row);
        if (m.cur > m.last) m.cur = m.last;
    }
}

void key_page_up(Popup& m) {
    if (m.cur == 0) {
        m.beep_pending = true;
    } else if (m.shown_first == 0) {
        m.cur = 0;
    } else {
        const int16_t row = static_cast<int16_t>(m.cur - m.shown_first);
        const int16_t f = static_cast<int16_t>(m.shown_first - m.rows);
        m.first = f < 0 ? 0 : f;
        m.cur = static_cast<int16_t>(m.first + row);
    }
}

void go_to_last(Popup& m) {
    m.cur = m.last;
    m.first = page_of(m, m.last);
}

// One typed character of incremental pointing, at typed_index.
void type_character(Popup& m, uint16_t key, uint16_t shifted) {
    int16_t found = -1;
    // The history holds width + 2 steps and the typed text 80 bytes.
    const bool room = m.typed_index + 1 < m.history_size && m.typed_index < 78;
    if (room) {
        found = find_entry_incremental(key, m.entries, m.cur, m.typed_index, m.separator);
        if (found == -1 && shifted) {
            found = find_entry_incremental(shifted, m.entries, m.prev, m.typed_index, m.separator);
        }
        m.history[m.typed_index + 1] = found;
    }
    if (found != -1) {
        m.cur = found;
        if (off_page(m)) m.first = page_of(m, m.cur);
        return;
    }
    m.cur = m.prev;
    m.beep_pending = true;
    key_text(m.entries[m.cur], m.separator, &match_offset);
    if (m.typed_index >= 1) {
        --m.typed_index;
    } else {
        end_incremental(m);
    }
}

// Returns false when pointing cannot start (no memory): the menu ends as with Esc.
bool start_incremental(Popup& m) {
    if (!m.history) {
        m.history_size = bar_length(m);
        m.history = static_cast<int16_t*>(popup_malloc(sizeof(int16_t) * static_cast<size_t>(m.history_size)));
        if (!m.history) {
            show_message("Insufficient memory for incremental menu pointing");
            return false;
        }
    }
    m.incremental = true;
    m.typed_index = 0;
    m.history[0] = m.cur;
    return true;
}

void key_backspace(Popup& m) {
    if (!m.incremental) {
        m.beep_pending = true;
        return;
    }
    const int16_t before = m.cur;
    if (m.typed_index >= 1) {
        m.cur = m.history[m.typed_index];
        --m.typed_index;
    } else {
        m.cur = m.history[0];
        m.incremental = false;
    }
    if (off_page(m)) m.first = m.cur;
    key_text(m.entries[m.cur], m.separator, &match_offset);
    if (!m.incremental && m.cur == before) paint_full_bar(m, m.cur);
}

// Space types a blank while pointing, and otherwise moves on in the
// direction of the last movement, wrapping at either end.
void key_space(Popup& m) {
    if (m.incremental) {
        ++m.typed_index;
        type_character(m, KEY_SPACE, 0);
    } else if (m.forward) {
        if (m.cur == m.last) {
            m.cur = 0;
            m.first = 0;
        } else {
            key_down(m);
        }
    } else if (m.cur == 0) {
        go_to_last(m);
    } else {
        key_up(m);
    }
}

// The current entry is picked only when it is available.
Outcome pick_if_available(const Popup& m) {
    char mark = ' ';
    if (m.availability(m.entries[m.cur], &mark) == 0) return PICK;
    show_message("Entry not available");
    return GO_ON;
}

// Keys the menu has no movement for: exit keys, the caller's hook, Alt keys
// that start pointing, and letters.
Outcome other_key(Popup& m) {
    uint16_t shifted = 0;
    const uint16_t alt_char = map_alt_key(m.key, &shifted);
    const bool alt = alt_char != 0;
    if (alt) m.key = alt_char;
    if (m.mode.left_closes && m.key == KEY_LEFT && key_in_list(m.exit_keys, KEY_LEFT)) return ESCAPE;
    if (key_in_list(m.exit_keys, m.key)) return pick_if_available(m);
    if (m.key_hook) {
        const char* r = m.key_hook(m.cur, m.key);
        if (r == far_all_ones()) {
            m.key = KEY_F2;
            return pick_if_available(m);
        }
        if (r) {
            show_message("%s", r);
            return GO_ON;
        }
    }
    if (alt) {
        if (!start_incremental(m)) {
            m.key = KEY_ESC;
            return ESCAPE;
        }
        type_character(m, m.key, shifted);
    } else if (m.incremental) {
        ++m.typed_index;
        type_character(m, m.key, 0);
    } else {
        const int16_t found = find_entry_by_letter(m.key, m.entries, m.cur, m.forward ? 1 : 0, m.separator);
        if (found == -1) {
            m.beep_pending = true;
        } else {
            m.cur = found;
            if (off_page(m)) m.first = page_of(m, m.cur);
        }
    }
    return GO_ON;
}

// A movement key ends pointing and sets the direction that Space follows.
void start_movement(Popup& m, bool forward) {
    end_incremental(m);
    m.forward = forward;
}

Outcome handle_key(Popup& m) {
    switch (m.key) {
        case KEY_DOWN:
            start_movement(m, true);
            key_down(m);
            return GO_ON;
        case KEY_UP:
            start_movement(m, false);
            key_up(m);
            return GO_ON;
        case KEY_PGDN:
            start_movement(m, true);
            key_page_down(m);
            return GO_ON;
        case KEY_PGUP:
            start_movement(m, false);
            key_page_up(m);
            return GO_ON;
        case KEY_HOME:
            start_movement(m, true);
            m.first = 0;
            m.cur = 0;
            return GO_ON;
        case KEY_END:
            start_movement(m, false);
            go_to_last(m);
            return GO_ON;
        case KEY_SPACE: key_space(m); return GO_ON;
        case KEY_BACKSPACE: key_backspace(m); return GO_ON;
        case KEY_ENTER: end_incremental(m); return pick_if_available(m);
        case KEY_ESC: end_incremental(m); return ESCAPE;
        default: return other_key(m);
    }
}

// Width, page size and the box's corners from the entries and the caller's
// placement, kept on the screen with room for one row and for "more".
void set_up_geometry(Popup& m, int16_t count, size_t longest, int16_t top, int16_t left, int16_t rows) {
    int32_t width = static_cast<int32_t>(longest);
    if (m.mode.min_width > width) width = m.mode.min_width;
    if (width < MIN_WIDTH) width = MIN_WIDTH;
    if (width > MAX_WIDTH) width = MAX_WIDTH;

    int32_t page = rows;
    if (page <= 0) page = count;
    if (m.mode.restore_screen && page > count) page = count;

    // The box is kept on the screen with room for one row and for "more". A
    // negative top or left counts from the bottom or right edge: -1 puts the
    // bottom frame on the last row, the right frame in the last column.
    int32_t t = top, l = left;
    const int32_t top_max = SCREEN_ROWS - BOX_EXTRA_ROWS - 1;
    const int32_t left_max = SCREEN_COLUMNS - BOX_EXTRA_COLUMNS - MIN_WIDTH;
    if (t > top_max) t = top_max;
    if (t < -(top_max + 1)) t = -(top_max + 1);
    if (l > left_max) l = left_max;
    if (l < -(left_max + 1)) l = -(left_max + 1);
    const int32_t room_rows = t >= 0 ? SCREEN_ROWS - BOX_EXTRA_ROWS - t : t + SCREEN_ROWS - 1;
    if (page > room_rows) page = room_rows;
    const int32_t room_cols = l >= 0 ? SCREEN_COLUMNS - BOX_EXTRA_COLUMNS - l : l + SCREEN_COLUMNS - 3;
    if (width > room_cols) width = room_cols;

    m.rows = static_cast<int16_t>(page);
    m.width = static_cast<int16_t>(width);
    if (t >= 0) {
        m.top = static_cast<int16_t>(t);
        m.bottom = static_cast<int16_t>(t + page + 1);
    } else {
        m.bottom = static_cast<int16_t>(t + SCREEN_ROWS);
        m.top = static_cast<int16_t>(m.bottom - (page + 1));
    }
    if (l >= 0) {
        m.left = static_cast<int16_t>(l);
        m.right = static_cast<int16_t>(l + width + 3);
    } else {
        m.right = static_cast<int16_t>(l + SCREEN_COLUMNS);
        m.left = static_cast<int16_t>(m.right - (width + 3));
    }

    std::memset(m.more_line, 0xFA, sizeof m.more_line);
    m.more_line[m.width] = '\0';
    std::memcpy(m.more_line + (m.width - 4) / 2, "more", 4);
}

// Saves the screen under the box and draws the empty box; false, with the
// message shown and nothing drawn, when there is no memory for the save.
bool open_box(Popup& m) {
    const size_t cells = static_cast<size_t>(m.bottom - m.top + 1) * static_cast<size_t>(m.right - m.left + 1);
    m.saved_screen = static_cast<uint16_t*>(popup_malloc(cells * sizeof(uint16_t)));
    if (!m.saved_screen) {
        show_message("Insufficient memory for popup menu");
        return false;
    }
    set_mode_indicator("MENU");
    save_region(box_of(m), m.saved_screen);
    fill_region(box_of(m), color_scheme.reverse | 0x20);
    set_attr(color_scheme.reverse);
    draw_box(m.top, m.left, m.bottom, m.right);
    set_attr(color_scheme.reverse);
    move_cursor(m.saved_row, m.saved_col);
    return true;
}

// The selection, last_key, the box, the cursor, the attribute and the help
// context as the outcome and the mode say; the menu's heap blocks go.
int16_t close_box(Popup& m, Outcome outcome, int16_t* selection) {
    if (outcome == PICK || m.mode.store_always) *selection = m.cur;
    std::free(m.history);
    last_key = m.key;
    if (m.mode.restore_screen) {
        restore_region(box_of(m), m.saved_screen);
    } else if (outcome == ESCAPE) {
        fill_region(box_of(m), blank_cell());
    }
    move_cursor(m.saved_row, m.saved_col);
    set_attr(m.saved_attr);
    help_context = m.saved_help;
    std::free(m.saved_screen);
    return outcome == ESCAPE ? 1 : 0;
}

int16_t run_popup(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                  KeyList exit_keys, int16_t rows, PopupMode mode, KeyHook key_hook, Availability availability,
                  const char* separator) {
    int16_t count = 0;
    size_t longest = 0;
    if (entries) {
        for (; entries[count]; ++count) {
            const size_t n = std::strlen(entries[count]);
            if (n > longest) longest = n;
        }
    }
    // Nothing to place a page or a highlight on: the menu ends at once, as
    // with Esc, without drawing anything.
    if (count == 0) {
        last_key = KEY_ESC;
        return 1;
    }

    Popup m;
    std::memset(&m, 0, sizeof m);
    m.saved_help = help_context;
    m.saved_row = video_state.cursor_row;
    m.saved_col = video_state.cursor_col;
    m.saved_attr = video_state.current_attr;
    m.entries = entries;
    m.last = static_cast<int16_t>(count - 1);
    m.on_move = on_move;
    m.exit_keys = exit_keys;
    m.key_hook = key_hook;
    m.availability = availability ? availability : default_entry_mark;
    m.separator = separator;
    m.mode = mode;

    set_up_geometry(m, count, longest, top, left, rows);
    if (!open_box(m)) return 1;
    help_context = help;

    m.cur = (*selection > m.last || *selection < 0) ? 0 : *selection;
    m.first = page_of(m, m.cur);
    m.shown_first = static_cast<int16_t>(m.first + 2);
    m.prev = -1;
    m.forward = true;
    match_offset = 0;

    Outcome outcome = GO_ON;
    while (outcome == GO_ON) {
        paint_cycle(m);
        m.key = read_key();
        outcome = handle_key(m);
    }
    return close_box(m, outcome, selection);
}

}  // namespace

int16_t popup_menu_core(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                        KeyList exit_keys, int16_t rows, int16_t restore, int16_t store_always, int16_t min_width,
                        KeyHook key_hook, Availability availability, const char* separator) {
    const PopupMode mode = {restore == 1, restore == 0, store_always == 1, min_width};
    return run_popup(entries, selection, help, top, left, on_move, exit_keys, rows, mode, key_hook, availability,
                     separator);
}

namespace {

// The entry points that save the cursor, park it and put it back.
int16_t parked(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
               KeyList exit_keys, int16_t rows, Availability availability, const char* separator) {
    const int16_t row = video_state.cursor_row;
    const int16_t col = video_state.cursor_col;
    park_cursor();
    const int16_t r = run_popup(entries, selection, help, top, left, on_move, exit_keys, rows, RESTORING, nullptr,
                                availability, separator);
    move_cursor(row, col);
    return r;
}

}  // namespace

int16_t run_popup_menu(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                       KeyList exit_keys, int16_t rows) {
    return parked(entries, selection, help, top, left, on_move, exit_keys, rows, nullptr, nullptr);
}

int16_t run_popup_menu_ex(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left,
                          OnMove on_move, KeyList exit_keys, int16_t rows, Availability availability,
                          const char* separator) {
    return parked(entries, selection, help, top, left, on_move, exit_keys, rows, availability, separator);
}

int16_t popup_menu(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                   KeyList exit_keys, int16_t rows) {
    return run_popup(entries, selection, help, top, left, on_move, exit_keys, rows, RESTORING, nullptr, nullptr,
                     nullptr);
}

int16_t popup_menu_kept(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                        KeyList exit_keys, int16_t rows, int16_t min_width, KeyHook key_hook) {
    return run_popup(entries, selection, help, top, left, on_move, exit_keys, rows, kept_mode(min_width), key_hook,
                     nullptr, nullptr);
}

int16_t popup_menu_kept_ex(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left,
                           OnMove on_move, KeyList exit_keys, int16_t rows, int16_t min_width, KeyHook key_hook,
                           Availability availability, const char* separator) {
    return run_popup(entries, selection, help, top, left, on_move, exit_keys, rows, kept_mode(min_width), key_hook,
                     availability, separator);
}
