// Inside the DOS room: DOS_MACHINE, the machine a parent hands to its child.
// Fields are written as their length, ':' and their bytes, so that any host
// path comes through. "3", the writer's process id and start time, its
// private folder, the current drive letter, then for each drive: its letter,
// the number of disks, the one in the drive, each disk (its number of parts,
// and for each part its host path, the image's path inside its archive
// (empty for a whole file), the folder its files were extracted to
// (empty when none) and, with a folder, the medium as it was read: device,
// inode, size, modification and change times in nanoseconds), the number of
// directory components and each component.
//
// A child honours it only when the writer is its parent: getppid() is the
// writer's process id and that process started when the writer did (its
// start time as /proc/PID/stat gives it, so that a reused id does not
// count). A program that command.com exec's keeps command.com's process and
// parent, so the parent is the program whose dos_system started command.com.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/dos/drives.h"

namespace host {

// Who wrote a machine, and where its extracted files lie.
struct MachineOrigin {
    long long writer = 0;  // process id
    std::string started;   // its start time in clock ticks since boot; empty when it cannot be read
    std::string folder;    // its private folder; empty when it has none
};

// The start time of a process (field 22 of /proc/PID/stat); empty when it
// cannot be read.
std::string process_start_time(pid_t pid);
// This process as a writer, with `folder` as its private folder.
MachineOrigin this_process(const std::string& folder);
// True when `origin` is this process's parent, as it is now.
bool written_by_parent(const MachineOrigin& origin);

// The text for the drives, the disk in each (and each image's extracted
// files), their directories and the current drive of `state`, as written by
// `origin`.
std::string encode_machine(const DosState& state, const MachineOrigin& origin);
// Reads only who wrote such a text; false when its start is malformed (or
// of another version).
bool machine_origin(const std::string& text, MachineOrigin* origin);
// Reads such a text into `state`, which must have no drive mapped: the
// drives' disks as given (not yet classified or read; an image's extracted
// files in `handed`), the disk in each, their directories and the current
// drive; who wrote it in *origin. False for a malformed text (`state` is
// then partly filled).
bool decode_machine(const std::string& text, DosState* state, MachineOrigin* origin);

}  // namespace host
