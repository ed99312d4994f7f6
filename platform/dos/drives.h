// Inside the DOS room: the drive table and the open handles, which only the
// DOS services' own files change. command.com and the other rooms use the
// queries of dos_host.h.
#pragma once

#include <string>
#include <vector>

#include "platform/disks/disk.h"
#include "platform/dos/dos_host.h"

namespace host {

struct DosDrive {
    std::vector<DosDisk> disks;    // empty: not mapped
    size_t disk = 0;               // the one in the drive
    std::vector<std::string> cwd;  // components below the root, host spellings
    bool warned = false;           // the "is not set" line was written
};

struct DosHandle {
    bool open = false;
    int fd = -1;
    uint8_t access = 0;            // DOSOPEN_*
    bool owned = false;            // fd is closed with the handle
    bool write_protected = false;  // on a disk that takes no writes
};

struct DosState {
    bool ready = false;
    DosDrive drives[DRIVE_COUNT];
    int current = 0;
    DosHandle handles[HANDLE_COUNT];
    bool warned_name = false;  // the line about a byte DOSBox cannot take
};

// Reads the settings on first use when reset_dos() was not called.
DosState& dos_state();

// The table as it is, without reading the settings (for reset_dos).
DosState& drive_table();

// "DOS_DRIVE_A" for drive 0.
std::string drive_variable(int drive);
// "C:\TQ\SUB" for a drive and its directory components.
std::string directory_text(int drive, const std::vector<std::string>& cwd);

// settings.cpp: makes every mapped drive's disks ready, each one checked and
// the one in the drive read; a problem is a setting error that names the
// variable (DOS_MACHINE when from_machine).
void ready_drives(bool from_machine);

}  // namespace host
