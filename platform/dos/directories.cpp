// Drives and directories: 19h, 0Eh, 3Bh, 39h, 3Ah, 47h and 4300h.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"

using host::DosPath;

namespace {

// Looks for one entry besides the dot entries and stops there. A folder that cannot be opened
// counts as not empty, so dos_rmdir refuses it.
bool folder_is_empty(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool empty = true;
    while (struct dirent* e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

}  // namespace

uint16_t dos_get_drive() { return uint16_t(host::dos_state().current); }

// The answer is the same whether or not the drive was taken; a caller learns that from
// dos_get_drive.
uint16_t dos_select_disk(uint16_t drive) {
    host::DosState& s = host::dos_state();
    if (host::drive_mapped(drive))
        s.current = drive;
    else
        host::warn_unmapped(drive);
    return host::DRIVE_COUNT;
}

uint16_t dos_chdir(const char* path) {
    DosPath p;
    if (uint16_t err = host::resolve_dos_path(path, &p)) return err;
    // The root is kept as an empty list and taken before the checks below.
    if (p.root) {
        host::dos_state().drives[p.drive].cwd.clear();
        return DOS_OK;
    }
    if (p.trailing || p.nul || !p.exists || !p.is_dir) return DOSERR_PATH_NOT_FOUND;
    // The separators count: five names of 12 characters make 5 * 12 + 4 = 64, one more than
    // CWD_MAX, and are refused.
    if (host::joined_length(p.components) > host::CWD_MAX) return DOSERR_PATH_NOT_FOUND;
    host::dos_state().drives[p.drive].cwd = p.components;
    return DOS_OK;
}

uint16_t dos_mkdir(const char* path) {
    DosPath p;
    if (uint16_t err = host::resolve_dos_path(path, &p)) {
        if (err == DOSERR_PATH_NOT_FOUND) host::warn_unreachable_name(path);
        return err;
    }
    if (p.root || p.trailing) return DOSERR_PATH_NOT_FOUND;
    if (p.nul || p.exists) return DOSERR_ACCESS_DENIED;
    if (host::drive_write_protected(p.drive)) return DOSERR_WRITE_PROTECT;
    // The parent was there when the path was resolved; ENOENT or ENOTDIR means that it has gone
    // since. Every other failure is access denied.
    if (mkdir(p.host.c_str(), 0777) != 0)
        return errno == ENOENT || errno == ENOTDIR ? DOSERR_PATH_NOT_FOUND : DOSERR_ACCESS_DENIED;
    host::note_written(p.drive, p.components, p.host);
    return DOS_OK;
}

uint16_t dos_rmdir(const char* path) {
    DosPath p;
    if (uint16_t err = host::resolve_dos_path(path, &p)) return err;
    if (p.root) return DOSERR_ACCESS_DENIED;
    if (p.trailing || p.nul || !p.exists || !p.is_dir) return DOSERR_PATH_NOT_FOUND;
    // Compared with the current directory of the drive named, which need not be the current drive.
    // A parent of that directory passes here, but is refused below because it is not empty.
    if (host::dos_state().drives[p.drive].cwd == p.components) return DOSERR_CURRENT_DIRECTORY;
    if (!folder_is_empty(p.host)) return DOSERR_ACCESS_DENIED;
    if (host::drive_write_protected(p.drive)) return DOSERR_WRITE_PROTECT;
    // The name itself is removed, not what it leads to: for a symbolic link rmdir fails, so the
    // link and its folder both stay.
    if (rmdir(p.entry.c_str()) != 0) return DOSERR_ACCESS_DENIED;
    return DOS_OK;
}

uint16_t dos_getcwd(uint16_t drive, char* buffer64) {
    host::DosState& s = host::dos_state();
    // The table counts from 0 = A:, this call from 1 = A:, so 3 becomes index 2, drive C:.
    int d = drive == 0 ? s.current : drive - 1;
    if (!host::drive_mapped(d)) {
        host::warn_unmapped(d);
        return DOSERR_INVALID_DRIVE;
    }
    std::string text;
    for (const std::string& c : s.drives[d].cwd) text += (text.empty() ? "" : "\\") + c;
    // chdir keeps the directory within 63 characters; a longer one is refused here too.
    if (text.size() > host::CWD_MAX) return DOSERR_PATH_NOT_FOUND;
    // At most 63 characters come this far, so with the terminator the text fits the 64 bytes
    // uncut.
    std::snprintf(buffer64, 64, "%s", text.c_str());
    return DOS_OK;
}

uint16_t dos_get_attr(const char* path, uint16_t* attr) {
    DosPath p;
    if (uint16_t err = host::resolve_dos_path(path, &p)) return err;
    if (p.nul) {
        *attr = DOSATTR_NORMAL;
        return DOS_OK;
    }
    if (!p.exists) {
        host::note_missing_file(p);
        return p.trailing ? DOSERR_PATH_NOT_FOUND : DOSERR_FILE_NOT_FOUND;
    }
    if (p.trailing && !p.is_dir) return DOSERR_PATH_NOT_FOUND;
    uint16_t a = p.is_dir ? DOSATTR_DIRECTORY : DOSATTR_NORMAL;
    // Only files are told as read-only; a directory without write permission still answers with
    // the directory bit alone.
    if (p.read_only && !p.is_dir) a |= DOSATTR_READONLY;
    *attr = a;
    return DOS_OK;
}
