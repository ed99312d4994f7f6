// What a DOS program sees on a drive, copied into one folder that it may
// change, for DOSBox.
#pragma once

#include <string>
#include <vector>

namespace dosbox {

// Copies what a program sees on a drive, its disks given by their roots in
// lookup order (the last one first; host::drive_roots), into the existing
// folder `to`, as a disk would be copied: for disks joined with '+' each in
// order, a later one's file replacing an earlier one's of the same name in
// any letter case. Dates and the read-only attribute are kept; a link is
// copied as what it leads to when that lies on the same disk, else left out.
// False with *error when something could not be copied.
bool copy_disks(const std::vector<std::string>& roots, const std::string& to, std::string* error);

}  // namespace dosbox
