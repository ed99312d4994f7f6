#include <cstring>

#include "dialog/entry_field.h"
#include "dialog/field_records.h"
#include "dialog/message_line.h"
#include "fontinst/catalogue.h"
#include "fontinst/fontinst.h"

// The destination field; its members are set before each edit.
FieldDescriptor destination_field = {};

void choose_destination() {
    const int16_t column = static_cast<int16_t>(show_prompt("Destination directory:") + 1);
    destination_field.flags |= EF_WINDOW;
    destination_field.window_left = static_cast<uint16_t>(column);
    destination_field.window_right = 79;
    destination_field.on_scroll = nullptr;

    // Edited in a copy so that a refused path never replaces the one in force.
    char path[sizeof destination_dir];
    memcpy(path, destination_dir, sizeof path);
    path[sizeof path - 1] = 0;
    for (;;) {
        if (edit_field(1, column, path, 80, -1, nullptr, -1, &destination_field, nullptr, nullptr) != 0) return;
        if (!file_exists(path)) {
            show_message("Directory does not exist");
        } else if (!destination_is_safe(path)) {
            // It goes into the unpacker's command as typed, so it is
            // refused here rather than when a font is chosen.
            show_message("Destination has characters a command cannot take");
        } else {
            break;
        }
    }
    memcpy(destination_dir, path, sizeof destination_dir);
    destination_chosen = 1;
}
