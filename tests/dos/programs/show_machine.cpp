// Test program: prints the machine it was given (every drive's disks, the
// one in it, its root when a folder, write protection, its directory, and
// the current directory), then, unless it was started as the command
// processor (/c LINE), runs itself through dos_system so that the child
// prints the machine it got.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"

namespace {

std::string describe() {
    host::DosState& s = host::dos_state();
    std::string out;
    for (int d = 0; d < host::DRIVE_COUNT; ++d) {
        const host::DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        out += std::string(1, char('A' + d)) + ": disk " + std::to_string(drive.disk + 1) + " of";
        for (const host::DosDisk& disk : drive.disks) out += " [" + disk.given + "]";
        if (!host::drive_write_protected(d))
            out += " root [" + host::drive_root(d) + "]";
        else
            out += " write-protected";
        char cwd[64] = "";
        out += " cwd [" + std::string(dos_getcwd(uint16_t(d + 1), cwd) == DOS_OK ? cwd : "?") + "]\n";
    }
    out += "current " + host::current_dos_directory() + "\n";
    return out;
}

}  // namespace

int program_main(int argc, char** argv) {
    bool child = argc > 1 && std::strcmp(argv[1], "/c") == 0;
    std::printf("%s\n%s", child ? "child" : "parent", describe().c_str());
    std::fflush(stdout);
    if (!child) std::printf("status %d\n", dos_system("show"));
    return 0;
}
