/*
 * Connects the installer to its program entry: program_main passes its arguments on unchanged and
 * returns the result of tqinstal_main as its own. Beside it stands the constant text that
 * describes the command: its name, switches, an example call and related manual pages.
 */
#include "install/tqinstal.h"
#include "platform/dos/dos.h"

int program_main(int argc, char** argv) { return tqinstal_main(argc, argv); }

const ProgramUsage program_usage = {
    "tqinstal",
    "Usage: tqinstal DRIVE:\\DIR [/C] [/R] [/T] [LINKDRIVE:\\DIR/L]\n"
    "Installs Tabrix from its diskettes into DRIVE:\\DIR; start it on Disk 1.\n"
    "  /C                 keep an existing configuration file (TQ.CNF)\n"
    "  /R                 install the runtime program too\n"
    "  /T                 install the tutorial files too\n"
    "  LINKDRIVE:\\DIR/L   put TQ.CNF into that link directory\n"
    "Any key answers a prompt, Ctrl-F4 changes diskettes, Ctrl-C breaks off.\n",
    "  DOS_DRIVE_A=disk1.img:disk2.img:disk3.img DOS_DRIVE_C=$HOME/dos-c \\\n"
    "      tqinstal 'C:\\TQ' /R /T\n",
    "tqinstal(1) and tabrix-machine(7)",
};
