// The dialog toolkit's own globals back to their values at program start,
// for in-process tests that run several dialogs in one process.
#pragma once

#include <cstdlib>

#include "dialog/field_display.h"
#include "dialog/field_format.h"
#include "dialog/field_records.h"
#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"

namespace support {

inline void fresh_dialog_globals() {
    scroll_blank_drawn = 1;
    help_busy = 0;
    message_is_warning = 0;
}

// The entry field's globals; the remembered value outlives a call by design,
// so each test or input starts without one.
inline void fresh_field_globals() {
    field_changed = 0;
    field_cursor = 0;
    field_filled = 0;
    field_cursor_col = 0;
    std::free(recall_text);
    recall_text = nullptr;
    recall_kind = 0;
    f3_key = 0;
    cursor_shape_start = 12;
    cursor_shape_end = 13;
    scroll_notify_all = 1;
    decimal_char = '.';
    date_order = 0;
}

}  // namespace support
