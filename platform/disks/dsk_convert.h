// ImageDisk (.IMD), TeleDisk (.TD0, normal and advanced compression) and
// CopyQM (.CQM) images turned into raw images, through libdsk. libdsk crashes
// on damaged files, opens its input read-write when it can, reads
// ~/.libdskrc and leaves temporary files behind when it crashes; so it never
// runs in our process. Our helper tabrix-dsk (platform/disks/dsk/main.cpp,
// installed beside command.com) reads the image sector by sector in a
// bubblewrap sandbox that shows it a private copy of the input read-only and
// lets it write only its two result files, with HOME and TMPDIR in a small
// memory file system of the sandbox's own, a deadline, and limits (prlimit)
// on its memory and on the size of the files it writes.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

namespace host {

// How long the reader may take, and the largest input it is given (a 2.88 MB
// diskette stored uncompressed, with room for the format's headers).
constexpr int DISK_READER_DEADLINE_MS = 10000;
constexpr long long DISK_READER_INPUT_MAX = 8ll << 20;

// The libdsk driver for an image that begins with these bytes ("imd", "tele"
// or "copyqm"), or null: "IMD " for ImageDisk, "TD" (normal) or "td"
// (advanced compression) for TeleDisk, "CQ" 14h for CopyQM.
const char* disk_image_driver(const unsigned char* head, size_t size);

// Converts the image at input_path (a regular file, only ever opened
// read-only) inside out_folder, an existing folder. True on success: a new
// folder inside out_folder holds the raw image (*raw_image_path) and the map
// of its unreadable sectors (*bad_sector_map_path), both regular files that
// the caller owns and removes with that folder.
//
// False otherwise, with nothing left behind (the new folder removed, the
// caller's TMPDIR untouched), and *error the text that follows "PATH: " in the
// one line the caller prints (`DOS_DRIVE_A: PATH: ` + *error):
//   "damaged image (the reader crashed)"
//   "damaged image (the reader took too long)"
//   "damaged image (impossible geometry: C cylinders, H heads, S sectors of N bytes)"
//   "damaged image (not a valid TeleDisk image: libdsk's reason)" (and
//       ImageDisk, CopyQM), "damaged image (no disk geometry: ...)"
//   "damaged image (not an ImageDisk, TeleDisk or CopyQM image)"
//   "damaged image (N bytes, larger than any diskette image)"
//   "cannot be read: REASON" (it cannot be opened, or is no regular file)
//   "cannot be converted: REASON" (no bwrap, no tabrix-dsk, a full folder,
//       the sandbox could not be made: a fault of this machine, not the image)
// The text never ends in a newline.
//
// A raw image is the image's sectors in the PC's order (cylinder, head,
// sector), an unreadable one as zeros. Its geometry is libdsk's reading of
// the image; whether it is a PC diskette is left to the image checks.
bool convert_disk_image(const std::string& input_path, const std::string& out_folder, std::string* raw_image_path,
                        std::string* bad_sector_map_path, std::string* error);

// convert_disk_image in its three steps, so that several readers can run at
// once: prepare_disk_image makes the work folder and its files (on the
// thread that owns the private folder); run_disk_image runs the reader and
// judges what it wrote, making and removing no file, so it may run on a
// thread of its own (its child's signal mask: child_mask, or the thread's);
// finish_disk_image gives the result as convert_disk_image does, removing
// the work folder on a failure (on the owning thread again).
struct DiskImageRun {
    std::string out_folder, work, input, raw, map;
    std::vector<std::string> args;
    int deadline_ms = 0;
    std::string fault;    // after the run: empty, or *error's text
    std::string full_or;  // after the run: *error's text unless out_folder is full
};
bool prepare_disk_image(const std::string& input_path, const std::string& out_folder, DiskImageRun* run,
                        std::string* error);
void run_disk_image(DiskImageRun* run, const sigset_t* child_mask = nullptr);
bool finish_disk_image(const DiskImageRun& run, std::string* raw_image_path, std::string* bad_sector_map_path,
                       std::string* error);

// The bad-sector map, a text file of our own:
//   sector-size 512
//   17
//   100-103
// The first line gives the size of a sector in bytes; every further line
// names one unreadable sector by its number in the raw image (counted from 0,
// in the PC's order) or a run of them as FIRST-LAST, in ascending order
// without overlaps. A map with only the first line means every sector was
// read. Each run, as the first and the last sector:
struct BadSectors {
    long long first = 0;
    long long last = 0;
};
// Reads such a map; false with *error saying what is wrong with it.
bool read_bad_sector_map(const std::string& path, int* sector_size, std::vector<BadSectors>* runs, std::string* error);

// For tests: the reader's deadline in milliseconds instead of
// DISK_READER_DEADLINE_MS (0 restores it), and another program run as the
// reader, with the same arguments and in the same sandbox ("" restores it).
void set_disk_reader_deadline_for_tests(int ms);
void set_disk_reader_for_tests(const std::string& path);

}  // namespace host
