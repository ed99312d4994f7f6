// The boxed pick list with incremental pointing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "screen/shared.h"

// Called with the highlighted index each time the highlight moves, after the
// box has been painted.
typedef void (*OnMove)(int16_t index);
// Called for keys the menu has no use for: null = not handled (the key goes on
// to first-letter search or pointing); far_all_ones() = pick as if F2 were
// pressed; anything else = a message shown on the message line.
typedef const char* (*KeyHook)(int16_t index, uint16_t key);
// Stores the entry's mark character (shown before its text); 0 when the entry
// may be picked, else "Entry not available" refuses it.
typedef int16_t (*Availability)(const char* entry, char* mark);

// The heap the menu takes its save buffer and pointing history from
// (tests make it fail).
extern void* (*popup_malloc)(size_t size);

// The availability of a menu without one: a blank mark, every entry available.
int16_t default_entry_mark(const char* entry, char* mark);
// An Alt key as its character (0 when it is none); shifted gets the digit row's
// shifted character, or 0.
uint16_t map_alt_key(uint16_t key, uint16_t* shifted);

// Shows entries in a framed box at (top, left) (negative: counted from the
// bottom or right edge, -1 touching it), rows entries to a page (-1: all),
// highlights *selection (0 when out of range) and lets the user move, search
// by first letter or point with Alt keys until a pick or Esc.
//   exit_keys   further keys that pick the highlighted entry; null = none
//   restore     1: the screen under the box comes back on every exit, and the
//               box is never taller than the list; 0: a kept box, which stays
//               on the screen after a pick, is blanked with normal blanks
//               after Esc, keeps the height asked for, and is closed like Esc
//               by Left when Left is among exit_keys
//   store_always 1: *selection gets the highlighted index on every exit, Esc
//               included; otherwise only when an entry is picked
//   min_width   narrowest text column, -1 = none
//   key_hook, availability: see their types; null = none, default_entry_mark
//   separator   what divides an entry's leading part from the text that
//               pointing matches; null = none
// Returns 0 when an entry was picked (Enter, an exit key, the hook), 1 after
// Esc, Left in a kept box, a failed allocation (its message shown) or an empty
// list. last_key = the key that ended it (3C00h for a pick through the hook);
// it is left alone when the save buffer cannot be had, and nothing is drawn.
// While it runs help_context = help; afterwards help_context, current_attr and
// the cursor are as before, and the mode word shows "MENU". Sets match_offset.
int16_t popup_menu_core(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                        KeyList exit_keys, int16_t rows, int16_t restore, int16_t store_always, int16_t min_width,
                        KeyHook key_hook, Availability availability, const char* separator);

// The entry points. popup_menu restores the screen and stores the selection
// only on a pick; run_popup_menu and run_popup_menu_ex do the
// same with the cursor parked during the call and put back afterwards. The
// kept menus leave their box after a pick and always store the selection.
// Arguments and result as for popup_menu_core; those not taken are null or -1.
int16_t run_popup_menu(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                       KeyList exit_keys, int16_t rows);
int16_t run_popup_menu_ex(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left,
                          OnMove on_move, KeyList exit_keys, int16_t rows, Availability availability,
                          const char* separator);
int16_t popup_menu(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                   KeyList exit_keys, int16_t rows);
int16_t popup_menu_kept(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left, OnMove on_move,
                        KeyList exit_keys, int16_t rows, int16_t min_width, KeyHook key_hook);
int16_t popup_menu_kept_ex(StringList entries, int16_t* selection, int16_t help, int16_t top, int16_t left,
                           OnMove on_move, KeyList exit_keys, int16_t rows, int16_t min_width, KeyHook key_hook,
                           Availability availability, const char* separator);
