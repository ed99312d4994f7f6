// Writers of the disk-imaging formats people keep diskettes in, for
// tabrix-disks and the tests: ImageDisk (.IMD, with the marks of unreadable sectors a
// rescued diskette has) and TeleDisk (.TD0, normal and "advanced" LZSS-Huffman
// compression). libdsk writes IMD, TD0 and CQM too, but neither the marks of
// a bad sector nor TeleDisk's advanced compression; and the tests never run
// libdsk in their own process. All work on a raw image in the PC's sector
// order (cylinder, head, sector).
#pragma once

#include <set>
#include <string>

namespace disk_formats {

// A diskette's layout; geometry_of gives the PC's for a raw image size
// (160 KB to 2.88 MB, the 1.68 MB DMF layout included).
struct DiskGeometry {
    int cylinders = 80;
    int heads = 2;
    int sectors = 18;
    int sector_size = 512;
};
// False for a size that is no PC diskette's.
bool geometry_of(size_t raw_size, DiskGeometry* g);

// How an unreadable sector is marked in an IMD image.
enum class ImdBad {
    DATA_ERROR,   // type 05h: data read with a CRC error (ImageDisk keeps what it got)
    UNAVAILABLE,  // type 00h: no data could be read at all
};

// An IMD image of raw (sector_size * sectors * heads * cylinders bytes). The
// sectors numbered in `bad` (counted from 0) are marked unreadable as `how`
// says; the others are stored as ImageDisk does, a sector of one repeated
// byte compressed (type 02h), the rest as they are (01h).
std::string imd_image(const std::string& raw, const DiskGeometry& g, const std::set<long>& bad = {},
                      ImdBad how = ImdBad::DATA_ERROR);

// A TeleDisk image of raw: every sector with its CRC, a sector of one
// repeated pair of bytes stored as such (method 1), the rest as they are
// (method 0). Advanced: signature "td" and everything after the 12-byte
// header in TeleDisk's LZSS-Huffman coding (the LZHUF of Okumura and
// Yoshizaki, with a 4 KB window).
std::string td0_image(const std::string& raw, const DiskGeometry& g, bool advanced = false);

// TeleDisk's CRC (polynomial A097h, start 0), over size bytes.
unsigned td0_crc(const unsigned char* data, size_t size);

// The LZHUF coding of data as TeleDisk's advanced compression stores it.
std::string lzhuf_compress(const std::string& data);

}  // namespace disk_formats
