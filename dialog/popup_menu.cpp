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
    uint16_t scan = key >> 8;
    if (shifted) *shifted = 0;
    if (scan >= 0x10 && scan <= 0x19) return (uint8_t)top_row[scan - 0x10];
    if (scan >= 0x1E && scan <= 0x26) return (uint8_t)home_row[scan - 0x1E];
    if (scan >= 0x2C && scan <= 0x32) return (uint8_t)bottom_row[scan - 0x2C];
    if (scan >= 0x78 && scan <= 0x83) {
        if (shifted) *shifted = (uint8_t)digit_shifted[scan - 0x78];
        return (uint8_t)digit_row[scan - 0x78];
    }
    return 0;
}

namespace {

// The longest text the box can show: four columns of frame, mark and margin
// leave 76 of the 80.
const int16_t MAX_WIDTH = 76;

// One running menu: its arguments, its box and its working state.
struct Popup {
    StringList entries;
    int16_t last;
    int16_t rows;
    int16_t width;
    int16_t top, left, bottom, right;
    OnMove on_move;
    Availability availability;
    const char* separator;
    char more_line[79];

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
};

int16_t shown_last(const Popup& m) {
    int32_t l = (int32_t)m.shown_first + m.rows - 1;
    return l > m.last ? m.last : (int16_t)l;
}

int16_t row_of(const Popup& m, int16_t index) { return (int16_t)(m.top + 1 + index - m.shown_first); }

bool off_page(const Popup& m) { return m.cur < m.shown_first || m.cur > shown_last(m); }

int16_t page_of(const Popup& m, int16_t index) { return (int16_t)((index / m.rows) * m.rows); }

void paint_full_bar(const Popup& m, int16_t index) {
    paint_attr_run(row_of(m, index), (int16_t)(m.left + 1), (int16_t)(m.width + 2), color_scheme.bright);
}

void paint_incremental_bar(const Popup& m) {
    int16_t row = row_of(m, m.cur);
    int16_t bar = (int16_t)(m.width + 2);
    paint_attr_run(row, (int16_t)(m.left + 1), bar, color_scheme.normal);
    int32_t lit = (int32_t)m.typed_index + match_offset + 2;
    if (lit > bar) lit = bar;
    if (lit < 0) lit = 0;
    paint_attr_run(row, (int16_t)(m.left + 1), (int16_t)lit, color_scheme.bright);
}

// Turning pointing off with the highlight where it is: the bar must not keep
// its two-tone form.
void end_incremental(Popup& m) {
    if (!m.incremental) return;
    m.incremental = false;
    if (m.prev >= 0) paint_full_bar(m, m.prev);
}

void paint_page(Popup& m) {
    m.shown_first = m.first;
    fill_region(Region{(int16_t)(m.top + 1), (int16_t)(m.left + 1), (int16_t)(m.bottom - 1), (int16_t)(m.right - 1)},
                color_scheme.reverse | 0x20);
    int16_t end = shown_last(m);
    for (int16_t i = m.first; i <= end; ++i) {
        char mark = ' ';
        move_cursor(row_of(m, i), (int16_t)(m.left + 1));
        m.availability(m.entries[i], &mark);
        // A NUL mark would end the text before the entry is written.
        if (mark == '\0') mark = ' ';
        // Entries wider than the box are cut so that the box stays on the screen.
        screen_printf("%c%.*s", mark, (int)m.width, m.entries[i]);
    }
    set_attr(color_scheme.reverse);
    if (m.first != 0) {
        move_cursor(m.top, (int16_t)(m.left + 2));
        screen_printf("%s", m.more_line);
    } else {
        fill_region(Region{m.top, (int16_t)(m.left + 2), -1, m.width}, color_scheme.reverse | 0xC4);
    }
    if (end == m.last) {
        fill_region(Region{m.bottom, (int16_t)(m.left + 2), -1, m.width}, color_scheme.reverse | 0xC4);
    } else {
        move_cursor(m.bottom, (int16_t)(m.left + 2));
        screen_printf("%s", m.more_line);
    }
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
    if (m.prev != -1) {
        paint_attr_run(row_of(m, m.prev), (int16_t)(m.left + 1), (int16_t)(m.width + 2), color_scheme.reverse);
    }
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
        m.first = (int16_t)(m.shown_first + 1);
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
    if (m.cur == m.first) m.first = (int16_t)(m.shown_first - 1);
    --m.cur;
}

// One typed character of incremental pointing, at typed_index.
void type_character(Popup& m, uint16_t key, uint16_t shifted) {
    int16_t found = -1;
    // The history holds width + 2 steps and the typed text 80 bytes.
    bool room = m.typed_index + 1 < m.history_size && m.typed_index < 78;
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
        m.history_size = (int16_t)(m.width + 2);
        m.history = static_cast<int16_t*>(popup_malloc(sizeof(int16_t) * (size_t)m.history_size));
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
    int16_t before = m.cur;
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

enum Outcome { GO_ON, PICK, ESCAPE };

// The current entry is picked only when it is available.
Outcome pick_if_available(const Popup& m) {
    char mark = ' ';
    if (m.availability(m.entries[m.cur], &mark) == 0) return PICK;
    show_message("Entry not available");
    return GO_ON;
}

}  // namespace

int16_t popup_menu_core(StringList entries, int16_t* selection, int16_t help, int16_t top,
                        int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                        int16_t restore, int16_t store_always, int16_t min_width,
                        KeyHook key_hook, Availability availability, const char* separator) {
    int16_t saved_help = help_context;
    int16_t saved_row = video_state.cursor_row;
    int16_t saved_col = video_state.cursor_col;
    uint16_t saved_attr = video_state.current_attr;

    int16_t count = 0;
    size_t longest = 0;
    if (entries) {
        for (; entries[count]; ++count) {
            size_t n = std::strlen(entries[count]);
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
    m.entries = entries;
    m.last = (int16_t)(count - 1);
    m.on_move = on_move;
    m.availability = availability ? availability : default_entry_mark;
    m.separator = separator;
    m.saved_row = saved_row;
    m.saved_col = saved_col;

    int32_t width = (int32_t)longest;
    if (min_width > width) width = min_width;
    if (width < 4) width = 4;
    if (width > MAX_WIDTH) width = MAX_WIDTH;

    int32_t page = rows;
    if (page <= 0) page = count;
    if (restore == 1 && page > count) page = count;

    int32_t t = top, l = left;
    // The box is kept on the screen with room for one row and for "more".
    if (t > 22) t = 22;
    if (t < -23) t = -23;
    if (l > 72) l = 72;
    if (l < -73) l = -73;
    int32_t room_rows = t >= 0 ? 23 - t : t + 24;
    if (page > room_rows) page = room_rows;
    int32_t room_cols = l >= 0 ? 76 - l : l + 77;
    if (width > room_cols) width = room_cols;

    m.rows = (int16_t)page;
    m.width = (int16_t)width;
    if (t >= 0) {
        m.top = (int16_t)t;
        m.bottom = (int16_t)(t + page + 1);
    } else {
        m.bottom = (int16_t)(t + 25);
        m.top = (int16_t)(m.bottom - (page + 1));
    }
    if (l >= 0) {
        m.left = (int16_t)l;
        m.right = (int16_t)(l + width + 3);
    } else {
        m.right = (int16_t)(l + 80);
        m.left = (int16_t)(m.right - (width + 3));
    }

    std::memset(m.more_line, 0xFA, sizeof m.more_line);
    m.more_line[m.width] = '\0';
    std::memcpy(m.more_line + (m.width - 4) / 2, "more", 4);

    Region box{m.top, m.left, m.bottom, m.right};
    size_t cells = (size_t)(m.bottom - m.top + 1) * (size_t)(m.right - m.left + 1);
    uint16_t* saved_screen = static_cast<uint16_t*>(popup_malloc(cells * sizeof(uint16_t)));
    if (!saved_screen) {
        show_message("Insufficient memory for popup menu");
        return 1;
    }

    set_mode_indicator("MENU");
    save_region(box, saved_screen);
    fill_region(box, color_scheme.reverse | 0x20);
    set_attr(color_scheme.reverse);
    draw_box(m.top, m.left, m.bottom, m.right);
    set_attr(color_scheme.reverse);
    move_cursor(saved_row, saved_col);
    help_context = help;

    m.cur = (*selection > m.last || *selection < 0) ? 0 : *selection;
    m.first = page_of(m, m.cur);
    m.shown_first = (int16_t)(m.first + 2);
    m.prev = -1;
    m.forward = true;
    match_offset = 0;

    Outcome outcome = GO_ON;
    uint16_t key = 0;
    while (outcome == GO_ON) {
        paint_cycle(m);
        key = read_key();
        bool space_backward = key == KEY_SPACE && !m.forward && !m.incremental;

        if (key == KEY_DOWN) {
            end_incremental(m);
            m.forward = true;
            key_down(m);
        } else if (key == KEY_UP) {
            end_incremental(m);
            m.forward = false;
            key_up(m);
        } else if (key == KEY_PGDN) {
            end_incremental(m);
            m.forward = true;
            if (m.cur == m.last) {
                m.beep_pending = true;
            } else if (m.shown_first + m.rows > m.last) {
                m.cur = m.last;
            } else {
                int16_t row = (int16_t)(m.cur - m.shown_first);
                m.first = (int16_t)(m.shown_first + m.rows);
                m.cur = (int16_t)(m.first + row);
                if (m.cur > m.last) m.cur = m.last;
            }
        } else if (key == KEY_PGUP) {
            end_incremental(m);
            m.forward = false;
            if (m.cur == 0) {
                m.beep_pending = true;
            } else if (m.shown_first == 0) {
                m.cur = 0;
            } else {
                int16_t row = (int16_t)(m.cur - m.shown_first);
                int16_t f = (int16_t)(m.shown_first - m.rows);
                m.first = f < 0 ? 0 : f;
                m.cur = (int16_t)(m.first + row);
            }
        } else if (key == KEY_HOME) {
            end_incremental(m);
            m.forward = true;
            m.first = 0;
            m.cur = 0;
        } else if (key == KEY_END) {
            end_incremental(m);
            m.forward = false;
            m.cur = m.last;
            m.first = page_of(m, m.last);
        } else if (key == KEY_SPACE && m.incremental) {
            ++m.typed_index;
            type_character(m, KEY_SPACE, 0);
        } else if (key == KEY_SPACE && !space_backward) {
            if (m.cur == m.last) {
                m.cur = 0;
                m.first = 0;
            } else {
                key_down(m);
            }
        } else if (space_backward) {
            if (m.cur == 0) {
                m.cur = m.last;
                m.first = page_of(m, m.last);
            } else {
                key_up(m);
            }
        } else if (key == KEY_BACKSPACE) {
            key_backspace(m);
        } else if (key == KEY_ENTER || key == KEY_ESC) {
            end_incremental(m);
            outcome = key == KEY_ESC ? ESCAPE : pick_if_available(m);
        } else {
            uint16_t shifted = 0;
            uint16_t alt_char = map_alt_key(key, &shifted);
            bool alt = alt_char != 0;
            if (alt) key = alt_char;
            bool pick = false;
            if (restore == 0 && key == KEY_LEFT && key_in_list(exit_keys, KEY_LEFT)) {
                outcome = ESCAPE;
                continue;
            }
            if (key_in_list(exit_keys, key)) {
                pick = true;
            } else if (key_hook) {
                const char* r = key_hook(m.cur, key);
                if (r == far_all_ones()) {
                    key = KEY_F2;
                    pick = true;
                } else if (r) {
                    show_message("%s", r);
                    continue;
                }
            }
            if (pick) {
                outcome = pick_if_available(m);
                continue;
            }
            if (alt) {
                if (!start_incremental(m)) {
                    key = KEY_ESC;
                    outcome = ESCAPE;
                    continue;
                }
                type_character(m, key, shifted);
            } else if (m.incremental) {
                ++m.typed_index;
                type_character(m, key, 0);
            } else {
                int16_t found = find_entry_by_letter(key, m.entries, m.cur, m.forward ? 1 : 0, m.separator);
                if (found == -1) {
                    m.beep_pending = true;
                } else {
                    m.cur = found;
                    if (off_page(m)) m.first = page_of(m, m.cur);
                }
            }
        }
    }

    if (outcome == PICK || store_always == 1) *selection = m.cur;
    std::free(m.history);
    last_key = key;
    if (restore == 1) {
        restore_region(box, saved_screen);
    } else if (outcome == ESCAPE) {
        fill_region(box, color_scheme.normal | 0x20);
    }
    move_cursor(saved_row, saved_col);
    set_attr(saved_attr);
    help_context = saved_help;
    std::free(saved_screen);
    return outcome == ESCAPE ? 1 : 0;
}

namespace {

// The entry points that save the cursor, park it and put it back.
int16_t parked(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left,
               OnMove on_move, KeyList exit_keys, int16_t rows, Availability availability,
               const char* separator) {
    int16_t row = video_state.cursor_row;
    int16_t col = video_state.cursor_col;
    park_cursor();
    int16_t r = popup_menu_core(entries, selection, help, top, left, on_move, exit_keys, rows, 1, 0, -1,
                                nullptr, availability, separator);
    move_cursor(row, col);
    return r;
}

}  // namespace

int16_t run_popup_menu(StringList entries, int16_t* selection, int16_t help, int16_t top,
                       int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows) {
    return parked(entries, selection, help, top, left, on_move, exit_keys, rows, nullptr, nullptr);
}

int16_t run_popup_menu_ex(StringList entries, int16_t* selection, int16_t help, int16_t top,
                          int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                          Availability availability, const char* separator) {
    return parked(entries, selection, help, top, left, on_move, exit_keys, rows, availability, separator);
}

int16_t popup_menu(StringList entries, int16_t* selection, int16_t help, int16_t top,
                   int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows) {
    return popup_menu_core(entries, selection, help, top, left, on_move, exit_keys, rows, 1, 0, -1, nullptr,
                           nullptr, nullptr);
}

int16_t popup_menu_ex(StringList entries, int16_t* selection, int16_t help, int16_t top,
                      int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                      Availability availability, const char* separator) {
    return popup_menu_core(entries, selection, help, top, left, on_move, exit_keys, rows, 1, 0, -1, nullptr,
                           availability, separator);
}

int16_t popup_menu_kept(StringList entries, int16_t* selection, int16_t help, int16_t top,
                        int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                        int16_t min_width, KeyHook key_hook) {
    return popup_menu_core(entries, selection, help, top, left, on_move, exit_keys, rows, 0, 1, min_width,
                           key_hook, nullptr, nullptr);
}

int16_t popup_menu_kept_ex(StringList entries, int16_t* selection, int16_t help, int16_t top,
                           int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                           int16_t min_width, KeyHook key_hook, Availability availability,
                           const char* separator) {
    return popup_menu_core(entries, selection, help, top, left, on_move, exit_keys, rows, 0, 1, min_width,
                           key_hook, availability, separator);
}
