// Each kind of file is made of pieces a real one has: words and lines for
// text, a pool of instruction patterns with operands for code, fixed-width
// records for databases. A small generator of our own keeps the bytes the
// same everywhere (the standard library's distributions are not).
#include "sample/tools/realistic_data.h"

#include <cstdint>
#include <vector>

namespace sample {

namespace {

struct Random {
    uint64_t state;
    explicit Random(const std::string& seed) : state(1469598103934665603ull) {
        for (char c : seed) state = (state ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<uint32_t>(state >> 16);
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

std::vector<std::string> vocabulary(Random& r, size_t count) {
    static const char* const syllables[] = {"ta",  "bri", "re",  "port", "da",  "ta",  "se",  "lec", "tion", "col",
                                            "umn", "pri", "nt",  "er",   "fi",  "le",  "in",  "dex", "sum",  "ma",
                                            "ry",  "to",  "tal", "of",   "the", "and", "for", "val", "ue",   "line"};
    std::vector<std::string> words;
    for (size_t i = 0; i < count; i++) {
        std::string w;
        for (uint32_t n = 1 + r.below(3); n > 0; n--) w += syllables[r.below(30)];
        words.push_back(w);
    }
    return words;
}

std::string text(Random& r, size_t size) {
    std::vector<std::string> words = vocabulary(r, 400);
    std::string out;
    while (out.size() < size) {
        uint32_t n = 6 + r.below(9);
        std::string line;
        for (uint32_t i = 0; i < n; i++) {
            // Common words often, rare ones now and then, as in prose.
            uint32_t pick = r.below(4) ? r.below(40) : r.below(400);
            line += (i ? " " : "") + words[pick];
            if (r.below(16) == 0) line += " " + std::to_string(r.below(10000));
        }
        line[0] = static_cast<char>(line[0] - 'a' + 'A');
        out += line + ".\r\n";
        if (r.below(12) == 0) out += "\r\n";
    }
    out.resize(size);
    return out;
}

std::string code(Random& r, size_t size) {
    // Instruction patterns: an opcode run of 1 to 3 bytes, then 0 to 2
    // operand bytes.
    struct Pattern {
        std::string opcode;
        int operands;
    };
    std::vector<Pattern> pool;
    for (int i = 0; i < 160; i++) {
        Pattern p;
        for (uint32_t n = 1 + r.below(3); n > 0; n--) p.opcode.push_back(static_cast<char>(r.next()));
        p.operands = static_cast<int>(r.below(3));
        pool.push_back(p);
    }
    std::string strings = text(r, 4096);
    std::string out;
    while (out.size() < size) {
        uint32_t what = r.below(100);
        if (what < 3) {
            // A string of the program's messages.
            size_t at = r.below(4000);
            out += strings.substr(at, 8 + r.below(60));
            out.push_back('\0');
        } else if (what < 5) {
            // A table of words.
            uint32_t v = r.below(65536), step = 1 + r.below(64);
            for (uint32_t n = 4 + r.below(24); n > 0; n--, v += step) {
                out.push_back(static_cast<char>(v & 0xff));
                out.push_back(static_cast<char>(v >> 8 & 0xff));
            }
        } else {
            const Pattern& p = pool[r.below(8) ? r.below(40) : r.below(160)];
            out += p.opcode;
            // Operands: mostly the few offsets and constants a program uses
            // again and again.
            for (int k = 0; k < p.operands; k++)
                out.push_back(static_cast<char>(r.below(3) ? r.below(24) * 2 : r.next()));
        }
    }
    out.resize(size);
    return out;
}

std::string records(Random& r, size_t size, size_t record) {
    std::vector<std::string> words = vocabulary(r, 120);
    std::string out(32, '\0');  // a header
    out[0] = 0x03;
    while (out.size() < size) {
        std::string rec = " ";
        while (rec.size() < record) {
            std::string field = r.below(3) ? words[r.below(120)] : std::to_string(r.below(100000));
            field.resize(12, ' ');
            rec += field;
        }
        rec.resize(record);
        out += rec;
    }
    out.resize(size);
    return out;
}

std::string pages(Random& r, size_t size) {
    // Index pages: sorted keys, each with a record number.
    std::vector<std::string> words = vocabulary(r, 200);
    std::string out;
    uint32_t number = 1;
    while (out.size() < size) {
        std::string key = words[r.below(200)];
        key.resize(10, ' ');
        out += key;
        number += 1 + r.below(20);
        for (int k = 0; k < 4; k++) out.push_back(static_cast<char>(number >> (8 * k) & 0xff));
    }
    out.resize(size);
    return out;
}

std::string bitmaps(Random& r, size_t size) {
    // Glyphs: rows of a few shapes, often repeated, some noise.
    std::string out;
    while (out.size() < size) {
        uint32_t shape = r.below(16);
        for (int row = 0; row < 16; row++) {
            unsigned bits = (shape * 0x1111u >> (row % 8)) & 0xff;
            if (r.below(6) == 0) bits ^= 1u << r.below(8);
            out.push_back(static_cast<char>(bits));
        }
    }
    out.resize(size);
    return out;
}

bool ends_with(const std::string& s, const char* tail) {
    std::string t = tail;
    return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

}  // namespace

std::string realistic_contents(const std::string& name, size_t size) {
    Random r(name);
    if (ends_with(name, ".exe") || ends_with(name, ".ovl") || ends_with(name, ".pcf")) return code(r, size);
    if (ends_with(name, ".dbf")) return records(r, size, 1 + 12 * (2 + r.below(6)));
    if (ends_with(name, ".ndx")) return pages(r, size);
    if (ends_with(name, ".fif")) return bitmaps(r, size);
    return text(r, size);
}

}  // namespace sample
