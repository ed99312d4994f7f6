/*
 * Carries archive members onto DOS disks: it reduces a member's path to a bare name, joins that to
 * a DOS directory, and streams the data through the DOS file services. The caller has to position
 * the archive on an entry first, since write_entry() reads the data of the current one. Failures
 * come back as message text, and an empty string means success.
 */
#include "sample/common/extract.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <ctime>
#include <vector>

#include "platform/dos/dos.h"

namespace sample {

// readlink() adds no closing zero, so the string is built from the returned length. Empty when the
// link cannot be read.
std::string own_executable() {
    std::vector<char> buf(4096);
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return std::string();
    return std::string(buf.data(), static_cast<size_t>(n));
}

// Nothing is inserted after a colon: "A:" and "X.TXT" give "A:X.TXT", in the drive's current
// directory, not its root.
std::string dos_join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    char last = dir.back();
    if (last == '\\' || last == '/' || last == ':') return dir + name;
    return dir + "\\" + name;
}

std::string entry_name(archive_entry* entry) {
    const char* p = archive_entry_pathname(entry);
    std::string path = p ? p : "";
    // DOS names take both separators, and a drive before a colon.
    size_t slash = path.find_last_of("/\\:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Local time as the two DOS words, clamped to the years DOS can hold.
static void dos_time(time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    // An entry without a time reads as 0, which is about 1970, and so gets January 1, 1980.
    if (year < 1980) {
        *date = (0 << 9) | (1 << 5) | 1;
        *time = 0;
        return;
    }
    // The year has seven bits, so 1980 + 127 = 2107 is the last. Seconds are stored halved: 29
    // means 58.
    if (year > 2107) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    *date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

std::string write_entry(archive* a, archive_entry* entry, const std::string& dos_path) {
    uint16_t handle;
    if (dos_create(dos_path.c_str(), DOSATTR_NORMAL, &handle) != DOS_OK) return "cannot create " + dos_path;
    std::string failure;
    // Has to stay below 65,536 bytes, because dos_write() takes a 16-bit count.
    std::vector<char> buf(16384);
    for (;;) {
        la_ssize_t n = archive_read_data(a, buf.data(), buf.size());
        if (n < 0) {
            failure = std::string("archive: ") + archive_error_string(a);
            break;
        }
        if (n == 0) break;
        uint16_t done = 0;
        // DOS reports a full disk as a successful but short write, so the count is checked too.
        if (dos_write(handle, buf.data(), static_cast<uint16_t>(n), &done) != DOS_OK || done != n) {
            failure = "cannot write " + dos_path;
            break;
        }
    }
    if (failure.empty()) {
        uint16_t date, time;
        dos_time(archive_entry_mtime(entry), &date, &time);
        dos_set_ftime(handle, date, time);
    }
    dos_close(handle);
    // Deleted only after the handle is closed.
    if (!failure.empty()) dos_delete(dos_path.c_str());
    return failure;
}

}  // namespace sample
