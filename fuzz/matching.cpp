// The entry matching functions against a plain model of their rules: the
// first-letter search, the incremental prefix search with its preference
// for an exact key text, and the menu bar's first-letter rule; results are
// always -1 or an index of the list, and the module's buffers never overrun.
#include <cstring>
#include <string>
#include <vector>

#include "dialog/matching.h"
#include "fuzz/support.h"

namespace {

// Only ASCII a to z change; bytes from 0x80 up come back as they are. The parameter is unsigned so
// that such bytes, negative where char is signed, still compare as 0x80 to 0xFF.
unsigned char fold(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
bool word_start(unsigned char c) { return c >= 0x21 && c <= 0x7E; }
bool field_char(unsigned char c) { return word_start(c) || c == 0x20 || c == 0xFA; }

// Gives s.size() when no word begins at or after p, so callers test for the end with >=.
size_t model_skip_to_word(const std::string& s, size_t p, bool skip_at) {
    while (p < s.size()) {
        unsigned char c = s[p];
        if (!(skip_at && c == '@') && word_start(c)) return p;
        ++p;
    }
    return p;
}

// Stops just past the first separator, or on the first byte that no field may hold. A blank is a
// field character, so "Save as" is one field.
size_t model_skip_field(const std::string& s, size_t p, const std::string& sep) {
    while (p < s.size() && field_char(s[p])) {
        if (!sep.empty() && s.compare(p, sep.size(), sep) == 0) return p + sep.size();
        ++p;
    }
    return p;
}

// The key letter is the first letter of the last field that has one. With ": " in "Times: 12", s
// goes from 0 to 7 and the key is '1'; in "A: " nothing follows the separator, so s stays at 0 and
// the key is 'A'. The loop ends because a field begins on a field character, so each skip moves
// forward. An entry without a word gives 0.
unsigned char model_key_char(const std::string& e, const std::string& sep, bool skip_at) {
    size_t s = model_skip_to_word(e, 0, skip_at);
    for (;;) {
        size_t t = model_skip_to_word(e, model_skip_field(e, s, sep), skip_at);
        if (t >= e.size()) break;
        s = t;
    }
    return s < e.size() ? fold(e[s]) : 0;
}

// Cuts after the first separator, unlike model_key_char, which goes on to the last field: "a: b:
// c" gives the text "b: c" at offset 3, but the key letter C.
std::string model_key_text(const std::string& e, const std::string& sep, int* offset) {
    *offset = 0;
    if (sep.empty() || sep.size() > e.size()) return e;
    size_t f = e.find(sep);
    if (f == std::string::npos) return e;
    *offset = static_cast<int>(f + sep.size());
    return e.substr(f + sep.size());
}

bool folded_prefix(const std::string& text, const std::string& typed) {
    if (text.size() < typed.size()) return false;
    for (size_t i = 0; i < typed.size(); ++i)
        if (fold(text[i]) != fold(typed[i])) return false;
    return true;
}

// Adding n before the modulo keeps a step back from 0 in range: it gives n - 1. n must not be 0.
int next(int i, int n, bool forward) { return forward ? (i + 1) % n : (i + n - 1) % n; }

// The search begins beside start and reaches start itself last, so a sole match there is still
// found. '@' is skipped in the entries unless it is the key being looked for.
int model_by_letter(uint16_t key, const std::vector<std::string>& e, int start, bool forward, const std::string& sep) {
    if (key >= 0x100) return -1;
    int n = static_cast<int>(e.size());
    for (int k = 1, i = next(start, n, forward); k <= n; ++k, i = next(i, n, forward))
        if (model_key_char(e[i], sep, key != '@') == fold(static_cast<unsigned char>(key)) && key != 0) return i;
    return -1;
}

// The first pass finds the nearest prefix match f; the second goes round from the entry after f
// and takes the first whose key text has exactly the typed length. Typing "Roman 1" with "Roman
// 10" at 0 and "Roman 1" at 1, from start 1, gives f = 0 and then 1. Since f comes last in the
// second pass, another exact entry wins over an exact f.
int model_incremental(const std::string& typed, const std::vector<std::string>& e, int start, const std::string& sep) {
    int n = static_cast<int>(e.size());
    int off, f = -1;
    for (int k = 1, i = next(start, n, true); k <= n; ++k, i = next(i, n, true))
        if (folded_prefix(model_key_text(e[i], sep, &off), typed)) {
            f = i;
            break;
        }
    if (f < 0) return -1;
    for (int k = 1, i = next(f, n, true); k <= n; ++k, i = next(i, n, true)) {
        std::string t = model_key_text(e[i], sep, &off);
        if (t.size() == typed.size() && folded_prefix(t, typed)) return i;
    }
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    uint8_t mode = in.byte();
    std::string sep;
    if (mode & 1) sep = in.text(3, 0xFE);
    // The functions take C strings, which end at the first NUL, so the model's copies are cut
    // there too.
    sep = sep.substr(0, sep.find('\0'));
    int n = 1 + in.byte() % 12;
    std::vector<std::string> entries;
    for (int i = 0; i < n; ++i) {
        std::string e = in.text(76, 0xFF);
        entries.push_back(e.substr(0, e.find('\0')));
    }
    std::vector<const char*> list;
    // The pointers stay good only because entries is not changed after this.
    for (auto& e : entries) list.push_back(e.c_str());
    list.push_back(nullptr);
    const char* separator = (mode & 1) ? sep.c_str() : nullptr;

    int cur = in.byte() % n;
    std::string typed;
    while (!in.empty()) {
        uint8_t b = in.byte();
        // 0xFD takes a second byte and makes a code from 0x100 to 0x1FF, which no search may
        // match.
        uint16_t key = b == 0xFD ? static_cast<uint16_t>(0x100 | in.byte()) : b;
        if (b == 0xFE) typed.clear();  // a new search
        if (key == 0) continue;
        int16_t got;
        // typed grows only in this branch, so bit 1 of mode settles the kind of search for the
        // whole run.
        if (!typed.empty() || (mode & 2)) {
            if (typed.size() >= 79) typed.clear();
            // t is kept apart from typed: after a miss typed stays as it was, and the next key is
            // tried at the same length.
            std::string t = typed + static_cast<char>(key & 0xFF);
            got = find_entry_incremental(key, list.data(), static_cast<int16_t>(cur),
                                         static_cast<int16_t>(typed.size()), separator);
            int want = key >= 0x100 ? -1 : model_incremental(t, entries, cur, sep);
            FUZZ_CHECK(got == want, "incremental search differs from the rule: got " + std::to_string(got) + " want " +
                                        std::to_string(want));
            FUZZ_CHECK(std::strlen(typed_text) < sizeof typed_text, "typed text overran");
            if (got >= 0) {
                typed = t;
                cur = got;
                int off;
                model_key_text(entries[got], sep, &off);
                FUZZ_CHECK(match_offset == off, "match offset differs from the separator's place");
            }
        } else {
            bool forward = b & 1;
            got = find_entry_by_letter(key, list.data(), static_cast<int16_t>(cur), forward, separator);
            int want = model_by_letter(key, entries, cur, forward, sep);
            FUZZ_CHECK(got == want, "first-letter search differs from the rule: got " + std::to_string(got) + " want " +
                                        std::to_string(want));
            if (got >= 0) cur = got;
        }
        FUZZ_CHECK(got >= -1 && got < n, "result outside the list");
        int16_t opt = find_option_by_letter(key, list.data());
        int want_opt = -1;
        // This rule looks at the very first byte, skips no blanks or '@', and begins at entry 0
        // whatever cur is.
        for (int k = 0; k < n && key != 0 && key < 0x100; ++k)
            if (!entries[k].empty() && fold(entries[k][0]) == fold(static_cast<unsigned char>(key))) {
                want_opt = k;
                break;
            }
        FUZZ_CHECK(opt == want_opt, "menu bar letter rule differs");
    }
    return 0;
}
