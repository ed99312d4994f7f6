/*
 * Converts between UTF-8 and code points, and reads grids of cells as text. Searches decode the
 * wanted text first and compare it cell by cell, so the column they report counts cells and not
 * bytes. Reading goes the other way: each row is encoded to UTF-8 and the rows are stacked into
 * one string.
 */
#include "tests/support/terminal_screen.h"

namespace support {

// The first byte carries the length and the top bits, each later byte six more bits: 0x2500 gives
// E2 94 80.
std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::vector<uint32_t> utf8_decode(const std::string& s) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = static_cast<unsigned char>(s[i]);
        // The length comes from the first byte alone, so the input is expected to be valid UTF-8.
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        uint32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        // A sequence cut off by the end of the string still gives one character, made of the bits
        // that are there.
        for (int k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        out.push_back(c);
        i += static_cast<size_t>(len);
    }
    return out;
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // A quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
        // added and the word reopened: a'b becomes 'a'\''b'.
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string ScreenGrid::row_text(int row) const {
    const auto& r = cells.at(row);
    size_t end = r.size();
    while (end > 0 && r[end - 1].ch == ' ') --end;
    std::string s;
    for (size_t c = 0; c < end; ++c) s += utf8(r[c].ch);
    return s;
}

std::string ScreenGrid::text() const {
    std::string all;
    // Length of the text up to the last row that is not empty; blank rows between filled ones
    // stay.
    size_t keep = 0;
    for (int r = 0; r < rows(); ++r) {
        std::string line = row_text(r);
        all += line + "\n";
        if (!line.empty()) keep = all.size();
    }
    return all.substr(0, keep);
}

bool ScreenGrid::find(const std::string& text, int* row, int* col) const {
    std::vector<uint32_t> want = utf8_decode(text);
    if (want.empty()) return false;
    for (int r = 0; r < rows(); ++r) {
        const auto& line = cells[r];
        // A match lies within one row. Adding on the left side keeps the unsigned sizes from
        // wrapping when the text is longer than the row.
        for (size_t c = 0; c + want.size() <= line.size(); ++c) {
            size_t k = 0;
            while (k < want.size() && line[c + k].ch == want[k]) ++k;
            if (k == want.size()) {
                if (row) *row = r;
                if (col) *col = static_cast<int>(c);
                return true;
            }
        }
    }
    return false;
}

bool ScreenGrid::contains(const std::string& text) const { return find(text, nullptr, nullptr); }

}  // namespace support
