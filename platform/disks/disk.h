// The disks room: what can be in a drive, and how its files are reached on
// the host. A folder is its own files; a FAT diskette image or a real
// diskette drive is read through mtools into a private folder; disks joined
// with '+' are one disk made of several. A medium is told apart by what the
// host says of it (a folder's real path, an image file's inode and times, a
// device's boot sector, FAT and root directory).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// A diskette image's size limits: 160 KB to 2.88 MB.
constexpr off_t IMAGE_MIN_BYTES = 160 * 1024;
constexpr off_t IMAGE_MAX_BYTES = 2880 * 1024;

// JOINED: several disks joined with '+' into one that holds all of them.
enum class DiskKind : uint8_t { FOLDER, IMAGE, DEVICE, JOINED };

// What told the medium apart when it was last read.
struct MediumSeen {
    bool ok = false;  // it could be read
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0, ctime_ns = 0;
    std::string real;   // a folder: where its path led
    uint64_t hash = 0;  // a device: boot sector, FAT and root directory
};

struct DosDisk {
    std::string given;   // the host path as set (made absolute); joined: the parts' joined by '+'
    std::string member;  // a disk inside an archive of several: its image's path there
    DiskKind kind = DiskKind::FOLDER;
    std::string root;       // host folder with the disk's files now; joined: the last part's
    std::string extracted;  // private folder of an image's files, removed when it leaves
    bool stand_in = false;  // root is an empty stand-in: nothing could be read
    MediumSeen seen;
    // An image's files as the parent extracted them, with what told its
    // medium apart then: used read-only while the image still matches,
    // never changed or removed here.
    std::string handed;
    MediumSeen handed_seen;
    std::vector<DosDisk> parts;  // joined: its disks in order, a later one's files winning
};

// A disk as given: a relative path is taken from the folder `here` (unless
// that is empty), and is otherwise kept as written (a link in it is followed
// afresh at each check).
DosDisk given_disk(const std::string& path, const std::string& here);
// How a disk is named in what is told about it: its path, and the image's
// path inside its archive after a '/' ("/x/set.7z/DISK2.IMG").
std::string disk_name(const DosDisk& disk);
// Disks joined with '+': one disk that holds them all (one part: that disk).
DosDisk joined_disk(const std::vector<DosDisk>& parts);
// Sorts a disk (each part of a joined one) into folder, image or device by
// what its path now names; false with *error when it is none of them.
bool classify_disk(DosDisk* disk, std::string* error);

// Reads the disk into disk->root: a folder's real path, or an image's files
// extracted through mtools into a private folder. False with *error set when
// it cannot be read; root is then an empty stand-in.
bool read_disk(DosDisk* disk, std::string* error);
// Checks an image or device without keeping its files; false with *error.
bool check_disk(const DosDisk& disk, std::string* error);
// What ready_disks made of one disk.
struct DiskReady {
    bool classified = false;           // false: error says why (and it was neither read nor checked)
    bool ok = false;                   // read or checked
    std::string error;                 // why not
    std::vector<std::string> notices;  // what reading it told (intake.h), in order
};
// The disks of one drive at start: each classified in turn, then the one at
// `current` read and the others checked, side by side, up to the first that
// cannot be classified; (*out)[i] for each disk (none after that one).
void ready_disks(std::vector<DosDisk>* disks, size_t current, std::vector<DiskReady>* out);
// True when the medium is no longer the one that was read.
bool medium_changed(const DosDisk& disk);
// Removes an image's extracted files.
void release_disk(DosDisk* disk);
// The roots of the disk in the order its names are looked up in: the last
// part first. One root unless disks are joined with '+'.
std::vector<std::string> disk_roots(const DosDisk& disk);
// True when the disk takes no writes (an image, a device, disks joined with
// '+', a stand-in).
bool disk_write_protected(const DosDisk& disk);

// The private folder, made on first use (tabrix-disks-PID-XXXXXX in the
// temporary folder, or child-XXXXXX in the parent's); a child is handed it
// in DOS_MACHINE so that it makes its own inside it, and what a child leaves
// goes when this program ends. Empty when it cannot be made.
std::string shared_private_folder();
// True when this process has made its private folder (and not yet removed it).
bool private_folder_made();
// Takes the parent's private folder, named in DOS_MACHINE, as the place for
// this process's own, when it is a folder of ours that no one else may
// enter; false (and nothing taken) otherwise.
bool adopt_parents_folder(const std::string& folder);
// True when a folder handed by the parent may be used read-only: a folder
// (not a link) of ours that no one else may enter.
bool usable_handed_folder(const std::string& folder);
// Removes the private folders of processes that are gone: tabrix-disks-PID-*
// and tabrix-dosbox-PID-* in the temporary folder (and /tmp), ours, whose
// PID is no running process (or is this one's, which made none yet), and
// that no living owner holds locked. Nothing else is touched. Once per process.
void remove_stale_private_folders();
// Removes the private folder that holds the images' files. Safe to call more
// than once, and from a signal handler; also done at exit and on every
// ending signal.
void discard_private_folders();

}  // namespace host
