// A fresh virtual machine and screen layer for each in-process screen test.
#pragma once

#include "dialog/shared.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"

namespace support {

// The screen layer's and the dialog's shared globals back to their values at program start.
inline void reset_screen_globals() {
    video_state = VideoState{7, 0, 0xB000, 0, 24, 79, 24, 0x0700, 0};
    output_routine = put_char;
    key_stack.count = 0;
    shift_state = 0;
    lock_state_drawn = 0;
    help_context = -1;
    last_key = 0;
}

// Starts the virtual console and resets the globals.
inline void fresh_screen(const vconsole::Options& options = vconsole::Options()) {
    vconsole::start(options);
    reset_screen_globals();
}

// fresh_screen, then screen_init as a program does first.
inline void fresh_screen_init(const vconsole::Options& options = vconsole::Options()) {
    fresh_screen(options);
    screen_init();
}

}  // namespace support
