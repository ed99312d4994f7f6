// The link directory and the link file TQLINK.DIR in the primary directory.
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "platform/dos/dos.h"

static void link_file_path(char* out, size_t size) {
    if (!join_path(out, size, options.dest_path, LINK_FILE_NAME))
        abort_install("Cannot create %s\n", options.dest_path);
}

static void write_link_file(const char* path) {
    uint16_t handle;
    if (dos_create(path, DOSATTR_NORMAL, &handle) != DOS_OK) abort_install("Cannot create %s\n", path);
    uint16_t length = static_cast<uint16_t>(strlen(options.link_path));
    uint16_t written = 0;
    uint16_t err = dos_write(handle, options.link_path, length, &written);
    if (err != DOS_OK || written != length) {
        // A link file that names nothing would stop every later
        // installation; this run made it, so it goes again.
        dos_close(handle);
        dos_delete(path);
        abort_install("Cannot create %s\n", path);
    }
    dos_close(handle);
}

// The stored name: every byte before the first blank or control character.
static void read_link_file(const char* path, char* name, size_t size) {
    uint16_t handle;
    if (dos_open(path, DOSOPEN_READ, &handle) != DOS_OK) abort_install("Cannot open file %s\n", path);
    uint16_t count = 0;
    uint16_t err = dos_read(handle, name, static_cast<uint16_t>(size - 1), &count);
    dos_close(handle);
    if (err != DOS_OK) abort_install("Cannot read file %s\n", path);
    name[count] = '\0';
    for (uint16_t i = 0; i < count; i++) {
        if (static_cast<unsigned char>(name[i]) <= ' ') {
            name[i] = '\0';
            break;
        }
    }
}

// A directory name in one spelling: letters upper-cased, either separator
// as a backslash, closing separators gone (a drive's root keeps its own).
static void plain_directory(const char* dir, char* out, size_t size) {
    size_t n = 0;
    for (const char* p = dir; *p && n + 1 < size; p++) {
        char c = *p == '/' ? '\\' : *p;
        out[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    while (n > 3 && out[n - 1] == '\\') n--;
    out[n] = '\0';
}

// The configuration file must not go into the primary directory itself: the
// next installation would find it there and refuse.
static bool same_as_primary(const char* link) {
    char a[LINK_SIZE], b[LINK_SIZE];
    plain_directory(link, a, sizeof a);
    plain_directory(options.dest_path, b, sizeof b);
    return strcmp(a, b) == 0;
}

void check_link_directory() {
    char path[PATH_SIZE];
    if (!options.use_link) {
        link_file_path(path, sizeof path);
        if (path_exists(path)) abort_install("Link file TQLINK.DIR exists in the Tabrix directory\n", "");
        return;
    }

    static const char* const primary_only[][2] = {{CONFIG_FILE_NAME, "TQ.CNF"}, {"tq.udf", "TQ.UDF"}};
    for (const auto& file : primary_only) {
        if (join_path(path, sizeof path, options.dest_path, file[0]) && path_exists(path))
            abort_install("File %s exists in the Tabrix directory\n", file[1]);
    }

    const char* link = options.link_path;
    if (!on_other_drive(link) || same_as_primary(link)) abort_install("\n\nInvalid drive/directory: %s", link);

    if (!path_exists(link) && dos_mkdir(link) != DOS_OK) abort_install("Cannot create %s\n", link);

    link_file_path(path, sizeof path);
    if (!path_exists(path)) {
        // The primary directory under another spelling (., .., another drive
        // letter for the same folder): the new link file shows up there too.
        char in_link[PATH_SIZE];
        char link_dir[LINK_SIZE];
        snprintf(link_dir, sizeof link_dir, "%s", link);
        close_directory(link_dir, sizeof link_dir);
        bool probe = join_path(in_link, sizeof in_link, link_dir, LINK_FILE_NAME) && !path_exists(in_link);
        write_link_file(path);
        if (probe && path_exists(in_link)) {
            dos_delete(path);
            abort_install("\n\nInvalid drive/directory: %s", link);
        }
    } else {
        char stored[PATH_SIZE + 1];
        read_link_file(path, stored, sizeof stored);
        if (strcmp(stored, link) != 0) {
            dos_rmdir(link);
            printf("Link directory name %s on the command line conflicts\n", link);
            abort_install("with the link directory name %s specified in TQLINK.DIR\n", stored);
        }
    }

    // From here on the directory part of the configuration file's path; a
    // drive's root already ends in its backslash.
    close_directory(options.link_path, sizeof options.link_path);
}
