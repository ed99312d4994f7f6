// Diskette images and real diskette drives, read through mtools: a copy of
// the image goes to the private folder, is judged there (image_check.h) and
// its files are extracted beside it under their 8.3 names, so that nothing
// ever touches the image itself and a damaged one is never read in part.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/disks/image_check.h"
#include "platform/disks/intake.h"
#include "platform/disks/kinds.h"
#include "platform/disks/rescue.h"
#include "platform/process.h"

namespace host {

namespace {

// Numbers the images' copies; the disks read side by side share it.
std::atomic<unsigned> extraction_count{0};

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

// The bytes the file system declares in the boot sector's parameter block;
// 0 when it has none.
unsigned long long declared_bytes(const std::string& boot) {
    unsigned long long sector = word_at(boot, 11), sectors = word_at(boot, 19);
    if (sectors == 0 && boot.size() >= 36) sectors = word_at(boot, 32) | (unsigned long long)word_at(boot, 34) << 16;
    return sector >= 128 && sector <= 4096 ? sector * sectors : 0;
}

std::string size_text(const std::string& name, long long size) {
    return name + " is not a FAT diskette image (" + std::to_string(size) +
           " bytes; a diskette holds 160 KB to 2.88 MB)";
}

// Opens an image or device and takes its bytes, all of them: one larger
// than a diskette, or a read that ends short of its size, is refused. A file
// goes through the intake (intake.h), which may make it an archive's folder
// disk (*folder) instead.
bool take_image(const DosDisk& disk, std::string* bytes, std::shared_ptr<const ArchiveRead>* folder, MediumSeen* seen,
                std::vector<LostBytes>* lost, std::string* error) {
    const std::string name = disk_name(disk);
    int fd = open(disk.given.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = name + " cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
        close(fd);
        *error = name + " is neither a folder nor a diskette image";
        return false;
    }
    bool drive = S_ISBLK(st.st_mode) || (S_ISREG(st.st_mode) && diskette_stand_in_for_tests(disk.given));
    if (!drive) {
        DiskIntake in;
        bool ok = take_in_disk_file(fd, st, name, disk.member, &in, error);
        close(fd);
        if (!ok) return false;
        if (in.folder) {
            *folder = in.folder;
            bytes->clear();
        } else {
            *bytes = std::move(in.image);
            *lost = std::move(in.lost);
            // Shorter than a diskette only when cut short (padded later).
            long long n = (long long)bytes->size();
            if (n > IMAGE_MAX_BYTES ||
                (n < IMAGE_MIN_BYTES && (n < 512 || declared_bytes(bytes->substr(0, 512)) <= (unsigned long long)n))) {
                *error = size_text(name, n > IMAGE_MAX_BYTES && disk.member.empty() ? (long long)st.st_size : n);
                return false;
            }
            // A rescued image: the ddrescue mapfile beside it.
            bool mapped = false;
            if (in.plain && disk.member.empty() && !find_rescue_map(disk.given, name, *bytes, &mapped, lost, error))
                return false;
        }
    } else {
        // A block device tells its size only when asked.
        long long size = 0;
        if (!diskette_size(disk.given, name, &size, error)) {
            close(fd);
            return false;
        }
        int flags = fcntl(fd, F_GETFL);
        if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        // Sector by sector: a sector that fails to read fails its file, not the disk.
        int e = 0;
        bool ok = read_diskette_sectors(fd, size, bytes, lost, &e);
        close(fd);
        if (!ok) {
            *error = name + " cannot be read: " + std::strerror(e);
            return false;
        }
    }
    seen->dev = st.st_dev;
    seen->ino = st.st_ino;
    seen->size = st.st_size;
    seen->mtime_ns = ns_of(st.st_mtim);
    seen->ctime_ns = ns_of(st.st_ctim);
    seen->hash = fnv1a(bytes->substr(0, header_bytes(bytes->substr(0, 512))));
    return true;
}

// A write into the temporary folder that failed for want of room.
bool no_room(int e) { return e == ENOSPC || e == EDQUOT; }

// Puts a copy of the image in the private folder, so that what is checked
// and read is one set of bytes that nothing else changes; its path in *copy.
// An image cut short after its last used cluster is padded there. An
// archive's folder disk comes back in *folder, with no copy.
bool image_copy(const DosDisk& disk, std::string* copy, std::shared_ptr<const ArchiveRead>* folder, MediumSeen* seen,
                std::vector<LostBytes>* lost, std::string* error) {
    std::string bytes;
    if (!take_image(disk, &bytes, folder, seen, lost, error)) return false;
    // A FAT sector lost in one copy is read from the other; the boot sector,
    // the root directory and a FAT sector lost in every copy refuse the image.
    if (!*folder && !mend_image(&bytes, disk_name(disk), lost, error)) return false;
    const char* top = private_folder(error);
    if (!top) return false;
    if (*folder) return true;
    *copy = std::string(top) + "/disk-" + std::to_string(++extraction_count) + ".img";
    const std::string name = disk_name(disk);
    if (!write_new_file(*copy, bytes)) {
        int e = errno;
        unlink(copy->c_str());
        *error = no_room(e) ? name + " cannot be read: " + temp_full_text()
                            : std::string("cannot write to the private folder ") + top + ": " + std::strerror(e);
        return false;
    }
    if (bytes.size() < declared_bytes(bytes.substr(0, 512)) && !pad_cut_image(*copy, name, error)) {
        unlink(copy->c_str());
        return false;
    }
    return true;
}

// Nothing that comes off a diskette runs on the host: its files get no
// execute bit, whatever modes the copy left, so neither command.com nor a
// COMSPEC that names one can start one (DOSBox needs none). The folders are
// ours, made by the extraction, and walked without a limit on their depth;
// false when one of them or a file could not be done.
bool drop_execute_bits(const std::string& top) {
    std::vector<std::string> folders = {top};
    bool ok = true;
    while (!folders.empty()) {
        std::string folder = folders.back();
        folders.pop_back();
        DIR* dir = opendir(folder.c_str());
        if (!dir) {
            ok = false;
            continue;
        }
        while (struct dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string path = folder + "/" + name;
            struct stat st;
            if (lstat(path.c_str(), &st) != 0) {
                ok = false;
            } else if (S_ISDIR(st.st_mode)) {
                folders.push_back(path);
            } else if ((st.st_mode & 07111) && chmod(path.c_str(), st.st_mode & 0666) != 0) {
                ok = false;
            }
        }
        closedir(dir);
    }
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
    std::shared_ptr<const ArchiveRead> folder;
    std::vector<LostBytes> lost;
    if (!image_copy(*disk, &copy, &folder, &disk->seen, &lost, error)) return false;
    const std::string name = disk_name(*disk);
    const char* top = folder ? private_folder(error) : "";
    if (!top) return false;
    disk->extracted =
        folder ? std::string(top) + "/disk-" + std::to_string(++extraction_count) : copy.substr(0, copy.size() - 4);
    bool ok = mkdir(disk->extracted.c_str(), 0700) == 0;
    int e = errno;
    if (!ok) {
        *error = no_room(e) ? name + " cannot be read: " + temp_full_text()
                            : "cannot write to the private folder: " + disk->extracted + ": " + std::strerror(e);
    } else {
        ok = folder ? write_folder_disk(*folder, disk->extracted, name, error)
                    : extract_dos_names(copy, name, disk->extracted, error);
        if (!ok && folder_full(disk->extracted)) *error = name + " cannot be read: " + temp_full_text();
    }
    // The files that hold a lost sector are kept apart, and named once.
    std::vector<LostFile> lost_files;
    if (ok && !lost.empty())
        ok = files_on_lost_bytes(copy, name, lost, &lost_files, error) &&
             keep_lost_files(disk->extracted, lost_files, name, error);
    if (ok && !lost_files.empty()) add_disk_notice(lost_files_notice(name, lost_files));
    if (ok && !drop_execute_bits(disk->extracted)) {
        ok = false;
        *error = name + " cannot be read (the execute bits of its extracted files could not be removed)";
    }
    if (!copy.empty()) unlink(copy.c_str());
    if (!ok) return false;
    disk->root = disk->extracted;
    return true;
}

bool check_image(const DosDisk& disk, std::string* error) {
    std::string copy;
    MediumSeen seen;
    std::shared_ptr<const ArchiveRead> folder;
    std::vector<LostBytes> lost;
    if (!image_copy(disk, &copy, &folder, &seen, &lost, error)) return false;
    if (folder) return true;  // unpacked whole: nothing more to judge
    std::vector<LostFile> lost_files;
    bool ok = check_image(copy, disk_name(disk), error) &&
              (lost.empty() || files_on_lost_bytes(copy, disk_name(disk), lost, &lost_files, error));
    unlink(copy.c_str());
    return ok;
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
