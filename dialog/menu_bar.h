// The horizontal command menu on rows 1 and 2.
#pragma once

#include <cstdint>

#include "dialog/shared.h"

// Arguments of the menu bar routines:
//  options      the option words (1-20), laid out on row 1 each followed by
//               two blanks; the caller keeps them within 80 columns.
//  descriptions one StringList per option, shown on row 2 while it is
//               highlighted (see show_menu_description).
//  selection    in: the option to highlight first (0 to count - 1, taken on
//               trust; an index outside is read as 0); out: the option chosen,
//               or the highlighted one when an exit key ends the bar; Esc
//               leaves it as it was.
//  help         help context while the bar runs (-1 = none).
//  echo         non-zero: a chosen option's word is written at (0, 0) over 39
//               blanked cells of row 0.
//  exit_keys    keys that end the bar at once with their own code; null for
//               none. Enter, Esc, Right, Left, Home, End and Space never act
//               as exit keys; an exit key goes before the first-letter rule.
//
// While the bar runs: the mode word is "MENU" (set_mode_indicator; not set
// back), help_context = help, every key read is stored in last_key (Enter
// when an option is chosen by its first letter). A key the bar cannot use
// beeps once.
//
// How the bar ends, for menu_bar_core and run_menu_bar_keys; in every case
// the cursor is where the caller had it and current_attr is normal:
//  0         an option was chosen (Enter or its first letter): rows 1 and 2
//            blank, the echo written, help_context the caller's again;
//  -1        Esc: rows 1 and 2 blank, help_context the caller's; also for an
//            empty options list, which blanks row 1 only;
//  otherwise the exit key's code: the bar stays drawn and help_context keeps
//            help, so that the caller can act on the key and call again.

// Parks the cursor, then menu_bar_core without exit keys. Returns 0 when an
// option was chosen (index in *selection), 1 after Esc.
int16_t run_menu_bar(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                     uint16_t echo);
// Parks the cursor, then menu_bar_core; returns its result unchanged.
int16_t run_menu_bar_keys(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                          uint16_t echo, KeyList exit_keys);
// run_menu_bar without parking the cursor: 0 = chosen, 1 = Esc.
int16_t menu_bar(StringList options, const StringList* descriptions, int16_t* selection, int16_t help, uint16_t echo);
// The bar itself: 0 = chosen, -1 = Esc, otherwise the exit key's code.
int16_t menu_bar_core(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                      uint16_t echo, KeyList exit_keys);
// Writes description on row 2 from column 0 in the normal attribute and
// blanks the rest of the row; current_attr is left normal and the cursor
// after the text. A first string holding "%" is a format whose arguments are
// the strings after it (only %s, at most ten; a list that ends earlier gives
// empty strings; any other format is shown literally); otherwise the strings
// are written one after the other with ", " between them.
void show_menu_description(StringList description);
