// DOS paths on the host: drive letters, per-drive current directories,
// `\` and `/`, `.` and `..`, names looked up without regard to letter case.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/report.h"

namespace host {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool is_separator(char c) { return c == '\\' || c == '/'; }

bool same_name(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

bool is_nul_device(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    return same_name(base, "NUL");
}

}  // namespace

namespace {

bool dosbox_reaches(unsigned char c) {
    return c < 0x80 || c == 0xA0 || c == 0xBD || c == 0xE5 || c == 0xF6 || c == 0xFF;
}

}  // namespace

bool valid_dos_name(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    for (unsigned char c : name) {
        if (c < 0x20 || !dosbox_reaches(c)) return false;
        if (std::strchr("\"*+,:;<=>?[]|\\/", c)) return false;
    }
    return true;
}

void warn_unreachable_name(const char* path) {
    DosState& s = dos_state();
    if (s.warned_name || !path) return;
    for (const char* p = path; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (dosbox_reaches(c)) continue;
        s.warned_name = true;
        char byte[8];
        std::snprintf(byte, sizeof byte, "%02Xh", c);
        report_line(
            std::string(path) + ": a DOS name here cannot hold the byte " + byte +
            " (DOS programs in DOSBox cannot reach it); of 80h-FFh only A0h, BDh, E5h, F6h and FFh can be used");
        return;
    }
}

std::string dos_short_name(const std::string& name) {
    size_t dot = name.find('.');
    if (dot == std::string::npos) return name.substr(0, 8);
    std::string ext = name.substr(dot + 1);
    if (ext.find('.') != std::string::npos) return "";
    std::string base = name.substr(0, dot).substr(0, 8);
    return ext.empty() ? base : base + "." + ext.substr(0, 3);
}

namespace {

// A DOS path taken apart: its drive, and its components below the root with
// the drive's directory in front of a relative one, "." and ".." applied and
// each name cut to 8.3. 0 or a DOS error.
struct DosName {
    int drive = 0;
    std::vector<std::string> parts;
    bool trailing = false;  // written with a separator at the end
};

uint16_t take_apart(const std::string& text, DosName* name) {
    name->drive = dos_state().current;
    size_t pos = 0;
    if (text.size() >= 2 && text[1] == ':') {
        char letter = upper(text[0]);
        if (letter < 'A' || letter > 'Z') return DOSERR_PATH_NOT_FOUND;
        name->drive = letter - 'A';
        pos = 2;
    }
    if (!drive_mapped(name->drive)) {
        warn_unmapped(name->drive);
        return DOSERR_INVALID_DRIVE;
    }
    std::string rest = text.substr(pos);
    bool absolute = !rest.empty() && is_separator(rest[0]);
    if (!absolute) name->parts = dos_state().drives[name->drive].cwd;
    size_t i = absolute ? 1 : 0;
    while (i < rest.size()) {
        size_t end = rest.find_first_of("\\/", i);
        if (end == std::string::npos) end = rest.size();
        std::string part = rest.substr(i, end - i);
        if (part.empty()) return DOSERR_PATH_NOT_FOUND;  // a doubled separator
        if (end + 1 == rest.size()) name->trailing = true;
        i = end + 1;
        if (part == ".") continue;
        if (part == "..") {
            if (!name->parts.empty()) name->parts.pop_back();  // never above the root
            continue;
        }
        if (!valid_dos_name(part)) return DOSERR_PATH_NOT_FOUND;
        // As DOS stores it: TABRIXDIR is TABRIXDI, TQ. is TQ.
        part = dos_short_name(part);
        if (part.empty()) return DOSERR_PATH_NOT_FOUND;
        name->parts.push_back(part);
    }
    return DOS_OK;
}

// Where the last name lies: the folder of the other components on the drive
// and the name as found there. Disks joined with '+' are looked at from the
// last: the first that has the name wins; one that has only the folder holds
// a new name.
struct Placed {
    std::string folder, root, name;  // name: as found, else as written
    std::vector<std::string> spelled;
    bool found = false;
};

uint16_t place(int drive, const std::vector<std::string>& folders, const std::string& last, Placed* at) {
    bool have_folder = false;
    uint16_t folder_error = DOSERR_PATH_NOT_FOUND;
    // A new name goes into the directory in capitals, as DOS (and DOSBox)
    // writes it; an existing one keeps its host spelling.
    at->name = last;
    for (char& c : at->name) c = upper(c);
    for (const std::string& r : drive_roots(drive)) {
        std::string f, match;
        std::vector<std::string> sp;
        uint16_t e = DOSERR_PATH_NOT_FOUND;
        if (!folder_below(r, folders, &f, &sp, &e)) {
            if (!have_folder && folder_error == DOSERR_PATH_NOT_FOUND) folder_error = e;
            continue;
        }
        if (!have_folder) {
            have_folder = true;
            at->folder = f;
            at->spelled = sp;
            at->root = r;
        }
        if (find_host_name(f, last, &match)) {
            at->found = true;
            at->folder = f;
            at->spelled = sp;
            at->root = r;
            at->name = match;
            break;
        }
    }
    if (!have_folder) return folder_error;
    return DOS_OK;
}

// The entry's host path, what a link leads to, and what the host says of it.
uint16_t describe_entry(const Placed& at, DosPath* out) {
    out->host = out->entry = join(at.folder, at.name);
    struct stat st;
    if (at.found && lstat(out->host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // A link is followed only when it ends on the same drive; a dangling
        // one could only ever create a file somewhere else.
        char real[PATH_MAX];
        if (!realpath(out->host.c_str(), real) || !inside_root(at.root, real)) return DOSERR_ACCESS_DENIED;
        out->host = real;
    }
    if (at.found && stat(out->host.c_str(), &st) == 0) {
        out->exists = true;
        out->is_dir = S_ISDIR(st.st_mode);
        out->special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
        out->read_only = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    }
    return DOS_OK;
}

}  // namespace

uint16_t resolve_dos_path(const char* path, DosPath* out) {
    *out = DosPath();
    if (!path || !*path) return DOSERR_PATH_NOT_FOUND;
    DosName name;
    uint16_t error = take_apart(path, &name);
    if (error) return error;
    out->drive = name.drive;
    if (name.parts.empty()) {
        out->root = true;
        out->dir = out->host = out->entry = drive_root(name.drive);
        out->exists = out->is_dir = true;
        return DOS_OK;
    }
    out->trailing = name.trailing;
    std::string last = name.parts.back();
    name.parts.pop_back();
    Placed at;
    error = place(name.drive, name.parts, last, &at);
    if (error) return error;
    out->dir = at.folder;
    if (is_nul_device(last)) {
        if (name.trailing) return DOSERR_PATH_NOT_FOUND;
        out->nul = true;
        out->exists = true;
        out->host = "/dev/null";
        out->components = at.spelled;
        out->components.push_back(last);
        return DOS_OK;
    }
    error = describe_entry(at, out);
    if (error) return error;
    out->components = at.spelled;
    out->components.push_back(at.name);
    return DOS_OK;
}

}  // namespace host
