// Diskette images and real diskette drives, read through mtools: a copy of
// the image goes to the private folder, and its files are extracted beside
// it, so that nothing ever touches the image itself.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disks/kinds.h"
#include "platform/process.h"

namespace host {

namespace {

unsigned extraction_count = 0;

struct ToolResult {
    bool started = false;
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs one mtools command in the private folder: no shell, a private HOME
// and configuration file so that a user's settings cannot change what it does.
ToolResult run_mtools(const std::string& folder, const std::vector<std::string>& args) {
    ToolResult result;
    std::string home = folder + "/mtools-home";
    mkdir(home.c_str(), 0700);
    std::string rc = home + "/mtoolsrc";
    int rcfd = open(rc.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (rcfd >= 0) close(rcfd);

    std::vector<std::string> env = {"HOME=" + home, "MTOOLSRC=" + rc, "MTOOLS_SKIP_CHECK=1", "MTOOLS_LOWER_CASE=0",
                                    "LC_ALL=C"};
    const char* path = std::getenv("PATH");
    env.push_back(std::string("PATH=") + (path && *path ? path : "/usr/bin:/bin"));
    if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    Spawn how;
    how.argv = args;
    how.env = env;
    how.folder = folder;
    how.search_path = true;
    how.fds[0] = NULL_DEVICE;
    how.fds[1] = how.fds[2] = out[1];
    how.umask_bits = 077;
    Child child;
    bool spawned = spawn(how, &child);
    close(out[1]);
    if (!spawned) {
        close(out[0]);
        return result;
    }
    result.started = start_error(&child) == 0;
    char buf[4096];
    while (true) {
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (result.output.size() < 65536) result.output.append(buf, size_t(n));
    }
    close(out[0]);
    int ws = 0;
    wait_child(child.pid, &ws);
    result.status = shell_status(ws);
    return result;
}

// The last line mtools wrote, to say what went wrong.
std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

uint16_t word_at(const std::string& bytes, size_t at) {
    return at + 1 < bytes.size() ? uint16_t(uint8_t(bytes[at]) | (uint8_t(bytes[at + 1]) << 8)) : 0;
}

// How many leading bytes hold the boot sector, the FATs and the root
// directory, as the boot sector's parameter block says (bounded).
size_t header_bytes(const std::string& boot) {
    size_t sector = word_at(boot, 11), reserved = word_at(boot, 14), fat = word_at(boot, 22);
    size_t fats = boot.size() > 16 ? uint8_t(boot[16]) : 0, entries = word_at(boot, 17);
    if (sector < 128 || sector > 4096 || fats == 0 || fats > 4) return 512;
    size_t n = (reserved + fats * fat) * sector + entries * 32;
    return n < 512 ? 512 : n > 65536 ? 65536 : n;
}

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool read_all(int fd, std::string* bytes, size_t limit) {
    bytes->clear();
    char buf[65536];
    while (bytes->size() < limit) {
        size_t want = limit - bytes->size() < sizeof buf ? limit - bytes->size() : sizeof buf;
        ssize_t n = read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytes->append(buf, size_t(n));
    }
    return true;
}

bool write_new_file(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t put = write_all(fd, bytes.data(), bytes.size());
    return close(fd) == 0 && put == bytes.size();
}

long long ns_of(const struct timespec& t) { return (long long)t.tv_sec * 1000000000LL + t.tv_nsec; }

// Opens an image or device and takes its bytes (at most a 2.88 MB diskette's).
bool take_image(const DosDisk& disk, std::string* bytes, MediumSeen* seen, std::string* error) {
    int fd = open(disk.given.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = disk.given + " cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        close(fd);
        *error = disk.given + " is neither a folder nor a diskette image";
        return false;
    }
    if (S_ISREG(st.st_mode) && (st.st_size < IMAGE_MIN_BYTES || st.st_size > IMAGE_MAX_BYTES)) {
        close(fd);
        *error = disk.given + " is not a FAT diskette image (" + std::to_string((long long)st.st_size) +
                 " bytes; a diskette holds 160 KB to 2.88 MB)";
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    bool ok = read_all(fd, bytes, size_t(IMAGE_MAX_BYTES));
    int e = errno;
    close(fd);
    if (!ok) {
        *error = disk.given + " cannot be read: " + std::strerror(e);
        return false;
    }
    seen->dev = st.st_dev;
    seen->ino = st.st_ino;
    seen->size = st.st_size;
    seen->mtime_ns = ns_of(st.st_mtim);
    seen->ctime_ns = ns_of(st.st_ctim);
    seen->hash = fnv1a(bytes->substr(0, header_bytes(bytes->substr(0, 512))));
    return true;
}

std::string mtools_missing(const DosDisk& disk) {
    return disk.given + " is a diskette image, and reading one needs mtools (Debian package mtools)";
}

// Puts a copy of the image in the private folder and lets mtools check it;
// the copy's name (relative to the private folder) in *copy.
bool image_copy(const DosDisk& disk, std::string* copy, MediumSeen* seen, std::string* error) {
    std::string bytes;
    if (!take_image(disk, &bytes, seen, error)) return false;
    const char* top = private_folder(error);
    if (!top) return false;
    *copy = "disk-" + std::to_string(++extraction_count) + ".img";
    if (!write_new_file(std::string(top) + "/" + *copy, bytes)) {
        *error = std::string("cannot write to the private folder ") + top + ": " + std::strerror(errno);
        return false;
    }
    ToolResult r = run_mtools(top, {"mdir", "-i", *copy, "::"});
    if (!r.started) {
        unlink((std::string(top) + "/" + *copy).c_str());
        *error = mtools_missing(disk);
        return false;
    }
    if (r.status != 0) {
        unlink((std::string(top) + "/" + *copy).c_str());
        std::string why = last_line(r.output);
        *error = disk.given + " is not a FAT diskette image" + (why.empty() ? "" : " (mtools: " + why + ")");
        return false;
    }
    return true;
}

// The entries mattrib lists ("  A    R     ::/SUB/NAME"): which are read-only.
std::vector<std::string> read_only_entries(const std::string& listing, bool* any) {
    std::vector<std::string> out;
    *any = false;
    size_t at = 0;
    while (at < listing.size()) {
        size_t nl = listing.find('\n', at);
        if (nl == std::string::npos) nl = listing.size();
        std::string line = listing.substr(at, nl - at);
        at = nl + 1;
        size_t name = line.find("::/");
        if (name == std::string::npos || name + 3 >= line.size()) continue;  // the root itself
        *any = true;
        if (line.substr(0, name).find('R') != std::string::npos) out.push_back(line.substr(name + 3));
    }
    return out;
}

bool is_program_name(const std::string& name) {
    if (name.size() < 5 || name[name.size() - 4] != '.') return false;
    std::string ext;
    for (size_t i = name.size() - 3; i < name.size(); ++i)
        ext += char(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 'a' + 'A' : name[i]);
    return ext == "COM" || ext == "EXE";
}

// FAT keeps no execute bits: a program file on an image may be run, as a
// host program or in DOSBox.
void mark_programs(const std::string& folder, int depth) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode) && depth < 32) mark_programs(path, depth + 1);
        if (S_ISREG(st.st_mode) && is_program_name(name)) chmod(path.c_str(), st.st_mode | S_IXUSR);
    }
    closedir(dir);
}

// mcopy keeps no attributes: read-only is the missing write bits.
void mark_read_only(const std::string& folder, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        std::string file = folder + "/" + name;
        struct stat st;
        if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            chmod(file.c_str(), st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    }
}

// Extracts the files of the copy (in the private folder `top`) into
// disk->extracted, with their attributes; false with *error.
bool extract_files(DosDisk* disk, const std::string& top, const std::string& copy, std::string* error) {
    std::string folder = copy.substr(0, copy.size() - 4);
    mkdir((top + "/" + folder).c_str(), 0700);
    disk->extracted = top + "/" + folder;
    ToolResult list = run_mtools(top, {"mattrib", "-/", "-i", copy, "::"});
    bool any = false;
    std::vector<std::string> read_only = read_only_entries(list.output, &any);
    bool ok = true;
    if (any) {
        ToolResult r = run_mtools(top, {"mcopy", "-s", "-m", "-n", "-i", copy, "::*", folder + "/"});
        if (r.status != 0) {
            std::string why = last_line(r.output);
            *error = disk->given + " cannot be read" + (why.empty() ? "" : " (mtools: " + why + ")");
            ok = false;
        }
    }
    mark_programs(disk->extracted, 0);
    mark_read_only(disk->extracted, read_only);
    return ok;
}

// The parent's extraction of this image, taken read-only while the image is
// still the one it read (same device, inode, size and times) and the folder
// is one of ours that no one else may enter. It is never changed or removed
// here: only the parent's own release removes it.
bool reuse_handed_files(DosDisk* disk) {
    const MediumSeen& was = disk->handed_seen;
    struct stat st;
    bool same = !disk->handed.empty() && was.ok && disk->kind == DiskKind::IMAGE &&
                stat(disk->given.c_str(), &st) == 0 && S_ISREG(st.st_mode) && was.dev == st.st_dev &&
                was.ino == st.st_ino && was.size == st.st_size && was.mtime_ns == ns_of(st.st_mtim) &&
                was.ctime_ns == ns_of(st.st_ctim) && usable_handed_folder(disk->handed);
    if (!same) {
        disk->handed.clear();  // read afresh from now on
        return false;
    }
    disk->root = disk->handed;
    disk->extracted.clear();
    disk->seen = was;
    return true;
}

}  // namespace

bool read_image(DosDisk* disk, std::string* error) {
    if (reuse_handed_files(disk)) return true;
    std::string copy;
    if (!image_copy(*disk, &copy, &disk->seen, error)) return false;
    std::string error_text;
    const char* top = private_folder(&error_text);
    bool ok = extract_files(disk, top, copy, error);
    unlink((std::string(top) + "/" + copy).c_str());
    if (ok) disk->root = disk->extracted;
    return ok;
}

bool check_image(const DosDisk& disk, std::string* error) {
    std::string copy;
    MediumSeen seen;
    if (!image_copy(disk, &copy, &seen, error)) return false;
    const char* top = private_folder(error);
    unlink((std::string(top) + "/" + copy).c_str());
    return true;
}

bool image_changed(const DosDisk& disk) {
    const MediumSeen& was = disk.seen;
    struct stat st;
    if (stat(disk.given.c_str(), &st) != 0) return was.ok;
    if (!S_ISREG(st.st_mode)) return true;
    return was.dev != st.st_dev || was.ino != st.st_ino || was.size != st.st_size ||
           was.mtime_ns != ns_of(st.st_mtim) || was.ctime_ns != ns_of(st.st_ctim);
}

// A real drive: the diskette's first sectors.
bool device_changed(const DosDisk& disk) {
    const MediumSeen& was = disk.seen;
    int fd = open(disk.given.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return was.ok;
    std::string boot;
    bool ok = read_all(fd, &boot, 512);
    std::string head;
    if (ok && lseek(fd, 0, SEEK_SET) == 0) ok = read_all(fd, &head, header_bytes(boot));
    close(fd);
    if (!ok) return was.ok;
    return !was.ok || fnv1a(head) != was.hash;
}
}  // namespace host
