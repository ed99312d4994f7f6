/*
 * Hands the process arguments unchanged to the installer's own main routine, and fills the
 * constant record with the program's name, usage text, sample commands and manual pages.
 */
#include "fontinst/fontinst.h"
#include "platform/dos/dos.h"

int program_main(int argc, char** argv) { return fontinst_main(argc, argv); }

const ProgramUsage program_usage = {
    "fontinst",
    "Usage: fontinst\n"
    "Installs Tabrix font information files (.FIF) from the font disk, full screen;\n"
    "start it on the font disk. D chooses the destination, S a font, Q quits.\n",
    "  mkdir -p ~/dos-c/FONTS\n"
    "  DOS_DRIVE_A=fontdisk.img DOS_DRIVE_C=$HOME/dos-c fontinst\n",
    "fontinst(1) and tabrix-machine(7)",
};
