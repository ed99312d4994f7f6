// The installer's path helpers: names joined and closed, drives told apart.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "platform/dos/dos.h"

bool join_path(char* out, size_t size, const char* dir, const char* name) {
    int n = snprintf(out, size, "%s%s", dir, name);
    // snprintf returns the length the whole text needs, without its terminating zero, so a result
    // equal to size already means a cut: "C:\" and "TQ.CNF" need a size of 10, not 9.
    return n >= 0 && static_cast<size_t>(n) < size;
}

bool ends_in_separator(const char* path) {
    size_t len = strlen(path);
    return len > 0 && (path[len - 1] == '\\' || path[len - 1] == '/');
}

void close_directory(char* dir, size_t size) {
    size_t len = strlen(dir);
    if (!ends_in_separator(dir)) snprintf(dir + len, size - len, "\\");
}

bool on_other_drive(const char* path) {
    // The test for an empty path comes first so that path[1] is read only inside the string. A
    // path without a drive letter counts as being on the source drive.
    return path[0] != '\0' && path[1] == ':' && toupper(static_cast<unsigned char>(path[0])) != options.source_drive;
}

bool path_exists(const char* path) {
    uint16_t attr;
    return dos_get_attr(path, &attr) == DOS_OK;
}
