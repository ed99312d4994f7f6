// The entry field's formats: typing rules for text, numbers and dates, and the checks on leaving.
#include "dialog/field_format.h"

#include <cstdio>
#include <cstring>

#include "dialog/field_display.h"
#include "dialog/message_line.h"
#include "screen/screen.h"

// Prepares an entry field's format, judges typed keys against it, checks the finished value and
// converts it between the caller's form and the edited one. setup_format has to run before the key
// rules and check_field, which work from the decimals, int_places, no_sign and is_numeric it
// stores in the FieldState. A refusal shows a message and replaces st->key with the key that came
// back, so a caller that gets 1 has a new key to handle.
uint16_t decimal_char = '.';
uint16_t date_order = 0;

namespace {

constexpr int TEXT_SIZE = sizeof(FieldState::text);

char dec() { return static_cast<char>(decimal_char); }

bool is_digit(uint16_t k) { return k >= '0' && k <= '9'; }

// Where the month, day and year groups stand in the caller's form.
void caller_groups(int* month, int* day, int* year) {
    if (date_order == 0) {
        *month = 0, *day = 2, *year = 4;
    } else if (date_order == 3) {
        *month = 4, *day = 6, *year = 0;
    } else {
        *month = 2, *day = 0, *year = 4;
    }
}

uint16_t refuse(FieldState* st, const char* message) {
    st->key = show_message_then_key("%s", message);
    return 1;
}

}  // namespace

void date_picture(const char* first, const char* second, const char* third, char* destination, size_t size) {
    snprintf(destination, size, "%s/%s/%s", first, second, third);
}

// Works in place from left to right, so the shift made for one literal is already counted when the
// next is reached: "12252024" with literals at 2 and 5 grows from 8 to 9 to 10 characters.
int16_t merge_picture(char* text, const char* picture, size_t text_size) {
    const int p = static_cast<int>(strnlen(picture, text_size - 1));
    int n = static_cast<int>(strnlen(text, text_size - 1));
    for (int j = 0; j < n && j < p; ++j) {
        if (is_editable(picture[j])) continue;
        // The character at a literal position moves past it.
        if (n + 1 >= static_cast<int>(text_size)) break;
        memmove(text + j + 1, text + j, static_cast<size_t>(n - j + 1));
        ++n;
    }
    // Text that stops right before a literal is carried past it: a date of "12" gets length 3, so
    // the next free position is the first of the day.
    while (n < p && !is_editable(picture[n]) && n + 1 < static_cast<int>(text_size)) {
        ++n;
        text[n] = 0;
    }
    for (int k = 0; k < p; ++k) {
        if (!is_editable(picture[k])) text[k] = 0x01;
    }
    return static_cast<int16_t>(n);
}

// Goes through the copy in work, so source and destination may be the same buffer. Short input is
// padded with blanks to 8, which keeps the groups in place; only trailing blanks come off at the
// end. With date_order 3, direction 0 turns "20241225" into "12252024".
void reorder_date(const char* source, char* destination, uint16_t direction) {
    char work[12];
    memset(work, ' ', sizeof work);
    const size_t n = strnlen(source, 8);
    memcpy(work, source, n);
    work[8] = 0;
    int month, day, year;
    caller_groups(&month, &day, &year);
    if (direction == 0) {
        memcpy(destination + 0, work + month, 2);
        memcpy(destination + 2, work + day, 2);
        memcpy(destination + 4, work + year, 4);
    } else {
        memcpy(destination + month, work + 0, 2);
        memcpy(destination + day, work + 2, 2);
        memcpy(destination + year, work + 4, 4);
    }
    destination[8] = 0;
    trim_right(destination, ' ');
}

void setup_format(FieldState* st, int16_t max_length, const FieldDescriptor* descriptor) {
    if (st->flags & EF_DATE) {
        const char two[] = "\x01\x01";
        const char four[] = "\x01\x01\x01\x01";
        date_picture(two, two, four, st->picture, sizeof st->picture);
        reorder_date(st->text, st->text, 0);
        st->decimals = 0;
        st->int_places = 10;
        st->max_length = 10;
        st->no_sign = 1;
        st->is_numeric = 1;
        return;
    }
    st->max_length = max_length;
    st->is_numeric = (st->flags & EF_NUMERIC) ? 1 : 0;
    st->no_sign = (st->flags & EF_NO_SIGN) ? 1 : 0;
    st->decimals = descriptor ? descriptor->decimals : 0;
    if (st->is_numeric) {
        char* point = strchr(st->text, '.');
        if (point) *point = dec();
        // The point takes a position of its own: max_length 7 with 2 decimals becomes 8, and
        // int_places below comes out as 8 - 3 = 5.
        if (st->decimals != 0) st->max_length = static_cast<int16_t>(st->max_length + 1);
    }
    int n = static_cast<int>(strnlen(st->text, TEXT_SIZE - 1));
    if (st->max_length > n) n = st->max_length;
    if (n > TEXT_SIZE - 1) n = TEXT_SIZE - 1;
    memset(st->picture, 0, sizeof st->picture);
    memset(st->picture, 0x01, static_cast<size_t>(n));
    // Floating: the point may stand anywhere, so each side gets a limit of 18 instead of a share
    // of max_length.
    if (st->decimals == -1) {
        st->decimals = 18;
        st->int_places = 18;
    } else if (st->decimals == 0) {
        st->int_places = st->max_length;
    } else {
        st->int_places = static_cast<int16_t>(st->max_length - (st->decimals + 1));
    }
    if ((st->flags & EF_EXTRA) && descriptor) {
        st->counter_col = descriptor->counter_col;
        st->counter_row = descriptor->counter_row;
    }
}

uint16_t is_content_key(FieldState* st) {
    const uint16_t k = st->key;
    if (!st->is_numeric) return 0;
    if (is_digit(k)) return 1;
    if (k == decimal_char && st->decimals != 0) return 1;
    if (k == '-' && st->no_sign == 0) return 1;
    if (st->is_date) {
        if (k == ' ') return 1;
        if ((st->flags & EF_EXTRA) && (k == '*' || k == '@')) return 1;
    }
    return 0;
}

// There is no case for the minus sign, so it has to be handled before this call or it is refused.
// decimal_char passes even in a date and is left to decimal_point_rule, which refuses it because
// dates have 0 decimals.
uint16_t filter_char(FieldState* st) {
    const uint16_t k = st->key;
    if (is_digit(k) || k == decimal_char) return 0;
    if (st->is_date) {
        if (k == ' ') return 0;
        if ((st->flags & EF_EXTRA) && (k == '*' || k == '@')) return 0;
        return refuse(st, "Date field");
    }
    return refuse(st, "Numeric field");
}

uint16_t decimal_point_rule(FieldState* st) {
    if (st->key != decimal_char) return 0;
    // One point per value: a further one is taken only with the cursor on the point already there.
    if (st->decimals == 0 || (st->point_present && st->text[st->cursor] != dec())) {
        return refuse(st, "Invalid decimal point");
    }
    st->point_present = 1;
    return 0;
}

void find_point(FieldState* st) {
    st->point_present = st->is_numeric && memchr(st->text, dec(), static_cast<size_t>(st->length)) ? 1 : 0;
}

// The old cursor is kept in c because st->cursor has to stand on the first position for close_gap
// and open_gap. The target then follows the character the cursor was on: one position back when
// the sign goes, one on when it comes.
void toggle_sign(FieldState* st) {
    const int16_t c = st->cursor;
    int16_t target;
    if (st->length > 0 && st->text[0] == '-') {
        st->cursor = first_position(st);
        close_gap(st);
        target = prev_position(st, c);
    } else {
        if (st->length >= st->limit) {
            beep(1);
            return;
        }
        // A leading blank gives its position to the sign, so nothing shifts and the cursor returns
        // to where it was.
        const bool was_blank = st->text[0] == ' ';
        st->cursor = first_position(st);
        if (!was_blank) open_gap(st);
        place_cursor(st, 0);
        st->text[0] = '-';
        put_field_char(st, 0, '-');
        target = was_blank ? c : next_position(st, c);
    }
    st->cursor = target;
    place_cursor(st, st->cursor);
}

// The placeholders of picture literals (a date's slashes) are no content:
// a date of blanks only is as empty as a text field of blanks.
static bool has_content(const FieldState* st) {
    for (const char* p = skip_blanks(st->text); *p; p = skip_blanks(p + 1))
        if (static_cast<unsigned char>(*p) >= 0x20) return true;
    return false;
}

uint16_t check_field(FieldState* st) {
    if ((st->flags & EF_REQUIRED) && !has_content(st)) return refuse(st, "Required field");
    if (!st->is_numeric || st->is_date) return 0;
    const char* point = static_cast<const char*>(memchr(st->text, dec(), static_cast<size_t>(st->length)));
    if (point) {
        const int p = static_cast<int>(point - st->text);
        // With 2 decimals "12.345" fails: length 6, point at 2, so 6 - 2 - 1 = 3 places. A minus
        // sign counts among the integer places.
        if (st->length - p - 1 > st->decimals) return refuse(st, "Too many decimal places");
        if (p > st->int_places) return refuse(st, "Too many integer places");
        // Equal when the value has a single position, which is then the point alone.
        if (next_position(st, first_position(st)) == end_position(st)) return refuse(st, "Invalid decimal point");
        return 0;
    }
    if (st->length > st->int_places) return refuse(st, "Too many integer places");
    return 0;
}

// The date branch reads the first eight characters as MMDDYYYY, so the 01h placeholders must be
// out of the text before this runs.
void to_external(FieldState* st) {
    if (st->is_date) {
        reorder_date(st->text, st->text, 1);
    } else if (st->is_numeric) {
        char* point = strchr(st->text, dec());
        if (point) *point = '.';
    }
    st->length = static_cast<int16_t>(strnlen(st->text, TEXT_SIZE - 1));
}

void to_edit_form(FieldState* st) {
    st->text[TEXT_SIZE - 1] = 0;
    if (st->is_date) {
        reorder_date(st->text, st->text, 0);
    } else if (st->is_numeric) {
        char* point = strchr(st->text, '.');
        if (point) *point = dec();
    }
    const size_t n = strnlen(st->text, TEXT_SIZE - 1);
    memset(st->text + n, 0, TEXT_SIZE - n);
    st->length = merge_picture(st->text, st->picture, sizeof st->text);
}

int16_t trim_right(char* string, char ch) {
    size_t n = strlen(string);
    while (n > 0 && string[n - 1] == ch) string[--n] = 0;
    return static_cast<int16_t>(n);
}

const char* skip_blanks(const char* string) {
    while (*string == ' ' || *string == '\t' || *string == '\n' || *string == '\v' || *string == '\f' ||
           *string == '\r') {
        ++string;
    }
    return string;
}
