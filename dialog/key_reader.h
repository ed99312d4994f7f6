// The one routine through which dialog elements wait for keys.
#pragma once

#include <cstdint>

// 1 while read_key shows the help-unavailable message.
extern uint16_t help_busy;

uint16_t read_key();
uint16_t poll_key();
