// The dialog toolkit's own globals back to their values at program start,
// for in-process tests that run several dialogs in one process.
#pragma once

#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"

namespace support {

inline void fresh_dialog_globals() {
    scroll_blank_drawn = 1;
    help_busy = 0;
    message_is_warning = 0;
}

}  // namespace support
