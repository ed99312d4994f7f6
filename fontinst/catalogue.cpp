#include "fontinst/catalogue.h"

#include <cstdio>
#include <cstring>

namespace {

bool line_end(char c) { return c == '\n' || c == '\r'; }

// What would split or redirect the unpacker's command line: blanks and
// controls end a word, <, > and | redirect or pipe.
bool splits_command(unsigned char c) { return c <= 0x20 || c == 0x7F || std::strchr("<>|", c) != nullptr; }

// In a font name, besides: a quote regroups the unpacker's arguments and a
// wildcard names other files, so the unpacker would write a file that the
// existence test and the replace question never saw; a drive or a directory
// would put the file outside the destination.
bool name_refused(unsigned char c) { return splits_command(c) || std::strchr("\"*?\\/:", c) != nullptr; }

}  // namespace

bool catalogue_header_end(const char* line) { return std::strstr(line, "----") != nullptr; }

bool catalogue_entry(const char* line, char* out, size_t size) {
    if (size == 0) return false;
    out[0] = '\0';
    if (line[0] == '\0' || line_end(line[0])) return false;
    size_t end = 0;
    while (line[end] && !line_end(line[end])) ++end;
    size_t start = 0;
    while (start < end && line[start] == ' ') ++start;
    size_t n = end - start;
    // A read holds at most 79 characters, so the 80-byte block always takes it.
    if (n >= size) n = size - 1;
    std::memcpy(out, line + start, n);
    out[n] = '\0';
    return true;
}

FontNameResult font_file_name(const char* entry, char* name, size_t size) {
    if (size > 0) name[0] = '\0';
    if (!std::strstr(entry, ".FIF")) return FONT_NAME_NO_FIF;
    const char* p = std::strstr(entry, "TQ");
    if (!p) return FONT_NAME_NO_TQ;
    size_t n = 0;
    while (n < 80 && (unsigned char)p[n] > 0x20) ++n;
    if (n >= size) return FONT_NAME_UNSAFE;
    // Any other character goes to DOS as it is: what DOS takes in a name
    // (TQ100%.FIF, TQR&D.FIF) installs, and what it refuses ends in "Cannot
    // copy to".
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)p[i];
        if (name_refused(c)) return FONT_NAME_UNSAFE;
        if (c == '.' && i + 1 < n && p[i + 1] == '.') return FONT_NAME_UNSAFE;
    }
    std::memcpy(name, p, n);
    name[n] = '\0';
    return FONT_NAME_OK;
}

bool destination_is_safe(const char* dir) {
    // Empty, or starting like an option, it would be read as another argument.
    if (dir[0] == '\0' || dir[0] == '-') return false;
    // Only what splits or redirects the command; any other character is for
    // DOS to take or refuse in a name.
    for (const char* p = dir; *p; ++p)
        if (splits_command((unsigned char)*p)) return false;
    return true;
}
