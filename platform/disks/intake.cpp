// The intake of a disk file (intake.h): recognised by its first bytes, an
// archive unpacked through libarchive in memory and bounded, a disk-imaging
// format handed to the libdsk helper.
#include "platform/disks/intake.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/disks/dsk_convert.h"
#include "platform/disks/kinds.h"
#include "platform/process.h"

namespace host {

namespace {

bool starts(const unsigned char* bytes, size_t size, const char* magic, size_t n) {
    return size >= n && std::memcmp(bytes, magic, n) == 0;
}

unsigned word_at(const unsigned char* b, size_t size, size_t at) {
    return at + 1 < size ? unsigned(b[at] | (b[at + 1] << 8)) : 0;
}

bool power_of_two(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// One line of what libarchive said: no control characters, bounded.
std::string said(const char* text) {
    std::string line = text && *text ? text : "it does not unpack";
    for (char& c : line)
        if ((unsigned char)c < 32 || c == 127) c = ' ';
    if (line.size() > 200) line = line.substr(0, 200) + "...";
    return line;
}

bool contains_folded(const std::string& text, const char* word) {
    std::string t = text;
    for (char& c : t) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return t.find(word) != std::string::npos;
}

// What the refusals say about an archive that libarchive cannot unpack.
std::string encrypted_text(const std::string& name) {
    return name +
           ": an encrypted archive: unpack it with 7z x or unzip (they ask for the password), then name its images";
}

std::string unpack_failure(const std::string& name, const char* text) {
    std::string why = said(text);
    // libarchive: "Unsupported ZIP compression method (9: deflation-64-bit)".
    if (contains_folded(why, "deflate64") || contains_folded(why, "compression method (9:"))
        return name +
               ": a zip packed with Deflate64, which this machine does not unpack: unpack it with 7z x or "
               "unzip, then name its images";
    if (contains_folded(why, "encrypt") || contains_folded(why, "passphrase") || contains_folded(why, "password"))
        return encrypted_text(name);
    return name + ": damaged archive (" + why + ")";
}

// A member's path inside the archive, '/' between its parts (a DOS archiver's
// '\\' too), without "." parts; empty when it would leave the archive
// (absolute, "..") or names nothing.
std::string inside_path(const char* raw) {
    if (!raw || !*raw) return "";
    std::string text = raw;
    if (text[0] == '/' || text[0] == '\\' || text.size() > 255) return "";
    if (text.size() >= 2 && text[1] == ':') return "";  // a DOS drive letter
    std::string out;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find_first_of("/\\", at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return "";
        for (char c : part)
            if ((unsigned char)c < 32) return "";
        out += (out.empty() ? "" : "/") + part;
    }
    return out;
}

bool is_disk_image(const std::string& bytes) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
    DiskForm form = recognise_form(b, bytes.size());
    return form == DiskForm::IMAGEDISK || form == DiskForm::TELEDISK || form == DiskForm::COPYQM ||
           (form == DiskForm::RAW && looks_like_fat_image(b, bytes.size()));
}

long long ns_of(const struct timespec& t) { return (long long)t.tv_sec * 1000000000LL + t.tv_nsec; }

// The archive read last, kept while its file is unchanged: the disks of a
// set are each read from it, and a child reads none of them again.
struct Unpacked {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0, ctime_ns = 0;
    std::shared_ptr<const ArchiveRead> read;
};
Unpacked last_unpacked;

std::vector<std::string> notices;
std::set<std::string> told;
// Where this thread's notices go instead (a job of side_by_side's).
thread_local std::vector<std::string>* captured_notices = nullptr;
// The disks read side by side share the archive read last, the conversions
// started ahead and the notices.
std::mutex unpacked_lock, conversions_lock, notices_lock;

bool read_fully(int fd, std::string* bytes, size_t limit) {
    bytes->clear();
    char buf[65536];
    while (bytes->size() < limit) {
        size_t want = std::min(sizeof buf, limit - bytes->size());
        ssize_t n = pread(fd, buf, want, off_t(bytes->size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        bytes->append(buf, size_t(n));
    }
    return true;
}

// The archive open at fd, unpacked (or as it was unpacked last time).
bool unpack_file(int fd, const struct stat& st, const std::string& name, std::shared_ptr<const ArchiveRead>* out,
                 std::string* error) {
    std::lock_guard<std::mutex> hold(unpacked_lock);
    Unpacked& u = last_unpacked;
    if (u.read && u.dev == st.st_dev && u.ino == st.st_ino && u.size == st.st_size && u.mtime_ns == ns_of(st.st_mtim) &&
        u.ctime_ns == ns_of(st.st_ctim)) {
        *out = u.read;
        return true;
    }
    if ((unsigned long long)st.st_size > ARCHIVE_BYTES_MAX) {
        *error = name + ": an archive of " + std::to_string((long long)st.st_size) +
                 " bytes, more than a set of diskettes holds (at most " + std::to_string(ARCHIVE_BYTES_MAX) + ")";
        return false;
    }
    std::string bytes;
    if (!read_fully(fd, &bytes, size_t(st.st_size))) {
        *error = name + " cannot be read: " + std::strerror(errno);
        return false;
    }
    if ((long long)bytes.size() != (long long)st.st_size) {
        *error = name + ": damaged archive (a short read: " + std::to_string(bytes.size()) + " of " +
                 std::to_string((long long)st.st_size) + " bytes)";
        return false;
    }
    auto read = std::make_shared<ArchiveRead>();
    if (!unpack_archive(bytes.data(), bytes.size(), name, read.get(), error)) return false;
    u.dev = st.st_dev;
    u.ino = st.st_ino;
    u.size = st.st_size;
    u.mtime_ns = ns_of(st.st_mtim);
    u.ctime_ns = ns_of(st.st_ctim);
    u.read = read;
    *out = read;
    return true;
}

// A conversion started ahead (start_conversion), its reader running on a
// thread of its own: the disks named by a drive's setting are converted
// side by side, and beside the image checks of the ones before.
struct Conversion {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0, ctime_ns = 0;
    std::string name;
    std::string member_folder;  // the copy of the user's file
    std::string folder;         // the work folder of the reader
    bool prepared = false;      // false: *error below says why
    std::string error;
    DiskImageRun run;
    sigset_t child_mask;
    std::thread thread;
};
std::vector<std::unique_ptr<Conversion>> conversions;

// No reader's thread outlives the run: at exit they are waited for before
// the private folder goes (its handler was registered earlier, so it runs
// later). An ending signal ends them with the process; they make no file.
void wait_for_conversions() {
    for (std::unique_ptr<Conversion>& c : conversions)
        if (c->thread.joinable()) c->thread.join();
}

// The image as the helper made it: the raw image read into *image, the
// work folder removed, *error as convert_image gives it.
bool take_converted(const DiskImageRun& run, const std::string& folder, const std::string& name, DiskForm form,
                    std::string* image, std::vector<LostBytes>* lost, std::string* error) {
    std::string raw, map, why;
    bool ok = finish_disk_image(run, &raw, &map, &why);
    if (!ok) {
        *error = name + ": " + (why.empty() ? std::string(form_name(form)) + " image not converted" : why);
    } else {
        int fd = open(raw.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= IMAGE_MAX_BYTES &&
             read_fully(fd, image, size_t(IMAGE_MAX_BYTES) + 1) && (long long)image->size() == (long long)st.st_size;
        if (fd >= 0) close(fd);
        if (!ok) *error = name + ": damaged image (its conversion gave no diskette image)";
        // The sectors it could not read, as bytes of the raw image.
        int sector = 0;
        std::vector<BadSectors> runs;
        if (ok && !read_bad_sector_map(map, &sector, &runs, &why)) {
            ok = false;
            *error = name + ": damaged image (its conversion gave no map of its sectors)";
        }
        for (size_t i = 0; ok && i < runs.size(); ++i)
            lost->push_back({runs[i].first * sector, (runs[i].last + 1) * sector - 1});
    }
    remove_tree(folder.c_str());
    return ok;
}

// A disk-imaging format's file of a diskette is never much larger than its
// raw image: one of 2.88 MB with a header for each of its tracks.
constexpr off_t CONVERT_INPUT_MAX = 2 * IMAGE_MAX_BYTES;

// An image in another disk-imaging format: the libdsk helper makes it raw.
// A new folder of ours in the private folder, named from prefix: "" with
// *error when there is none (a line that names the disk).
std::string new_work_folder(const char* prefix, const std::string& name, std::string* error) {
    std::string why;
    const char* top = private_folder(&why);
    if (!top) {
        *error = why;
        return "";
    }
    std::string folder = make_private_folder(top, prefix, &why);
    if (folder.empty()) *error = name + " cannot be read: " + why;
    return folder;
}

bool convert_image(const std::string& input, const std::string& name, DiskForm form, std::string* image,
                   std::vector<LostBytes>* lost, std::string* error) {
    std::string folder = new_work_folder("convert-", name, error);
    if (folder.empty()) return false;
    std::string why;
    DiskImageRun run;
    if (prepare_disk_image(input, folder, &run, &why))
        run_disk_image(&run);
    else
        run.fault = why;
    return take_converted(run, folder, name, form, image, lost, error);
}

// A member of an archive that is in a disk-imaging format goes to the helper
// as a file of its own.
bool convert_member(const std::string& bytes, const std::string& name, DiskForm form, std::string* image,
                    std::vector<LostBytes>* lost, std::string* error) {
    std::string folder = new_work_folder("member-", name, error);
    if (folder.empty()) return false;
    std::string path = folder + "/image";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
    bool ok = fd >= 0 && write_all(fd, bytes.data(), bytes.size()) == bytes.size();
    int e = errno;
    if (fd >= 0 && close(fd) != 0) ok = false;
    if (!ok)
        *error = name + " cannot be read: " + std::strerror(e);
    else
        ok = convert_image(path, name, form, image, lost, error);
    remove_tree(folder.c_str());
    return ok;
}

bool same_file(const Conversion& c, const struct stat& st) {
    return c.dev == st.st_dev && c.ino == st.st_ino && c.size == st.st_size && c.mtime_ns == ns_of(st.st_mtim) &&
           c.ctime_ns == ns_of(st.st_ctim);
}

// Starts converting the file open at fd (st: its fstat), the disk `name`,
// whose reader then runs beside us; take_in_disk_file takes the result.
// Nothing is told here: whatever fails is told when the disk is taken in,
// as it would have been without this.
void start_conversion(int fd, const struct stat& st, const std::string& name) {
    std::lock_guard<std::mutex> hold(conversions_lock);
    for (const std::unique_ptr<Conversion>& c : conversions)
        if (same_file(*c, st)) return;
    std::string bytes, why;
    if (!read_fully(fd, &bytes, size_t(CONVERT_INPUT_MAX) + 1) || bytes.size() > size_t(CONVERT_INPUT_MAX) ||
        (long long)bytes.size() != (long long)st.st_size)
        return;
    const char* top = private_folder(&why);
    if (!top) return;
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(wait_for_conversions);
    }
    auto c = std::make_unique<Conversion>();
    c->dev = st.st_dev;
    c->ino = st.st_ino;
    c->size = st.st_size;
    c->mtime_ns = ns_of(st.st_mtim);
    c->ctime_ns = ns_of(st.st_ctim);
    c->name = name;
    c->member_folder = make_private_folder(top, "member-", &why);
    if (c->member_folder.empty()) return;
    std::string path = c->member_folder + "/image";
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0400);
    bool ok = out >= 0 && write_all(out, bytes.data(), bytes.size()) == bytes.size();
    if (out >= 0 && close(out) != 0) ok = false;
    if (ok) c->folder = make_private_folder(top, "convert-", &why);
    if (!ok || c->folder.empty()) {
        remove_tree(c->member_folder.c_str());
        return;
    }
    c->prepared = prepare_disk_image(path, c->folder, &c->run, &c->error);
    if (c->prepared) {
        // The thread takes no signal: a handler of ours only ever runs on
        // this one. Its reader gets the mask we have.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &c->child_mask);
        Conversion* job = c.get();
        try {
            c->thread = std::thread([job] { run_disk_image(&job->run, &job->child_mask); });
        } catch (const std::system_error&) {
            c->prepared = false;
        }
        pthread_sigmask(SIG_SETMASK, &c->child_mask, nullptr);
        if (!c->prepared) {
            remove_tree(c->folder.c_str());
            remove_tree(c->member_folder.c_str());
            return;
        }
    }
    conversions.push_back(std::move(c));
}

// The conversion started ahead for this file as the disk `name`, when there
// is one and the file is unchanged since: the raw image in *image, or false
// with *error. *taken false: there was none (one for a changed file is
// dropped).
bool take_started_conversion(const struct stat& st, const std::string& name, DiskForm form, bool* taken,
                             std::string* image, std::vector<LostBytes>* lost, std::string* error) {
    *taken = false;
    std::lock_guard<std::mutex> hold(conversions_lock);
    for (size_t i = 0; i < conversions.size(); ++i) {
        Conversion& c = *conversions[i];
        if (c.dev != st.st_dev || c.ino != st.st_ino) continue;
        if (c.thread.joinable()) c.thread.join();
        bool ok = false;
        if (same_file(c, st) && c.name == name) {
            *taken = true;
            if (c.prepared) {
                ok = take_converted(c.run, c.folder, name, form, image, lost, error);
            } else {
                remove_tree(c.folder.c_str());
                *error =
                    name + ": " + (c.error.empty() ? std::string(form_name(form)) + " image not converted" : c.error);
            }
        } else {
            remove_tree(c.folder.c_str());
        }
        remove_tree(c.member_folder.c_str());
        conversions.erase(conversions.begin() + long(i));
        return ok;
    }
    return false;
}

}  // namespace

DiskForm recognise_form(const unsigned char* b, size_t n) {
    // PKWARE's local header, or the end record of an empty zip; a spanned
    // zip's marker before the first local header.
    if (starts(b, n, "PK\3\4", 4) || starts(b, n, "PK\5\6", 4) || (starts(b, n, "PK\7\10PK\3\4", 8)))
        return DiskForm::ZIP;
    if (starts(b, n, "7z\xBC\xAF\x27\x1C", 6)) return DiskForm::SEVEN_ZIP;
    // gzip: its magic, deflate, and no reserved flag bits.
    if (starts(b, n, "\x1F\x8B\x08", 3) && n >= 4 && (b[3] & 0xE0) == 0) return DiskForm::GZIP;
    if (starts(b, n,
               "\xFD"
               "7zXZ\0",
               6))
        return DiskForm::XZ;
    // POSIX tar: "ustar" in the first header.
    if (n >= 262 && std::memcmp(b + 257, "ustar", 5) == 0) return DiskForm::TAR;
    if (starts(b, n, "IMD ", 4)) return DiskForm::IMAGEDISK;
    // TeleDisk: "TD" (normal) or "td" (advanced compression), and in byte 4
    // a version TeleDisk wrote (1.0-2.1, as 10-21).
    if ((starts(b, n, "TD", 2) || starts(b, n, "td", 2)) && n >= 5 && b[4] >= 10 && b[4] <= 21)
        return DiskForm::TELEDISK;
    if (starts(b, n, "CQ\x14", 3)) return DiskForm::COPYQM;
    return DiskForm::RAW;
}

bool is_archive(DiskForm form) {
    return form == DiskForm::ZIP || form == DiskForm::SEVEN_ZIP || form == DiskForm::GZIP || form == DiskForm::XZ ||
           form == DiskForm::TAR;
}

const char* form_name(DiskForm form) {
    switch (form) {
        case DiskForm::ZIP: return "zip";
        case DiskForm::SEVEN_ZIP: return "7z";
        case DiskForm::GZIP: return "gzip";
        case DiskForm::XZ: return "xz";
        case DiskForm::TAR: return "tar";
        case DiskForm::IMAGEDISK: return "ImageDisk";
        case DiskForm::TELEDISK: return "TeleDisk";
        case DiskForm::COPYQM: return "CopyQM";
        default: return "raw";
    }
}

bool looks_like_fat_image(const unsigned char* b, size_t n) {
    if (n < 512) return false;
    unsigned sector = word_at(b, n, 11), reserved = word_at(b, n, 14), entries = word_at(b, n, 17);
    unsigned per_cluster = b[13], fats = b[16], media = b[21];
    bool jump = b[0] == 0xEB || b[0] == 0xE9;
    if (jump && sector >= 128 && sector <= 4096 && power_of_two(sector) && power_of_two(per_cluster) && reserved >= 1 &&
        fats >= 1 && fats <= 4 && entries > 0 && media >= 0xF0)
        return true;
    // DOS 1: no parameter block; the first FAT, after the boot sector, begins
    // with the media byte and two bytes of ones.
    return n >= 515 && b[512] >= 0xF8 && b[513] == 0xFF && b[514] == 0xFF;
}

bool natural_less(const std::string& a, const std::string& b) {
    size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t si = i, sj = j;
            while (si < a.size() && a[si] == '0') ++si;
            while (sj < b.size() && b[sj] == '0') ++sj;
            size_t ei = si, ej = sj;
            while (ei < a.size() && digit(a[ei])) ++ei;
            while (ej < b.size() && digit(b[ej])) ++ej;
            if (ei - si != ej - sj) return ei - si < ej - sj;
            int c = a.compare(si, ei - si, b, sj, ej - sj);
            if (c != 0) return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        char x = lower(a[i]), y = lower(b[j]);
        if (x != y) return (unsigned char)x < (unsigned char)y;
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;  // equal but for case or leading zeros: one order all the same
}

namespace {

// A reader for the archive's form: zip, 7z, or one compressed image or a
// tar of them. nullptr when none can be made.
struct archive* archive_reader(DiskForm form) {
    struct archive* a = archive_read_new();
    if (!a) return nullptr;
    switch (form) {
        case DiskForm::ZIP: archive_read_support_format_zip(a); break;
        case DiskForm::SEVEN_ZIP: archive_read_support_format_7zip(a); break;
        default:
            archive_read_support_filter_gzip(a);
            archive_read_support_filter_xz(a);
            archive_read_support_format_tar(a);
            archive_read_support_format_raw(a);
            break;
    }
    return a;
}

std::string too_large_text(const std::string& name) {
    return name + ": an archive that unpacks to more than " + std::to_string(ARCHIVE_BYTES_MAX) +
           " bytes, more than a set of diskettes holds";
}

// The bytes of the member at hand into m->bytes, bounded by a diskette and,
// with *total, by the whole archive's limit.
bool read_member_bytes(struct archive* a, const std::string& name, ArchiveMember* m, unsigned long long* total,
                       std::string* error) {
    char buf[65536];
    while (true) {
        la_ssize_t n = archive_read_data(a, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            *error = unpack_failure(name, archive_error_string(a));
            return false;
        }
        if (m->bytes.size() + size_t(n) > size_t(IMAGE_MAX_BYTES)) {
            *error = name + ": " + m->path + " in the archive is larger than a diskette (at most " +
                     std::to_string((long long)IMAGE_MAX_BYTES) + " bytes)";
            return false;
        }
        *total += (unsigned long long)n;
        if (*total > ARCHIVE_BYTES_MAX) {
            *error = too_large_text(name);
            return false;
        }
        m->bytes.append(buf, size_t(n));
    }
}

// The member's path, name and dates from its header.
ArchiveMember member_of(struct archive_entry* e, const std::string& path) {
    ArchiveMember m;
    m.path = path;
    m.folder = archive_entry_filetype(e) == AE_IFDIR;
    if (archive_entry_mtime_is_set(e)) {
        m.dated = true;
        m.mtime.tv_sec = archive_entry_mtime(e);
        m.mtime.tv_nsec = archive_entry_mtime_nsec(e);
    }
    // A file without write permission is a read-only one.
    m.read_only = !m.folder && archive_entry_perm(e) != 0 && (archive_entry_perm(e) & 0200) == 0;
    return m;
}

// Where the reading of the members stands.
struct MemberRead {
    std::vector<ArchiveMember> members;
    std::set<std::string> paths;
    size_t count = 0;
    unsigned long long total = 0;
    bool raw = false;
};

// One member header e: refused (false, *error), passed over, or read into r.
bool take_member(struct archive* a, struct archive_entry* e, const std::string& name, MemberRead* r,
                 std::string* error) {
    if (++r->count > ARCHIVE_MEMBERS_MAX) {
        *error = name + ": an archive of more than " + std::to_string(ARCHIVE_MEMBERS_MAX) +
                 " members, more than a set of diskettes (unpack it, then name its images)";
        return false;
    }
    if (archive_entry_is_encrypted(e)) {
        *error = encrypted_text(name);
        return false;
    }
    r->raw = archive_format(a) == ARCHIVE_FORMAT_RAW;
    std::string path = r->raw ? "data" : inside_path(archive_entry_pathname(e));
    mode_t type = archive_entry_filetype(e);
    // Links, devices and paths that leave the archive are passed over.
    bool kept = !path.empty() && !archive_entry_hardlink(e) && (type == AE_IFREG || type == AE_IFDIR);
    // Any member, kept or not: skipping one in a solid 7z unpacks it.
    long long declared = archive_entry_size_is_set(e) ? (long long)archive_entry_size(e) : 0;
    if (declared > IMAGE_MAX_BYTES) {
        *error = name + ": " + (path.empty() ? std::string("a member") : path) +
                 " in the archive is larger than a diskette (" + std::to_string(declared) + " bytes; at most " +
                 std::to_string((long long)IMAGE_MAX_BYTES) + ")";
        return false;
    }
    if (!kept || !r->paths.insert(path).second) {
        r->total += (unsigned long long)(declared > 0 ? declared : 0);
        if (r->total > ARCHIVE_BYTES_MAX) {
            *error = too_large_text(name);
            return false;
        }
        archive_read_data_skip(a);
        return true;
    }
    ArchiveMember m = member_of(e, path);
    if (!m.folder && !read_member_bytes(a, name, &m, &r->total, error)) return false;
    r->members.push_back(std::move(m));
    return true;
}

// The members as the drive's disks: the images in natural order, else the
// files, parents before what they hold.
bool sort_members(MemberRead* r, const std::string& name, ArchiveRead* out, std::string* error) {
    for (ArchiveMember& m : r->members)
        if (!m.folder && (r->raw || is_disk_image(m.bytes))) out->images.push_back(std::move(m));
    if (!out->images.empty()) {
        std::sort(out->images.begin(), out->images.end(),
                  [](const ArchiveMember& x, const ArchiveMember& y) { return natural_less(x.path, y.path); });
        return true;
    }
    for (ArchiveMember& m : r->members) out->files.push_back(std::move(m));
    if (out->files.empty()) {
        *error = name + ": an archive that holds no disk (neither an image nor a file)";
        return false;
    }
    std::stable_sort(out->files.begin(), out->files.end(), [](const ArchiveMember& x, const ArchiveMember& y) {
        return std::count(x.path.begin(), x.path.end(), '/') < std::count(y.path.begin(), y.path.end(), '/');
    });
    return true;
}

}  // namespace

bool unpack_archive(const void* data, size_t size, const std::string& name, ArchiveRead* out, std::string* error) {
    *out = ArchiveRead();
    struct archive* a = archive_reader(recognise_form(static_cast<const unsigned char*>(data), size));
    if (!a) {
        *error = name + " cannot be read: " + std::strerror(errno == ELIBACC ? ELIBACC : ENOMEM);
        return false;
    }
    bool ok = archive_read_open_memory(a, data, size) == ARCHIVE_OK;
    if (!ok) *error = unpack_failure(name, archive_error_string(a));
    MemberRead r;
    while (ok) {
        struct archive_entry* e = nullptr;
        int status = archive_read_next_header(a, &e);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            *error = unpack_failure(name, archive_error_string(a));
            ok = false;
            break;
        }
        ok = take_member(a, e, name, &r, error);
    }
    archive_read_free(a);
    return ok && sort_members(&r, name, out, error);
}

bool write_folder_disk(const ArchiveRead& archive, const std::string& folder, const std::string& name,
                       std::string* error) {
    std::set<std::string> folders = {""};  // made so far, inside `folder`
    std::vector<const ArchiveMember*> dated_folders;
    auto fail = [&](const std::string& path, int e) {
        *error = e == ENOSPC || e == EDQUOT ? name + " cannot be read: " + temp_full_text()
                                            : name + " cannot be read (" + path + ": " + std::strerror(e) + ")";
        return false;
    };
    // The folders a path lies in, made as needed; false when one of them is
    // a file of the archive (that member is passed over).
    auto make_parents = [&](const std::string& path, bool* passed, std::string* why_path) {
        *passed = false;
        for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
            std::string parent = path.substr(0, slash);
            if (folders.count(parent)) continue;
            std::string host = folder + "/" + parent;
            if (mkdir(host.c_str(), 0755) != 0) {
                if (errno == EEXIST) {
                    *passed = true;
                    return true;
                }
                *why_path = host;
                return false;
            }
            folders.insert(parent);
        }
        return true;
    };
    for (const ArchiveMember& m : archive.files) {
        bool passed = false;
        std::string why_path;
        if (!make_parents(m.path, &passed, &why_path)) return fail(why_path, errno);
        if (passed) continue;
        std::string host = folder + "/" + m.path;
        if (m.folder) {
            if (!folders.count(m.path)) {
                if (mkdir(host.c_str(), 0755) != 0) {
                    if (errno == EEXIST) continue;
                    return fail(host, errno);
                }
                folders.insert(m.path);
            }
            if (m.dated) dated_folders.push_back(&m);
            continue;
        }
        int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, m.read_only ? 0444 : 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(host, errno);
        }
        bool ok = write_all(fd, m.bytes.data(), m.bytes.size()) == m.bytes.size();
        int e = errno;
        if (ok && m.dated) {
            struct timespec times[2] = {m.mtime, m.mtime};
            futimens(fd, times);
        }
        if (close(fd) != 0 && ok) {
            ok = false;
            e = errno;
        }
        if (!ok) return fail(host, e);
    }
    // The folders' dates last, the deepest first, as their files dated them anew.
    for (size_t i = dated_folders.size(); i-- > 0;) {
        struct timespec times[2] = {dated_folders[i]->mtime, dated_folders[i]->mtime};
        utimensat(AT_FDCWD, (folder + "/" + dated_folders[i]->path).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    return true;
}

bool take_in_disk_file(int fd, const struct stat& st, const std::string& name, const std::string& member,
                       DiskIntake* out, std::string* error) {
    *out = DiskIntake();
    unsigned char head[FORM_BYTES];
    ssize_t n;
    do n = pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        *error = name + " cannot be read: " + std::strerror(errno);
        return false;
    }
    DiskForm form = recognise_form(head, size_t(n));
    if (form == DiskForm::IMAGEDISK || form == DiskForm::TELEDISK || form == DiskForm::COPYQM) {
        // The helper sees a copy of ours, never the user's file.
        std::string bytes;
        if (!read_fully(fd, &bytes, size_t(CONVERT_INPUT_MAX) + 1)) {
            *error = name + " cannot be read: " + std::strerror(errno);
            return false;
        }
        if (bytes.size() > size_t(CONVERT_INPUT_MAX)) {
            *error = name + ": damaged image (a " + form_name(form) + " image larger than any diskette's)";
            return false;
        }
        bool taken = false;
        bool ok = take_started_conversion(st, name, form, &taken, &out->image, &out->lost, error);
        if (taken) return ok;
        return convert_member(bytes, name, form, &out->image, &out->lost, error);
    }
    if (!is_archive(form)) {
        // A raw image: its size is judged by the image checks after this.
        if (!read_fully(fd, &out->image, size_t(IMAGE_MAX_BYTES) + 1)) {
            *error = name + " cannot be read: " + std::strerror(errno);
            return false;
        }
        if (st.st_size <= IMAGE_MAX_BYTES && (long long)out->image.size() != (long long)st.st_size) {
            *error = name + ": damaged image (a short read: " + std::to_string(out->image.size()) + " of " +
                     std::to_string((long long)st.st_size) + " bytes)";
            return false;
        }
        out->plain = true;
        return true;
    }
    std::shared_ptr<const ArchiveRead> read;
    if (!unpack_file(fd, st, name, &read, error)) return false;
    if (read->images.empty()) {
        out->folder = read;
        return true;
    }
    const ArchiveMember* image = &read->images.front();
    if (!member.empty()) {
        image = nullptr;
        for (const ArchiveMember& m : read->images)
            if (m.path == member) image = &m;
        if (!image) {
            *error = name + ": the archive no longer holds " + member;
            return false;
        }
    }
    DiskForm inner = recognise_form(reinterpret_cast<const unsigned char*>(image->bytes.data()), image->bytes.size());
    if (inner != DiskForm::RAW) return convert_member(image->bytes, name, inner, &out->image, &out->lost, error);
    out->image = image->bytes;
    return true;
}

bool disks_of_file(const DosDisk& disk, std::vector<DosDisk>* disks, std::string* error) {
    *disks = {disk};
    if (disk.kind == DiskKind::JOINED || !disk.member.empty()) return true;
    // Only a regular file is opened: a FIFO's writer is never woken here.
    struct stat named;
    if (stat(disk.given.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return true;
    int fd = open(disk.given.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return true;  // what it is not is told when it is classified
    struct stat st;
    unsigned char head[FORM_BYTES];
    ssize_t n = -1;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = pread(fd, head, sizeof head, 0);
    bool ok = true;
    std::shared_ptr<const ArchiveRead> read;
    DiskForm form = n > 0 ? recognise_form(head, size_t(n)) : DiskForm::RAW;
    if (form == DiskForm::IMAGEDISK || form == DiskForm::TELEDISK || form == DiskForm::COPYQM)
        start_conversion(fd, st, disk_name(disk));
    if (n > 0 && is_archive(form)) {
        ok = unpack_file(fd, st, disk.given, &read, error);
        if (ok && read->images.size() > 1) {
            disks->clear();
            for (const ArchiveMember& m : read->images) {
                DosDisk one = disk;
                one.member = m.path;
                disks->push_back(one);
            }
        }
    }
    close(fd);
    return ok;
}

std::vector<std::string> take_disk_notices() {
    std::lock_guard<std::mutex> hold(notices_lock);
    std::vector<std::string> out;
    out.swap(notices);
    return out;
}

void add_disk_notice(const std::string& line) {
    if (captured_notices) return captured_notices->push_back(line);
    std::lock_guard<std::mutex> hold(notices_lock);
    if (told.insert(line).second) notices.push_back(line);
}

std::vector<std::string>* capture_disk_notices(std::vector<std::string>* into) {
    std::vector<std::string>* was = captured_notices;
    captured_notices = into;
    return was;
}

}  // namespace host
