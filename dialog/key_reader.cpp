// read_key and poll_key: pushed-back keys first, then the BIOS keyboard, the help keys kept back.
#include "dialog/key_reader.h"

#include "dialog/message_line.h"
#include "dialog/shared.h"
#include "dialog/status_line.h"
#include "platform/pc/pc.h"
#include "screen/screen.h"

uint16_t help_busy = 0;

uint16_t poll_key() {
    uint16_t key = 0;
    if (bios_key_ready(&key)) return bios_read_key();
    shift_state = bios_shift_flags() & 0x00FF;
    return 0;
}

uint16_t read_key() {
    for (;;) {
        uint16_t key;
        if (key_stack.count > 0) {
            key = key_stack.keys[--key_stack.count];
        } else {
            while ((key = poll_key()) == 0) {
                refresh_lock_indicators();
                if (video_state.shadow_active) release_time_slice();
            }
        }
        // A pushed-back 0 is no key; read_key never hands one out.
        if (key == 0) continue;
        if (key & 0x00FF) key &= 0x00FF;

        if (key == KEY_F1 || key == KEY_SHIFT_F1) {
            if (key == KEY_F1 && help_context != -1 && !help_busy) {
                help_busy = 1;
                show_message("Help file is unavailable");
                help_busy = 0;
            } else {
                beep(1);
            }
            continue;
        }
        return key;
    }
}
