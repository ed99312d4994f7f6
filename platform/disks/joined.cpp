// Disks joined with '+': one disk that holds the files of all its parts, a
// later part's file winning over an earlier one's of the same name.
#include <functional>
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
// leaves the whole disk empty, and the first of them is told. The parts are
// read side by side.
bool read_joined(DosDisk* disk, std::string* error) {
    size_t n = disk->parts.size();
    std::vector<std::string> why(n);
    std::vector<char> read(n, 0);
    std::vector<std::function<bool()>> jobs;
    for (size_t i = 0; i < n; ++i)
        jobs.push_back([disk, &why, &read, i] {
            read[i] = read_disk(&disk->parts[i], &why[i]);
            return true;
        });
    side_by_side(jobs);
    for (size_t i = 0; i < n; ++i)
        if (!read[i]) {
            *error = why[i];
            return false;
        }
    disk->root = disk->parts.back().root;
    return true;
}

// The parts are checked side by side; the first that fails is told.
bool check_joined(const DosDisk& disk, std::string* error) {
    size_t n = disk.parts.size();
    std::vector<std::string> why(n);
    std::vector<char> good(n, 0);
    std::vector<std::function<bool()>> jobs;
    for (size_t i = 0; i < n; ++i)
        jobs.push_back([&disk, &why, &good, i] {
            good[i] = check_disk(disk.parts[i], &why[i]);
            return good[i] != 0;
        });
    side_by_side(jobs);
    for (size_t i = 0; i < n; ++i)
        if (!good[i]) {
            *error = why[i];
            return false;
        }
    return true;
}

bool joined_changed(const DosDisk& disk) {
    for (const DosDisk& part : disk.parts)
        if (medium_changed(part)) return true;
    return false;
}

}  // namespace host
