// A host folder as a disk: its files are the disk's, found where its path
// now leads.
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "platform/disks/kinds.h"

namespace host {

bool read_folder(DosDisk* disk, std::string* error) {
    char real[PATH_MAX];
    struct stat st;
    if (!realpath(disk->given.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = disk->given + " is no longer a folder";
        return false;
    }
    disk->root = real;
    disk->seen.real = real;
    disk->seen.dev = st.st_dev;
    disk->seen.ino = st.st_ino;
    return true;
}

bool folder_changed(const DosDisk& disk) {
    const MediumSeen& was = disk.seen;
    char real[PATH_MAX];
    struct stat st;
    if (!realpath(disk.given.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return was.ok;
    return !was.ok || was.real != real || was.dev != st.st_dev || was.ino != st.st_ino;
}

}  // namespace host
