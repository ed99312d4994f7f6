// The realistic kit's compression on the host: what is packed unpacks to
// itself, damaged data is refused, and the CRC is the standard one.
#include "sample/pack/lzss.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string pseudo_random(size_t size, unsigned seed) {
    std::string out;
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1103515245u + 12345u;
        out.push_back(static_cast<char>(seed >> 16));
    }
    return out;
}

TEST(Lzss, PackedDataUnpacksToItself) {
    std::string period;
    for (int i = 0; i < 4096; i++) period.push_back(static_cast<char>(i * 7 % 251));
    struct Case {
        const char* label;
        std::string data;
    } cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"shorter than a match", "ab"},
        {"one byte repeated", std::string(100000, 'z')},
        {"incompressible", pseudo_random(70000, 1)},
        // Repeats exactly at the window's reach, and just beyond it.
        {"distance 4096", pseudo_random(4096, 2) + pseudo_random(4096, 2)},
        {"distance 4097", pseudo_random(4097, 3) + pseudo_random(4097, 3).substr(0, 100)},
        {"a period of the window", period + period + period},
        {"text", std::string(5000, 'a') + "Tabrix Tabrix Tabrix\r\n" + pseudo_random(300, 4) + "Tabrix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string packed = sample::lzss_pack(c.data), out;
        ASSERT_TRUE(sample::lzss_unpack(packed, c.data.size(), &out));
        EXPECT_TRUE(out == c.data);
    }
    // It compresses what repeats: a flag byte per eight matches of 18 bytes.
    EXPECT_LT(sample::lzss_pack(std::string(100000, 'z')).size(), 100000u / 18 * 2 + 100000u / 18 / 8 + 8);
    EXPECT_LT(sample::lzss_pack(pseudo_random(70000, 1)).size(), 70000u + 70000u / 8 + 2);
}

TEST(Lzss, DamagedDataIsRefused) {
    std::string data = "Tabrix Tabrix Tabrix";
    std::string packed = sample::lzss_pack(data), out;
    ASSERT_TRUE(sample::lzss_unpack(packed, data.size(), &out));
    // Cut short, too long, a member larger than the data, one smaller.
    EXPECT_FALSE(sample::lzss_unpack(packed.substr(0, packed.size() - 1), data.size(), &out));
    EXPECT_FALSE(sample::lzss_unpack(packed + "x", data.size(), &out));
    EXPECT_FALSE(sample::lzss_unpack(packed, data.size() + 1, &out));
    EXPECT_FALSE(sample::lzss_unpack(packed, data.size() - 1, &out));
    // A match first: it would reach before the start.
    EXPECT_FALSE(sample::lzss_unpack(std::string("\x00\x00\x00", 3), 3, &out));
    // A match longer than what is left of the member.
    const std::string too_long = {'\x01', 'a', '\x00', '\xf0'}, fits = {'\x01', 'a', '\x00', '\x00'};
    EXPECT_FALSE(sample::lzss_unpack(too_long, 5, &out));
    EXPECT_TRUE(sample::lzss_unpack(fits, 4, &out));
    EXPECT_EQ(out, "aaaa");
}

TEST(Lzss, Crc32IsTheStandardOne) {
    EXPECT_EQ(sample::crc32_of(""), 0u);
    EXPECT_EQ(sample::crc32_of("123456789"), 0xcbf43926u);
    EXPECT_EQ(sample::crc32_of("The quick brown fox jumps over the lazy dog"), 0x414fa339u);
}

}  // namespace
