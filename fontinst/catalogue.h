// The font catalogue's line format and the font file names taken from its
// entries, apart from any file or screen so that they can be checked alone.
#pragma once

#include <cstddef>

// A line holding this anywhere ends the catalogue's header.
bool catalogue_header_end(const char* line);

// One line as read (at most 79 characters, its line end included). False for
// the empty line that ends the list; otherwise the entry text (the line
// without its line end and leading spaces) is stored into out.
bool catalogue_entry(const char* line, char* out, size_t size);

enum FontNameResult {
    FONT_NAME_OK,
    FONT_NAME_NO_FIF,  // the entry holds no ".FIF"
    FONT_NAME_NO_TQ,   // ".FIF" but no "TQ" where the name would begin
    FONT_NAME_UNSAFE,  // would change the unpacker's command or leave the
                       // destination: <, >, |, 7Fh, a quote, a wildcard, a
                       // drive, a directory or ".."; or too long for name
};

// The font file name of a catalogue entry into name (size bytes).
FontNameResult font_file_name(const char* entry, char* name, size_t size);

// True when the destination can go into the unpacker's command line as typed
// without changing what the command does.
bool destination_is_safe(const char* dir);
