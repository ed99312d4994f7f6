// Inside the DOS room: DOS_MACHINE, the machine a parent hands to its child.
// Fields are written as their length, ':' and their bytes, so that any host
// path comes through. "1", the current drive letter, then for each drive: its
// letter, the number of disks, the one in the drive, each disk (its number of
// parts and each part's host path), the number of directory components and
// each component.
#pragma once

#include <string>

#include "platform/dos/drives.h"

namespace host {

// The text for the drives, the disk in each, their directories and the
// current drive of `state`.
std::string encode_machine(const DosState& state);
// Reads such a text into `state`, which must have no drive mapped: the
// drives' disks as given (not yet classified or read), the disk in each,
// their directories and the current drive. False for a malformed text
// (`state` is then partly filled).
bool decode_machine(const std::string& text, DosState* state);

}  // namespace host
