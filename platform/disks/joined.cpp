// Disks joined with '+': one disk that holds the files of all its parts, a
// later part's file winning over an earlier one's of the same name.
#include <string>
#include <vector>

#include "platform/disks/kinds.h"

namespace host {

DosDisk joined_disk(const std::vector<DosDisk>& parts) {
    if (parts.size() == 1) return parts[0];
    DosDisk disk;
    disk.kind = DiskKind::JOINED;
    disk.parts = parts;
    for (size_t i = 0; i < parts.size(); ++i) disk.given += (i ? "+" : "") + disk_name(parts[i]);
    return disk;
}

// Every part is read, so that each one's medium is known; one that cannot be
// leaves the whole disk empty.
bool read_joined(DosDisk* disk, std::string* error) {
    bool all = true;
    for (DosDisk& part : disk->parts) {
        std::string why;
        if (!read_disk(&part, &why) && all) {
            all = false;
            *error = why;
        }
    }
    if (all) disk->root = disk->parts.back().root;
    return all;
}

bool check_joined(const DosDisk& disk, std::string* error) {
    for (const DosDisk& part : disk.parts)
        if (!check_disk(part, error)) return false;
    return true;
}

bool joined_changed(const DosDisk& disk) {
    for (const DosDisk& part : disk.parts)
        if (medium_changed(part)) return true;
    return false;
}

}  // namespace host
