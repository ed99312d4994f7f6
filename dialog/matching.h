// Which menu entry a typed key leads to.
#pragma once

#include <cstdint>

#include "dialog/shared.h"

extern char typed_text[80];
extern char candidate_text[80];
extern int16_t match_offset;

const char* skip_to_word(const char* p, int skip_at);
// The part of the entry that prefix searches compare (what follows the first
// separator), and in offset where it starts.
const char* key_text(const char* entry, const char* separator, int16_t* offset);
const char* skip_field(const char* p, const char* separator);
int16_t search_entries(uint16_t key, StringList entries, int16_t start, int forward, const char* separator,
                       int16_t typed_index, int prefix);
int16_t find_entry_by_letter(uint16_t key, StringList entries, int16_t start, int forward, const char* separator);
int16_t find_entry_incremental(uint16_t key, StringList entries, int16_t start, int16_t typed_index,
                               const char* separator);
int16_t find_option_by_letter(uint16_t key, StringList options);
