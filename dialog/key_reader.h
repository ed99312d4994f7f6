// The one routine through which dialog elements wait for keys.
#pragma once

#include <cstdint>

// 1 while read_key shows the help-unavailable message, 0 otherwise.
extern uint16_t help_busy;

// Waits for the next key and returns it, never 0, F1 or Shift-F1. Takes the
// top of key_stack first (key_stack.count one less), else waits on the BIOS
// keyboard; while it waits it keeps the lock-key indicators current
// (refresh_lock_indicators: shift_state, lock_state_drawn, row 24) and, with
// output in a multitasker's shadow buffer, gives the time slice away. An
// ordinary key is returned as its character alone (high byte 0), an extended
// key as the keyboard gives it. A pushed-back 0 is skipped. F1 with
// help_context not -1 shows "Help file is unavailable" on the message line
// with show_message (help_busy 1 meanwhile); any other F1 and every Shift-F1
// beeps once; neither is returned.
uint16_t read_key();
// One look at the BIOS keyboard without waiting: returns the waiting key as
// the BIOS gives it (character low, scan code high) and takes it out of the
// buffer; with none waiting returns 0 and stores the BIOS shift flags (high
// byte 0) in shift_state.
uint16_t poll_key();
