// Contents for the realistic sample kit: deterministic, and about as
// compressible as the files they stand for.
#pragma once

#include <cstddef>
#include <string>

namespace sample {

// `size` bytes for the file `name` (lower case, 8.3): program code for .exe,
// .ovl and the printer drivers (.pcf), database records for .dbf, index
// pages for .ndx, font bitmaps for .fif, and text for the rest. The same
// name and size give the same bytes on every run and every host.
std::string realistic_contents(const std::string& name, size_t size);

}  // namespace sample
