// The dialog elements' shared state and the push-back stack's clearing.
#include "dialog/shared.h"

#include "screen/screen.h"

KeyStack key_stack = {{0}, 0};
uint16_t shift_state = 0;
int16_t help_context = -1;
uint16_t last_key = 0;

uint16_t drop_pushed_key() {
    if (key_stack.count == 0) return 0;
    key_stack.count--;
    return 1;
}

void flush_keys() {
    drain_keys();
    key_stack.count = 0;
}
