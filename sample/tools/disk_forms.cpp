// The kit's images in other forms (see disk_forms.h).
#include "sample/tools/disk_forms.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample/tools/disk_formats.h"

namespace disk_forms {

namespace {

bool image_name(const std::string& name) {
    if (name == "fontdisk.img") return true;
    return name.size() > 8 && name.compare(0, 4, "disk") == 0 && name.compare(name.size() - 4, 4, ".img") == 0;
}

}  // namespace

bool form_option(const std::string& option, Form* form) {
    if (option == "--imd") {
        *form = Form::IMD;
    } else if (option == "--td0") {
        *form = Form::TD0;
    } else if (option == "--td0-advanced") {
        *form = Form::TD0_ADVANCED;
    } else {
        return false;
    }
    return true;
}

bool rewrite_images(const std::string& dir, Form form, std::string* error) {
    if (form == Form::RAW) return true;
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (image_name(e->d_name)) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string from = dir + "/" + name;
        std::ifstream in(from, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        disk_formats::DiskGeometry g;
        struct stat st;
        if (!in.good() && !in.eof()) {
            *error = "cannot read " + from;
            return false;
        }
        if (stat(from.c_str(), &st) != 0 || !disk_formats::geometry_of(raw.size(), &g)) {
            *error = from + " is no diskette image";
            return false;
        }
        std::string bytes = form == Form::IMD ? disk_formats::imd_image(raw, g)
                                              : disk_formats::td0_image(raw, g, form == Form::TD0_ADVANCED);
        std::string to = dir + "/" + name.substr(0, name.size() - 4) + (form == Form::IMD ? ".imd" : ".td0");
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        out.close();
        if (!out) {
            *error = "cannot write " + to + ": " + std::strerror(errno);
            return false;
        }
        struct utimbuf times = {st.st_atime, st.st_mtime};
        utime(to.c_str(), &times);
        unlink(from.c_str());
    }
    return true;
}

}  // namespace disk_forms
