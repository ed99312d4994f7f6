// The font catalogue and the Select command's installation steps.
#pragma once

#include <cstddef>
#include <cstdint>

// The font catalogue on the font disk.
constexpr char CATALOGUE[] = "TQFIF.DOC";

// 100 entries of 80 bytes each and a terminating null; read on the first Select.
extern char* font_catalogue[101];
extern uint16_t catalogue_loaded;

// The heap the catalogue lines come from (tests make it fail).
extern void* (*catalogue_malloc)(size_t size);

void load_catalogue();
// 1 when the user chose Replace.
int16_t confirm_replace();
// Clears the screen, prints the line at the top left and ends with status 1.
[[noreturn]] void fatal_error(const char* format, const char* argument);

// Frees the catalogue and reads it again on the next Select (tests).
void forget_catalogue();
