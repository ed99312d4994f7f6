// The compression of the realistic kit's packed files (sample/dos/lzsfx.asm
// unpacks it in DOS): LZSS with a 4,096-byte window, a flag byte before each
// eight items (bit 1 a literal byte, bit 0 a match word: length - 3 in the
// top four bits, distance - 1 in the low twelve, least significant byte
// first), and the CRC-32 of each member.
#pragma once

#include <cstdint>
#include <string>

namespace sample {

// The packed form of data; lzss_unpack(lzss_pack(d), d.size()) is d.
std::string lzss_pack(const std::string& data);

// The data of `size` bytes packed in `packed`, into *out. False, with *out
// unspecified, when packed is damaged: an item beyond `size`, a match that
// reaches before the start, or bytes left over.
bool lzss_unpack(const std::string& packed, size_t size, std::string* out);

// The CRC-32 (polynomial EDB88320h, as zip and PNG have it) of data.
uint32_t crc32_of(const std::string& data);

}  // namespace sample
