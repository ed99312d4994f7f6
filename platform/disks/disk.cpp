// A disk of any kind: each call goes to the kind's own file.
#include "platform/disks/disk.h"

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/disks/kinds.h"
#include "platform/process.h"

namespace host {

namespace {

// The root folder is a case of its own, so that "/" and "a.img" give "/a.img" and not "//a.img".
std::string join_path(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace

// Only the path is settled here, with no look at the host: "a.img" with here "/home/u" becomes
// "/home/u/a.img". The kind stays at its default, FOLDER, until classify_disk runs.
DosDisk given_disk(const std::string& path, const std::string& here) {
    DosDisk disk;
    disk.given = path[0] == '/' || here.empty() ? path : join_path(here, path);
    return disk;
}

std::string disk_name(const DosDisk& disk) { return disk.member.empty() ? disk.given : disk.given + "/" + disk.member; }

bool classify_disk(DosDisk* disk, std::string* error) {
    // A joined disk keeps its kind and only its parts are sorted. The first part that fails ends
    // the loop, so the parts after it keep the kind they had.
    if (disk->kind == DiskKind::JOINED) {
        for (DosDisk& part : disk->parts)
            if (!classify_disk(&part, error)) return false;
        return true;
    }
    struct stat st;
    // stat follows links, so a link to an image counts as an image.
    if (stat(disk->given.c_str(), &st) != 0) {
        *error = disk->given + " does not exist (a host folder or a diskette image is needed)";
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        disk->kind = DiskKind::FOLDER;
    } else if (S_ISREG(st.st_mode)) {
        disk->kind = DiskKind::IMAGE;
    } else if (S_ISBLK(st.st_mode)) {
        disk->kind = DiskKind::DEVICE;
    } else {
        *error = disk->given + " is neither a folder nor a diskette image";
        return false;
    }
    return true;
}

bool read_disk(DosDisk* disk, std::string* error) {
    // The files of the last read go first, while disk->extracted still names their folder.
    release_disk(disk);
    disk->seen = MediumSeen();
    disk->stand_in = false;
    bool ok = disk->kind == DiskKind::JOINED   ? read_joined(disk, error)
              : disk->kind == DiskKind::FOLDER ? read_folder(disk, error)
                                               : read_image(disk, error);
    if (!ok) {
        // What told the medium apart stays, so that only a new one is read again.
        release_disk(disk);
        disk->seen.ok = false;
        disk->root = stand_in_folder();
        disk->stand_in = true;
        return false;
    }
    disk->seen.ok = true;
    return true;
}

bool check_disk(const DosDisk& disk, std::string* error) {
    switch (disk.kind) {
        case DiskKind::JOINED: return check_joined(disk, error);
        case DiskKind::IMAGE: return check_image(disk, error);
        default: return true;  // a folder; a device's medium is read when it is in the drive
    }
}

void ready_disks(std::vector<DosDisk>* disks, size_t current, std::vector<DiskReady>* out) {
    // Sized once, before any job is made: each job holds a reference into *out, which a later
    // growth could leave dangling.
    out->assign(disks->size(), DiskReady());
    std::vector<std::function<bool()>> jobs;
    for (size_t i = 0; i < disks->size(); ++i) {
        DiskReady& r = (*out)[i];
        r.classified = classify_disk(&(*disks)[i], &r.error);
        if (!r.classified) {
            // Shrinking moves no element, so the jobs already made keep valid references. If the
            // second of three disks fails, two entries remain and only the first disk's job runs.
            out->resize(i + 1);
            break;
        }
        jobs.push_back([disks, current, &r, i] {
            std::vector<std::string>* before = capture_disk_notices(&r.notices);
            DosDisk& disk = (*disks)[i];
            // Only the current disk is changed; the others are checked through a const reference
            // and get no root.
            r.ok = i == current ? read_disk(&disk, &r.error) : check_disk(disk, &r.error);
            capture_disk_notices(before);
            return r.ok;
        });
    }
    side_by_side(jobs);
}

bool medium_changed(const DosDisk& disk) {
    switch (disk.kind) {
        case DiskKind::JOINED: return joined_changed(disk);
        case DiskKind::FOLDER: return folder_changed(disk);
        case DiskKind::IMAGE: return image_changed(disk);
        default: return device_changed(disk);
    }
}

void release_disk(DosDisk* disk) {
    for (DosDisk& part : disk->parts) release_disk(&part);
    remove_tree(disk->extracted.c_str());
    // Without this test an empty name would become ".lost", a path in the current directory.
    if (!disk->extracted.empty()) remove_tree((disk->extracted + ".lost").c_str());  // rescue.h
    disk->extracted.clear();
}

std::vector<std::string> disk_roots(const DosDisk& disk) {
    if (disk.kind != DiskKind::JOINED || disk.stand_in) return {disk.root};
    std::vector<std::string> roots;
    // The index is unsigned, so it is tested before it is lowered: two parts give 1, then 0.
    for (size_t i = disk.parts.size(); i-- > 0;) roots.push_back(disk.parts[i].root);
    return roots;
}

bool disk_write_protected(const DosDisk& disk) { return disk.kind != DiskKind::FOLDER || disk.stand_in; }

}  // namespace host
