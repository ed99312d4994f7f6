// Drawing the entry field's window: its text, the cursor and sideways scrolling.
#include "dialog/field_display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog/cells.h"
#include "dialog/field_format.h"
#include "screen/screen.h"

// Keeps a field's text and its screen cells in step. Position p belongs to column + scroll + p,
// and characters that fall outside the window or the screen are not drawn. Cursor steps skip the
// literal positions of the picture. place_cursor does the scrolling: when its target lies outside
// the window it shifts the cells, draws the positions that come into view and tells the on_scroll
// hook. open_gap and close_gap change the text together with the cells and end with place_cursor.
uint16_t scroll_notify_all = 1;

namespace {

constexpr int TEXT_SIZE = sizeof(FieldState::text);

int min_int(int a, int b) { return a < b ? a : b; }
int max_int(int a, int b) { return a > b ? a : b; }

// The bound lets a picture fill its whole array without a terminating zero.
int picture_length(const FieldState* st) { return static_cast<int>(strnlen(st->picture, sizeof st->picture)); }

// Past the picture every position is editable.
char picture_byte(const FieldState* st, int i) {
    if (i < 0 || i >= picture_length(st)) return 0x01;
    return st->picture[i];
}

// What a position shows when it comes into view: the literal of the picture,
// the text's character, or a blank past the text.
uint8_t shown_char(const FieldState* st, int i) {
    if (i < 0 || i >= TEXT_SIZE) return ' ';
    char c = picture_byte(st, i);
    if (!is_editable(c)) return static_cast<uint8_t>(c);
    if (i < st->length) return static_cast<uint8_t>(st->text[i]);
    return ' ';
}

uint8_t text_char(const FieldState* st, int i) {
    if (i < 0 || i >= TEXT_SIZE) return ' ';
    return static_cast<uint8_t>(st->text[i]);
}

// The columns of the window that are also on the screen.
int visible_left(const FieldState* st) { return max_int(st->window_left, 0); }
int visible_right(const FieldState* st) { return min_int(st->window_right, SCREEN_LAST_COLUMN); }
bool row_on_screen(const FieldState* st) { return st->row >= 0 && st->row <= SCREEN_LAST_ROW; }

// A sideways shift of cells on the field's row, kept inside the window.
void shift_row(FieldState* st, int left, int right, int n, uint16_t fill) {
    if (!row_on_screen(st)) return;
    left = max_int(left, visible_left(st));
    right = min_int(right, visible_right(st));
    if (left > right) return;
    shift_columns(st->row, static_cast<int16_t>(left), st->row, static_cast<int16_t>(right), static_cast<int16_t>(n),
                  fill);
}

void draw_counter(FieldState* st, int p) {
    if (st->counter_row < 0 || st->counter_row > SCREEN_LAST_ROW) return;
    char buf[8];
    // Counts from 1 and pads to three columns, so going from 10 back to 9 leaves no old digit
    // behind.
    int n = snprintf(buf, sizeof buf, "%-3d", p + 1);
    for (int i = 0; i < n && st->counter_col + i <= SCREEN_LAST_COLUMN; ++i) {
        move_cursor(st->counter_row, static_cast<int16_t>(st->counter_col + i));
        put_char(static_cast<uint8_t>(buf[i]));
    }
}

// Zero past the value; the placeholders of literal positions stay.
void clear_text(FieldState* st) {
    // Zeroed even when position 0 is a literal, so that the text reads as an empty string.
    st->text[0] = 0;
    for (int k = 1; k < TEXT_SIZE; ++k) {
        if (is_editable(picture_byte(st, k))) st->text[k] = 0;
    }
}

}  // namespace

// Moves the screen cursor when it draws, so place_cursor has to follow wherever the cursor's place
// matters.
void put_field_char(FieldState* st, int16_t p, uint8_t ch) {
    int col = st->column + st->scroll + p;
    if (!row_on_screen(st) || col < visible_left(st) || col > visible_right(st)) return;
    move_cursor(st->row, static_cast<int16_t>(col));
    put_char(ch);
}

// Gives the length when the value has no editable position. An empty field therefore yields 0, the
// same as end_position, which is how handle_esc recognises it.
int16_t first_position(FieldState* st) {
    for (int i = 0; i < st->length; ++i) {
        if (is_editable(picture_byte(st, i))) return static_cast<int16_t>(i);
    }
    return st->length;
}

int16_t end_position(FieldState* st) {
    for (int i = st->length - 1; i >= 0; --i) {
        if (is_editable(picture_byte(st, i))) return next_position(st, static_cast<int16_t>(i));
    }
    return st->length;
}

// Does not stop at the end of the value, but at the larger of length and max_length, which is also
// the result when nothing editable follows. Callers that must stay within the value compare with
// the length or end_position.
int16_t next_position(FieldState* st, int16_t p) {
    int bound = max_int(st->length, st->max_length);
    for (int q = p + 1; q < bound; ++q) {
        if (is_editable(picture_byte(st, q))) return static_cast<int16_t>(q);
    }
    return static_cast<int16_t>(bound);
}

// Returning p itself is the sign that nothing editable lies before it; loops must test for that or
// they would not end.
int16_t prev_position(FieldState* st, int16_t p) {
    for (int q = p - 1; q >= 0; --q) {
        if (is_editable(picture_byte(st, q))) return static_cast<int16_t>(q);
    }
    return p;
}

uint16_t cursor_visible(FieldState* st) {
    int s = st->column + st->scroll + st->cursor;
    return s >= st->window_left && s <= st->window_right ? 1 : 0;
}

void place_cursor(FieldState* st, int16_t p) {
    int s = st->column + st->scroll + p;
    int shift = 0;
    if (s > st->window_right) {
        shift = s - st->window_right;
    } else if (s < st->window_left) {
        shift = s - st->window_left;
    }
    const bool windowed = (st->flags & EF_WINDOW) != 0;
    field_cursor = p;
    field_cursor_col = static_cast<int16_t>(windowed ? s - shift : s);
    // The hook runs before the scroll changes. With scroll_notify_all at 1 it is called for every
    // placement, even with a shift of 0.
    if (st->on_scroll && (scroll_notify_all == 1 || shift != 0)) st->on_scroll(static_cast<int16_t>(shift));

    if (windowed && shift != 0) {
        // Window 10 to 19, column 10, scroll 0 and p = 12 give s = 22 and a shift of 3, so the
        // scroll becomes -3 and the cursor lands on 19.
        st->scroll = static_cast<int16_t>(st->scroll - shift);
        s -= shift;
        const int width = st->window_right - st->window_left + 1;
        if (std::abs(shift) > width) {
            // A jump wider than the window: every visible position anew.
            const int from = shift > 0 ? p + 1 - width : p;
            for (int k = 0; k < width; ++k)
                put_field_char(st, static_cast<int16_t>(from + k), shown_char(st, from + k));
        } else {
            const int left = max_int(st->column + st->scroll, st->window_left);
            const int right = min_int(st->column + st->scroll + st->max_length, st->window_right);
            shift_row(st, left, right, shift, blank_cell());
            // Only the uncovered positions are drawn. A shift of 3 with p = 12 draws 10 to 12 at
            // the right edge; a shift of -2 with p = 1 draws 1 and 2 at the left edge.
            const int from = shift > 0 ? p + 1 - shift : p;
            const int count = std::abs(shift);
            for (int k = 0; k < count; ++k)
                put_field_char(st, static_cast<int16_t>(from + k), shown_char(st, from + k));
        }
    }

    if (st->counter_row != -1) draw_counter(st, p);
    // Comes last because drawing the text and the counter moves the screen cursor.
    move_cursor(st->row, static_cast<int16_t>(min_int(max_int(s, 0), SCREEN_LAST_COLUMN)));
}

void draw_field(FieldState* st) {
    const bool transparent = (st->flags & EF_TRANSPARENT) != 0;
    int last = st->window_right - st->column - st->scroll;
    if (transparent) last = min_int(last, st->length);
    const int first = st->window_left - st->column - st->scroll;
    const int plen = picture_length(st);
    // Starts at 0 rather than at first, so that a decimal point scrolled off to the left still
    // sets point_present.
    for (int i = 0; (i < st->length || i < plen) && i <= last && i < TEXT_SIZE; ++i) {
        const char c = picture_byte(st, i);
        if (i < st->length && is_editable(c)) {
            if (i >= first) put_field_char(st, static_cast<int16_t>(i), static_cast<uint8_t>(st->text[i]));
            if (st->is_numeric && st->text[i] == static_cast<char>(decimal_char)) st->point_present = 1;
        } else if (i >= first) {
            if (!is_editable(c)) {
                // A transparent field has last no greater than its length, so it gets no blanks
                // past the text and the cells beneath stay visible.
                put_field_char(st, static_cast<int16_t>(i), static_cast<uint8_t>(c));
            } else if (i < last || !transparent) {
                put_field_char(st, static_cast<int16_t>(i), ' ');
            }
        }
    }
}

void clear_field(FieldState* st) {
    st->point_present = 0;
    // Scrolls back to the start first, since the columns to be erased are worked out from the
    // scroll.
    place_cursor(st, 0);
    if (st->flags & EF_TRANSPARENT) {
        int left = max_int(st->column + st->scroll, st->window_left);
        int right = min_int(st->column + st->scroll + st->max_length, st->window_right);
        left = max_int(left, 0);
        right = min_int(right, SCREEN_LAST_COLUMN);
        if (st->saved_cells && row_on_screen(st) && left <= right) {
            restore_region(Region{st->row, static_cast<int16_t>(left), st->row, static_cast<int16_t>(right)},
                           st->saved_cells);
        }
    } else {
        const int last = st->window_right - st->column - st->scroll;
        for (int k = 0; k <= last; ++k) {
            const char c = picture_byte(st, k);
            put_field_char(st, static_cast<int16_t>(k), is_editable(c) ? ' ' : static_cast<uint8_t>(c));
        }
    }
    st->cursor = 0;
    st->length = 0;
    clear_text(st);
    place_cursor(st, 0);
}

void reload_field(FieldState* st) {
    st->cursor = first_position(st);
    st->length = static_cast<int16_t>(strnlen(st->text, TEXT_SIZE - 1));
    find_point(st);
    draw_field(st);
    place_cursor(st, st->cursor);
}

void open_gap(FieldState* st) {
    const int16_t c = st->cursor;
    // Going to the next position and back brings both the cursor and its right-hand neighbour into
    // the window.
    if ((st->flags & EF_WINDOW) && !cursor_visible(st)) {
        place_cursor(st, next_position(st, c));
        place_cursor(st, c);
    }
    put_field_char(st, c, ' ');
    // Keeps the hook quiet for the placements in the loop that do not scroll; it is set back to 1
    // before the final one.
    scroll_notify_all = 0;
    // Works from the right so that no character is overwritten before it is copied: "ABCD" with
    // the cursor at 1 becomes "A BCD".
    for (int16_t k = st->length; k > c && k < TEXT_SIZE - 1;) {
        const int16_t q = prev_position(st, k);
        if (q >= k) break;
        st->text[k] = st->text[q];
        // cursor_visible looks at st->cursor, so it serves as the running position here and is put
        // back from c afterwards.
        st->cursor = k;
        if (cursor_visible(st)) {
            place_cursor(st, k);
            put_field_char(st, k, static_cast<uint8_t>(st->text[k]));
        }
        k = q;
    }
    scroll_notify_all = 1;
    st->length = next_position(st, st->length);
    if (st->length > TEXT_SIZE - 1) st->length = TEXT_SIZE - 1;
    st->text[st->length] = 0;
    st->text[c] = ' ';
    st->cursor = c;
    place_cursor(st, c);
}

void close_gap(FieldState* st) {
    const int16_t c = st->cursor;
    const int b = st->column + st->scroll;
    const int hidden_left = st->window_left - b;
    const int hidden_right = st->length - 1 - (st->window_right - b);
    const uint16_t attr = video_state.current_attr;

    if (st->text[c] == static_cast<char>(decimal_char)) st->point_present = 0;
    // Each character moves to the editable position before it, and the cursor ends on the one left
    // over, which becomes the new length: "ABCD" with the cursor at 1 becomes "ACD", length 3.
    for (int16_t q = next_position(st, st->cursor); q < st->length; q = next_position(st, st->cursor)) {
        st->text[st->cursor] = st->text[q];
        st->cursor = q;
    }
    st->length = st->cursor;
    st->text[st->length] = 0;

    // Backspace with text hidden at the left pulls that text in and leaves the right side still.
    // Del does the same only when nothing is hidden at the right.
    if (hidden_left <= 0 || (st->key == KEY_DEL && hidden_right > 0)) {
        // From the right: the rest of the text moves one column left.
        if (st->is_date) {
            draw_field(st);
            place_cursor(st, st->cursor);
            if (cursor_visible(st)) put_field_char(st, st->cursor, ' ');
        } else {
            int right;
            uint16_t fill;
            if (hidden_right > 0) {
                right = st->window_right;
                // The text is already closed up, so this is the character that has just moved into
                // the last visible position.
                fill = attr | text_char(st, st->window_right - b);
            } else {
                // The new length is the old last position, so this column is the one that becomes
                // free.
                right = st->length + b;
                if ((st->flags & EF_TRANSPARENT) && st->saved_cells) {
                    fill = st->saved_cells[st->length];
                } else {
                    fill = attr | 0x20;
                }
            }
            shift_row(st, c + b, right, 1, fill);
        }
    } else {
        // From the left: the text before the cursor moves one column right and
        // the position hidden at the left edge comes into view.
        if (st->on_scroll) st->on_scroll(-1);
        if (st->is_date) {
            // The date's characters move across its slashes, which stay put.
            st->scroll = static_cast<int16_t>(st->scroll + 1);
            draw_field(st);
        } else {
            // Uses the old scroll, so it has to come before the change below. Position hidden_left
            // - 1 is the one just outside the left edge.
            shift_row(st, st->window_left, c + b, -1, attr | shown_char(st, hidden_left - 1));
            st->scroll = static_cast<int16_t>(st->scroll + 1);
        }
    }
    st->cursor = c;
    place_cursor(st, c);
}
