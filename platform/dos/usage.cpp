// --help and --version for the programs, answered before the machine starts:
// on DOS neither word is a destination or a switch, so nothing else sees them.
// Each program brings its own text; the machine's settings are the same for all.
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/host.h"

#ifndef TABRIX_VERSION
#define TABRIX_VERSION "unknown"
#endif

namespace host {

namespace {

const char machine_help[] =
    "The PC it runs on is set up through the environment:\n"
    "  DOS_DRIVE_A .. DOS_DRIVE_Z  the disk in each drive: a host folder, a diskette\n"
    "                    image (raw, or a zip, 7z, gzip or xz of images) or a\n"
    "                    diskette device; several separated by ':' are disks\n"
    "                    changed with Ctrl-F4, '+' joins disks into one drive\n"
    "                    (a '+' after an archive joins its images)\n"
    "  DOS_CWD           current drive and directory at start (default: the folder\n"
    "                    you start in, drive A: when it is on no drive)\n"
    "  DOS_VIDEO_MODE    3 colour (default) or 7 monochrome\n"
    "  DOS_MULTITASKER   1: a DESQview-compatible multitasker is present\n"
    "  DOS_PROGRAM_TIMEOUT  seconds a DOS program may run in DOSBox\n"
    "  DOS_PROGRAM_UNCONFINED  1: run a DOS program in DOSBox without its sandbox\n"
    "                    where none can be made (unsafe with untrusted diskettes)\n"
    "  DOS_HOST_PROGRAMS 1: host programs (ELF, #!) on host folders run; unsafe\n"
    "                    with diskettes you do not trust (an image's never run)\n"
    "  COMSPEC           the command processor that runs the packed files\n";

}  // namespace

int answer_host_option(int argc, char** argv, const ProgramUsage* usage) {
    if (!usage || argc != 2) return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s (Tabrix installation tools) %s\n", usage->name, TABRIX_VERSION);
    } else if (std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\n%s\nExample:\n%s\nSee %s.\n", usage->synopsis, machine_help, usage->example, usage->pages);
    } else {
        return -1;
    }
    // A help text that could not be written is no answer (a full disk, a closed pipe).
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

}  // namespace host
