#include "platform/terminal/key_decoder.h"

#include <cstring>

#include "platform/terminal/cp437.h"

namespace host {

namespace {

const char ESC = 0x1B;

// An escape sequence that has not ended after this many bytes is junk.
const size_t MAX_SEQUENCE = 256;

// US-layout scan codes of the printable characters 20h-7Eh.
const uint8_t printable_scan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  // space ! " # $ % & '
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ( ) * + , - . /
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 0-7
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 8 9 : ; < = > ?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ A-G
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // H-O
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // P-W
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // X Y Z [ \ ] ^ _
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // ` a-g
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // h-o
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // p-w
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // x y z { | } ~
};

// Keys that terminals send as escape sequences, with the BIOS code of the
// key alone and with Shift, Ctrl and Alt. 0: INT 16h function 00h has no
// code for that combination and the sequence is dropped.
enum KeyId {
    K_UP,
    K_DOWN,
    K_RIGHT,
    K_LEFT,
    K_HOME,
    K_END,
    K_PGUP,
    K_PGDN,
    K_INS,
    K_DEL,
    K_F1,
    K_F2,
    K_F3,
    K_F4,
    K_F5,
    K_F6,
    K_F7,
    K_F8,
    K_F9,
    K_F10,
    K_BACKTAB,
    K_ENTER,
    K_NONE
};

struct KeyCodes {
    uint16_t plain, shift, ctrl, alt;
};

const KeyCodes key_codes[] = {
    {KB_UP, KB_UP, 0, 0},
    {KB_DOWN, KB_DOWN, 0, 0},
    {KB_RIGHT, KB_RIGHT, KB_CTRL_RIGHT, 0},
    {KB_LEFT, KB_LEFT, KB_CTRL_LEFT, 0},
    {KB_HOME, KB_HOME, KB_CTRL_HOME, 0},
    {KB_END, KB_END, KB_CTRL_END, 0},
    {KB_PGUP, KB_PGUP, KB_CTRL_PGUP, 0},
    {KB_PGDN, KB_PGDN, KB_CTRL_PGDN, 0},
    {KB_INS, KB_INS, 0, 0},
    {KB_DEL, KB_DEL, 0, 0},
    {KB_F1, KB_SHIFT_F1, KB_CTRL_F1, KB_ALT_F1},
    {KB_F2, KB_SHIFT_F2, KB_CTRL_F2, KB_ALT_F2},
    {KB_F3, KB_SHIFT_F3, KB_CTRL_F3, KB_ALT_F3},
    {KB_F4, KB_SHIFT_F4, KB_CTRL_F4, KB_ALT_F4},
    {KB_F5, KB_SHIFT_F5, KB_CTRL_F5, KB_ALT_F5},
    {KB_F6, KB_SHIFT_F6, KB_CTRL_F6, KB_ALT_F6},
    {KB_F7, KB_SHIFT_F7, KB_CTRL_F7, KB_ALT_F7},
    {KB_F8, KB_SHIFT_F8, KB_CTRL_F8, KB_ALT_F8},
    {KB_F9, KB_SHIFT_F9, KB_CTRL_F9, KB_ALT_F9},
    {KB_F10, KB_SHIFT_F10, KB_CTRL_F10, KB_ALT_F10},
    {KB_SHIFT_TAB, KB_SHIFT_TAB, 0, 0},
    {KB_ENTER, KB_ENTER, 0, 0},  // keypad Enter
};

// Final letters of CSI and SS3 sequences (ESC [ A, ESC O P, ESC [ 1 ; 5 D).
struct FinalKey {
    char final;
    KeyId key;
};
const FinalKey letter_keys[] = {
    {'A', K_UP}, {'B', K_DOWN}, {'C', K_RIGHT}, {'D', K_LEFT}, {'H', K_HOME},    {'F', K_END},
    {'P', K_F1}, {'Q', K_F2},   {'R', K_F3},    {'S', K_F4},   {'Z', K_BACKTAB}, {'M', K_ENTER},
};

// The numbers of ESC [ n ~ (xterm, tmux, screen, the Linux console, rxvt).
// The Linux console sends Shift-F1..F10 as its F11..F20 (ESC [ 23 ~ .. 34 ~);
// elsewhere these numbers are F11 and up, which have no code of their own.
struct TildeKey {
    int number;
    KeyId key;
    bool shifted;
};
const TildeKey tilde_keys[] = {
    {1, K_HOME, false}, {2, K_INS, false}, {3, K_DEL, false}, {4, K_END, false}, {5, K_PGUP, false}, {6, K_PGDN, false},
    {7, K_HOME, false}, {8, K_END, false}, {11, K_F1, false}, {12, K_F2, false}, {13, K_F3, false},  {14, K_F4, false},
    {15, K_F5, false},  {17, K_F6, false}, {18, K_F7, false}, {19, K_F8, false}, {20, K_F9, false},  {21, K_F10, false},
    {23, K_F1, true},   {24, K_F2, true},  {25, K_F3, true},  {26, K_F4, true},  {28, K_F5, true},   {29, K_F6, true},
    {31, K_F7, true},   {32, K_F8, true},  {33, K_F9, true},  {34, K_F10, true},
};

// Linux console F1-F5: ESC [ [ A .. ESC [ [ E.
const KeyId linux_function_keys[5] = {K_F1, K_F2, K_F3, K_F4, K_F5};

// rxvt: ESC O a..d are Ctrl with the arrows, ESC [ a..d Shift with them.
const KeyId rxvt_arrows[4] = {K_UP, K_DOWN, K_RIGHT, K_LEFT};

// Keypad characters of the application keypad (ESC O j .. ESC O y).
const char keypad_chars[] = "*+,-./0123456789";

enum : int { MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4 };

uint16_t code_with(KeyId key, int mods) {
    if (key == K_NONE) return 0;
    const KeyCodes& k = key_codes[key];
    if ((mods & MOD_ALT) && (mods & MOD_CTRL)) return 0;
    if (mods & MOD_ALT) return k.alt;
    if (mods & MOD_CTRL) return k.ctrl;
    if (mods & MOD_SHIFT) return k.shift;
    return k.plain;
}

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta).
int xterm_mods(int param) {
    if (param <= 1) return 0;
    int m = param - 1;
    int mods = m & 7;
    if (m & 8) mods |= MOD_ALT;
    return mods;
}

KeyId letter_key(char final) {
    for (const FinalKey& f : letter_keys) {
        if (f.final == final) return f.key;
    }
    return K_NONE;
}

// The code of one byte typed on its own (not part of a sequence).
uint16_t single_byte_code(uint8_t c) {
    if (c == 0x0A) return KB_ENTER;  // LF from a pipe or a terminal in nl mode
    if (c == 0x7F) return KB_BACKSPACE;
    return bios_code_for_char(c);
}

// Results of looking at the start of the pending bytes.
enum class Scan { KEY, DROP, WAIT };

struct Parsed {
    Scan what;
    size_t length;    // bytes taken
    uint16_t code;    // for KEY; 0 drops the bytes
    uint16_t second;  // a second key (Esc then a key), 0 if none
};

// Linux console F1-F5: ESC [ [ A .. E.
Parsed parse_linux_function_key(const std::string& s) {
    if (s.size() < 4) return {Scan::WAIT, 0, 0, 0};
    unsigned char f = static_cast<unsigned char>(s[3]);
    // A control byte (Ctrl-C too) or Esc cuts the sequence off and counts on its own.
    if (f < 0x20 || f > 0x7E) return {Scan::DROP, 3, 0, 0};
    if (f >= 'A' && f <= 'E') return {Scan::KEY, 4, code_with(linux_function_keys[f - 'A'], 0), 0};
    return {Scan::DROP, 4, 0, 0};
}

// The parameters of a CSI sequence up to its final byte.
struct CsiParameters {
    int params[4] = {-1, -1, -1, -1};
    int count = 0;
    bool private_marker = false;
    size_t final_at = 0;  // index of the final byte
};

// Reads the parameters from s[2] on: KEY with p filled when the final byte
// is there, WAIT when more bytes may come, DROP (with its length) for junk.
Parsed scan_csi_parameters(const std::string& s, CsiParameters* p) {
    size_t n = s.size();
    size_t i = 2;
    // Junk is cut at the same byte however the reads fell.
    for (; i < n && i < MAX_SEQUENCE; ++i) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= '0' && b <= '9') {
            if (p->count == 0) p->count = 1;
            int& v = p->params[p->count - 1 < 4 ? p->count - 1 : 3];
            if (v < 0) v = 0;
            if (v < 10000) v = v * 10 + (b - '0');
        } else if (b == ';') {
            if (p->count == 0) p->count = 1;
            ++p->count;
        } else if (b >= 0x3C && b <= 0x3F) {
            p->private_marker = true;
        } else if (b == '$' && i > 2 && s[i - 1] >= '0' && s[i - 1] <= '9') {
            break;  // rxvt: Shift
        } else if (b >= 0x20 && b <= 0x2F) {
            // intermediate bytes: part of a sequence we do not know
            p->private_marker = true;
        } else if (b >= 0x40 && b <= 0x7E) {
            break;
        } else {
            // A control byte inside a sequence: the sequence was cut off.
            return {Scan::DROP, i, 0, 0};
        }
    }
    if (i == MAX_SEQUENCE) return {Scan::DROP, MAX_SEQUENCE, 0, 0};
    if (i >= n) return {Scan::WAIT, 0, 0, 0};
    p->final_at = i;
    return {Scan::KEY, i + 1, 0, 0};
}

// Parses a CSI sequence at s (s[0] = ESC, s[1] = '[').
Parsed parse_csi(const std::string& s) {
    if (s.size() < 3) return {Scan::WAIT, 0, 0, 0};
    if (s[2] == '[') return parse_linux_function_key(s);
    CsiParameters p;
    Parsed scanned = scan_csi_parameters(s, &p);
    if (scanned.what != Scan::KEY) return scanned;
    size_t length = scanned.length;
    char final = s[p.final_at];
    if (p.private_marker) return {Scan::DROP, length, 0, 0};
    int p1 = p.params[0] < 0 ? 1 : p.params[0];
    int mods = xterm_mods(p.count >= 2 ? p.params[1] : 1);

    if (final == '~' || final == '$' || final == '^' || final == '@') {
        if (final == '$') mods |= MOD_SHIFT;
        if (final == '^') mods |= MOD_CTRL;
        if (final == '@') mods |= MOD_CTRL | MOD_SHIFT;
        for (const TildeKey& t : tilde_keys) {
            if (t.number == p1) {
                return {Scan::KEY, length, code_with(t.key, mods | (t.shifted ? MOD_SHIFT : 0)), 0};
            }
        }
        return {Scan::DROP, length, 0, 0};
    }
    if (final >= 'a' && final <= 'd' && p.count == 0) {
        return {Scan::KEY, length, code_with(rxvt_arrows[final - 'a'], MOD_SHIFT), 0};
    }
    KeyId key = letter_key(final);
    if (key == K_ENTER) key = K_NONE;  // ESC [ M is a mouse report, never sent: we ask for none
    return {Scan::KEY, length, code_with(key, mods), 0};
}

// Parses an SS3 sequence at s (s[0] = ESC, s[1] = 'O').
Parsed parse_ss3(const std::string& s) {
    size_t n = s.size();
    size_t i = 2;
    int mods = 0;
    // Some terminals put the modifier digit before the final (ESC O 5 D).
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        mods = xterm_mods(s[i] - '0');
        ++i;
        if (i >= 4) break;
    }
    if (i >= n) return {Scan::WAIT, 0, 0, 0};
    unsigned char f = static_cast<unsigned char>(s[i]);
    size_t length = i + 1;
    if (f >= 'a' && f <= 'd') return {Scan::KEY, length, code_with(rxvt_arrows[f - 'a'], MOD_CTRL), 0};
    if (f >= 'j' && f <= 'y')
        return {Scan::KEY, length, bios_code_for_char(static_cast<uint8_t>(keypad_chars[f - 'j'])), 0};
    if (f >= 0x40 && f <= 0x7E) return {Scan::KEY, length, code_with(letter_key(static_cast<char>(f)), mods), 0};
    return {Scan::DROP, i, 0, 0};
}

// Length of the UTF-8 sequence that starts with lead, 0 if it is no lead byte.
size_t utf8_length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// A character typed as UTF-8: its code page 437 byte with scan code 0, as
// the BIOS gives characters typed with Alt and the keypad.
Parsed parse_utf8(const std::string& s, size_t start) {
    unsigned char lead = static_cast<unsigned char>(s[start]);
    size_t len = utf8_length(lead);
    if (len == 0) return {Scan::DROP, 1, 0, 0};
    uint32_t cp = lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if (start + k >= s.size()) return {Scan::WAIT, 0, 0, 0};
        unsigned char b = static_cast<unsigned char>(s[start + k]);
        if ((b & 0xC0) != 0x80) return {Scan::DROP, k, 0, 0};
        cp = (cp << 6) | (b & 0x3F);
    }
    int byte = cp437_from_unicode(cp);
    if (byte < 0x80) return {Scan::DROP, len, 0, 0};
    return {Scan::KEY, len, static_cast<uint16_t>(byte), 0};
}

// Looks at the pending bytes. With final set, a sequence that could still
// grow is decoded as far as it goes.
Parsed parse(const std::string& s, bool final) {
    unsigned char b = static_cast<unsigned char>(s[0]);
    if (b != ESC) {
        if (b >= 0x80) {
            Parsed p = parse_utf8(s, 0);
            if (p.what == Scan::WAIT && final) return {Scan::DROP, s.size(), 0, 0};
            return p;
        }
        return {Scan::KEY, 1, single_byte_code(b), 0};
    }
    if (s.size() == 1) {
        if (final) return {Scan::KEY, 1, KB_ESC, 0};
        return {Scan::WAIT, 0, 0, 0};
    }
    unsigned char next = static_cast<unsigned char>(s[1]);
    Parsed p;
    if (next == '[') {
        p = parse_csi(s);
        if (p.what == Scan::WAIT && final) {
            // Esc and [ typed apart; anything longer was a cut-off sequence.
            if (s.size() == 2) return {Scan::KEY, 2, KB_ESC, bios_code_for_char('[')};
            return {Scan::DROP, s.size(), 0, 0};
        }
        return p;
    }
    if (next == 'O') {
        p = parse_ss3(s);
        if (p.what == Scan::WAIT && final) {
            if (s.size() == 2) return {Scan::KEY, 2, kb_alt('O'), 0};
            return {Scan::DROP, s.size(), 0, 0};
        }
        return p;
    }
    if (next == ESC) {
        // Esc typed twice (or Alt with a sequence): the first is an Esc.
        return {Scan::KEY, 1, KB_ESC, 0};
    }
    uint16_t alt = kb_alt(static_cast<char>(next));
    if (alt != 0) return {Scan::KEY, 2, alt, 0};
    if (next >= 0x80) {
        // Esc, then a character typed as UTF-8.
        return {Scan::KEY, 1, KB_ESC, 0};
    }
    // Alt with a key that has no Alt code of its own: Esc, then the key.
    return {Scan::KEY, 2, KB_ESC, single_byte_code(next)};
}

}  // namespace

uint16_t bios_code_for_char(uint8_t c) {
    switch (c) {
        case 0x00: return 0x0300;  // Ctrl-@ (Ctrl-2)
        case 0x08: return KB_BACKSPACE;
        case 0x09: return KB_TAB;
        case 0x0D: return KB_ENTER;
        case 0x1B: return KB_ESC;
        case 0x1C: return 0x2B1C;  // Ctrl-backslash
        case 0x1D: return 0x1B1D;  // Ctrl-]
        case 0x1E: return 0x071E;  // Ctrl-^ (Ctrl-6)
        case 0x1F: return 0x0C1F;  // Ctrl-_ (Ctrl--)
        case 0x7F: return KB_CTRL_BACKSPACE;
        default: break;
    }
    if (c < 0x20) {
        // Ctrl with the letter c + 40h.
        return static_cast<uint16_t>((printable_scan[c + 0x40 - 0x20] << 8) | c);
    }
    if (c < 0x7F) return static_cast<uint16_t>((printable_scan[c - 0x20] << 8) | c);
    return c;  // characters above 7Fh come from the keypad: no scan code
}

void KeyDecoder::feed(const char* bytes, size_t count) {
    pending_.append(bytes, count);
    decode(false);
}

bool KeyDecoder::next(uint16_t* key) {
    if (keys_.empty()) return false;
    *key = keys_.front();
    keys_.pop_front();
    return true;
}

bool KeyDecoder::incomplete() const { return !pending_.empty(); }

bool KeyDecoder::take_suspend() {
    if (suspends_ == 0) return false;
    --suspends_;
    return true;
}

void KeyDecoder::add(uint16_t code) {
    if (code == KB_CTRL_C) {
        break_ = true;
        return;
    }
    if (code == KB_CTRL_Z && suspend_key_) {
        ++suspends_;
        return;
    }
    keys_.push_back(code);
}

void KeyDecoder::timeout() { decode(true); }

void KeyDecoder::decode(bool final) {
    size_t pos = 0;
    std::string rest;
    while (pos < pending_.size()) {
        rest.assign(pending_, pos, std::string::npos);
        Parsed p = parse(rest, final);
        if (p.what == Scan::WAIT) break;
        if (p.length == 0) p.length = 1;
        if (p.what == Scan::KEY) {
            if (p.code != 0) add(p.code);
            if (p.second != 0) add(p.second);
        }
        pos += p.length;
    }
    pending_.erase(0, pos);
}

}  // namespace host
