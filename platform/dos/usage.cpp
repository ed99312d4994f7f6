// --help and --version for the programs, answered before the machine starts:
// on DOS neither word is a destination or a switch, so nothing else sees them.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/host.h"

#ifndef TABRIX_VERSION
#define TABRIX_VERSION "unknown"
#endif

namespace host {

namespace {

const char machine_help[] =
    "The PC it runs on is set up through the environment:\n"
    "  DOS_DRIVE_A .. DOS_DRIVE_Z  the disk in each drive: a host folder, a diskette\n"
    "                    image or a diskette device; several separated by ':' are\n"
    "                    disks changed with Ctrl-F4, '+' joins disks into one drive\n"
    "  DOS_CWD           current drive and directory at start (default: the folder\n"
    "                    you start in, drive A: when it is on no drive)\n"
    "  DOS_VIDEO_MODE    3 colour (default) or 7 monochrome\n"
    "  DOS_MULTITASKER   1: a DESQview-compatible multitasker is present\n"
    "  DOS_PROGRAM_TIMEOUT  seconds a DOS program may run in DOSBox\n"
    "  COMSPEC           the command processor that runs the packed files\n";

struct Usage {
    const char* program;
    const char* synopsis;
    const char* example;
    const char* pages;  // the manual pages to read
};

const Usage usages[] = {
    {"tqinstal",
     "Usage: tqinstal DRIVE:\\DIR [/C] [/R] [/T] [LINKDRIVE:\\DIR/L]\n"
     "Installs Tabrix from its diskettes into DRIVE:\\DIR; start it on Disk 1.\n"
     "  /C                 keep an existing configuration file (TQ.CNF)\n"
     "  /R                 install the runtime program too\n"
     "  /T                 install the tutorial files too\n"
     "  LINKDRIVE:\\DIR/L   put TQ.CNF into that link directory\n"
     "Any key answers a prompt, Ctrl-F4 changes diskettes, Ctrl-C breaks off.\n",
     "  DOS_DRIVE_A=disk1.img:disk2.img:disk3.img DOS_DRIVE_C=$HOME/dos-c \\\n"
     "      tqinstal 'C:\\TQ' /R /T\n",
     "tqinstal(1) and tabrix-machine(7)"},
    {"fontinst",
     "Usage: fontinst\n"
     "Installs Tabrix font information files (.FIF) from the font disk, full screen;\n"
     "start it on the font disk. D chooses the destination, S a font, Q quits.\n",
     "  mkdir -p ~/dos-c/FONTS\n"
     "  DOS_DRIVE_A=fontdisk.img DOS_DRIVE_C=$HOME/dos-c fontinst\n",
     "fontinst(1) and tabrix-machine(7)"},
    {"command.com",
     "Usage: command.com /c LINE\n"
     "The stand-in for the DOS command processor that the installers start: runs\n"
     "one program with its arguments and the redirections > >> < (NUL is the null\n"
     "device), a host program directly, a DOS program in DOSBox. Not for a shell's\n"
     "PATH: the installers find it in their own lib/tabrix.\n",
     "  DOS_DRIVE_A=disk1.img DOS_DRIVE_C=$HOME/dos-c DOS_CWD='A:\\' \\\n"
     "      command.com /c 'TQEXE -o C:\\TQ > NUL'\n",
     "tabrix-machine(7)"},
};

std::string own_name() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string exe(path, size_t(n));
    return exe.substr(exe.rfind('/') + 1);
}

}  // namespace

int answer_host_option(int argc, char** argv) {
    if (argc != 2 || (std::strcmp(argv[1], "--help") != 0 && std::strcmp(argv[1], "--version") != 0)) return -1;
    std::string name = own_name();
    for (const Usage& u : usages) {
        if (name != u.program) continue;
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("%s (Tabrix installation tools) %s\n", u.program, TABRIX_VERSION);
        } else {
            std::printf("%s\n%s\nExample:\n%s\nSee %s.\n", u.synopsis, machine_help, u.example, u.pages);
        }
        // A help text that could not be written is no answer (a full disk, a closed pipe).
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    return -1;
}

}  // namespace host
