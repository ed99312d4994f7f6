// The terminal's key decoder on any bytes, cut into reads anywhere: the keys
// do not depend on where the reads end, only on where the escape wait runs
// out; nothing stays pending once the wait is over; a byte that starts no
// sequence is a key at once; no control byte is lost inside a sequence
// (Ctrl-C always breaks off); and every key is a code the PC's BIOS gives.
//
// Input: an options byte (bit 0: Ctrl-Z suspends), a count n, n cuts (low
// seven bits: the length of a read, 1-128; bit 7: the escape wait runs out
// after it), then the bytes from the terminal; what the cuts leave over is
// the last read.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/terminal/key_decoder.h"

namespace {

using Keys = std::vector<uint16_t>;

struct Read {
    std::string bytes;
    bool wait_over;  // the escape wait runs out after this read
};

std::string hex(uint16_t key) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", key);
    return buf;
}

// The codes INT 16h gives for a key without a character: the named keys of
// bios_keys.h and Alt with a letter or a key of the number row.
bool extended_key(uint16_t key) {
    static const uint16_t named[] = {
        KB_SHIFT_TAB, KB_UP,       KB_DOWN,     KB_LEFT,      KB_RIGHT,      KB_HOME,      KB_END,      KB_PGUP,
        KB_PGDN,      KB_INS,      KB_DEL,      KB_CTRL_LEFT, KB_CTRL_RIGHT, KB_CTRL_HOME, KB_CTRL_END, KB_CTRL_PGUP,
        KB_CTRL_PGDN, KB_F1,       KB_F2,       KB_F3,        KB_F4,         KB_F5,        KB_F6,       KB_F7,
        KB_F8,        KB_F9,       KB_F10,      KB_SHIFT_F1,  KB_SHIFT_F2,   KB_SHIFT_F3,  KB_SHIFT_F4, KB_SHIFT_F5,
        KB_SHIFT_F6,  KB_SHIFT_F7, KB_SHIFT_F8, KB_SHIFT_F9,  KB_SHIFT_F10,  KB_CTRL_F1,   KB_CTRL_F2,  KB_CTRL_F3,
        KB_CTRL_F4,   KB_CTRL_F5,  KB_CTRL_F6,  KB_CTRL_F7,   KB_CTRL_F8,    KB_CTRL_F9,   KB_CTRL_F10, KB_ALT_F1,
        KB_ALT_F2,    KB_ALT_F3,   KB_ALT_F4,   KB_ALT_F5,    KB_ALT_F6,     KB_ALT_F7,    KB_ALT_F8,   KB_ALT_F9,
        KB_ALT_F10,
        0x0300,  // Ctrl-2 (Ctrl-@)
    };
    for (uint16_t k : named)
        if (key == k) return true;
    for (int c = 0x20; c < 0x7F; ++c)
        if (kb_alt(static_cast<char>(c)) != 0 && key == kb_alt(static_cast<char>(c))) return true;
    return false;
}

// A code the BIOS gives: an extended key; a character of code page 437's
// upper half with scan code 0 (typed on the keypad); or an ASCII character
// with the scan code of the US-layout key that types it.
bool bios_key(uint16_t key) {
    uint8_t scan = key >> 8, ch = key & 0xFF;
    if (ch == 0) return extended_key(key);
    if (scan == 0) return ch >= 0x80;
    if (ch >= 0x80) return false;
    switch (key) {
        case KB_ESC:
        case KB_ENTER:
        case KB_BACKSPACE:
        case KB_CTRL_BACKSPACE:
        case KB_TAB: return true;
        default: break;
    }
    if (ch == 0x7F || ch == 0x1B || ch == 0x08 || ch == 0x09 || ch == 0x0D) return false;
    if (ch < 0x20) {
        if (ch <= 0x1A) return key == kb_ctrl(static_cast<char>(ch + 0x40));
        return scan <= 0x39;  // Ctrl with \ ] 6 -
    }
    if (kb_letter_scan(static_cast<char>(ch))) return scan == kb_letter_scan(static_cast<char>(ch));
    return scan >= 0x02 && scan <= 0x39;
}

// What the decoder says after a run.
struct Outcome {
    Keys keys;
    bool broken = false;
    int suspends = 0;
};

void take(host::KeyDecoder& d, Outcome* out, bool suspend_key) {
    uint16_t k;
    while (d.next(&k)) {
        FUZZ_CHECK(bios_key(k), "key " + hex(k) + " is no BIOS code");
        FUZZ_CHECK(k != KB_CTRL_C, "Ctrl-C came out as a key");
        FUZZ_CHECK(!(suspend_key && k == KB_CTRL_Z), "Ctrl-Z came out as a key while it suspends");
        out->keys.push_back(k);
    }
    while (d.take_suspend()) ++out->suspends;
}

void wait_over(host::KeyDecoder& d, Outcome* out, bool suspend_key) {
    d.timeout();
    FUZZ_CHECK(!d.incomplete(), "bytes still pending after the escape wait");
    take(d, out, suspend_key);
}

void finish(host::KeyDecoder& d, Outcome* out) { out->broken = d.break_requested(); }

// Each stretch between two waits in one read.
Outcome whole(const std::vector<Read>& reads, bool suspend_key) {
    host::KeyDecoder d;
    d.set_suspend_key(suspend_key);
    Outcome out;
    std::string stretch;
    for (size_t i = 0; i < reads.size(); ++i) {
        stretch += reads[i].bytes;
        if (!reads[i].wait_over && i + 1 < reads.size()) continue;
        d.feed(stretch.data(), stretch.size());
        take(d, &out, suspend_key);
        wait_over(d, &out, suspend_key);
        stretch.clear();
    }
    finish(d, &out);
    return out;
}

// The reads as the input cuts them.
Outcome in_reads(const std::vector<Read>& reads, bool suspend_key) {
    host::KeyDecoder d;
    d.set_suspend_key(suspend_key);
    Outcome out;
    for (const Read& r : reads) {
        d.feed(r.bytes.data(), r.bytes.size());
        take(d, &out, suspend_key);
        if (r.wait_over) wait_over(d, &out, suspend_key);
    }
    wait_over(d, &out, suspend_key);
    finish(d, &out);
    return out;
}

bool utf8_lead(uint8_t b) { return b >= 0xC2 && b <= 0xF4; }

// One byte a read, checking each step.
Outcome byte_by_byte(const std::vector<Read>& reads, bool suspend_key) {
    host::KeyDecoder d;
    d.set_suspend_key(suspend_key);
    Outcome out;
    for (const Read& r : reads) {
        for (char c : r.bytes) {
            uint8_t b = static_cast<uint8_t>(c);
            bool was_pending = d.incomplete();
            size_t before = out.keys.size();
            d.feed(&c, 1);
            take(d, &out, suspend_key);
            if (!was_pending) {
                // Only the start of a sequence is kept back.
                FUZZ_CHECK(!d.incomplete() || b == 0x1B || utf8_lead(b), "byte " + hex(b) + " kept pending alone");
                if (b >= 0x20 && b < 0x7F) {
                    FUZZ_CHECK(out.keys.size() == before + 1 && (out.keys.back() & 0xFF) == b,
                               "printable byte " + hex(b) + " is not its own key");
                }
            }
            if (!d.incomplete()) {
                // With nothing pending the end of the wait changes nothing.
                size_t now = out.keys.size();
                wait_over(d, &out, suspend_key);
                FUZZ_CHECK(out.keys.size() == now, "the escape wait made keys of nothing pending");
            }
        }
        if (r.wait_over) wait_over(d, &out, suspend_key);
    }
    wait_over(d, &out, suspend_key);
    finish(d, &out);
    return out;
}

bool same(const Outcome& a, const Outcome& b) {
    return a.keys == b.keys && a.broken == b.broken && a.suspends == b.suspends;
}

std::string describe(const Outcome& o) {
    std::string s;
    for (uint16_t k : o.keys) s += hex(k) + " ";
    return s + (o.broken ? "break " : "") + std::to_string(o.suspends) + " suspends";
}

// A control character typed on its own or inside a sequence is a key (or the
// break, or a suspend): sequences never swallow one. Keys from sequences may
// add control characters (keypad Enter), never take them away.
void check_controls(const std::string& bytes, const Outcome& o, bool suspend_key) {
    size_t typed = 0, got = 0;
    bool ctrl_c = false;
    for (char c : bytes) {
        uint8_t b = static_cast<uint8_t>(c);
        if (b == 0x03) ctrl_c = true;
        if ((b < 0x20 && b != 0x1B && b != 0x03) || b == 0x7F) ++typed;
    }
    for (uint16_t k : o.keys) {
        uint8_t ch = k & 0xFF;
        if ((ch != 0 && ch < 0x20 && k != KB_ESC) || k == 0x0300 || k == KB_CTRL_BACKSPACE) ++got;
    }
    if (suspend_key) got += static_cast<size_t>(o.suspends);
    FUZZ_CHECK(o.broken == ctrl_c, ctrl_c ? "a Ctrl-C was lost" : "a break without Ctrl-C");
    FUZZ_CHECK(got >= typed, "control bytes lost: " + std::to_string(typed) + " typed, " + std::to_string(got) +
                                 " keys: " + describe(o));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    bool suspend_key = in.byte() & 1;
    int cuts = in.byte();
    std::vector<size_t> lengths;
    std::vector<bool> waits;
    for (int i = 0; i < cuts && !in.empty(); ++i) {
        uint8_t c = in.byte();
        lengths.push_back(1 + (c & 0x7F));
        waits.push_back(c & 0x80);
    }
    std::string bytes(reinterpret_cast<const char*>(data) + in.pos, size - in.pos);

    std::vector<Read> reads;
    size_t pos = 0;
    for (size_t i = 0; i < lengths.size() && pos < bytes.size(); ++i) {
        size_t n = std::min(lengths[i], bytes.size() - pos);
        reads.push_back({bytes.substr(pos, n), waits[i]});
        pos += n;
    }
    if (pos < bytes.size()) reads.push_back({bytes.substr(pos), false});

    Outcome reference = whole(reads, suspend_key);
    Outcome cut = in_reads(reads, suspend_key);
    FUZZ_CHECK(same(reference, cut),
               "reads cut elsewhere give other keys: " + describe(reference) + " against " + describe(cut));
    Outcome single = byte_by_byte(reads, suspend_key);
    FUZZ_CHECK(same(reference, single),
               "one byte a read gives other keys: " + describe(reference) + " against " + describe(single));
    check_controls(bytes, reference, suspend_key);
    return 0;
}
