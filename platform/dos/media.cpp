// The media in the drives: host folders, FAT diskette images and real
// diskette drives. Images are read through mtools: a copy of the image goes to
// a private folder, and its files are extracted beside it, so that nothing
// ever touches the image itself. A medium is told apart by what the host says
// of it (a folder's real path, an image file's inode and times, a device's
// boot sector, FAT and root directory).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/signals.h"

extern char** environ;

namespace host {

namespace {

// The private folder, fixed-size so that a signal handler can remove it.
char private_path[PATH_MAX];
pid_t private_owner = 0;
unsigned extraction_count = 0;

void discard_at_exit() { discard_private_folders(); }

struct sigaction previous_action[NSIG];

void discard_on_signal(int sig, siginfo_t* info, void*) {
    if (own_file_size_signal(sig, info)) return;
    end_as_signal(sig, info, &previous_action[sig]);
}

// A signal that ends the process must not leave the folder behind, whether
// or not a terminal handler is in place yet (keys from a pipe have none).
// Only signals still at their default action are taken: an ignored one, or
// one with a handler of its own (a sanitizer's), stays as it is.
void discard_on_ending_signals() {
    size_t count = 0;
    const int* signals = ending_signals(&count);
    for (size_t i = 0; i < count; ++i) {
        int sig = signals[i];
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction mine = {};
        mine.sa_sigaction = discard_on_signal;
        mine.sa_flags = SA_SIGINFO;
        sigfillset(&mine.sa_mask);
        previous_action[sig] = old;
        sigaction(sig, &mine, nullptr);
    }
}

// The folder a parent handed down for its children's private folders: its
// own, so that what a child leaves (command.com ends in exec, never at exit)
// goes when the parent ends. Taken only when it is a folder of ours that no
// one else may enter.
std::string inherited_folder() {
    const char* given = std::getenv("DOS_MACHINE_FOLDER");
    if (!given || given[0] != '/') return "";
    struct stat st;
    if (lstat(given, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return "";
    return given;
}

// The private folder, made on first use (mode 0700), removed at exit.
const char* private_folder(std::string* error) {
    if (private_path[0] && private_owner == getpid()) return private_path;
    std::string base = temp_folder();
    std::string parents = inherited_folder();
    std::string real = parents.empty() ? make_private_folder(base, "tabrix-disks-", error)
                                       : make_private_folder(parents, "child-", error);
    if (real.empty()) return nullptr;
    if (real.size() + 1 > sizeof private_path) {
        remove_tree(real.c_str());
        *error = "cannot make a private folder in " + base;
        return nullptr;
    }
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(discard_at_exit);
        register_cleanup(CleanupStage::FILES, discard_private_folders);
        discard_on_ending_signals();
    }
    std::strcpy(private_path, real.c_str());
    private_owner = getpid();
    return private_path;
}

// An empty folder that stands in for a disk that could not be read.
std::string stand_in_folder() {
    std::string error;
    const char* top = private_folder(&error);
    if (!top) return "/nonexistent/tabrix-empty-disk";
    std::string empty = std::string(top) + "/empty";
    mkdir(empty.c_str(), 0500);
    return empty;
}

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

bool write_all(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t put = 0;
    while (put < bytes.size()) {
        ssize_t w = write(fd, bytes.data() + put, bytes.size() - put);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        put += size_t(w);
    }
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
    if (!write_all(std::string(top) + "/" + *copy, bytes)) {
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

bool copy_file(const std::string& from, const struct stat& st, const std::string& to, std::string* error) {
    int in = open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        *error = from + ": " + std::strerror(errno);
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        *error = to + ": " + std::strerror(errno);
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    while (ok) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *error = from + ": " + std::strerror(errno);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t put = 0; ok && put < n;) {
            ssize_t w = write(out, buf + put, size_t(n - put));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *error = to + ": " + std::strerror(w < 0 ? errno : ENOSPC);
                ok = false;
            } else {
                put += w;
            }
        }
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok && (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0)) {
        *error = to + ": " + std::strerror(errno);
        ok = false;
    }
    if (close(out) != 0 && ok) {
        *error = to + ": " + std::strerror(errno);
        ok = false;
    }
    close(in);
    return ok;
}

// Copies the folder `from` (below the disk root `root`) into `to`, each
// entry replacing one of the same name in any letter case.
bool copy_tree(const std::string& root, const std::string& from, const std::string& to, int depth, std::string* error) {
    if (depth > 32) return true;  // no DOS path reaches deeper
    DIR* dir = opendir(from.c_str());
    if (!dir) {
        *error = from + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(dir);
    bool ok = true;
    for (const std::string& name : names) {
        std::string source = from + "/" + name;
        struct stat st;
        if (lstat(source.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // As the drive shows it: only what a link leads to on the same disk.
            char real[PATH_MAX];
            if (!realpath(source.c_str(), real) || !inside_root(root, real) || stat(real, &st) != 0) continue;
            source = real;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        std::string existing, target = to + "/" + name;
        struct stat old;
        bool have = find_host_name(to, name, &existing) && lstat((to + "/" + existing).c_str(), &old) == 0;
        if (have && S_ISDIR(st.st_mode) && S_ISDIR(old.st_mode)) {
            target = to + "/" + existing;  // folders are merged
        } else if (have) {
            remove_tree((to + "/" + existing).c_str());
            unlink((to + "/" + existing).c_str());
            have = false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!have && mkdir(target.c_str(), 0700) != 0) {
                *error = target + ": " + std::strerror(errno);
                return false;
            }
            if (!copy_tree(root, source, target, depth + 1, error)) ok = false;
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            chmod(target.c_str(), (st.st_mode & 07777) | S_IRWXU);
            utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
        } else if (!copy_file(source, st, target, error)) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace

bool copy_drive_contents(int drive, const std::string& to, std::string* error) {
    std::vector<std::string> roots = drive_roots(drive);
    bool ok = true;
    for (size_t i = roots.size(); i-- > 0;)  // the first disk first, so later ones replace
        if (!copy_tree(roots[i], roots[i], to, 0, error)) ok = false;
    return ok;
}

std::string private_folder_for_children() {
    bool images = false;
    const DosState& s = dos_state();
    for (const DosDrive& d : s.drives)
        for (const DosDisk& disk : d.disks) images = images || disk.kind != DiskKind::FOLDER;
    if (!images) return "";
    std::string error;
    const char* top = private_folder(&error);
    return top ? top : "";
}

void discard_private_folders() {
    if (!private_path[0] || private_owner != getpid()) return;
    remove_tree(private_path);
    private_path[0] = 0;
}

bool check_disk(const DosDisk& disk, std::string* error) {
    if (disk.kind == DiskKind::JOINED) {
        for (const DosDisk& part : disk.parts)
            if (!check_disk(part, error)) return false;
        return true;
    }
    if (disk.kind == DiskKind::FOLDER) return true;
    if (disk.kind == DiskKind::DEVICE) return true;  // its medium is read when it is in the drive
    std::string copy;
    MediumSeen seen;
    if (!image_copy(disk, &copy, &seen, error)) return false;
    unlink((std::string(private_path) + "/" + copy).c_str());
    return true;
}

void release_disk(DosDisk* disk) {
    for (DosDisk& part : disk->parts) release_disk(&part);
    remove_tree(disk->extracted.c_str());
    disk->extracted.clear();
}

bool read_disk(DosDisk* disk, std::string* error) {
    release_disk(disk);
    disk->seen = MediumSeen();
    disk->stand_in = false;
    if (disk->kind == DiskKind::JOINED) {
        // Every part is read, so that each one's medium is known; one that
        // cannot be leaves the whole disk empty.
        bool all = true;
        for (DosDisk& part : disk->parts) {
            std::string why;
            if (!read_disk(&part, &why) && all) {
                all = false;
                *error = why;
            }
        }
        if (!all) {
            release_disk(disk);
            disk->root = stand_in_folder();
            disk->stand_in = true;
            return false;
        }
        disk->seen.ok = true;
        disk->root = disk->parts.back().root;
        return true;
    }
    if (disk->kind == DiskKind::FOLDER) {
        char real[PATH_MAX];
        struct stat st;
        if (realpath(disk->given.c_str(), real) && stat(real, &st) == 0 && S_ISDIR(st.st_mode)) {
            disk->root = real;
            disk->seen.ok = true;
            disk->seen.real = real;
            disk->seen.dev = st.st_dev;
            disk->seen.ino = st.st_ino;
            return true;
        }
        *error = disk->given + " is no longer a folder";
        disk->root = stand_in_folder();
        disk->stand_in = true;
        return false;
    }

    std::string copy;
    bool ok = image_copy(*disk, &copy, &disk->seen, error);
    std::string top = private_path;
    if (ok) {
        std::string folder = copy.substr(0, copy.size() - 4);
        mkdir((top + "/" + folder).c_str(), 0700);
        disk->extracted = top + "/" + folder;
        ToolResult list = run_mtools(top, {"mattrib", "-/", "-i", copy, "::"});
        bool any = false;
        std::vector<std::string> read_only = read_only_entries(list.output, &any);
        if (any) {
            ToolResult r = run_mtools(top, {"mcopy", "-s", "-m", "-n", "-i", copy, "::*", folder + "/"});
            if (r.status != 0) {
                std::string why = last_line(r.output);
                *error = disk->given + " cannot be read" + (why.empty() ? "" : " (mtools: " + why + ")");
                ok = false;
            }
        }
        mark_programs(disk->extracted, 0);
        // mcopy keeps no attributes: read-only is the missing write bits.
        for (const std::string& name : read_only) {
            std::string file = disk->extracted + "/" + name;
            struct stat st;
            if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                chmod(file.c_str(), st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
        }
        unlink((top + "/" + copy).c_str());
    }
    if (!ok) {
        release_disk(disk);
        disk->seen.ok = false;
        disk->root = stand_in_folder();
        disk->stand_in = true;
        return false;
    }
    disk->seen.ok = true;
    disk->root = disk->extracted;
    return true;
}

bool medium_changed(const DosDisk& disk) {
    const MediumSeen& was = disk.seen;
    if (disk.kind == DiskKind::JOINED) {
        for (const DosDisk& part : disk.parts)
            if (medium_changed(part)) return true;
        return false;
    }
    struct stat st;
    if (disk.kind == DiskKind::FOLDER) {
        char real[PATH_MAX];
        if (!realpath(disk.given.c_str(), real) || stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return was.ok;
        return !was.ok || was.real != real || was.dev != st.st_dev || was.ino != st.st_ino;
    }
    if (disk.kind == DiskKind::IMAGE) {
        if (stat(disk.given.c_str(), &st) != 0) return was.ok;
        if (!S_ISREG(st.st_mode)) return true;
        return was.dev != st.st_dev || was.ino != st.st_ino || was.size != st.st_size ||
               was.mtime_ns != ns_of(st.st_mtim) || was.ctime_ns != ns_of(st.st_ctim);
    }
    // A real drive: the diskette's first sectors.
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
