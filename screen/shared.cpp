/*
 * Gives the shared keyboard, lock and help state its starting values.
 */
#include "screen/shared.h"

KeyStack key_stack = {{0}, 0};
uint16_t shift_state = 0;
uint16_t lock_state_drawn = 0;
int16_t help_context = -1;
uint16_t last_key = 0;
