// A self-unpacking file: the stub program, then a tar archive of the members,
// then this trailer.
#pragma once

#include <cstdint>

namespace sample {

constexpr char SFX_MAGIC[8] = {'T', 'Q', 'S', 'F', 'X', 'A', 'R', 'C'};
// The trailer: SFX_MAGIC, then the archive's offset (the stub's size) as
// eight bytes, least significant first.
constexpr unsigned SFX_TRAILER_SIZE = 16;

}  // namespace sample
