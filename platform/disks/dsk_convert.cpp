// Until the libdsk helper is built in, images in its formats are refused by
// name.
#include "platform/disks/dsk_convert.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/disks/intake.h"

namespace host {

bool convert_disk_image(const std::string& input_path, const std::string& /*out_folder*/, std::string* raw_image_path,
                        std::string* bad_sector_map_path, std::string* error) {
    raw_image_path->clear();
    bad_sector_map_path->clear();
    unsigned char head[FORM_BYTES] = {};
    ssize_t n = -1;
    int fd = open(input_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        n = read(fd, head, sizeof head);
        close(fd);
    }
    *error = std::string(form_name(recognise_form(head, n > 0 ? size_t(n) : 0))) + " images need the libdsk helper";
    return false;
}

}  // namespace host
