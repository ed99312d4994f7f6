// The kit's images in other forms (see disk_forms.h).
#include "sample/tools/disk_forms.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "sample/tools/disk_formats.h"

namespace disk_forms {

namespace {

// Turns the raw diskette images of a directory into other forms, or makes them look like the
// result of a partial rescue. Both public operations take the images in name order, ask the mtools
// programs where each listed file begins, and treat that one sector as unreadable. A listed file
// may be on any of the disks, so it counts as missing only after the last image, when the earlier
// ones have already been changed. An error stops the work at once and undoes nothing.
bool image_name(const std::string& name) {
    if (name == "fontdisk.img") return true;
    // More than 8 characters means something stands between "disk" and ".img": "disk1.img" passes,
    // "disk.img" does not.
    return name.size() > 8 && name.compare(0, 4, "disk") == 0 && name.compare(name.size() - 4, 4, ".img") == 0;
}

// The raw images the kit wrote into dir, in name order.
std::vector<std::string> image_names(const std::string& dir) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as one without images.
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (image_name(e->d_name)) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An mtools command's standard output, and whether it ended with status 0.
bool mtools_output(const std::vector<std::string>& args, std::string* out) {
    // The command runs without a shell, so spaces in a path need no quoting. Its output is
    // appended to *out, also when the command then fails.
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        dup2(fds[1], 1);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);  // "File not found" is an answer here
        close(fds[0]);
        close(fds[1]);
        // Set in the child only: the user's own mtools configuration must not change the answers.
        setenv("MTOOLSRC", "/dev/null", 1);
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when the program could not be started. _exit skips the exit handlers and
        // buffers copied from the parent, and 127 makes the caller get false.
        _exit(127);
    }
    // While the parent holds a write end, read() would never report the end of the output.
    close(fds[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out->append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    // Waiting comes after the reading, since a child with more output than the pipe holds would
    // otherwise block for good.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The number after "label: " in minfo's output, or -1.
long minfo_value(const std::string& info, const std::string& label) {
    // The newline ties the label to the start of a line, so "fats" cannot match inside another
    // label. The 3 added below skips the newline, the colon and the space.
    size_t at = info.find("\n" + label + ": ");
    if (at == std::string::npos) return -1;
    return std::strtol(info.c_str() + at + label.size() + 3, nullptr, 10);
}

// The sector (counted from 0) where the file at path on the image begins,
// or -1 when the image holds no such file.
long first_sector_of(const std::string& image, const std::string& path) {
    std::string fat, info;
    if (!mtools_output({"mshowfat", "-i", image, "::" + path}, &fat)) return -1;
    // The cluster number is read from just after the first '<'; output without one gives -1.
    size_t open = fat.find('<');
    if (open == std::string::npos || !mtools_output({"minfo", "-i", image, "::"}, &info)) return -1;
    long cluster = std::strtol(fat.c_str() + open + 1, nullptr, 10);
    long sector = minfo_value(info, "sector size"), per_cluster = minfo_value(info, "cluster size");
    long reserved = minfo_value(info, "reserved (boot) sectors"), fats = minfo_value(info, "fats");
    long fat_size = minfo_value(info, "sectors per fat");
    long root = minfo_value(info, "max available root directory slots");
    // A missing value arrives as -1 and is refused here, before the division by the sector size.
    // Data clusters are numbered from 2.
    if (cluster < 2 || sector <= 0 || per_cluster <= 0 || reserved < 0 || fats <= 0 || fat_size <= 0 || root < 0)
        return -1;
    // Boot sectors, FATs and root directory (32 bytes an entry, rounded up to whole sectors) come
    // before cluster 2. With 1 reserved sector, 2 FATs of 9, 224 entries and 512-byte sectors,
    // that is 1 + 18 + 14, so cluster 2 begins at sector 33.
    return reserved + fats * fat_size + (root * 32 + sector - 1) / sector + (cluster - 2) * per_cluster;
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
        // *form keeps its value, so the caller can try the option as something else.
        return false;
    }
    return true;
}

bool rewrite_images(const std::string& dir, Form form, const std::vector<std::string>& bad_files, std::string* error) {
    // Returns before bad_files is looked at, so a name that is on no disk goes unreported here.
    if (form == Form::RAW) return true;
    std::set<std::string> unfound(bad_files.begin(), bad_files.end());
    std::vector<std::string> names = image_names(dir);
    for (const std::string& name : names) {
        std::string from = dir + "/" + name;
        std::ifstream in(from, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        disk_formats::DiskGeometry g;
        struct stat st;
        // A failed open sets the stream's fail bit without end of file, and is told apart here
        // from an empty file, which the size check refuses.
        if (!in.good() && !in.eof()) {
            *error = "cannot read " + from;
            return false;
        }
        // The times are taken now because the raw image is deleted at the end of the round.
        if (stat(from.c_str(), &st) != 0 || !disk_formats::geometry_of(raw.size(), &g)) {
            *error = from + " is no diskette image";
            return false;
        }
        std::set<long> bad;
        for (const std::string& file : bad_files) {
            long sector = first_sector_of(from, file);
            if (sector < 0) continue;
            bad.insert(sector);
            unfound.erase(file);
        }
        // Only the IMD form receives the bad sectors; for TD0 the search above just settles
        // whether the files exist.
        std::string bytes = form == Form::IMD ? disk_formats::imd_image(raw, g, bad)
                                              : disk_formats::td0_image(raw, g, form == Form::TD0_ADVANCED);
        std::string to = dir + "/" + name.substr(0, name.size() - 4) + (form == Form::IMD ? ".imd" : ".td0");
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
        // Closing flushes the buffer, so a full disk shows up in the check that follows.
        out.close();
        if (!out) {
            *error = "cannot write " + to + ": " + std::strerror(errno);
            return false;
        }
        struct utimbuf times = {st.st_atime, st.st_mtime};
        utime(to.c_str(), &times);
        // The raw image goes only once its replacement is written and closed.
        unlink(from.c_str());
    }
    if (!unfound.empty()) {
        *error = "no disk holds " + *unfound.begin();
        return false;
    }
    return true;
}

namespace {

std::string hex(long long n) {
    char buf[32];
    // At least eight digits, filled with zeros: 512 becomes 0x00000200.
    snprintf(buf, sizeof buf, "0x%08llX", n);
    return buf;
}

}  // namespace

// The images stay raw and keep their names; the chosen sectors are overwritten with zeros, and a
// map beside each image tells which ranges were read.
bool rescue_images(const std::string& dir, const std::vector<std::string>& bad_files, std::string* error) {
    std::set<std::string> unfound(bad_files.begin(), bad_files.end());
    std::vector<std::string> names = image_names(dir);
    for (const std::string& name : names) {
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            *error = "cannot read " + path;
            return false;
        }
        // The set's ascending order, without duplicates, is what lets the map be written in one
        // pass.
        std::set<long> bad;
        for (const std::string& file : bad_files) {
            long sector = first_sector_of(path, file);
            if (sector < 0) continue;
            bad.insert(sector);
            unfound.erase(file);
        }
        const long long size = (long long)st.st_size;
        std::string map =
            "# Mapfile. Written by tabrix-disks in GNU ddrescue's format\n"
            "# current_pos  current_status  current_pass\n" +
            hex(size) + "     +               1\n#      pos        size  status\n";
        // The end of the range mapped so far. For a 1,474,560-byte image with sector 33 bad, the
        // map has 0x4200 good bytes from 0, 0x200 bad ones from 0x4200 and 0x163C00 good ones from
        // 0x4400.
        long long at = 0;
        // Opened without truncation, since only single sectors are replaced.
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        const std::string zeros(512, '\0');
        bool ok = true;
        for (long sector : bad) {
            long long from = (long long)sector * 512;
            // Skipped when the bad sector is the first or directly follows another, so no empty
            // range is written.
            if (from > at) map += hex(at) + "  " + hex(from - at) + "  +\n";
            map += hex(from) + "  " + hex(512) + "  -\n";
            ok = ok && pwrite(fd, zeros.data(), zeros.size(), off_t(from)) == ssize_t(zeros.size());
            at = from + 512;
        }
        if (at < size) map += hex(at) + "  " + hex(size - at) + "  +\n";
        // close() stands first so that the descriptor is released even after a failed write.
        if (close(fd) != 0 || !ok) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        // The zeros changed the modification time; the image gets back the times read before.
        struct utimbuf times = {st.st_atime, st.st_mtime};
        utime(path.c_str(), &times);
        std::string to = path + ".map";
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(map.data(), std::streamsize(map.size()));
        out.close();
        if (!out) {
            *error = "cannot write " + to + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!unfound.empty()) {
        *error = "no disk holds " + *unfound.begin();
        return false;
    }
    return true;
}

}  // namespace disk_forms
