// The horizontal command menu on rows 1 and 2.
#pragma once

#include <cstdint>

#include "dialog/shared.h"

// descriptions: one StringList per option. selection: in the option to
// highlight first, out the one chosen.
int16_t run_menu_bar(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                     uint16_t echo);
int16_t run_menu_bar_keys(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                          uint16_t echo, KeyList exit_keys);
int16_t menu_bar(StringList options, const StringList* descriptions, int16_t* selection, int16_t help, uint16_t echo);
int16_t menu_bar_core(StringList options, const StringList* descriptions, int16_t* selection, int16_t help,
                      uint16_t echo, KeyList exit_keys);
void show_menu_description(StringList description);
