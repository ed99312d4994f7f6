// LZSS packing by hash chains: each position is linked to the previous one
// that starts with the same three bytes, and a bounded number of them is
// tried, so that packing a diskette set stays quick.
#include "sample/pack/lzss.h"

#include <algorithm>
#include <vector>

namespace sample {

namespace {

constexpr size_t WINDOW = 4096;
constexpr size_t MIN_MATCH = 3;
constexpr size_t MAX_MATCH = 18;
constexpr int CHAIN_TRIES = 96;
constexpr size_t HASH_SIZE = 1 << 15;

// Reads three bytes, so callers must check that i + MIN_MATCH stays within the data. Different
// triples may share a hash; that only costs a try, since the packer compares the actual bytes.
size_t hash_at(const std::string& d, size_t i) {
    unsigned h = static_cast<unsigned char>(d[i]) << 10 ^ static_cast<unsigned char>(d[i + 1]) << 5 ^
                 static_cast<unsigned char>(d[i + 2]);
    return (h * 2654435761u >> 8) & (HASH_SIZE - 1);
}

}  // namespace

std::string lzss_pack(const std::string& data) {
    std::string out;
    // head holds the newest position for each hash and prev the one before it, with -1 ending a
    // chain. Following prev therefore goes steadily backwards.
    std::vector<long> head(HASH_SIZE, -1), prev(data.size(), -1);
    size_t flag_at = 0;
    // Starts as if a group were full, so the first item opens a flag byte. Empty data gives empty
    // output.
    int bit = 8;
    auto link = [&](size_t i) {
        if (i + MIN_MATCH > data.size()) return;
        size_t h = hash_at(data, i);
        prev[i] = head[h];
        head[h] = static_cast<long>(i);
    };
    size_t i = 0;
    while (i < data.size()) {
        if (bit == 8) {
            // An index, not a pointer, because out may reallocate as it grows before the group's
            // bits are set.
            flag_at = out.size();
            out.push_back('\0');
            bit = 0;
        }
        size_t best = 0, best_distance = 0;
        if (i + MIN_MATCH <= data.size()) {
            size_t limit = std::min(MAX_MATCH, data.size() - i);
            long at = head[hash_at(data, i)];
            // Older links are only farther away, so the first one outside the window ends the
            // search.
            for (int tries = 0; at >= 0 && i - static_cast<size_t>(at) <= WINDOW && tries < CHAIN_TRIES; tries++) {
                size_t n = 0;
                while (n < limit && data[static_cast<size_t>(at) + n] == data[i + n]) n++;
                // Strictly longer, so among equal matches the nearest one wins.
                if (n > best) {
                    best = n;
                    best_distance = i - static_cast<size_t>(at);
                    if (n == limit) break;
                }
                at = prev[static_cast<size_t>(at)];
            }
        }
        if (best >= MIN_MATCH) {
            // Lengths 3 to 18 fit four bits as 0 to 15, and distances 1 to 4096 fit twelve as 0 to
            // 4095. Length 5 at distance 10 gives 2009h, written as 09h 20h.
            unsigned word = static_cast<unsigned>((best - MIN_MATCH) << 12 | (best_distance - 1));
            out.push_back(static_cast<char>(word & 0xff));
            out.push_back(static_cast<char>(word >> 8));
            // Positions inside the match are linked too, so later matches can start there.
            for (size_t k = 0; k < best; k++) link(i + k);
            i += best;
        } else {
            out[flag_at] = static_cast<char>(out[flag_at] | 1 << bit);
            out.push_back(data[i]);
            link(i);
            i++;
        }
        bit++;
    }
    return out;
}

bool lzss_unpack(const std::string& packed, size_t size, std::string* out) {
    out->clear();
    size_t at = 0;
    unsigned flags = 0;
    int bits = 0;
    while (out->size() < size) {
        if (bits == 0) {
            if (at >= packed.size()) return false;
            flags = static_cast<unsigned char>(packed[at++]);
            bits = 8;
        }
        bool literal = flags & 1;
        flags >>= 1;
        bits--;
        if (literal) {
            if (at >= packed.size()) return false;
            out->push_back(packed[at++]);
            continue;
        }
        if (at + 2 > packed.size()) return false;
        unsigned word = static_cast<unsigned char>(packed[at]) | static_cast<unsigned char>(packed[at + 1]) << 8;
        at += 2;
        size_t length = (word >> 12) + MIN_MATCH, distance = (word & 0xfff) + 1;
        // out is shorter than size inside the loop, so the subtraction cannot wrap.
        if (distance > out->size() || length > size - out->size()) return false;
        // Copies byte by byte because a match may overlap its own output: distance 1 with length 5
        // repeats the last byte five times.
        for (size_t k = 0; k < length; k++) out->push_back((*out)[out->size() - distance]);
    }
    return at == packed.size();
}

uint32_t crc32_of(const std::string& data) {
    static uint32_t table[256];
    // Entry 0 is zero even in a filled table, so entry 1 tells whether it has been built.
    if (table[1] == 0) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    }
    uint32_t crc = 0xffffffffu;
    for (char ch : data) crc = table[(crc ^ static_cast<unsigned char>(ch)) & 0xff] ^ (crc >> 8);
    return ~crc;
}

}  // namespace sample
