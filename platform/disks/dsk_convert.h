// ImageDisk (.IMD), TeleDisk (.TD0, normal and advanced compression) and
// CopyQM (.CQM) images made raw by a helper program of ours on libdsk, which
// runs as a sandboxed child: libdsk crashes on damaged files, so it never
// runs in this process.
#pragma once

#include <string>

namespace host {

// Converts the image at input_path (a private copy, read-only) into a raw
// diskette image inside out_folder (an empty private folder that the caller
// removes afterwards, whatever the result): its path in *raw_image_path, and
// in *bad_sector_map_path the map of the sectors that could not be read
// (empty when every sector was read). False with *error one line that the
// caller puts after the disk's name and ": " ("damaged image (...)").
bool convert_disk_image(const std::string& input_path, const std::string& out_folder, std::string* raw_image_path,
                        std::string* bad_sector_map_path, std::string* error);

}  // namespace host
