// ImageDisk and TeleDisk writers (see disk_formats.h).
#include "sample/tools/disk_formats.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace disk_formats {

namespace {

// Builds two container formats in memory from a raw image whose sectors lie in cylinder, head,
// sector order, and the compressor one of them can use. Both writers walk the same nested loops
// with a running sector index, so raw must hold at least as many bytes as the geometry multiplies
// out to. Each sector is tested for a repeating pattern and stored short when it has one. For the
// advanced form the whole body is assembled first and then coded in one pass, with the header left
// outside. The coder's tree changes after each symbol, so its steps must stay in the order a
// decoder repeats them.
int size_code(int sector_size) {
    // The code counts doublings of 128: 512 gives 2, since 128 << 2 is 512. A size between two
    // powers is rounded up to the larger one's code.
    int code = 0;
    while ((128 << code) < sector_size) ++code;
    return code;
}

// Comparing each byte with the one a period earlier proves the whole block repeats its first
// period bytes. With period 2, "ABAB" passes, and so does a run of one byte.
bool uniform(const char* data, size_t size, size_t period) {
    for (size_t i = period; i < size; ++i)
        if (data[i] != data[i - period]) return false;
    return true;
}

void put16(std::string* out, unsigned v) {
    out->push_back(char(v & 0xff));
    out->push_back(char((v >> 8) & 0xff));
}

// The adaptive Huffman coder and the LZSS window of LZHUF (Haruyasu
// Yoshizaki's public-domain lzhuf.c, as TeleDisk uses it).
class Lzhuf {
public:
    // Greedy matching: at each position the longest earlier match found is taken, or else one
    // literal. The output and bit buffer are not reset here, so one object serves one input.
    std::string encode(const std::string& data) {
        start_huffman();
        // One list of positions for each 16-bit key, in ascending order because positions are
        // entered as the input advances.
        std::vector<std::vector<uint32_t>> chains(1 << 16);
        size_t n = data.size();
        const unsigned char* d = reinterpret_cast<const unsigned char*>(data.data());
        size_t i = 0;
        // Different triples can share a key, so a chain entry is just a candidate and its bytes
        // are compared below. It reads three bytes, hence the bounds checks before each use.
        auto key = [&](size_t at) { return (unsigned(d[at]) << 8 ^ unsigned(d[at + 1]) << 4 ^ d[at + 2]) & 0xffff; };
        while (i < n) {
            size_t best = 0, best_distance = 0;
            if (i + THRESHOLD < n) {
                std::vector<uint32_t>& chain = chains[key(i)];
                int looked = 0;
                // The newest positions come first, so distances only grow and the first one too
                // far ends the search. The limit of 64 candidates bounds the time on repetitive
                // data, at the price of perhaps missing a longer match.
                for (size_t c = chain.size(); c-- > 0 && looked < 64; ++looked) {
                    size_t at = chain[c];
                    size_t distance = i - at;
                    if (distance > WINDOW - F) break;
                    size_t len = 0;
                    while (len < F && i + len < n && d[at + len] == d[i + len]) ++len;
                    // Strictly longer, so among equal lengths the nearest match wins, and small
                    // distances have shorter codes.
                    if (len > best) {
                        best = len;
                        best_distance = distance;
                        if (len == F) break;
                    }
                }
            }
            size_t step = 1;
            if (best > THRESHOLD) {
                // Lengths share the alphabet with literals, above 255: a match of 3 becomes symbol
                // 256 and one of 60 becomes 313, the last of the 314 symbols.
                encode_char(unsigned(255 - THRESHOLD + best));
                encode_position(unsigned(best_distance - 1));
                step = best;
            } else {
                encode_char(d[i]);
            }
            // Positions inside a match are entered too, so that later matches can start there. The
            // last two bytes of the input have no full triple and are left out.
            for (size_t k = 0; k < step; ++k, ++i)
                if (i + 2 < n) chains[key(i)].push_back(uint32_t(i));
        }
        // The last bits, fewer than eight, go out as one byte filled up with zero bits.
        if (putlen > 0) out_.push_back(char(putbuf >> 8));
        return out_;
    }

private:
    static constexpr size_t WINDOW = 4096;
    static constexpr size_t F = 60;
    static constexpr size_t THRESHOLD = 2;
    static constexpr int N_CHAR = 256 - int(THRESHOLD) + int(F);
    static constexpr int T = N_CHAR * 2 - 1;
    static constexpr int R = T - 1;
    static constexpr unsigned MAX_FREQ = 0x8000;

    unsigned freq[T + 1];
    // Indexes below T are tree nodes and hold their parent; indexes from T up are symbols and hold
    // their leaf node.
    int prnt[T + N_CHAR];
    // A value of T or more marks a leaf for symbol value - T; a smaller one is the first of two
    // children that sit side by side.
    int son[T];
    unsigned putbuf = 0;  // 16 bits
    int putlen = 0;
    std::string out_;

    // The l code bits must be at the top of the 16-bit c. putbuf keeps the putlen waiting bits at
    // its top, fewer than eight between calls.
    void putcode(int l, unsigned c) {
        putbuf = (putbuf | (c >> putlen)) & 0xffff;
        if ((putlen += l) >= 8) {
            out_.push_back(char(putbuf >> 8));
            if ((putlen -= 8) >= 8) {
                out_.push_back(char(putbuf & 0xff));
                putlen -= 8;
                // Two bytes went out, so the tail of c that the first shift pushed off is fetched
                // again. With 7 bits waiting and 12 new ones, 19 bits leave 3, and c << 9 brings
                // those 3 to the top.
                putbuf = (c << (l - putlen)) & 0xffff;
            } else {
                putbuf = (putbuf << 8) & 0xffff;
            }
        }
    }

    // Gives each symbol a count of 1 and pairs nodes upwards, so the 314 leaves take nodes 0 to
    // 313 and the root is node 626. Nodes stay sorted by count, which update() relies on.
    void start_huffman() {
        for (int i = 0; i < N_CHAR; ++i) {
            freq[i] = 1;
            son[i] = i + T;
            prnt[i + T] = i;
        }
        int i = 0;
        for (int j = N_CHAR; j <= R; ++j, i += 2) {
            freq[j] = freq[i] + freq[i + 1];
            son[j] = i;
            prnt[i] = prnt[i + 1] = j;
        }
        // A sentinel above any count the root can reach; it stops the scan in update() without a
        // bounds check.
        freq[T] = 0xffff;
        // Parent 0 means the root. No other node has it, because a parent's index is higher than
        // its children's.
        prnt[R] = 0;
    }

    // Halves the leaf counts and rebuilds the tree above them, which keeps counts bounded and lets
    // recent data weigh more.
    void reconstruct() {
        int j = 0;
        for (int i = 0; i < T; ++i)
            if (son[i] >= T) {
                // Rounding up keeps a count of 1 at 1, so no symbol drops to zero. The leaves move
                // to the front in their old order, which halving does not disturb.
                freq[j] = (freq[i] + 1) / 2;
                son[j] = son[i];
                ++j;
            }
        for (int i = 0, k, jj = N_CHAR; jj < T; i += 2, ++jj) {
            k = i + 1;
            unsigned f = freq[jj] = freq[i] + freq[k];
            // Finds the place where the new parent keeps the counts sorted; the nodes above it
            // then move up by one.
            for (k = jj - 1; f < freq[k]; --k) {
            }
            ++k;
            size_t l = size_t(jj - k);
            std::memmove(&freq[k + 1], &freq[k], l * sizeof freq[0]);
            freq[k] = f;
            std::memmove(&son[k + 1], &son[k], l * sizeof son[0]);
            son[k] = i;
        }
        // Nodes have moved, so the parent links are derived afresh from the child links.
        for (int i = 0; i < T; ++i) {
            int k = son[i];
            if (k >= T)
                prnt[k] = i;
            else
                prnt[k] = prnt[k + 1] = i;
        }
    }

    // Adds one to the symbol's leaf and each node above it. A node that outgrows its neighbours
    // changes places with the last node of its old count: in 4, 4, 4, 5 the first becomes 5 and
    // swaps with the third, giving 4, 4, 5, 5.
    void update(int c) {
        if (freq[R] == MAX_FREQ) reconstruct();
        c = prnt[c + T];
        do {
            unsigned k = ++freq[c];
            int l = c + 1;
            if (k > freq[l]) {
                while (k > freq[++l]) {
                }
                --l;
                freq[c] = freq[l];
                freq[l] = k;
                int i = son[c];
                prnt[i] = l;
                if (i < T) prnt[i + 1] = l;
                int j = son[l];
                son[l] = i;
                prnt[j] = c;
                if (j < T) prnt[j + 1] = c;
                son[c] = j;
                // The climb goes on from the node's new place, whose parent is the one that must
                // be counted.
                c = l;
            }
        } while ((c = prnt[c]) != 0);
    }

    // Climbs from leaf to root, so the bits appear last first; shifting right each time leaves the
    // bit nearest the root on top, as putcode() wants it. An odd node index gives a 1. The tree is
    // updated only after the code is out, because a decoder knows the symbol only then.
    void encode_char(unsigned c) {
        unsigned code = 0;
        int len = 0;
        int k = prnt[c + T];
        do {
            code >>= 1;
            if (k & 1) code += 0x8000;
            ++len;
        } while ((k = prnt[k]) != R);
        // Codes longer than 16 bits do not occur with 314 symbols whose
        // counts are halved at 8000h.
        putcode(len, code);
        update(int(c));
    }

    // Splits the distance less one: the upper six bits take a prefix code of 3 to 8 bits, the
    // lower six go out as they are. For distance 100, 99 splits into 1 and 35. The search limit
    // keeps c below 4096, so the index stays within the tables.
    void encode_position(unsigned c) {
        static const unsigned char p_len[64] = {3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
                                                6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
                                                7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
        static const unsigned char p_code[64] = {
            0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
            0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
            0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
            0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
        unsigned i = c >> 6;
        putcode(p_len[i], unsigned(p_code[i]) << 8);
        putcode(6, (c & 0x3f) << 10);
    }
};

}  // namespace

bool geometry_of(size_t raw_size, DiskGeometry* g) {
    struct Known {
        size_t kb;
        int cylinders, heads, sectors;
    };
    static const Known known[] = {{160, 40, 1, 8},   {180, 40, 1, 9},   {320, 40, 2, 8},
                                  {360, 40, 2, 9},   {720, 80, 2, 9},   {1200, 80, 2, 15},
                                  {1440, 80, 2, 18}, {1680, 80, 2, 21}, {2880, 80, 2, 36}};
    // Only an exact size matches: 1,474,560 bytes is 1440 * 1024 and gives 80, 2, 18. On failure
    // *g is left untouched.
    for (const Known& k : known)
        if (raw_size == k.kb * 1024) {
            *g = DiskGeometry{k.cylinders, k.heads, k.sectors, 512};
            return true;
        }
    return false;
}

unsigned td0_crc(const unsigned char* data, size_t size) {
    unsigned crc = 0;
    for (size_t i = 0; i < size; ++i) {
        // Bytes enter at the top of a 16-bit register, highest bit first; the masks are needed
        // because unsigned is wider than that.
        crc ^= unsigned(data[i]) << 8;
        for (int b = 0; b < 8; ++b) crc = crc & 0x8000 ? ((crc << 1) ^ 0xA097) & 0xffff : (crc << 1) & 0xffff;
    }
    return crc;
}

std::string lzhuf_compress(const std::string& data) { return Lzhuf().encode(data); }

std::string imd_image(const std::string& raw, const DiskGeometry& g, const std::set<long>& bad, ImdBad how) {
    std::string out = "IMD 1.18: 03/01/2027 12:00:00\r\nA diskette of the tests.\r\n\x1a";
    size_t size = size_t(g.sector_size);
    long lba = 0;
    // 500 kbps MFM for high density, 250 kbps MFM below.
    char mode = size_t(g.cylinders) * g.heads * g.sectors * size > 737280 ? 3 : 5;
    for (int c = 0; c < g.cylinders; ++c)
        for (int h = 0; h < g.heads; ++h) {
            out += {mode, char(c), char(h), char(g.sectors), char(size_code(g.sector_size))};
            // The sector numbering map: numbers from 1 in plain order, matching the order of the
            // data records that follow.
            for (int s = 1; s <= g.sectors; ++s) out.push_back(char(s));
            for (int s = 0; s < g.sectors; ++s, ++lba) {
                const char* data = raw.data() + size_t(lba) * size;
                bool marked = bad.count(lba) != 0;
                if (marked && how == ImdBad::UNAVAILABLE) {
                    // This record is its type byte alone, with no data after it.
                    out.push_back(0x00);
                } else if (uniform(data, size, 1)) {
                    // A marked sector has the type of its unmarked twin plus 4, so the data layout
                    // after it is the same.
                    out.push_back(marked ? 0x06 : 0x02);
                    out.push_back(data[0]);
                } else {
                    out.push_back(marked ? 0x05 : 0x01);
                    out.append(data, size);
                }
            }
        }
    return out;
}

std::string td0_image(const std::string& raw, const DiskGeometry& g, bool advanced) {
    size_t size = size_t(g.sector_size);
    bool high = size_t(g.cylinders) * g.heads * g.sectors * size > 737280;
    // Signature, volume 0, check 0, version 2.1, data rate (2: 500 kbps,
    // 0: 250 kbps), drive type (4: 3.5" high density, 3: double density), no
    // comment, DOS allocation off, sides.
    std::string header = {advanced ? 't' : 'T', advanced ? 'd' : 'D', 0, 0, 0x15,
                          char(high ? 2 : 0),   char(high ? 4 : 3),   0, 0, char(g.heads)};
    // Covers the ten bytes so far and completes the 12-byte header.
    put16(&header, td0_crc(reinterpret_cast<const unsigned char*>(header.data()), header.size()));
    std::string body;
    long lba = 0;
    for (int c = 0; c < g.cylinders; ++c)
        for (int h = 0; h < g.heads; ++h) {
            std::string track = {char(g.sectors), char(c), char(h)};
            // Track and sector headers keep only the low byte of the CRC; the sector's is taken
            // over its unpacked data, whichever method stores it.
            track.push_back(char(td0_crc(reinterpret_cast<const unsigned char*>(track.data()), 3) & 0xff));
            body += track;
            for (int s = 1; s <= g.sectors; ++s, ++lba) {
                const char* data = raw.data() + size_t(lba) * size;
                unsigned crc = td0_crc(reinterpret_cast<const unsigned char*>(data), size) & 0xff;
                body += {char(c), char(h), char(s), char(size_code(g.sector_size)), 0, char(crc)};
                if (uniform(data, size, 2)) {
                    // The length counts what follows it: one method byte, two for the count, two
                    // for the pair. A 512-byte sector has a count of 256.
                    put16(&body, 5);  // method byte, count, pattern
                    body.push_back(1);
                    put16(&body, unsigned(size / 2));
                    body.append(data, 2);
                } else {
                    put16(&body, unsigned(size + 1));
                    body.push_back(0);
                    body.append(data, size);
                }
            }
        }
    // Stands where the next track's sector count would be.
    body.push_back(char(0xff));  // the end of the image
    // TeleDisk pads what it compresses: readers decode a little ahead.
    if (advanced) body.append(16, '\0');
    return header + (advanced ? lzhuf_compress(body) : body);
}

}  // namespace disk_formats
