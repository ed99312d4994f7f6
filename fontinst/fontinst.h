// The font-file installer's own state and commands.
#pragma once

#include <cstdint>

extern char destination_dir[81];
extern uint16_t destination_chosen;
extern uint16_t start_drive;
extern uint16_t font_disk;

// The existence test: the attribute query of a name or path succeeds.
bool file_exists(const char* path);

// The whole program: start-up, main menu, end.
int fontinst_main(int argc, char** argv);
void show_title();
void prompt_for_font_disk();
// Destination command.
void choose_destination();
// Select command.
void install_font();
