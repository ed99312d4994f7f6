// libarchive loaded at its first use, for command.com: the disks' intake
// (intake.cpp) calls these, and a command.com that is handed its drives
// already read never does, so it need not load libarchive and what it
// loads (libxml2, ICU, the compressors) at every start. Each function is
// looked up in libarchive by its own name; without the library an archive
// cannot be read (archive_read_new gives null, errno ELIBACC).
#include <archive.h>
#include <archive_entry.h>
#include <dlfcn.h>

#include <cerrno>

static_assert(ARCHIVE_VERSION_NUMBER / 1000000 == 3, "libarchive 3 is libarchive.so.13");

namespace {

void* library() {
    static void* handle = dlopen("libarchive.so.13", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename F>
F* symbol(F*, const char* name) {
    void* lib = library();
    return lib ? reinterpret_cast<F*>(dlsym(lib, name)) : nullptr;
}

}  // namespace

// Forwards NAME(ARGS) to libarchive's own, or gives FAILED without it.
#define FORWARD(ret, name, params, args, failed) \
    ret name params {                            \
        static auto* f = symbol(&name, #name);   \
        return f ? f args : failed;              \
    }

extern "C" {

struct archive* archive_read_new(void) {
    static auto* f = symbol(&archive_read_new, "archive_read_new");
    if (!f) {
        errno = ELIBACC;
        return nullptr;
    }
    return f();
}

FORWARD(int, archive_read_support_filter_gzip, (struct archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_filter_xz, (struct archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_7zip, (struct archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_raw, (struct archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_tar, (struct archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_support_format_zip, (struct archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_open_memory, (struct archive * a, const void* buff, size_t size), (a, buff, size),
        ARCHIVE_FATAL)
FORWARD(int, archive_read_next_header, (struct archive * a, struct archive_entry** e), (a, e), ARCHIVE_FATAL)
FORWARD(la_ssize_t, archive_read_data, (struct archive * a, void* buff, size_t size), (a, buff, size), ARCHIVE_FATAL)
FORWARD(int, archive_read_data_skip, (struct archive * a), (a), ARCHIVE_FATAL)
FORWARD(int, archive_read_free, (struct archive * a), (a), ARCHIVE_FATAL)
FORWARD(const char*, archive_error_string, (struct archive * a), (a), "libarchive cannot be loaded")
FORWARD(int, archive_format, (struct archive * a), (a), 0)
FORWARD(la_int64_t, archive_entry_size, (struct archive_entry * e), (e), 0)
FORWARD(int, archive_entry_size_is_set, (struct archive_entry * e), (e), 0)
FORWARD(__LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e), 0)
FORWARD(__LA_MODE_T, archive_entry_perm, (struct archive_entry * e), (e), 0)
FORWARD(const char*, archive_entry_hardlink, (struct archive_entry * e), (e), nullptr)
FORWARD(int, archive_entry_is_encrypted, (struct archive_entry * e), (e), 0)
FORWARD(time_t, archive_entry_mtime, (struct archive_entry * e), (e), 0)
FORWARD(int, archive_entry_mtime_is_set, (struct archive_entry * e), (e), 0)
FORWARD(long, archive_entry_mtime_nsec, (struct archive_entry * e), (e), 0)
FORWARD(const char*, archive_entry_pathname, (struct archive_entry * e), (e), nullptr)

}  // extern "C"
