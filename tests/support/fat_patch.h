// Breaking FAT12 diskette images on purpose, for the tests of damaged and
// hostile disks: an image made with mformat and filled with mcopy/mmd is
// loaded, patched in memory and written back. Only what a test needs to break
// is here; reading an image is mtools' business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fatpatch {

// An image's bytes and the layout its boot sector declares.
struct Image {
    std::string path;
    std::string bytes;
    size_t sector = 0, cluster = 0;  // bytes
    size_t fat_at = 0, fat_bytes = 0, fats = 0;
    size_t root_at = 0, root_entries = 0;
    size_t data_at = 0;
};

// Reads the image at path; false when it cannot be read or is no FAT12 image.
bool load(const std::string& path, Image* image);
// Writes the bytes back over the image; false on a failure.
bool save(const Image& image);

// The FAT12 entry of a cluster, and setting it in every copy of the FAT.
unsigned fat_entry(const Image& image, unsigned cluster);
void set_fat_entry(Image* image, unsigned cluster, unsigned value);

const size_t npos = size_t(-1);
// Where the 32-byte directory entry of a '/'-separated 8.3 path lies
// ("SUB/F.TXT", matched without regard to case); npos when it is not there.
size_t find_entry(const Image& image, const std::string& path);
unsigned first_cluster(const Image& image, size_t entry);
void set_first_cluster(Image* image, size_t entry, unsigned cluster);
uint32_t file_size(const Image& image, size_t entry);
void set_file_size(Image* image, size_t entry, uint32_t size);
// Sets an entry's 11-byte short name ("TQ      CNF") and the checksum of the
// long-name entries before it, so that the long name stays its own.
void set_short_name(Image* image, size_t entry, const char name[11]);

// Makers of the hostile images; each writes `image` and is false when mtools
// or a patch fails. `work` is a scratch folder of the caller's.
// A legal tree of `depth` nested folders D\D\...\D with a file F.TXT at the bottom.
bool make_deep_folders(const std::string& image, const std::string& work, int depth);
// SUB\A\LOOP is SUB again: a directory cycle.
bool make_directory_cycle(const std::string& image, const std::string& work);
// TQ.HFC (1,200,000 bytes) whose data lies past the end of the cut image.
bool make_truncated(const std::string& image, const std::string& work);
// A.DAT's chain runs on into B.DAT's.
bool make_cross_linked(const std::string& image, const std::string& work);
// A.DAT's chain ends where it began.
bool make_cyclic_chain(const std::string& image, const std::string& work);
// 1,006 entries (BIG.DAT and 1,005 in five folders) share BIG.DAT's chain.
bool make_shared_chain(const std::string& image, const std::string& work);
// TQ.CNF carries the long name "Tabrix Config.cnf", as a copy made on Windows leaves it.
bool make_long_named(const std::string& image, const std::string& work);
// A FAT16 image of `megabytes` MB holding TQ.CNF: larger than any diskette.
bool make_large(const std::string& image, const std::string& work, int megabytes);

}  // namespace fatpatch
