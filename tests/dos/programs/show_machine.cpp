// Test program: prints the machine it was given (every drive's disks, the
// one in it, its root when a folder, write protection and the folders its
// files are read from, its directory, and the current directory), then, unless it was started as the command
// processor (/c LINE), runs itself through dos_system so that the child
// prints the machine it got.
#include <unistd.h>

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
        if (!host::drive_write_protected(d)) continue;
        // Where its files are read from: a parent's extraction, or our own.
        out += "  files";
        for (const std::string& root : host::drive_roots(d)) out += " [" + root + "]";
        out += "\n";
    }
    out += "current " + host::current_dos_directory() + "\n";
    return out;
}

}  // namespace

int program_main(int argc, char** argv) {
    bool child = argc > 1 && std::strcmp(argv[1], "/c") == 0;
    std::printf("%s\n%s", child ? "child" : "parent", describe().c_str());
    std::fflush(stdout);
    if (child) return 0;
    std::printf("status %d\n", dos_system("show"));
    // The images' files are still where this program extracted them.
    bool kept = true;
    for (int d = 0; d < host::DRIVE_COUNT; ++d)
        if (host::drive_mapped(d))
            for (const std::string& root : host::drive_roots(d)) kept = kept && access(root.c_str(), F_OK) == 0;
    std::printf("files after: %s\n", kept ? "kept" : "gone");
    return 0;
}
