// Inside the DOS room: the drive table and the open handles, which only the
// DOS services' own files change. command.com and the other rooms use the
// queries of dos_host.h.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/disks/disk.h"
#include "platform/disks/rescue.h"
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
    // A file of a rescued diskette: its bytes that were not read (rescue.h),
    // where a read fails as on a bad sector.
    std::vector<LostBytes> lost;
};

struct DosState {
    bool ready = false;
    DosDrive drives[DRIVE_COUNT];
    int current = 0;
    DosHandle handles[HANDLE_COUNT];
    bool warned_name = false;  // the line about a byte DOSBox cannot take
    // Directories this run made files or directories in, as DOS names them
    // and on the host, for the line after a break; a few at most.
    std::vector<std::pair<std::string, std::string>> written;
    std::string disks_told;  // the disks in the drives as last told at a key wait
    // The working folder taken as A: that holds no DOS program, and whether
    // its line is still to come (for the programs started by startup.cpp).
    std::string drive_a_guessed;
    bool drive_a_hint_armed = false;
    // The first file a line-mode program looked for in vain before its
    // first key wait, and on which drive; told if the program then fails.
    bool missing_armed = false;
    std::string missing_file;
    int missing_drive = -1;
};

// Reads the settings on first use when reset_dos() was not called.
DosState& dos_state();

// The table as it is, without reading the settings (for reset_dos).
DosState& drive_table();

// "DOS_DRIVE_A" for drive 0.
std::string drive_variable(int drive);
// "C:\TQ\SUB" for a drive and its directory components.
std::string directory_text(int drive, const std::vector<std::string>& cwd);

// Keeps a directory in which a file or directory was made (DOS components,
// host folder) for the line after a break.
void note_written(int drive, const std::vector<std::string>& dir, const std::string& host_folder);
// The line after a break: where what was written so far stays; nothing
// when nothing was written.
void tell_what_was_written();
// The disk in a drive: "disk 2 of 3 — disk2.img" when it has several, else
// the disk as the setting gave it.
std::string disk_text(int drive);
// "A: disk 2 of 3 — disk2.img" for each drive that has several disks
// (comma-separated); empty when none has.
std::string disks_in_drives();
// The line at a key wait of DOS console input while a drive has several
// disks: which is in, and that Ctrl-F4 changes it. With the screen in use
// only when it changed since it was last told, so the kept lines stay few.
void tell_disks_at_key_wait(bool screen);
// A file looked for is not there: the first time on a drive A: that is a
// working folder without a DOS program (see startup_hints), one line says
// which folder A: is and how to map the diskette images. Otherwise the first
// such file before the first key wait is kept for tell_missing_at_end.
void note_missing_file(const DosPath& p);
// A key wait of DOS console input began: a failure after it is no longer
// one of where the program was started.
void note_key_wait();
// The end notice: a program that fails (status other than 0 and 130) before
// its first key wait, having looked in vain for a file, gets one line that
// names the file as DOS saw it and the disk in its drive ("Installation
// must be executed from Tabrix Disk 1" then says where it looked).
void tell_missing_at_end(int status);
// The line when the key input from a pipe or file ended at a key wait.
void tell_input_ended();

// settings.cpp: makes every mapped drive's disks ready, each one checked and
// the one in the drive read; a problem is a setting error that names the
// variable (DOS_DRIVE_x, also for a drive handed over in DOS_MACHINE).
void ready_drives(bool from_machine);

}  // namespace host
