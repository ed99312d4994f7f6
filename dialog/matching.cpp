// Matching typed letters against menu options and popup entries, without regard to case.
#include "dialog/matching.h"

#include <cstring>

// Finds the menu entry that a typed key leads to, either by one letter or by the characters typed
// so far. search_entries does both kinds of search; find_entry_incremental adds a second round
// that prefers an entry equal to the typed text. The characters build up in typed_text from call
// to call, one at typed_index each time, so an incremental search needs its calls in order from
// index 0. Letters are compared in upper case, and -1 means no match.
char typed_text[80];
char candidate_text[80];
int16_t match_offset = 0;

namespace {

constexpr size_t TEXT_MAX = sizeof typed_text - 1;

bool is_word_start(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

bool is_field_char(unsigned char c) { return is_word_start(c) || c == 0x20 || c == 0xFA; }

unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c; }

// An empty separator would match everywhere and never move a search on.
const char* usable_separator(const char* separator) { return (separator && *separator) ? separator : nullptr; }

// The first word-start character of the entry's last field, folded.
unsigned char key_character(const char* entry, const char* separator, int skip_at) {
    const char* s = skip_to_word(entry, skip_at);
    // Each pass begins on a word character, so skip_field moves at least one byte and the loop
    // ends. "Open|File" with "|" gives 'F'; an entry without a word character gives 0.
    for (;;) {
        const char* t = skip_to_word(skip_field(s, separator), skip_at);
        if (*t == '\0') break;
        s = t;
    }
    return fold(static_cast<unsigned char>(*s));
}

void set_candidate(const char* text) {
    size_t n = strnlen(text, TEXT_MAX);
    memcpy(candidate_text, text, n);
    candidate_text[n] = '\0';
}

// Equal over count characters, letters folded, ending together counts as equal.
bool same_prefix(const char* a, const char* b, int count) {
    for (int i = 0; i < count; ++i) {
        unsigned char x = fold(static_cast<unsigned char>(a[i]));
        unsigned char y = fold(static_cast<unsigned char>(b[i]));
        if (x != y) return false;
        if (x == '\0') return true;
    }
    return true;
}

int16_t count_entries(StringList entries) {
    int16_t n = 0;
    while (entries[n]) ++n;
    return n;
}

int16_t next_index(int16_t i, int16_t n, int forward) {
    if (forward) return static_cast<int16_t>(i + 1 >= n ? 0 : i + 1);
    return static_cast<int16_t>(i - 1 < 0 ? n - 1 : i - 1);
}

}  // namespace

// Prefix searches compare what follows the first separator, letter searches the last field:
// "A|B|C" yields "B|C" here but 'C' in key_character. An entry without the separator counts whole,
// with offset 0. The result points into entry.
const char* key_text(const char* entry, const char* separator, int16_t* offset) {
    *offset = 0;
    if (!separator || !*separator) return entry;
    size_t length = strlen(entry);
    size_t sep_length = strlen(separator);
    if (sep_length > length) return entry;
    const char* found = strstr(entry, separator);
    if (!found) return entry;
    size_t after = static_cast<size_t>(found - entry) + sep_length;
    *offset = static_cast<int16_t>(after);
    return entry + after;
}

const char* skip_to_word(const char* p, int skip_at) {
    for (;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\0') return p;
        if (skip_at && c == '@') continue;
        if (is_word_start(c)) return p;
    }
}

const char* skip_field(const char* p, const char* separator) {
    separator = usable_separator(separator);
    size_t sep_length = separator ? strlen(separator) : 0;
    while (is_field_char(static_cast<unsigned char>(*p))) {
        if (separator && strncmp(p, separator, sep_length) == 0) return p + sep_length;
        ++p;
    }
    return p;
}

int16_t search_entries(uint16_t key, StringList entries, int16_t start, int forward, const char* separator,
                       int16_t typed_index, int prefix) {
    if (key >= 0x100) return -1;
    // typed_text holds the typed characters and a NUL.
    if (typed_index < 0 || static_cast<size_t>(typed_index) >= TEXT_MAX) return -1;
    if (prefix) forward = 1;
    int16_t n = count_entries(entries);
    if (start < 0 || start >= n) return -1;

    typed_text[typed_index] = static_cast<char>(fold(static_cast<unsigned char>(key)));
    typed_text[typed_index + 1] = '\0';
    // An '@' in an entry is passed over unless '@' itself was typed.
    int skip_at = key != '@';

    // The search begins beside start and tests start last: with 3 entries and start 1 it goes 2,
    // 0, 1 when forward. The current entry is therefore found again only when no other matches.
    int16_t i = start;
    bool last_try = false;
    for (;;) {
        i = next_index(i, n, forward);
        if (last_try) return -1;
        if (i == start) last_try = true;
        if (prefix) {
            // match_offset is overwritten for each entry tried, so it is meaningful only after a
            // hit.
            set_candidate(key_text(entries[i], separator, &match_offset));
        } else {
            candidate_text[0] = static_cast<char>(key_character(entries[i], separator, skip_at));
            candidate_text[1] = '\0';
        }
        if (same_prefix(candidate_text, typed_text, typed_index + 1)) return i;
    }
}

int16_t find_entry_by_letter(uint16_t key, StringList entries, int16_t start, int forward, const char* separator) {
    return search_entries(key, entries, start, forward, separator, 0, 0);
}

int16_t find_entry_incremental(uint16_t key, StringList entries, int16_t start, int16_t typed_index,
                               const char* separator) {
    // With "Save as" and "Save", completing "save" from start 1 first hits "Save as" (f = 0); the
    // second round then finds the exact "Save" and returns 1.
    int16_t f = search_entries(key, entries, start, 1, separator, typed_index, 1);
    if (f == -1) return -1;
    int16_t n = count_entries(entries);
    int16_t i = f;
    bool last_try = false;
    for (;;) {
        i = next_index(i, n, 1);
        if (last_try) return f;
        if (i == f) last_try = true;
        // Kept apart from match_offset, which must go on belonging to f unless an exact entry is
        // found.
        int16_t offset;
        const char* text = key_text(entries[i], separator, &offset);
        set_candidate(text);
        // Judged on the entry itself, so that a key text longer than the
        // buffer is never taken for an exact one.
        if (strlen(text) == static_cast<size_t>(typed_index + 1) && same_prefix(text, typed_text, typed_index + 1)) {
            match_offset = offset;
            return i;
        }
    }
}

int16_t find_option_by_letter(uint16_t key, StringList options) {
    // Key 0 would match an empty option, whose first byte is 0.
    if (key == 0 || key >= 0x100) return -1;
    unsigned char folded = fold(static_cast<unsigned char>(key));
    for (int16_t k = 0; options[k]; ++k)
        if (fold(static_cast<unsigned char>(options[k][0])) == folded) return k;
    return -1;
}
