// The intake of a disk file: what a drive names is told apart by its content
// (never by its name), and whatever form it comes in becomes a raw diskette
// image, or the files of a folder disk, in the private folder, before the
// image checks see it. The user's file is only ever opened read-only.
//   - a raw FAT image (or anything not told apart here): as it is;
//   - zip (and .IMZ, a zip of one image), 7z, gzip, xz and tar: unpacked through
//     libarchive, bounded (ARCHIVE_MEMBERS_MAX, IMAGE_MAX_BYTES a member,
//     ARCHIVE_BYTES_MAX in all); links, devices and paths that leave the
//     archive are ignored. Its images are its disks in natural name order;
//     an archive of files and no images is a folder disk;
//   - ImageDisk, TeleDisk and CopyQM: converted by the libdsk helper
//     (dsk_convert.h);
//   - an image cut short after its last used cluster is padded with zeros
//     (image_check.h), with one notice.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disks/disk.h"
#include "platform/disks/rescue.h"

namespace host {

enum class DiskForm : uint8_t { RAW, ZIP, SEVEN_ZIP, GZIP, XZ, TAR, IMAGEDISK, TELEDISK, COPYQM };

// How many first bytes recognise_form looks at (fewer are fine).
constexpr size_t FORM_BYTES = 512;

// The form of a disk file by its first bytes: magic numbers and the
// structure around them. RAW for anything else, which the image checks judge.
DiskForm recognise_form(const unsigned char* bytes, size_t size);
bool is_archive(DiskForm form);
// "zip", "7z", "ImageDisk" ...
const char* form_name(DiskForm form);
// True when the first bytes hold a FAT diskette's boot sector (a parameter
// block a diskette can have) or, on a DOS 1 diskette without one, the FAT's
// media byte: how an archive's member is told to be an image.
bool looks_like_fat_image(const unsigned char* bytes, size_t size);

// The bounds of an archive: members of any kind, and the bytes they unpack to
// in all (what 64 1.44 MB diskettes hold); each member at most IMAGE_MAX_BYTES.
constexpr size_t ARCHIVE_MEMBERS_MAX = 64;
constexpr unsigned long long ARCHIVE_BYTES_MAX = 64ull * 1474560;

struct ArchiveMember {
    std::string path;  // inside the archive, '/' between its folders, never leaving it
    bool folder = false;
    bool read_only = false;  // a file without write permission in the archive
    std::string bytes;
    bool dated = false;
    struct timespec mtime = {0, 0};
};

// What an archive holds, as the intake uses it.
struct ArchiveRead {
    // Its disk images (raw, ImageDisk, TeleDisk, CopyQM), in natural order
    // of their paths (disk2 before disk10).
    std::vector<ArchiveMember> images;
    // When it holds no image: its folders and files, parents first.
    std::vector<ArchiveMember> files;
};

// True when a comes before b in natural order: runs of digits compare as
// numbers, letters without regard to case.
bool natural_less(const std::string& a, const std::string& b);

// Unpacks the archive held in memory (one of is_archive's forms), bounded as
// above. False with *error one line beginning with `name` when it is
// damaged, encrypted, packed in a way libarchive cannot unpack, beyond the
// bounds, or holds neither an image nor a file.
bool unpack_archive(const void* data, size_t size, const std::string& name, ArchiveRead* out, std::string* error);

// Writes an archive's files (ArchiveRead::files) into `folder`, an existing
// empty folder of ours, with their dates; a file without write permission
// in the archive is read-only; nothing is executable. False with *error;
// what was written stays for the caller to remove.
bool write_folder_disk(const ArchiveRead& archive, const std::string& folder, const std::string& name,
                       std::string* error);

// A disk file taken in: a raw image's bytes, or an archive's folder disk.
struct DiskIntake {
    std::string image;
    std::shared_ptr<const ArchiveRead> folder;  // set: a folder disk
    bool plain = false;                         // the file itself is the raw image (no archive, no conversion)
    std::vector<LostBytes> lost;                // the bytes the libdsk helper could not read (rescue.h)
};

// Takes in the regular file open at fd (st: its fstat) as the disk `name`;
// member: the image inside an archive (empty: its only or first one).
bool take_in_disk_file(int fd, const struct stat& st, const std::string& name, const std::string& member,
                       DiskIntake* out, std::string* error);

// The disks that a disk as given stands for: an archive of several images
// is one disk for each of them, in natural order; anything else is itself.
// False with *error when the archive cannot be read.
bool disks_of_file(const DosDisk& disk, std::vector<DosDisk>* disks, std::string* error);

// The notices that the intake has to tell (an image padded), each once per
// run; taken by the caller that writes them.
std::vector<std::string> take_disk_notices();
// For the intake and the image checks: a notice to tell once.
void add_disk_notice(const std::string& line);

}  // namespace host
