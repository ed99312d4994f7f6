#include <cstring>

#include "dialog/menu_bar.h"
#include "dialog/message_line.h"
#include "dialog/shared.h"
#include "fontinst/fontinst.h"
#include "fontinst/fonts.h"
#include "platform/dos/dos.h"
#include "screen/screen.h"

char destination_dir[81] = "";
uint16_t destination_chosen = 0;
uint16_t start_drive = 0;
uint16_t font_disk = 0;

namespace {

// The highlighted main-menu option, kept from one pass to the next.
int16_t menu_choice = 0;

const char* const title_lines[5] = {
    "Tabrix Font File Installation Program",
    "Corvantis Software",
    "Copyright (C) 1994",
    "All rights reserved",
    "Version 4.0",
};

const char* const main_options[] = {"Destination", "Select", "Quit", nullptr};
const char* const destination_description[] = {"Specify destination directory for font information file", nullptr};
const char* const select_description[] = {"Select file to retrieve", nullptr};
const char* const quit_description[] = {"Exit program", nullptr};
const StringList main_descriptions[] = {destination_description, select_description, quit_description};

// One key through DOS console input; an extended key is two reads. Keys
// pushed back by a message are not looked at: the prompt always waits for a
// fresh key.
void wait_any_key() {
    if (dos_read_char() == 0) dos_read_char();
}

// The key that dismissed the prompt's last message was pushed back for a
// dialog; the prompt has none, so it must not reach the main menu.
void discard_pushed_keys() {
    while (drop_pushed_key()) {
    }
}

[[noreturn]] void end_program() {
    console_control(CC_CLEAR_SCREEN);
    exit_program(0);
}

}  // namespace

bool file_exists(const char* path) {
    uint16_t attr;
    return dos_get_attr(path, &attr) == DOS_OK;
}

void show_title() {
    move_cursor(0, 0);
    console_control(CC_CLEAR_SCREEN);

    int16_t longest = 0;
    for (const char* line : title_lines)
        if (static_cast<int16_t>(strlen(line)) > longest) longest = static_cast<int16_t>(strlen(line));
    int16_t left = static_cast<int16_t>(39 - longest / 2);

    set_attr(color_scheme.normal);
    draw_box(8, static_cast<int16_t>(left - 3), 14, static_cast<int16_t>(left + longest + 2));
    for (int i = 1; i < 5; ++i) centre_printf(static_cast<int16_t>(9 + i), 39, "%s", title_lines[i]);
    set_attr(color_scheme.bright);
    centre_printf(9, 39, "%s", title_lines[0]);
}

void prompt_for_font_disk() {
    font_disk = file_exists("TQOVL.EXE") ? 2 : 4;
    for (;;) {
        move_cursor(18, 8);
        screen_printf("Insert Tabrix Disk %d in drive %c.  Press any key to continue...", font_disk, start_drive);
        wait_any_key();
        if (!file_exists(CATALOGUE)) {
            show_message("Cannot find file %s", CATALOGUE);
        } else if (!file_exists("TQFIFPK.EXE")) {
            show_message("Cannot find file %s", "TQFIFPK.EXE");
        } else {
            discard_pushed_keys();
            return;
        }
    }
}

int fontinst_main(int, char**) {
    menu_choice = 0;
    screen_init();
    show_title();
    start_drive = static_cast<uint16_t>(dos_get_drive() + 1 + 0x40);
    prompt_for_font_disk();
    clear_rows(3, 3, color_scheme.normal | 0xC4);
    clear_rows(4, 23, color_scheme.normal | 0x20);

    for (;;) {
        if (run_menu_bar(main_options, main_descriptions, &menu_choice, -1, 1) != 0) break;
        switch (menu_choice) {
            case 0: choose_destination(); break;
            case 1:
                if (destination_chosen) {
                    install_font();
                } else {
                    show_message("You must first select a destination.");
                    menu_choice = 0;
                }
                break;
            default: end_program();
        }
        // The command's work area and its word on row 0 (with WAIT after a
        // Select) go before the menu bar comes back.
        clear_rows(WORK_AREA_TOP, WORK_AREA_BOTTOM, blank_cell());
        move_cursor(0, 0);
        console_control(CC_CLEAR_EOL);
    }
    end_program();
}
