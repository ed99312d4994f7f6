// The boxed pick list with incremental pointing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/shared.h"

typedef void (*OnMove)(int16_t index);
// Null: not handled; far_all_ones(): pick as if F2 were pressed; else a message.
typedef const char* (*KeyHook)(int16_t index, uint16_t key);
// Stores the entry's mark character; 0 when the entry may be picked.
typedef int16_t (*Availability)(const char* entry, char* mark);

// The heap the menu takes its save buffer and pointing history from
// (tests make it fail).
extern void* (*popup_malloc)(size_t size);

int16_t default_entry_mark(const char* entry, char* mark);
// An Alt key as its character (0 when it is none); shifted gets the digit row's
// shifted character, or 0.
uint16_t map_alt_key(uint16_t key, uint16_t* shifted);

int16_t popup_menu_core(StringList entries, int16_t* selection, int16_t help, int16_t top,
                        int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                        int16_t restore, int16_t store_always, int16_t min_width,
                        KeyHook key_hook, Availability availability, const char* separator);

int16_t run_popup_menu(StringList entries, int16_t* selection, int16_t help, int16_t top,
                       int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows);
int16_t run_popup_menu_ex(StringList entries, int16_t* selection, int16_t help, int16_t top,
                          int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                          Availability availability, const char* separator);
int16_t popup_menu(StringList entries, int16_t* selection, int16_t help, int16_t top,
                   int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows);
int16_t popup_menu_ex(StringList entries, int16_t* selection, int16_t help, int16_t top,
                      int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                      Availability availability, const char* separator);
int16_t popup_menu_kept(StringList entries, int16_t* selection, int16_t help, int16_t top,
                        int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                        int16_t min_width, KeyHook key_hook);
int16_t popup_menu_kept_ex(StringList entries, int16_t* selection, int16_t help, int16_t top,
                           int16_t left, OnMove on_move, KeyList exit_keys, int16_t rows,
                           int16_t min_width, KeyHook key_hook, Availability availability,
                           const char* separator);
