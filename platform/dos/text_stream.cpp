// fopen() of a DOS C library: a stream over a DOS handle that reads text mode
// as DOS does (CR LF is "\n", Ctrl-Z ends the file) and writes bytes as given.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"

namespace {

// Owned by the FILE: dos_fopen allocates it, each callback gets it back as its cookie, and
// stream_close deletes it.
struct Stream {
    uint16_t handle = 0;
    bool text = true;
    bool at_end = false;      // Ctrl-Z or the end of the file was met
    bool cr_pending = false;  // a CR whose next byte decides
    std::string ready;        // translated bytes not handed out yet
};

// Reads one block and appends its translation to ready. False means a DOS error only; the end of
// the file is reported as true with at_end set. A true return may still leave ready empty.
bool fill(Stream* s) {
    char raw[4096];
    uint16_t got = 0;
    if (dos_read(s->handle, raw, sizeof raw, &got) != DOS_OK) return false;
    if (got == 0) {
        // A CR as the very last byte has no successor to pair with, so it is handed out as it is.
        if (s->cr_pending) s->ready += '\r';
        s->cr_pending = false;
        s->at_end = true;
        return true;
    }
    if (!s->text) {
        s->ready.append(raw, got);
        return true;
    }
    for (uint16_t i = 0; i < got; ++i) {
        char c = raw[i];
        // The flag outlives the block, so a pair split between two reads still joins: "A\r" then
        // "\nB" gives "A\nB". A CR before anything else is kept, and that byte is then examined
        // itself: CR CR LF becomes "\r\n".
        if (s->cr_pending) {
            s->cr_pending = false;
            if (c == '\n') {
                s->ready += '\n';
                continue;
            }
            s->ready += '\r';
        }
        // The rest of the block is dropped, and at_end stops stream_read from asking for more.
        if (c == 0x1A) {
            s->at_end = true;
            return true;
        }
        if (c == '\r') {
            s->cr_pending = true;
            continue;
        }
        s->ready += c;
    }
    return true;
}

ssize_t stream_read(void* cookie, char* buf, size_t size) {
    Stream* s = static_cast<Stream*>(cookie);
    // Loops because a block may yield nothing yet, such as a lone CR; returning 0 then would look
    // like the end of the file to stdio.
    while (s->ready.empty() && !s->at_end) {
        if (!fill(s)) {
            errno = EIO;
            return -1;
        }
    }
    size_t n = s->ready.size() < size ? s->ready.size() : size;
    std::memcpy(buf, s->ready.data(), n);
    s->ready.erase(0, n);
    return ssize_t(n);
}

ssize_t stream_write(void* cookie, const char* buf, size_t size) {
    Stream* s = static_cast<Stream*>(cookie);
    size_t put = 0;
    while (put < size) {
        // The DOS count is 16 bits wide: 70000 bytes go out as 32768, 32768 and 4464.
        uint16_t chunk = uint16_t(size - put > 32768 ? 32768 : size - put);
        uint16_t done = 0;
        if (dos_write(s->handle, buf + put, chunk, &done) != DOS_OK) {
            errno = EIO;
            return put ? ssize_t(put) : -1;
        }
        put += done;
        // A short count without an error is how DOS reports a full disk.
        if (done < chunk) {
            errno = ENOSPC;
            return put ? ssize_t(put) : -1;
        }
    }
    return ssize_t(put);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
    Stream* s = static_cast<Stream*>(cookie);
    // Text-mode offsets do not match the bytes handed out.
    if (s->text) {
        errno = ESPIPE;
        return -1;
    }
    off64_t at = lseek64(host::dos_handle_fd(s->handle), *offset, whence);
    if (at < 0) return -1;
    // Bytes read ahead belong to the old position, and a seek may leave the end of the file.
    s->ready.clear();
    s->at_end = false;
    *offset = at;
    return 0;
}

int stream_close(void* cookie) {
    Stream* s = static_cast<Stream*>(cookie);
    uint16_t err = dos_close(s->handle);
    delete s;
    return err ? -1 : 0;
}

}  // namespace

FILE* dos_fopen(const char* path, const char* mode) {
    if (!path || !mode || !std::strchr("rwa", mode[0])) {
        errno = EINVAL;
        return nullptr;
    }
    bool update = std::strchr(mode, '+') != nullptr;
    bool binary = std::strchr(mode, 'b') != nullptr;
    uint16_t handle = 0;
    uint16_t err = DOS_OK;
    if (mode[0] == 'r') {
        err = dos_open(path, update ? DOSOPEN_READWRITE : DOSOPEN_READ, &handle);
    } else if (mode[0] == 'w') {
        err = dos_create(path, DOSATTR_NORMAL, &handle);
    } else {
        err = host::dos_open_append(path, update ? DOSOPEN_READWRITE : DOSOPEN_WRITE, &handle);
    }
    if (err) {
        errno = host::errno_for_dos_error(err);
        return nullptr;
    }
    Stream* s = new Stream();
    s->handle = handle;
    s->text = !binary;
    cookie_io_functions_t io = {stream_read, stream_write, stream_seek, stream_close};
    // Append opens as "w" here, since dos_open_append has already dealt with the appending.
    const char* cookie_mode = mode[0] == 'r' ? (update ? "r+" : "r") : (update ? "w+" : "w");
    FILE* f = fopencookie(s, cookie_mode, io);
    if (!f) {
        // Without a FILE, stream_close will not run, so both are released here; errno is kept
        // across the close.
        int e = errno;
        dos_close(handle);
        delete s;
        errno = e;
    }
    return f;
}
