// Rescued diskettes: images with sectors that could not be read. The map of
// them comes from a GNU ddrescue mapfile beside a raw image, from the
// unreadable-sector marks of an ImageDisk image (dsk_convert.h), or from the
// failed reads of a real diskette drive, which is imaged sector by sector.
// With it, a FAT sector lost in one copy is taken from the other, a lost boot
// sector, root directory sector or FAT sector of every copy refuses the image,
// and the files that hold a lost sector are kept apart (lost_file) so that
// reading them fails where the sector lies, and a DOS program in DOSBox
// cannot open them at all.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host {

// Bytes of an image, first to last (inclusive), that were not read.
struct LostBytes {
    long long first = 0;
    long long last = 0;
};

// The bounds of a mapfile: a diskette's has a few lines; one that is larger
// than this, or has longer lines, is no diskette's.
constexpr size_t RESCUE_MAP_BYTES_MAX = 1u << 20;
constexpr size_t RESCUE_MAP_LINES_MAX = 65536;
constexpr size_t RESCUE_MAP_LINE_MAX = 256;

// True when the text looks like a GNU ddrescue mapfile: its banner comment, or
// as its first line that is neither blank nor a comment, a status line
// ("0x00120000 + 1").
bool looks_like_rescue_map(const char* data, size_t size);

// Reads a GNU ddrescue mapfile held in memory: comment lines ('#'), one status
// line "current_pos current_status [current_pass]", then data lines "pos size
// status", positions and sizes in hexadecimal (0x...), ascending and not
// overlapping. Every area whose status is not '+' (finished), and every byte
// of the image (image_bytes long) that no line covers, is unreadable; each is
// widened to whole sectors of sector_size bytes. False with *why (one phrase,
// such as "line 7: a size of 0") when it is not such a mapfile or is beyond
// the bounds above.
bool read_rescue_map(const char* data, size_t size, long long image_bytes, int sector_size,
                     std::vector<LostBytes>* lost, std::string* why);

// The mapfile of the image file at image_path: IMAGE.map (always taken as its
// mapfile), else the image's name with its extension replaced by .map, taken
// only when its content is a ddrescue mapfile. True with *found false when
// there is none; true with the lost bytes when there is one; false with
// *error one line beginning with `name` when IMAGE.map, or a STEM.map that
// looks like a mapfile, cannot be read or is malformed.
bool find_rescue_map(const std::string& image_path, const std::string& name, const std::string& image, bool* found,
                     std::vector<LostBytes>* lost, std::string* error);

// The sectors of an image made of sector_size bytes that `lost` touches, as
// lost bytes (whole sectors), merged and in order.
std::vector<LostBytes> whole_sectors(const std::vector<LostBytes>& lost, long long sector_size, long long image_bytes);

// Mends an image in memory before anything reads it: a FAT sector lost in
// one copy is copied from a copy that was read, and is no longer lost. False
// with *error "NAME: damaged image (WHAT could not be read)" when the boot
// sector, a root directory sector, or a FAT sector in every copy is lost.
// What is left in *lost lies in the data area.
bool mend_image(std::string* image, const std::string& name, std::vector<LostBytes>* lost, std::string* error);

// Reads a real diskette drive (fd, size bytes) sector by sector: a sector
// that fails to read is zeros in *bytes and is added to *lost, so that only
// the files that hold it fail. False with *err (errno) when it cannot be read
// at all (it ends early, or every sector fails).
bool read_diskette_sectors(int fd, long long size, std::string* bytes, std::vector<LostBytes>* lost, int* err);

// For tests: a stand-in for a real drive's reads. The regular file at `path`
// is read as a diskette drive is, and the reads of these 512-byte sectors fail
// (EIO). An empty path ends it.
void set_diskette_stand_in_for_tests(const std::string& path, const std::vector<long long>& failing_sectors);
bool diskette_stand_in_for_tests(const std::string& path);

// A file of an image that holds lost bytes, where it is in the extraction.
struct LostFile {
    std::string path;              // from the extraction's root, 8.3 names in capitals, '/' between ("SUB/FRAG.DAT")
    std::vector<LostBytes> bytes;  // of the file, in order
};

// Keeps the files that hold lost bytes apart from the extraction at `root`:
// each goes to ROOT.lost (beside the root, which DOSBox never sees), with its
// lost ranges beside it, and in its place stays an empty file that no one may
// open (mode 0), with the file's date. False with *error one line beginning
// with `name`.
bool keep_lost_files(const std::string& root, const std::vector<LostFile>& files, const std::string& name,
                     std::string* error);

// For the DOS services: when the host file at host_path is such a stand-in of
// a lost file, true with the path of its bytes and their lost ranges.
bool lost_file(const std::string& host_path, std::string* content, std::vector<LostBytes>* lost);

// The one line told at start: "NAME: unreadable sectors in FRAG.DAT (bytes
// 512-1023), SUB\README.TXT (bytes 0-511, 4096-4607)".
std::string lost_files_notice(const std::string& name, const std::vector<LostFile>& files);

}  // namespace host
