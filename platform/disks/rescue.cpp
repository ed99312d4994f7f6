// Rescued diskettes (rescue.h): the ddrescue mapfile, the FAT copies mended
// by sector offsets from the boot sector (no FAT is interpreted here), a real
// drive read sector by sector, and the files that hold lost sectors kept
// apart.
#include "platform/disks/rescue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

namespace host {

namespace {

const char BANNER[] = "# Mapfile. Created by GNU ddrescue";
// Positions beyond this are no diskette's (and cannot overflow).
constexpr long long POSITION_MAX = 1ll << 40;

// A hexadecimal number as ddrescue writes it ("0x0001F000"); false otherwise.
bool hex_number(const std::string& word, long long* out) {
    // Eighteen characters are the prefix and sixteen digits, so zero padding is accepted. *out is
    // written only on success.
    if (word.size() < 3 || word.size() > 18 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return false;
    long long n = 0;
    for (size_t i = 2; i < word.size(); ++i) {
        char c = word[i];
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        n = n * 16 + d;
        // Checking after each digit keeps n at or below 2^40 before the next multiplication, so n
        // * 16 + 15 stays below 2^45 and cannot overflow.
        if (n > POSITION_MAX) return false;
    }
    *out = n;
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        size_t start = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
        // Trailing blanks leave start equal to at, so no empty word is stored and the callers can
        // rely on the word count.
        if (at > start) words.push_back(line.substr(start, at - start));
    }
    return words;
}

bool blank_or_comment(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    return at == std::string::npos || line[at] == '#';
}

// "0x00120000 ? 1": the position, a phase ddrescue was in, and the pass
// (absent in mapfiles of older versions).
bool status_line(const std::string& line) {
    std::vector<std::string> w = words_of(line);
    long long pos;
    if (w.size() < 2 || w.size() > 3 || !hex_number(w[0], &pos)) return false;
    if (w[1].size() != 1 || std::strchr("?*/-FG+", w[1][0]) == nullptr) return false;
    // The pass is decimal, unlike the position, and is only checked for its form: its value is
    // used nowhere.
    if (w.size() == 3 && (w[2].size() > 9 || w[2].find_first_not_of("0123456789") != std::string::npos)) return false;
    return true;
}

// The text split into lines, bounded; false when a line is too long or there
// are too many.
bool split_lines(const char* data, size_t size, std::vector<std::string>* lines, std::string* why) {
    size_t at = 0;
    while (at < size) {
        const void* nl = std::memchr(data + at, '\n', size - at);
        size_t end = nl ? size_t(static_cast<const char*>(nl) - data) : size;
        // The length is checked before the line is copied, and a carriage return counts towards
        // it. A final newline adds no empty line, because the loop ends once at reaches size.
        if (end - at > RESCUE_MAP_LINE_MAX) {
            *why = "line " + std::to_string(lines->size() + 1) + " is too long";
            return false;
        }
        std::string line(data + at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (char c : line)
            if ((unsigned char)c < 32 && c != '\t') {
                *why = "line " + std::to_string(lines->size() + 1) + " holds a control character";
                return false;
            }
        lines->push_back(line);
        // Checked after the push, so exactly RESCUE_MAP_LINES_MAX lines still pass.
        if (lines->size() > RESCUE_MAP_LINES_MAX) {
            *why = "more than " + std::to_string(RESCUE_MAP_LINES_MAX) + " lines";
            return false;
        }
        at = end + 1;
    }
    return true;
}

// Appends an inclusive range, merging it with the last one when they overlap or touch: 0-511
// followed by 512-1023 becomes 0-1023. Only the last entry is compared, so callers must add ranges
// in ascending order of first. A range with last below first is ignored.
void add_lost(std::vector<LostBytes>* lost, long long first, long long last) {
    if (last < first) return;
    if (!lost->empty() && first <= lost->back().last + 1) {
        lost->back().last = std::max(lost->back().last, last);
        return;
    }
    lost->push_back({first, last});
}

// Both ends are inclusive, so sharing a single byte is enough: 0-511 and 511-600 meet, 0-511 and
// 512-600 do not.
bool in_lost(const std::vector<LostBytes>& lost, long long first, long long last) {
    for (const LostBytes& l : lost)
        if (l.first <= last && first <= l.last) return true;
    return false;
}

// Little-endian, as boot sector fields are stored: bytes 00 02 give 512. A word that does not lie
// wholly inside the image reads as 0, which callers then treat as an unusable field.
unsigned word_at(const std::string& b, size_t at) {
    return at + 1 < b.size() ? unsigned(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)) : 0;
}

std::string base_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a file of at most `limit` bytes; false with errno set (EFBIG when larger).
bool read_small_file(const std::string& path, size_t limit, std::string* bytes) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO. The type is then
    // checked on the descriptor, so it holds for the very file that is read.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = EINVAL;
        return false;
    }
    bytes->clear();
    char buf[65536];
    while (true) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno, so the read's error is saved across it for the caller's
            // message.
            int e = errno;
            close(fd);
            errno = e;
            return false;
        }
        if (n == 0) break;
        bytes->append(buf, size_t(n));
        // Measured on the bytes read and not on st_size, so a file that grows meanwhile is still
        // bounded. At most one buffer beyond the limit is held.
        if (bytes->size() > limit) {
            close(fd);
            errno = EFBIG;
            return false;
        }
    }
    close(fd);
    return true;
}

// One 512-byte sector of the device open at fd, read with O_DIRECT (an
// aligned buffer, a descriptor of its own); false when that fails too.
bool read_sector_directly(int fd, long long at, char* out) {
    // Opening through /proc/self/fd creates a separate open file description, so O_DIRECT does not
    // change how the caller's fd reads.
    int direct = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (direct < 0) return false;
    void* buffer = nullptr;
    bool ok = posix_memalign(&buffer, 4096, 4096) == 0;
    ssize_t n = -1;
    if (ok) {
        do n = pread(direct, buffer, 512, off_t(at));
        while (n < 0 && errno == EINTR);
    }
    // A short read counts as a failure, and out is touched only once all 512 bytes have arrived.
    ok = ok && n == 512;
    if (ok) std::memcpy(out, buffer, 512);
    std::free(buffer);
    close(direct);
    return ok;
}

// Sector numbers, not byte offsets: read_diskette_sectors compares them with at / 512.
std::vector<long long> stand_in_failures;
std::string stand_in_path;

}  // namespace

// The banner alone decides when it is present. Otherwise the first line that is neither blank nor
// a comment decides, and nothing after it is looked at. A true result is therefore only a
// likeness, and read_rescue_map still has to accept the whole text.
bool looks_like_rescue_map(const char* data, size_t size) {
    if (size >= sizeof BANNER - 1 && std::memcmp(data, BANNER, sizeof BANNER - 1) == 0) return true;
    size_t at = 0;
    while (at < size && at < RESCUE_MAP_BYTES_MAX) {
        const void* nl = std::memchr(data + at, '\n', size - at);
        size_t end = nl ? size_t(static_cast<const char*>(nl) - data) : size;
        if (end - at > RESCUE_MAP_LINE_MAX) return false;
        std::string line(data + at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!blank_or_comment(line)) return status_line(line);
        at = end + 1;
    }
    return false;
}

// Walks the areas in order, with next holding the end of the last one, so that gaps between areas
// can be added as lost. With 512-byte sectors, the data line "0x400 0x100 -" gives bytes
// 1024-1279, which whole_sectors widens to 1024-1535. *lost receives ranges only when the whole
// text is accepted and stays empty on failure.
bool read_rescue_map(const char* data, size_t size, long long image_bytes, int sector_size,
                     std::vector<LostBytes>* lost, std::string* why) {
    lost->clear();
    if (size > RESCUE_MAP_BYTES_MAX) {
        *why = "larger than " + std::to_string(RESCUE_MAP_BYTES_MAX) + " bytes";
        return false;
    }
    if (sector_size <= 0 || image_bytes < 0) {
        *why = "no image to map";
        return false;
    }
    std::vector<std::string> lines;
    if (!split_lines(data, size, &lines, why)) return false;
    bool status_seen = false;
    long long next = 0;  // the end of the last area
    std::vector<LostBytes> bytes;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::string where = "line " + std::to_string(i + 1) + ": ";
        if (blank_or_comment(line)) continue;
        if (!status_seen) {
            if (!status_line(line)) {
                *why = where + "not a status line (current_pos current_status [current_pass])";
                return false;
            }
            status_seen = true;
            continue;
        }
        std::vector<std::string> w = words_of(line);
        long long pos = 0, length = 0;
        if (w.size() != 3 || !hex_number(w[0], &pos) || !hex_number(w[1], &length) || w[2].size() != 1 ||
            std::strchr("?*/-+", w[2][0]) == nullptr) {
            *why = where + "not a data line (pos size status, in hexadecimal)";
            return false;
        }
        if (length == 0) {
            *why = where + "an area of no bytes";
            return false;
        }
        // Refusing areas that go backwards also keeps the ranges ascending, which add_lost depends
        // on.
        if (pos < next) {
            *why = where + "an area that overlaps the one before";
            return false;
        }
        // Both numbers are at most 2^40, so the sum cannot overflow. Areas past the end of the
        // image are accepted here, and whole_sectors drops or clips them.
        if (pos + length > POSITION_MAX) {
            *why = where + "an area beyond any disk";
            return false;
        }
        if (pos > next) add_lost(&bytes, next, pos - 1);  // not covered: never tried
        if (w[2][0] != '+') add_lost(&bytes, pos, pos + length - 1);
        next = pos + length;
    }
    if (!status_seen) {
        *why = "no status line";
        return false;
    }
    // A map that stops short leaves the tail of the image lost. One with a status line and no data
    // lines marks the entire image.
    if (next < image_bytes) add_lost(&bytes, next, image_bytes - 1);
    *lost = whole_sectors(bytes, sector_size, image_bytes);
    return true;
}

// Rounds each range outward to sector boundaries, then clips it to the image. With 512-byte
// sectors, 700-1100 becomes 512-1535, or 512-1299 if the image has 1300 bytes. Input must be
// ascending, since neighbours that meet after rounding are merged by add_lost.
std::vector<LostBytes> whole_sectors(const std::vector<LostBytes>& lost, long long sector_size, long long image_bytes) {
    std::vector<LostBytes> out;
    if (sector_size <= 0) return out;
    for (const LostBytes& l : lost) {
        if (l.first >= image_bytes || l.last < l.first) continue;
        long long first = l.first / sector_size * sector_size;
        long long last = std::min(image_bytes, (l.last / sector_size + 1) * sector_size) - 1;
        add_lost(&out, first, last);
    }
    return out;
}

bool find_rescue_map(const std::string& image_path, const std::string& name, const std::string& image, bool* found,
                     std::vector<LostBytes>* lost, std::string* error) {
    *found = false;
    lost->clear();
    std::vector<std::string> candidates = {image_path + ".map"};
    size_t slash = image_path.rfind('/');
    size_t dot = image_path.rfind('.');
    // The dot must lie in the file's own name and not open it after a slash: "/a.b/disk" has no
    // extension, so it gets no second candidate.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        candidates.push_back(image_path.substr(0, dot) + ".map");
    long long sector = word_at(image, 11);
    // A power of two has no bit in common with the number below it: 512 & 511 is 0, while 1000 &
    // 999 is not. Any other value falls back to 512, so an image without a usable boot sector can
    // still be mapped.
    if (sector < 128 || sector > 4096 || (sector & (sector - 1)) != 0) sector = 512;
    for (size_t i = 0; i < candidates.size(); ++i) {
        struct stat st;
        if (stat(candidates[i].c_str(), &st) != 0) continue;
        const std::string shown = base_of(candidates[i]);
        // Beside the image, only a regular file is a mapfile (a FIFO is never opened).
        if (!S_ISREG(st.st_mode)) {
            // The two candidates are treated differently: IMAGE.map can only be meant for this
            // image, so a problem with it is an error, while STEM.map may belong to something else
            // and is passed over.
            if (i > 0) continue;
            *error = name + ": its mapfile " + shown + " is not a regular file";
            return false;
        }
        std::string text;
        if (!read_small_file(candidates[i], RESCUE_MAP_BYTES_MAX, &text)) {
            // Saved at once, because building the message can change errno.
            int e = errno;
            // Too large to be a mapfile, so it is some other .map. Other read errors are reported
            // for both candidates, since the content could not be judged.
            if (i > 0 && e == EFBIG) continue;
            *error = name + ": its mapfile " + shown +
                     " cannot be read: " + (e == EFBIG ? "larger than any diskette's" : std::strerror(e));
            return false;
        }
        if (i > 0 && !looks_like_rescue_map(text.data(), text.size())) continue;  // some other .map
        std::string why;
        if (!read_rescue_map(text.data(), text.size(), (long long)image.size(), int(sector), lost, &why)) {
            *error = name + ": its mapfile " + shown + " is not a GNU ddrescue mapfile (" + why + ")";
            return false;
        }
        *found = true;
        return true;
    }
    return true;
}

namespace {

// The sectors at the offsets in `mended` are read now: they leave *lost.
void drop_mended(const std::vector<long long>& mended, long long sector, std::vector<LostBytes>* lost) {
    // Cuts the mended sectors out of each range. With 512-byte sectors, lost 512-2047 and mended
    // 1024 leave 512-1023 and 1536-2047. The offsets must be ascending, because first only moves
    // forward; mend_image collects them in the order of the FAT copies.
    std::vector<LostBytes> kept;
    for (const LostBytes& l : *lost) {
        long long first = l.first;
        for (long long at : mended) {
            if (at > l.last || at + sector - 1 < first) continue;
            if (at > first) kept.push_back({first, at - 1});
            first = at + sector;
        }
        if (first <= l.last) kept.push_back({first, l.last});
    }
    *lost = kept;
}

}  // namespace

bool mend_image(std::string* image, const std::string& name, std::vector<LostBytes>* lost, std::string* error) {
    if (lost->empty()) return true;
    const std::string damaged = name + ": damaged image (";
    long long sector = 512;
    // The sector size is itself stored in the boot sector, so the first 512 bytes must be known
    // good before any field is believed.
    if (in_lost(*lost, 0, sector - 1)) {
        *error = damaged + "its boot sector could not be read)";
        return false;
    }
    sector = word_at(*image, 11);
    // These fields give the layout: reserved sectors, then the FAT copies, then the root
    // directory. On a common 1.44 MB diskette they are 1 reserved sector, 2 FATs of 9 sectors and
    // 224 root entries.
    long long reserved = word_at(*image, 14), per_fat = word_at(*image, 22), entries = word_at(*image, 17);
    long long fats = image->size() > 16 ? uint8_t((*image)[16]) : 0;
    if (sector < 128 || sector > 4096 || reserved == 0 || fats == 0 || fats > 4 || per_fat == 0) {
        // No parameter block to tell the FATs by: only the boot sector is known.
        return true;
    }
    long long size = (long long)image->size();
    for (long long s = 1; s < reserved; ++s)
        if (in_lost(*lost, s * sector, (s + 1) * sector - 1)) {
            *error = damaged + "its boot sector could not be read)";
            return false;
        }
    // Sector s of the FAT is looked up in every copy. With the 1.44 MB values, s = 0 lies at 512
    // in the first copy and at (1 + 9) * 512 = 5120 in the second.
    for (long long s = 0; s < per_fat; ++s) {
        std::vector<long long> good;
        std::vector<long long> bad;
        for (long long k = 0; k < fats; ++k) {
            long long at = (reserved + k * per_fat + s) * sector;
            // A copy that runs past the end of the image counts as neither good nor bad, so it is
            // never a source and never written to.
            if (at + sector > size) continue;
            (in_lost(*lost, at, at + sector - 1) ? bad : good).push_back(at);
        }
        if (bad.empty()) continue;
        if (good.empty()) {
            *error = damaged + "sector " + std::to_string(s + 1) + " of its FAT could not be read in " +
                     (fats == 1   ? "its only copy"
                      : fats == 2 ? "either copy"
                                  : "any copy") +
                     ")";
            return false;
        }
        // Source and target have the same length, so the image keeps its size and all later
        // offsets stay valid.
        for (long long at : bad)
            image->replace(size_t(at), size_t(sector), *image, size_t(good.front()), size_t(sector));
        drop_mended(bad, sector, lost);
    }
    long long root = (reserved + fats * per_fat) * sector;
    // Each entry takes 32 bytes, rounded up to whole sectors: 224 entries are 7168 bytes, or 14
    // sectors, starting at (1 + 2 * 9) * 512 = 9728. The root directory has no second copy, so any
    // loss in it refuses the image.
    long long root_sectors = (entries * 32 + sector - 1) / sector;
    for (long long s = 0; s < root_sectors; ++s)
        if (in_lost(*lost, root + s * sector, root + (s + 1) * sector - 1)) {
            *error = damaged + "sector " + std::to_string(s + 1) + " of its root directory could not be read)";
            return false;
        }
    return true;
}

bool read_diskette_sectors(int fd, long long size, std::string* bytes, std::vector<LostBytes>* lost, int* err) {
    // The buffer gets its full size at once, so each sector is read straight into its place and
    // offsets in it equal offsets on the disk.
    bytes->assign(size_t(size), '\0');
    lost->clear();
    const long long sector = 512;
    long long failed = 0;
    for (long long at = 0; at < size; at += sector) {
        size_t want = size_t(std::min(sector, size - at));
        bool stand_in_fails =
            std::find(stand_in_failures.begin(), stand_in_failures.end(), at / sector) != stand_in_failures.end();
        size_t got = 0;
        int e = 0;
        // A read may return fewer bytes than asked, so it goes on from got until the sector is
        // full, fails or meets the end.
        while (got < want && !stand_in_fails) {
            ssize_t n = pread(fd, &(*bytes)[size_t(at) + got], want - got, off_t(at + (long long)got));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                e = errno;
                break;
            }
            if (n == 0) break;
            got += size_t(n);
        }
        // Set before the next test, which would otherwise take the skipped read for an early end
        // and refuse the whole disk.
        if (stand_in_fails) e = EIO;
        if (got < want && e == 0) {
            *err = EIO;  // it ended before its size
            return false;
        }
        // A buffered read fails for the whole page the bad sector is in: the
        // sector alone is read again past the page cache.
        if (e != 0 && !stand_in_fails && want == size_t(sector) && read_sector_directly(fd, at, &(*bytes)[size_t(at)]))
            e = 0;
        if (e != 0) {
            // These three errors are taken as a bad sector. Any other, such as a drive that is
            // gone, would hit the remaining sectors too, so the reading stops and the error is
            // passed on.
            if (e != EIO && e != ENODATA && e != EILSEQ) {
                *err = e;
                return false;
            }
            // A failed read may have left part of the sector behind, and lost bytes must be zeros.
            std::fill(bytes->begin() + at, bytes->begin() + at + (long long)want, '\0');
            add_lost(lost, at, at + (long long)want - 1);
            ++failed;
        }
    }
    // True only when every sector failed, even if the last one is partial: for 1000 bytes, one
    // failure gives 512 and passes, two give 1024 and are refused.
    if (size > 0 && failed * sector >= size) {
        *err = EIO;
        return false;
    }
    return true;
}

void set_diskette_stand_in_for_tests(const std::string& path, const std::vector<long long>& failing_sectors) {
    stand_in_path = path;
    stand_in_failures = path.empty() ? std::vector<long long>() : failing_sectors;
}

bool diskette_stand_in_for_tests(const std::string& path) { return !stand_in_path.empty() && path == stand_in_path; }

bool keep_lost_files(const std::string& root, const std::vector<LostFile>& files, const std::string& name,
                     std::string* error) {
    if (files.empty()) return true;
    const std::string apart = root + ".lost";
    // Builds its message from errno, so it must be called directly after the call that failed.
    auto fail = [&](const std::string& what) {
        *error = name + " cannot be read (" + what + ": " + std::strerror(errno) + ")";
        return false;
    };
    if (mkdir(apart.c_str(), 0700) != 0 && errno != EEXIST) return fail(apart);
    for (const LostFile& f : files) {
        // The folders on the way, as in the extraction.
        for (size_t at = f.path.find('/'); at != std::string::npos; at = f.path.find('/', at + 1)) {
            std::string dir = apart + "/" + f.path.substr(0, at);
            if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return fail(dir);
        }
        std::string from = root + "/" + f.path, to = apart + "/" + f.path;
        struct stat st, dir_st;
        std::string folder = from.substr(0, from.rfind('/'));
        // Taken before the rename, which changes the folder's modification time. With several lost
        // files in one folder, each pass restores the date before the next one reads it.
        bool dated = stat(folder.c_str(), &dir_st) == 0;
        if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail(from);
        // Moving the file frees its name, which the O_EXCL creation below needs.
        if (rename(from.c_str(), to.c_str()) != 0) return fail(to);
        // Mode 0 limits later opens, not the descriptor returned here, so the dates can still be
        // set through it.
        int fd = open(from.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) return fail(from);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        bool ok = fchmod(fd, 0) == 0 && futimens(fd, times) == 0;
        if (close(fd) != 0 || !ok) return fail(from);
        std::string ranges;
        // One "first last" pair per line, as in "512 1023". lost_file parses exactly this form, so
        // the two must change together.
        for (const LostBytes& l : f.bytes) ranges += std::to_string(l.first) + " " + std::to_string(l.last) + "\n";
        std::string list = to + ".lost";
        int out = open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0400);
        if (out < 0) return fail(list);
        bool put = write_all(out, ranges.data(), ranges.size()) == ranges.size();
        if (close(out) != 0 || !put) return fail(list);
        // The folder keeps the date the image gives it.
        if (dated) {
            struct timespec folder_times[2] = {dir_st.st_atim, dir_st.st_mtim};
            utimensat(AT_FDCWD, folder.c_str(), folder_times, 0);
        }
    }
    return true;
}

// Recognises the empty file of mode 0 that keep_lost_files leaves, then finds the moved bytes by
// walking up the path. For .../disk-0/SUB/FRAG.DAT it tries .../disk-0/SUB.lost, then
// .../disk-0.lost, and returns .../disk-0.lost/SUB/FRAG.DAT. *content is set only on success.
bool lost_file(const std::string& host_path, std::string* content, std::vector<LostBytes>* lost) {
    struct stat st;
    if (lstat(host_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0 || st.st_size != 0)
        return false;
    // The extraction's root is one of the folders above: the first that has
    // its ".lost" beside it.
    for (size_t at = host_path.rfind('/'); at != std::string::npos && at > 0; at = host_path.rfind('/', at - 1)) {
        std::string root = host_path.substr(0, at), apart = root + ".lost";
        struct stat ast;
        if (lstat(apart.c_str(), &ast) != 0 || !S_ISDIR(ast.st_mode)) continue;
        // Only an extraction of ours (disk-N in a private folder, its
        // ".lost" ours alone) is taken: a folder drive's own files that
        // happen to look alike never lead out of their drive.
        size_t slash = root.rfind('/');
        std::string base = root.substr(slash + 1), parent = root.substr(0, slash);
        std::string parent_base = parent.substr(parent.rfind('/') + 1);
        // The first ".lost" folder found decides: if it fails this test, the search ends instead
        // of going further up. The mode must be exactly the 0700 that keep_lost_files asks for.
        if (base.compare(0, 5, "disk-") != 0 || ast.st_uid != geteuid() || (ast.st_mode & 07777) != 0700 ||
            (parent_base.compare(0, 13, "tabrix-disks-") != 0 && parent_base.compare(0, 6, "child-") != 0))
            return false;
        std::string path = apart + host_path.substr(at);
        std::string ranges;
        if (!read_small_file(path + ".lost", 1u << 20, &ranges)) return false;
        lost->clear();
        const char* p = ranges.c_str();
        while (*p) {
            char* end = nullptr;
            long long first = std::strtoll(p, &end, 10);
            // The format is strict: one space between the numbers and a newline after each pair,
            // so a list cut off in the middle of a line is refused rather than half used.
            if (end == p || *end != ' ') return false;
            p = end + 1;
            long long last = std::strtoll(p, &end, 10);
            if (end == p || *end != '\n' || last < first) return false;
            p = end + 1;
            lost->push_back({first, last});
        }
        *content = path;
        return true;
    }
    return false;
}

std::string lost_files_notice(const std::string& name, const std::vector<LostFile>& files) {
    std::string line = name + ": unreadable sectors in ";
    for (size_t i = 0; i < files.size(); ++i) {
        std::string dos = files[i].path;
        std::replace(dos.begin(), dos.end(), '/', '\\');
        // Each file after the first closes the bracket of the one before it, and the return closes
        // the last, so the list is expected to hold at least one file.
        line += (i ? "), " : "") + dos + " (bytes ";
        for (size_t j = 0; j < files[i].bytes.size(); ++j)
            line += (j ? ", " : "") + std::to_string(files[i].bytes[j].first) + "-" +
                    std::to_string(files[i].bytes[j].last);
    }
    return line + ")";
}

}  // namespace host
