// File handles: 3Ch, 3Dh, 3Fh, 40h, 3Eh, 41h.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/signals.h"

using host::DosHandle;
using host::DosPath;

namespace {

// Errors without a DOS counterpart here, such as EACCES or EROFS, come out as access denied.
uint16_t error_for_errno(int e) {
    switch (e) {
        case ENOENT: return DOSERR_FILE_NOT_FOUND;
        case ENOTDIR: return DOSERR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOSERR_TOO_MANY_OPEN;
        default: return DOSERR_ACCESS_DENIED;
    }
}

// Gives the lowest free file handle, or -1 when all are taken. Nothing is reserved: the entry
// stays free until take_handle() fills it.
int free_handle() {
    host::DosState& s = host::dos_state();
    for (int i = host::FIRST_FILE_HANDLE; i < host::HANDLE_COUNT; ++i)
        if (!s.handles[i].open) return i;
    return -1;
}

DosHandle* handle_entry(uint16_t handle) {
    host::DosState& s = host::dos_state();
    if (handle >= host::HANDLE_COUNT || !s.handles[handle].open) return nullptr;
    return &s.handles[handle];
}

uint16_t take_handle(int fd, uint8_t access, bool write_protected, uint16_t* handle,
                     std::vector<host::LostBytes> lost = {}) {
    int h = free_handle();
    host::DosState& s = host::dos_state();
    s.handles[h].lost = std::move(lost);
    s.handles[h].open = true;
    s.handles[h].fd = fd;
    s.handles[h].access = access;
    s.handles[h].owned = true;
    s.handles[h].write_protected = write_protected;
    *handle = uint16_t(h);
    return DOS_OK;
}

// True when a handle is open on the same host file as fd (any name, any drive).
bool open_elsewhere(int fd) {
    struct stat mine;
    if (fstat(fd, &mine) != 0) return false;
    host::DosState& s = host::dos_state();
    for (int i = host::FIRST_FILE_HANDLE; i < host::HANDLE_COUNT; ++i) {
        const DosHandle& h = s.handles[i];
        struct stat st;
        // Device and inode identify the file, so hard links and other spellings match too. The
        // caller's fd is not in the table yet and cannot match itself.
        if (h.open && h.owned && fstat(h.fd, &st) == 0 && st.st_dev == mine.st_dev && st.st_ino == mine.st_ino)
            return true;
    }
    return false;
}

// Opens a host file that must be a regular file without waiting (a FIFO
// would block) and without following a link; -1 with *error otherwise.
int open_regular(const std::string& path, int flags, uint16_t* error) {
    // With O_NOFOLLOW a link as the last component fails with ELOOP; a FIFO without a reader,
    // opened for writing only, fails with ENXIO. Both become access denied below.
    int fd = open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        bool refused = errno == ELOOP || errno == ENXIO || errno == EEXIST;
        *error = refused ? uint16_t(DOSERR_ACCESS_DENIED) : error_for_errno(errno);
        return -1;
    }
    // Checks the opened descriptor and not the name, so the file tested is the one used even if
    // the name is replaced meanwhile.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        *error = DOSERR_ACCESS_DENIED;
        return -1;
    }
    // O_NONBLOCK was needed for the open alone; later reads and writes go through a plain blocking
    // descriptor.
    int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

}  // namespace

namespace host {

// Gives -1 for a handle that is closed or out of range. The descriptor still belongs to the table,
// so callers must not close it.
int dos_handle_fd(uint16_t handle) {
    DosHandle* h = handle_entry(handle);
    return h ? h->fd : -1;
}

bool dos_handle_write_protected(uint16_t handle) {
    DosHandle* h = handle_entry(handle);
    return h && h->write_protected;
}

// Creates the file only when it is missing; other errors are returned as they are. The pointer is
// moved to the end once, so a later seek decides where writes go.
uint16_t dos_open_append(const char* path, uint8_t access, uint16_t* handle) {
    uint16_t err = dos_open(path, access, handle);
    if (err == DOSERR_FILE_NOT_FOUND) err = dos_create(path, DOSATTR_NORMAL, handle);
    if (!err) lseek(dos_handle_fd(*handle), 0, SEEK_END);
    return err;
}

}  // namespace host

uint16_t dos_create(const char* path, uint16_t attr, uint16_t* handle) {
    DosPath p;
    if (uint16_t err = host::resolve_dos_path(path, &p)) {
        if (err == DOSERR_PATH_NOT_FOUND) host::warn_unreachable_name(path);
        return err;
    }
    if (p.root || p.trailing) return DOSERR_PATH_NOT_FOUND;
    if (attr & (0x08 | DOSATTR_DIRECTORY)) return DOSERR_ACCESS_DENIED;
    if (p.exists && (p.is_dir || p.read_only || p.special)) return DOSERR_ACCESS_DENIED;
    // Checked before the host file is touched: otherwise a full table would leave a file emptied
    // or newly made with no handle for it.
    if (free_handle() < 0) return DOSERR_TOO_MANY_OPEN;
    if (p.nul) {
        int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (fd < 0) return error_for_errno(errno);
        return take_handle(fd, DOSOPEN_READWRITE, false, handle);
    }
    if (host::drive_write_protected(p.drive)) return DOSERR_WRITE_PROTECT;
    uint16_t err = DOS_OK;
    int fd;
    if (p.exists) {
        // Cut only once it is known that no handle has it open, as SHARE does.
        fd = open_regular(p.host, O_RDWR, &err);
        if (fd < 0) return err;
        if (open_elsewhere(fd)) {
            close(fd);
            return DOSERR_SHARING_VIOLATION;
        }
        if (ftruncate(fd, 0) != 0) {
            // close() may change errno, so the reason for the failed cut is saved first.
            int e = errno;
            close(fd);
            return error_for_errno(e);
        }
    } else {
        // Never through a link: a name that appeared meanwhile is refused.
        fd = open_regular(p.host, O_RDWR | O_CREAT | O_EXCL, &err);
        if (fd < 0) return err;
    }
    // All components but the last, which is the file's own name: for C:\TQ\A.TXT this leaves TQ,
    // and for a file in the root nothing.
    std::vector<std::string> folder(p.components.begin(), p.components.end() - 1);
    host::note_written(p.drive, folder, p.dir);
    if (attr & DOSATTR_READONLY) {
        // The handle stays writable; the file is read-only from now on.
        struct stat st;
        if (fstat(fd, &st) == 0) fchmod(fd, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    return take_handle(fd, DOSOPEN_READWRITE, false, handle);
}

uint16_t dos_open(const char* path, uint8_t mode, uint16_t* handle) {
    uint8_t access = mode & 7;
    if (access > DOSOPEN_READWRITE) return DOSERR_INVALID_ACCESS;
    DosPath p;
    if (uint16_t err = host::resolve_dos_path(path, &p)) return err;
    if (p.trailing) return DOSERR_PATH_NOT_FOUND;
    if (!p.exists) {
        host::note_missing_file(p);
        return DOSERR_FILE_NOT_FOUND;
    }
    if (p.root || p.is_dir || p.special) return DOSERR_ACCESS_DENIED;
    if (access != DOSOPEN_READ && p.read_only) return DOSERR_ACCESS_DENIED;
    if (free_handle() < 0) return DOSERR_TOO_MANY_OPEN;
    bool nul_device = p.nul;
    bool protect = !nul_device && host::drive_write_protected(p.drive);
    if (access != DOSOPEN_READ && protect) return DOSERR_WRITE_PROTECT;
    int flags = access == DOSOPEN_READ ? O_RDONLY : access == DOSOPEN_WRITE ? O_WRONLY : O_RDWR;
    uint16_t err = DOS_OK;
    // A file of a rescued diskette that holds a lost sector: its bytes are
    // kept apart, and reading where the sector lies fails.
    std::string content;
    std::vector<host::LostBytes> lost;
    if (!nul_device && protect && host::lost_file(p.host, &content, &lost)) {
        int fd = open_regular(content, O_RDONLY, &err);
        if (fd < 0) return err;
        return take_handle(fd, access, protect, handle, std::move(lost));
    }
    int fd = nul_device ? open("/dev/null", flags | O_CLOEXEC) : open_regular(p.host, flags, &err);
    if (fd < 0) return nul_device ? error_for_errno(errno) : err;
    return take_handle(fd, access, protect, handle);
}

uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    DosHandle* h = handle_entry(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    if (h->access == DOSOPEN_WRITE) return DOSERR_ACCESS_DENIED;
    if (!h->lost.empty() && count > 0) {
        // The read that reaches a lost sector fails, as the drive's would;
        // what lies before it reads as it was.
        off_t at = lseek(h->fd, 0, SEEK_CUR);
        struct stat st;
        if (at >= 0 && fstat(h->fd, &st) == 0) {
            long long end = std::min((long long)at + count, (long long)st.st_size) - 1;
            for (const host::LostBytes& l : h->lost)
                if (l.first <= end && (long long)at <= l.last) return DOSERR_CRC;
        }
    }
    size_t got = 0;
    char* out = static_cast<char*>(buffer);
    while (got < count) {
        ssize_t r = read(h->fd, out + got, count - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            if (got) break;
            return DOSERR_ACCESS_DENIED;
        }
        if (r == 0) break;
        got += size_t(r);
        if (handle < host::FIRST_FILE_HANDLE) break;  // a device gives what it has
    }
    *done = uint16_t(got);
    return DOS_OK;
}

uint16_t dos_write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done) {
    *done = 0;
    DosHandle* h = handle_entry(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    if (h->access == DOSOPEN_READ) return DOSERR_ACCESS_DENIED;
    host::ignore_file_size_signal();  // a full disk is a short write to DOS, not a signal
    if (handle == 1 || handle == 2) std::fflush(handle == 1 ? stdout : stderr);
    if (count == 0) {
        // DOS cuts the file at the file pointer on a write of no bytes.
        off_t at = lseek(h->fd, 0, SEEK_CUR);
        if (at >= 0) {
            struct stat st;
            if (fstat(h->fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(h->fd, at) != 0) return DOSERR_ACCESS_DENIED;
        }
        return DOS_OK;
    }
    size_t put = 0;
    const char* in = static_cast<const char*>(buffer);
    while (put < count) {
        ssize_t w = write(h->fd, in + put, count - put);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
            // A full disk is a short count; anything else fails only when
            // nothing was written.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT || put) break;
            return DOSERR_ACCESS_DENIED;
        }
        if (w == 0) break;
        put += size_t(w);
    }
    *done = uint16_t(put);
    return DOS_OK;
}

uint16_t dos_close(uint16_t handle) {
    DosHandle* h = handle_entry(handle);
    if (!h) return DOSERR_INVALID_HANDLE;
    // A descriptor the table does not own stays open on the host; only the DOS handle goes.
    // Resetting the entry makes its number free for the next open.
    if (h->owned) close(h->fd);
    *h = DosHandle();
    return DOS_OK;
}

// The checks run from the name to the file to the disk, so a missing file on a protected disk is
// reported as not found. A file that disappears before unlink() gives the same error through
// ENOENT.
uint16_t dos_delete(const char* path) {
    DosPath p;
    if (uint16_t err = host::resolve_dos_path(path, &p)) return err;
    if (p.trailing) return DOSERR_PATH_NOT_FOUND;
    if (p.nul || p.root) return DOSERR_ACCESS_DENIED;
    if (!p.exists) return DOSERR_FILE_NOT_FOUND;
    if (p.is_dir || p.read_only) return DOSERR_ACCESS_DENIED;
    if (host::drive_write_protected(p.drive)) return DOSERR_WRITE_PROTECT;
    if (unlink(p.entry.c_str()) != 0) return error_for_errno(errno);
    return DOS_OK;
}
