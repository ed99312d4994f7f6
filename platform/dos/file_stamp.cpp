// File stamps: the host file's device, inode and change time (ctime). A
// program can set a file's date, but not its change time, and a file put in
// place of another has another inode.
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace {

constexpr int64_t SECOND_NS = 1000000000;

int64_t ns_of(const timespec& t) { return int64_t(t.tv_sec) * SECOND_NS + t.tv_nsec; }

int64_t coarse_now() {
    timespec t;
    clock_gettime(CLOCK_REALTIME_COARSE, &t);
    return ns_of(t);
}

// The stamp as it is now, without waiting.
uint16_t read_stamp(const char* path, DosFileStamp* stamp) {
    *stamp = DosFileStamp();
    host::DosPath p;
    if (uint16_t err = host::resolve_dos_path(path, &p)) return err;
    if (!p.exists) return p.trailing ? DOSERR_PATH_NOT_FOUND : DOSERR_FILE_NOT_FOUND;
    if (p.trailing && !p.is_dir) return DOSERR_PATH_NOT_FOUND;
    if (p.nul || p.root || p.is_dir || p.special) return DOSERR_ACCESS_DENIED;
    struct stat st;
    if (stat(p.host.c_str(), &st) != 0) return errno == ENOENT ? DOSERR_FILE_NOT_FOUND : DOSERR_ACCESS_DENIED;
    if (!S_ISREG(st.st_mode)) return DOSERR_ACCESS_DENIED;
    stamp->present = true;
    stamp->volume = uint64_t(st.st_dev);
    stamp->file = uint64_t(st.st_ino);
    stamp->changed = ns_of(st.st_ctim);
    return DOS_OK;
}

// A file system's clock runs in ticks (a few milliseconds; whole seconds, or
// two, where a change time has no fraction): a write within the tick of the
// last change would get the same change time. Waits until that tick is
// over, never longer than one tick from now.
void wait_out_tick(int64_t changed) {
    int64_t grain = 1;
    if (changed % SECOND_NS == 0) grain = (changed / SECOND_NS) % 2 == 0 ? 2 * SECOND_NS : SECOND_NS;
    const int64_t start = coarse_now();
    const int64_t limit = start + grain + 20 * 1000000;
    for (int64_t now = start; now < changed + grain && now < limit; now = coarse_now()) {
        timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

uint16_t dos_file_stamp(const char* path, DosFileStamp* stamp) {
    uint16_t err = read_stamp(path, stamp);
    if (err == DOS_OK) wait_out_tick(stamp->changed);
    return err;
}

bool dos_written_since(const char* path, const DosFileStamp* before) {
    DosFileStamp now;
    if (read_stamp(path, &now) != DOS_OK) return false;
    if (!before->present) return true;
    return now.volume != before->volume || now.file != before->file || now.changed != before->changed;
}
