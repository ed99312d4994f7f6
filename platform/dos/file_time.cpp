// 5700h and 5701h: a file's last-written date and time as DOS words, in
// local time with two-second resolution.
#include <sys/stat.h>

#include <ctime>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"

// Anything but a regular file, and a failed fstat, reports the current time. Years outside the
// range are pinned to its first or last moment, because the seven-bit year field would wrap.
uint16_t dos_get_ftime(uint16_t handle, uint16_t* date, uint16_t* time) {
    int fd = host::dos_handle_fd(handle);
    if (fd < 0) return DOSERR_INVALID_HANDLE;
    struct stat st;
    time_t when = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? st.st_mtime : std::time(nullptr);
    struct tm tm;
    if (!localtime_r(&when, &tm)) {
        tm = {};
        tm.tm_year = 80;
        tm.tm_mday = 1;
    }
    // The date word holds 1980 to 2107 only.
    if (tm.tm_year < 80) {
        tm = {};
        tm.tm_year = 80;
        tm.tm_mday = 1;
    } else if (tm.tm_year > 207) {
        tm = {};
        tm.tm_year = 207;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
        tm.tm_hour = 23;
        tm.tm_min = 59;
        tm.tm_sec = 58;
    }
    // 13:45:31 on 15 March 1994 packs as date 14<<9 | 3<<5 | 15 = 0x1C6F and time 13<<11 | 45<<5 |
    // 15 = 0x6DAF; the odd second is lost.
    if (tm.tm_sec > 59) tm.tm_sec = 59;  // a leap second
    *date = uint16_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = uint16_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    return DOS_OK;
}

uint16_t dos_set_ftime(uint16_t handle, uint16_t date, uint16_t time) {
    int fd = host::dos_handle_fd(handle);
    if (fd < 0) return DOSERR_INVALID_HANDLE;
    if (host::dos_handle_write_protected(handle)) return DOSERR_WRITE_PROTECT;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return DOS_OK;  // a device keeps no time
    // mktime normalises fields that are out of range instead of refusing them: month 0 becomes
    // December of the year before.
    struct tm tm = {};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    // Lets mktime work out whether summer time held on that date; a fixed 0 would shift summer
    // stamps by an hour.
    tm.tm_isdst = -1;
    time_t when = mktime(&tm);
    if (when == time_t(-1)) return DOSERR_ACCESS_DENIED;
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = when;
    times[1].tv_nsec = 0;
    if (futimens(fd, times) != 0) return DOSERR_ACCESS_DENIED;
    return DOS_OK;
}
