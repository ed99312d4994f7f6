// The entry field editor: set-up, the key loop, the checks on leaving.
#include "dialog/entry_field.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "dialog/field_display.h"
#include "dialog/field_format.h"
#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"
#include "platform/pc/pc.h"
#include "screen/screen.h"

namespace {

constexpr int TEXT_SIZE = sizeof(FieldState::text);
// The most positions a field may declare: with a decimal point added and the
// terminating zero the value still fits in the text.
constexpr int MAX_POSITIONS = TEXT_SIZE - 2;
constexpr int OVERFLOW_CELLS = sizeof FieldState::overflow_save / sizeof FieldState::overflow_save[0];
// A recall needs these bits to be equal on both sides, so text kept from a numeric field is
// refused in a date or plain field.
constexpr uint16_t RECALL_KIND_MASK = EF_NUMERIC | EF_DATE;

// One running edit_field call.
struct EditCall {
    FieldState st;
    const FieldDescriptor* descriptor;
    char* caller_text;
    size_t caller_capacity;  // bytes the caller's buffer is promised to hold
    int16_t help;
    KeyList exit_keys;
    FieldCheck check;
    uint16_t insert;         // 1: insert mode, 0: overwrite
    // leave_field does not restore these cells; accept and handle_esc each do it right after
    // calling it.
    uint16_t mode_save[7];   // the mode-word cells at entry
    int16_t overflow_count;  // cells kept in overflow_save
};

// What a key handler leaves for the key loop.
enum Next { NEXT_KEY, RETEST_KEY, LEAVE_ABANDONED };

bool is_printable(uint16_t k) { return k >= 0x20 && k <= 0x7E; }

// The length itself is a legal result, the place just after the value where typing appends. In a
// value of 5 characters, -3 gives 0 and 12 gives 5.
int16_t clamp_position(int v, int16_t length) {
    if (v < 0) return 0;
    return static_cast<int16_t>(v < length ? v : length);
}

// Undoes the set-up of edit_field for both ways out, accept and handle_esc. The leave hook runs
// before the attribute and help_context are put back, so changes it makes to those two do not
// outlast the call.
void leave_field(EditCall* call) {
    FieldState* st = &call->st;
    set_cursor_shape(st->saved_shape_start, st->saved_shape_end);
    if ((st->flags & EF_HOOKS) && st->on_enter_leave) st->on_enter_leave(0);
    set_attr(st->saved_attr);
    help_context = st->saved_help;
    // The limit is below max_length only when merging the picture made the value longer than the
    // declared width. The count stays 0 when edit_field had no cell on the screen to save.
    if (st->limit < st->max_length && !(st->flags & EF_WINDOW) && call->overflow_count > 0) {
        restore_region(Region{st->row, static_cast<int16_t>(st->column + st->limit), -1, call->overflow_count},
                       st->overflow_save);
    }
    park_cursor();
}

// The first key of an EF_REPLACE field: content clears the old value first.
void first_key_rule(EditCall* call) {
    FieldState* st = &call->st;
    for (;;) {
        const uint16_t k = st->key;
        const bool content = st->is_numeric ? is_content_key(st) != 0 : is_printable(k);
        if (content) {
            // The key stays in st->key, so after the clearing the key loop enters it as the first
            // character of the new value.
            clear_field(st);
            return;
        }
        // These keys leave the old value alone and go on to the key loop, so pressing Enter at
        // once accepts what was there.
        if (key_in_list(edit_keys, k) || key_in_list(call->exit_keys, k) || k == KEY_ESC || k == KEY_ENTER) return;
        if (is_printable(k)) {
            const char* message = st->is_date ? "Date field" : "Numeric field";
            if (k == '-') {
                message = "Invalid sign";
            } else if (k == decimal_char) {
                message = "Invalid decimal point";
            }
            // The message call supplies the next key, which is judged from the top as a first key
            // again. The old value is still in place.
            st->key = show_message_then_key("%s", message);
            continue;
        }
        beep(1);
        st->key = read_key();
    }
}

// False hands st->key to handle_key, and it need not be the key that came in: after a failed check
// the loop looks at st->key again. No key is read here, so check_field has to leave a new one when
// it fails, or the same check would repeat.
bool ends_edit(EditCall* call) {
    FieldState* st = &call->st;
    for (;;) {
        const uint16_t k = st->key;
        bool leaves = k == KEY_ENTER || key_in_list(call->exit_keys, k);
        // Tab and Shift-Tab become the Ctrl-arrows only later, in handle_key. At an edge they
        // therefore beep instead of leaving, unless they are exit keys themselves.
        if (!leaves && (st->flags & EF_EDGE_EXIT)) {
            if ((k == KEY_LEFT || k == KEY_CTRL_LEFT) && st->cursor == first_position(st)) leaves = true;
            if ((k == KEY_RIGHT || k == KEY_CTRL_RIGHT) && st->cursor == end_position(st)) leaves = true;
        }
        if (!leaves) return false;
        if (check_field(st) == 0) return true;
    }
}

// Accept: 1 when the call is over, 0 when editing goes on.
int accept(EditCall* call) {
    FieldState* st = &call->st;
    char kept[TEXT_SIZE];
    // Copied before blanks are trimmed and before to_external, because a refused value has to come
    // back in its edit form.
    memcpy(kept, st->text, sizeof kept);
    last_key = st->key;

    if (!(st->flags & EF_KEEP_BLANKS)) {
        for (;;) {
            // prev_position returns its argument when nothing editable lies before it, which q >=
            // length catches. For "AB" and two blanks the length goes 4, 3, 2 and stops at the B.
            const int16_t q = prev_position(st, st->length);
            if (q >= st->length || st->text[q] != ' ') break;
            st->length = q;
            st->text[st->length] = 0;
        }
        if (st->cursor > st->length) {
            st->cursor = st->length;
            place_cursor(st, st->cursor);
        }
    }
    // Worked out after the trimming, so a field of nothing but blanks counts as empty unless
    // EF_KEEP_BLANKS is set.
    field_filled = first_position(st) != st->length ? 1 : 0;
    // Going from the end keeps the lower indexes valid while bytes are taken out. The length - i
    // bytes moved include the terminating zero, and the cast keeps characters from 0x80 up from
    // comparing as negative.
    for (int i = st->length - 1; i >= 0; --i) {
        if (static_cast<unsigned char>(st->text[i]) < 0x20) {
            memmove(st->text + i, st->text + i + 1, static_cast<size_t>(st->length - i));
            st->length = static_cast<int16_t>(st->length - 1);
        }
    }
    to_external(st);

    if (call->check) {
        // Reverses the sum in place_cursor to get a text position from a screen column: cursor
        // column 19, field column 10 and scroll -3 give 12.
        field_cursor = static_cast<int16_t>(field_cursor_col - st->column - st->scroll);
        // Null means stay with the value as the check left it, far_all_ones() means accept, and
        // any other pointer is a message to show while editing goes on.
        const char* answer = call->check(st->text);
        help_context = call->help;
        // The check is given the text itself to work on, so the last byte is set to zero before
        // the text is read as a string again.
        st->text[TEXT_SIZE - 1] = 0;
        if (answer == nullptr) {
            // Stay: the value as the check left it, laid back into the field.
            to_edit_form(st);
            find_point(st);
            draw_field(st);
            st->cursor = (st->flags & EF_CHECK_CURSOR) ? clamp_position(field_cursor, st->length) : first_position(st);
            place_cursor(st, st->cursor);
            return 0;
        }
        if (answer != far_all_ones()) {
            // Unlike the null answer, a message discards what the check did to the text; the
            // trimmed blanks come back too.
            memcpy(st->text, kept, sizeof kept);
            st->length = static_cast<int16_t>(strnlen(st->text, TEXT_SIZE - 1));
            if (st->flags & EF_CHECK_CURSOR) {
                st->cursor = clamp_position(field_cursor, st->length);
                place_cursor(st, st->cursor);
                show_message_keep_cursor("%s", answer);
            } else {
                show_message("%s", answer);
            }
            return 0;
        }
    }

    const size_t n = strnlen(st->text, TEXT_SIZE - 1);
    // The added 1 is for the terminating zero. With a capacity of 11, a value of 10 characters
    // fits and one of 11 is refused.
    if (n + 1 > call->caller_capacity) {
        // Only a check function can lengthen the value past the caller's buffer.
        memcpy(st->text, kept, sizeof kept);
        st->length = static_cast<int16_t>(strnlen(st->text, TEXT_SIZE - 1));
        show_message("%s", "Value too long");
        return 0;
    }
    // Has to come before the copy, which would make both texts equal. An unchanged value is not
    // written to the caller's buffer at all.
    field_changed = strcmp(st->text, call->caller_text) != 0 ? 1 : 0;
    if (field_changed) memcpy(call->caller_text, st->text, n + 1);
    leave_field(call);
    restore_region(MODE_AREA, call->mode_save);
    return 1;
}

Next handle_esc(EditCall* call) {
    FieldState* st = &call->st;
    // clear_field sets the length to 0, which makes both positions 0, so a second Esc passes this
    // test and abandons the edit.
    if (end_position(st) != first_position(st)) {
        free(recall_text);
        // The memory must be of a kind that free accepts, since the next Esc on a value releases
        // it that way. On null the field is still cleared, and Shift-F2 beeps until another value
        // is kept.
        recall_text = static_cast<char*>(recall_malloc(static_cast<size_t>(st->length) + 1));
        if (recall_text) {
            memcpy(recall_text, st->text, static_cast<size_t>(st->length));
            recall_text[st->length] = 0;
            recall_kind = st->flags & RECALL_KIND_MASK;
        }
        clear_field(st);
        return NEXT_KEY;
    }
    leave_field(call);
    last_key = KEY_ESC;
    restore_region(MODE_AREA, call->mode_save);
    field_changed = 0;
    return LEAVE_ABANDONED;
}

void handle_recall(FieldState* st) {
    // Both refusals come before clear_field, so a recall of the wrong kind or length leaves the
    // present value as it is.
    if (!recall_text || recall_kind != (st->flags & RECALL_KIND_MASK)) {
        beep(1);
        return;
    }
    const size_t n = strnlen(recall_text, TEXT_SIZE);
    if (n > static_cast<size_t>(st->max_length) || n > TEXT_SIZE - 1) {
        beep(1);
        return;
    }
    clear_field(st);
    memcpy(st->text, recall_text, n);
    st->text[n] = 0;
    reload_field(st);
    st->cursor = st->length;
    place_cursor(st, st->cursor);
}

// RETEST_KEY sends the key that filter_char or decimal_point_rule left in st->key back through
// ends_edit, so that key can also leave the field.
Next handle_character(EditCall* call) {
    FieldState* st = &call->st;
    const uint16_t k = st->key;
    // Typing stops at limit, not at max_length: a picture can stretch max_length past the declared
    // width, and those further positions take no typed characters.
    if (st->cursor >= st->limit || k > 0xFF || !is_printable(k)) {
        beep(1);
        return NEXT_KEY;
    }
    if (st->is_numeric && filter_char(st)) return RETEST_KEY;
    if (call->insert) {
        if (st->length >= st->limit) {
            beep(1);
            return NEXT_KEY;
        }
        // For a decimal point that is already present, or in a field without decimals,
        // decimal_point_rule below decides; a gap opened beforehand could leave a stray blank.
        const bool no_gap = st->is_numeric && k == decimal_char && (st->point_present || st->decimals == 0);
        if (!no_gap) {
            // Nothing goes in front of the sign.
            if (st->is_numeric && st->text[st->cursor] == '-') {
                st->cursor = next_position(st, st->cursor);
                place_cursor(st, st->cursor);
            }
            open_gap(st);
        }
    }
    if (st->is_numeric && decimal_point_rule(st)) return RETEST_KEY;
    uint8_t ch = static_cast<uint8_t>(k);
    if ((st->flags & EF_SHOW_SPACES) && ch == ' ') ch = 0xFA;
    put_field_char(st, st->cursor, ch);
    // open_gap has already lengthened the value, so insert mode takes this branch even at the end.
    // The other branch appends: with a literal at position 2, a character typed at 1 moves cursor
    // and length to 3.
    if (st->cursor < st->length) {
        if (st->is_numeric && st->text[st->cursor] == static_cast<char>(decimal_char) && ch != decimal_char) {
            st->point_present = 0;
        }
        st->text[st->cursor] = static_cast<char>(ch);
        st->cursor = next_position(st, st->cursor);
    } else {
        st->text[st->cursor] = static_cast<char>(ch);
        st->cursor = next_position(st, st->cursor);
        st->length = st->cursor;
        st->text[st->length] = 0;
    }
    place_cursor(st, st->cursor);
    return NEXT_KEY;
}

Next handle_key(EditCall* call) {
    FieldState* st = &call->st;
    switch (st->key) {
        case KEY_HOME:
            st->cursor = first_position(st);
            place_cursor(st, st->cursor);
            return NEXT_KEY;
        case KEY_END:
            st->cursor = end_position(st);
            place_cursor(st, st->cursor);
            return NEXT_KEY;
        case KEY_LEFT:
            if (st->cursor == first_position(st)) {
                beep(1);
            } else {
                st->cursor = prev_position(st, st->cursor);
                place_cursor(st, st->cursor);
            }
            return NEXT_KEY;
        case KEY_SHIFT_TAB: st->key = KEY_CTRL_LEFT; [[fallthrough]];
        case KEY_CTRL_LEFT:
            if (st->cursor == first_position(st)) {
                beep(1);
            } else {
                // Needs no bound, because prev_position stays where it is once nothing editable
                // lies before it.
                for (int i = 0; i < 5; ++i) st->cursor = prev_position(st, st->cursor);
                place_cursor(st, st->cursor);
            }
            return NEXT_KEY;
        case KEY_RIGHT:
            if (end_position(st) <= st->cursor) {
                beep(1);
            } else {
                st->cursor = next_position(st, st->cursor);
                place_cursor(st, st->cursor);
            }
            return NEXT_KEY;
        case KEY_TAB: st->key = KEY_CTRL_RIGHT; [[fallthrough]];
        case KEY_CTRL_RIGHT: {
            const int16_t end = end_position(st);
            if (end <= st->cursor) {
                beep(1);
            } else {
                for (int i = 0; i < 5; ++i) st->cursor = next_position(st, st->cursor);
                // next_position runs on past the value towards max_length. In "ABC" with 10
                // positions, five steps from 1 reach 6 and are brought back to 3.
                if (st->cursor > end) st->cursor = end;
                place_cursor(st, st->cursor);
            }
            return NEXT_KEY;
        }
        case KEY_BACKSPACE:
            if (st->cursor == first_position(st)) {
                beep(1);
            } else {
                // After this step Backspace deletes at the cursor as Del does. close_gap still
                // reads st->key to tell the two apart when it chooses which side of the text
                // moves.
                st->cursor = prev_position(st, st->cursor);
                close_gap(st);
            }
            return NEXT_KEY;
        case KEY_DEL:
            if (end_position(st) <= st->cursor) {
                beep(1);
            } else {
                close_gap(st);
            }
            return NEXT_KEY;
        case KEY_INS:
            // Shape 12-13 belongs to insert mode and 1-13 to overwrite; edit_field starts with the
            // first pair, so flag and shape must change together.
            call->insert = call->insert ? 0 : 1;
            if (call->insert) {
                set_cursor_shape(12, 13);
            } else {
                set_cursor_shape(1, 13);
            }
            return NEXT_KEY;
        case KEY_ESC: return handle_esc(call);
        case KEY_SHIFT_F2: handle_recall(st); return NEXT_KEY;
        case KEY_F3:
            // F3 standing for itself would never end.
            if ((st->flags & EF_HOOKS) && f3_key != KEY_F3) {
                // The substitute goes through ends_edit before it is handled, so f3_key may name a
                // key that leaves the field.
                st->key = f3_key;
                return RETEST_KEY;
            }
            beep(1);
            return NEXT_KEY;
        case KEY_SHIFT_F3:
            if ((st->flags & EF_HOOKS) && call->descriptor->on_shift_f3) {
                call->descriptor->on_shift_f3();
                place_cursor(st, st->cursor);
            } else {
                beep(1);
            }
            return NEXT_KEY;
        case '-':
            if (!st->is_numeric) return handle_character(call);
            if (st->no_sign) {
                st->key = show_message_then_key("%s", "Invalid sign");
                return RETEST_KEY;
            }
            toggle_sign(st);
            return NEXT_KEY;
        case 0x7F: beep(1); return NEXT_KEY;
        default: return handle_character(call);
    }
}

// The outer loop reads keys; the inner one works on st->key until it is used up, since handlers
// may replace it. A refused accept breaks out to a new read, as otherwise the same Enter would be
// tried again without end.
int16_t key_loop(EditCall* call) {
    FieldState* st = &call->st;
    bool handed_on = (st->flags & EF_REPLACE) == 0;
    for (;;) {
        st->key = read_key();
        if (!handed_on) {
            first_key_rule(call);
            handed_on = true;
        }
        for (;;) {
            if (ends_edit(call)) {
                if (accept(call)) return 0;
                break;
            }
            const Next next = handle_key(call);
            if (next == LEAVE_ABANDONED) return 1;
            if (next == NEXT_KEY) break;
        }
    }
}

// What the caller's buffer holds: the longest value the field can produce.
size_t caller_capacity(int16_t max_length, const FieldDescriptor* descriptor, size_t initial) {
    size_t cap;
    if (descriptor->flags & EF_DATE) {
        cap = 9;
    } else if ((descriptor->flags & EF_NUMERIC) && descriptor->decimals != 0) {
        cap = static_cast<size_t>(max_length) + 2;
    } else {
        cap = static_cast<size_t>(max_length) + 1;
    }
    // An initial value that is longer shows that the buffer is larger: 8 positions with decimals
    // give 10, but 12 initial characters raise that to 13.
    return cap > initial + 1 ? cap : initial + 1;
}

}  // namespace

// The globals keep the unconverted lines, so a saved shape can be passed in again. Outside mode 7,
// 12-13 becomes 6-7; converting 6-7 once more would give 0-1.
void set_cursor_shape(uint16_t start, uint16_t end) {
    cursor_shape_start = start;
    cursor_shape_end = end;
    if (video_state.mode != 7) {
        start = start > 6 ? start - 6 : 0;
        end = end > 7 ? end - 6 : 1;
    }
    bios_set_cursor_shape(static_cast<uint8_t>(start), static_cast<uint8_t>(end));
}

int16_t show_prompt(const char* format, ...) {
    set_attr(color_scheme.normal);
    move_cursor(1, 0);
    console_control(CC_CLEAR_EOL);
    if (format) {
        va_list args;
        va_start(args, format);
        screen_vprintf(format, args);
        va_end(args);
    }
    // Read before park_cursor moves the cursor away; without a format it is 0.
    const int16_t col = video_state.cursor_col;
    park_cursor();
    return col;
}

int16_t edit_field(int16_t row, int16_t column, char* text, int16_t max_length, int16_t help, KeyList exit_keys,
                   int16_t /*reserved_word*/, const FieldDescriptor* descriptor, FieldCheck check,
                   void* /*reserved_pointer*/) {
    const size_t initial = strnlen(text, TEXT_SIZE);
    // This return and the one for max_length come before any global or screen cell is changed, so
    // neither has anything to undo.
    if (initial > TEXT_SIZE - 1) return 1;
    static const FieldDescriptor no_options = {};
    if (!descriptor) descriptor = &no_options;
    // A field wider than the state's buffers cannot be edited; a date has a
    // width of its own.
    if (!(descriptor->flags & EF_DATE) && (max_length < 0 || max_length > MAX_POSITIONS)) return 1;

    EditCall call;
    memset(&call, 0, sizeof call);
    FieldState* st = &call.st;
    call.descriptor = descriptor;
    call.caller_text = text;
    call.caller_capacity = caller_capacity(max_length, descriptor, initial);
    call.help = help;
    call.exit_keys = exit_keys;
    call.check = check;
    call.insert = 1;

    st->saved_shape_start = cursor_shape_start;
    st->saved_shape_end = cursor_shape_end;
    set_cursor_shape(12, 13);
    last_key = 0;

    memcpy(st->text, text, initial);
    st->text[initial] = 0;
    st->saved_attr = video_state.current_attr;
    st->saved_help = help_context;
    st->row = row;
    st->column = column;
    st->point_present = 0;
    st->flags = descriptor->flags;
    st->keep_blanks = (st->flags & EF_KEEP_BLANKS) ? 1 : 0;
    st->is_date = (st->flags & EF_DATE) ? 1 : 0;
    if (st->flags & EF_TRANSPARENT) st->saved_cells = descriptor->saved_cells;
    st->counter_row = -1;

    setup_format(st, max_length, descriptor);
    st->length = static_cast<int16_t>(strnlen(st->text, TEXT_SIZE - 1));

    // Has to precede set_mode_indicator, or the word "EDIT" would be what is put back at the end.
    save_region(MODE_AREA, call.mode_save);
    set_mode_indicator("EDIT");

    memset(st->text + st->length, 0, static_cast<size_t>(TEXT_SIZE - st->length));
    // Keeps the declared width before the picture can raise max_length. With a width of 8 and a
    // merged length of 10, limit stays 8 and the strip is 2 cells; from column 70 these are
    // columns 78 and 79.
    st->limit = st->max_length;

    st->length = merge_picture(st->text, st->picture, sizeof st->text);
    find_point(st);
    if (st->length > st->max_length) {
        st->max_length = st->length;
        if (!(st->flags & EF_WINDOW)) {
            // The strip beyond the declared width, clipped to the buffer and the row.
            int count = st->max_length - st->limit;
            if (count > OVERFLOW_CELLS) count = OVERFLOW_CELLS;
            if (count > SCREEN_COLUMNS - (column + st->limit)) count = SCREEN_COLUMNS - (column + st->limit);
            if (count > 0 && row >= 0 && row <= SCREEN_LAST_ROW && column + st->limit >= 0) {
                call.overflow_count = static_cast<int16_t>(count);
                save_region(Region{row, static_cast<int16_t>(column + st->limit), -1, call.overflow_count},
                            st->overflow_save);
            }
        }
    }

    help_context = help;
    set_attr(color_scheme.normal);

    st->on_enter_leave = descriptor->on_enter_leave;
    if ((st->flags & EF_HOOKS) && st->on_enter_leave) st->on_enter_leave(1);

    st->window_right = static_cast<int16_t>(column + st->max_length > SCREEN_COLUMNS ? SCREEN_LAST_COLUMN
                                                                                     : column + st->max_length - 1);
    if (st->flags & EF_WINDOW) {
        st->window_left = static_cast<int16_t>(descriptor->window_left > SCREEN_LAST_COLUMN ? SCREEN_LAST_COLUMN
                                                                                            : descriptor->window_left);
        if (descriptor->window_right < st->window_right)
            st->window_right = static_cast<int16_t>(descriptor->window_right);
        st->on_scroll = descriptor->on_scroll;
    } else {
        st->window_left = column;
        st->on_scroll = nullptr;
        // Past the declared width only the saved strip may be drawn on.
        if (st->max_length > st->limit) {
            // Column 70, limit 8 and 2 saved cells give 79. With no cell saved this is the last
            // column of the declared width.
            const int strip_end = column + st->limit + call.overflow_count - 1;
            if (strip_end < st->window_right) st->window_right = static_cast<int16_t>(strip_end);
        }
    }
    st->scroll = 0;

    if (!(st->flags & EF_TRANSPARENT) && row >= 0 && row <= SCREEN_LAST_ROW && column >= 0 &&
        column <= st->window_right) {
        fill_region(Region{row, column, row, st->window_right}, video_state.current_attr | 0x20);
    }
    // Brings position 0 into the window before the text is drawn, as draw_field relies on the
    // scroll. A windowed field at column 10 with its window starting at 15 gets a scroll of 5.
    place_cursor(st, 0);
    draw_field(st);
    st->cursor = (st->flags & EF_REPLACE) ? first_position(st) : end_position(st);
    place_cursor(st, st->cursor);

    return key_loop(&call);
}
