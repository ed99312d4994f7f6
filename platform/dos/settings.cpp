// The machine's drives: DOS_DRIVE_A..Z, DOS_CWD and the start folder rule.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"

namespace host {

size_t joined_length(const std::vector<std::string>& parts) {
    size_t n = 0;
    for (const std::string& p : parts) n += p.size() + 1;
    return n ? n - 1 : 0;
}

namespace {

DosState state;

std::string drive_variable(int drive) { return std::string("DOS_DRIVE_") + char('A' + drive); }

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string canonical(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return path;
    return buf;
}

// The host folder the program started in, for disks given relative to it.
std::string start_folder() {
    char buf[PATH_MAX];
    return getcwd(buf, sizeof buf) ? buf : "";
}

void read_drive(int drive, const std::string& here) {
    DosDrive& d = state.drives[drive];
    std::string var = drive_variable(drive);
    const char* value = std::getenv(var.c_str());
    if (!value || !*value) return;  // an empty value counts as not set
    std::string text(value);
    // ':' between the disks of a drive, '+' between the parts of one disk.
    std::vector<std::vector<std::string>> entries(1);
    size_t start = 0;
    while (true) {
        size_t end = text.find_first_of(":+", start);
        entries.back().push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (entries.back().back().empty())
            setting_error(var + ": malformed value \"" + text +
                          "\" (host folders or diskette images separated by ':', or joined by '+')");
        if (end == std::string::npos) break;
        if (text[end] == ':') entries.emplace_back();
        start = end + 1;
    }
    for (const std::vector<std::string>& e : entries) {
        std::vector<DosDisk> parts;
        for (const std::string& path : e) parts.push_back(given_disk(path, here));
        d.disks.push_back(joined_disk(parts));
    }
}

// Makes every mapped drive's disks ready: each one checked, the one in the
// drive read. Problems are setting errors named after the variable.
void ready_drives(bool from_machine) {
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        DosDrive& d = state.drives[drive];
        std::string var = from_machine ? "DOS_MACHINE" : drive_variable(drive);
        for (size_t i = 0; i < d.disks.size(); ++i) {
            DosDisk& disk = d.disks[i];
            std::string error;
            if (!classify_disk(&disk, &error)) setting_error(var + ": " + error);
            bool ok = i == d.disk ? read_disk(&disk, &error) : check_disk(disk, &error);
            if (!ok) setting_error(var + ": " + error);
        }
    }
}

// DOS_MACHINE: fields written as their length, ':' and their bytes, so that
// any host path comes through. "1", the current drive letter, then for each
// drive: its letter, the number of disks, the one in the drive, each disk
// (its number of parts and each part's host path), the number of directory
// components and each component.
void put_field(std::string* out, const std::string& field) { *out += std::to_string(field.size()) + ":" + field; }

bool take_field(const std::string& in, size_t* at, std::string* field) {
    size_t colon = in.find(':', *at);
    if (colon == std::string::npos || colon == *at || colon - *at > 9) return false;
    size_t n = 0;
    for (size_t i = *at; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        n = n * 10 + size_t(in[i] - '0');
    }
    if (n > in.size() - colon - 1) return false;
    *field = in.substr(colon + 1, n);
    *at = colon + 1 + n;
    return true;
}

bool take_count(const std::string& in, size_t* at, size_t limit, size_t* count) {
    std::string f;
    if (!take_field(in, at, &f) || f.empty() || f.size() > 4) return false;
    size_t n = 0;
    for (char c : f) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + size_t(c - '0');
    }
    if (n > limit) return false;
    *count = n;
    return true;
}

bool take_letter(const std::string& in, size_t* at, int* drive) {
    std::string f;
    if (!take_field(in, at, &f) || f.size() != 1 || f[0] < 'A' || f[0] > 'Z') return false;
    *drive = f[0] - 'A';
    return true;
}

bool parse_machine(const std::string& text) {
    size_t at = 0;
    std::string version;
    int current = 0;
    if (!take_field(text, &at, &version) || version != "1" || !take_letter(text, &at, &current)) return false;
    while (at < text.size()) {
        int drive = 0;
        size_t disks = 0, disk = 0, components = 0;
        if (!take_letter(text, &at, &drive) || !state.drives[drive].disks.empty()) return false;
        if (!take_count(text, &at, 1000, &disks) || disks == 0 || !take_count(text, &at, disks - 1, &disk))
            return false;
        DosDrive& d = state.drives[drive];
        for (size_t i = 0; i < disks; ++i) {
            size_t count = 0;
            if (!take_count(text, &at, 1000, &count) || count == 0) return false;
            std::vector<DosDisk> parts;
            for (size_t j = 0; j < count; ++j) {
                std::string path;
                if (!take_field(text, &at, &path) || path.empty() || path[0] != '/') return false;
                parts.push_back(given_disk(path, ""));
            }
            d.disks.push_back(joined_disk(parts));
        }
        d.disk = disk;
        if (!take_count(text, &at, CWD_MAX, &components)) return false;
        for (size_t i = 0; i < components; ++i) {
            std::string c;
            if (!take_field(text, &at, &c) || !valid_dos_name(c)) return false;
            d.cwd.push_back(c);
        }
    }
    if (!drive_mapped(current)) return false;
    state.current = current;
    return true;
}

std::string directory_text(int drive, const std::vector<std::string>& cwd) {
    std::string text = std::string(1, char('A' + drive)) + ":\\";
    for (size_t i = 0; i < cwd.size(); ++i) text += (i ? "\\" : "") + cwd[i];
    return text;
}

void read_machine(const std::string& text) {
    if (!parse_machine(text)) setting_error("DOS_MACHINE: malformed value (it is written for a child by its parent)");
    ready_drives(true);
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        std::vector<std::string> spelled;
        std::string folder;
        if (!drive_mapped(d) || state.drives[d].cwd.empty()) continue;
        if (!host_folder(d, state.drives[d].cwd, &folder, &spelled))
            setting_error("DOS_MACHINE: directory " + directory_text(d, state.drives[d].cwd) + " does not exist");
        state.drives[d].cwd = spelled;
    }
}

// Components of a DOS directory as found on the drive; false when missing.
bool find_directory(int drive, const std::string& below_root, std::vector<std::string>* found) {
    std::string folder = drive_root(drive);
    found->clear();
    size_t i = 0;
    while (i < below_root.size()) {
        size_t end = below_root.find_first_of("\\/", i);
        if (end == std::string::npos) end = below_root.size();
        std::string part = below_root.substr(i, end - i);
        i = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!found->empty()) found->pop_back();
            continue;
        }
        if (!valid_dos_name(part) || dos_short_name(part).empty()) return false;
        found->push_back(dos_short_name(part));
    }
    std::vector<std::string> spelled;
    if (!host_folder(drive, *found, &folder, &spelled)) return false;
    *found = spelled;
    return true;
}

void read_start_directory() {
    const char* value = std::getenv("DOS_CWD");
    if (value && *value) {
        std::string text(value);
        char letter = text.size() >= 2 && text[1] == ':' ? text[0] : 0;
        if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z')
            setting_error("DOS_CWD: malformed value \"" + text + "\" (a drive and directory such as C:\\TQ)");
        int drive = letter - 'A';
        if (!drive_mapped(drive))
            setting_error("DOS_CWD: drive " + std::string(1, letter) + ": is not mapped (set " + drive_variable(drive) +
                          ")");
        std::vector<std::string> found;
        if (!find_directory(drive, text.substr(2), &found))
            setting_error("DOS_CWD: directory " + text + " does not exist");
        if (joined_length(found) > CWD_MAX) setting_error("DOS_CWD: directory " + text + " is too long for DOS");
        state.current = drive;
        state.drives[drive].cwd = found;
        return;
    }

    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) setting_error("DOS_CWD is not set and the working folder cannot be read");
    std::string here = canonical(buf);
    int best = -1;
    size_t best_len = 0;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        if (!drive_mapped(d) || drive_write_protected(d))
            continue;  // an image's files are no host folder of the user's
        std::string root = drive_root(d);
        bool inside =
            here == root || (here.compare(0, root.size(), root) == 0 && (root == "/" || here[root.size()] == '/'));
        if (inside && (best < 0 || root.size() > best_len)) {
            best = d;
            best_len = root.size();
        }
    }
    if (best >= 0) {
        std::vector<std::string> parts;
        std::string rest = here.substr(best_len);
        size_t i = 0;
        while (i < rest.size()) {
            size_t end = rest.find('/', i);
            if (end == std::string::npos) end = rest.size();
            if (end > i) parts.push_back(rest.substr(i, end - i));
            i = end + 1;
        }
        // Every folder on the way must have a name that DOS can write as it is.
        for (const std::string& p : parts) {
            if (valid_dos_name(p) && dos_short_name(p) == p) continue;
            setting_error("DOS_CWD is not set and the working folder " + here + " is " + directory_text(best, parts) +
                          " on drive " + std::string(1, char('A' + best)) + ":, which DOS cannot name (\"" + p +
                          "\"): start in the diskette's own folder, or set DOS_CWD");
        }
        if (joined_length(parts) > CWD_MAX)
            setting_error("DOS_CWD is not set and the working folder " + here +
                          " lies too deep for DOS: start nearer the drive's root, or set DOS_CWD");
        state.current = best;
        state.drives[best].cwd = parts;
        return;
    }
    if (drive_mapped(0) && state.drives[0].disks[state.drives[0].disk].kind != DiskKind::FOLDER) {
        // Diskette images (or a real drive) in A:: no host folder lies on
        // that drive, and A: is where a PC starts.
        state.current = 0;
        return;
    }
    if (drive_mapped(0))
        setting_error("DOS_CWD is not set and the working folder " + here +
                      " lies on no drive, but drive A: is taken by DOS_DRIVE_A: cd into the diskette's folder,"
                      " or set DOS_CWD (DOS_CWD='A:\\' starts on drive A:)");
    DosDisk disk = given_disk(here, "");
    std::string error;
    if (!read_disk(&disk, &error)) setting_error("DOS_CWD is not set and the working folder " + error);
    state.drives[0].disks.push_back(disk);
    state.current = 0;
}

// One line about a disk that could not be read after it went in.
void report_unreadable(int drive, const std::string& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", drive_variable(drive).c_str(), error.c_str());
}

}  // namespace

DosState& dos_state() {
    if (!state.ready) reset_dos();
    return state;
}

bool drive_mapped(int drive) { return drive >= 0 && drive < DRIVE_COUNT && !state.drives[drive].disks.empty(); }

std::string drive_root(int drive) {
    const DosDrive& d = state.drives[drive];
    return d.disks[d.disk].root;
}

std::vector<std::string> drive_roots(int drive) {
    return disk_roots(state.drives[drive].disks[state.drives[drive].disk]);
}

bool drive_write_protected(int drive) {
    return drive_mapped(drive) && disk_write_protected(state.drives[drive].disks[state.drives[drive].disk]);
}

bool inside_root(const std::string& root, const std::string& real_path) {
    if (root == "/") return !real_path.empty() && real_path[0] == '/';
    return real_path == root || (real_path.compare(0, root.size(), root) == 0 && real_path.size() > root.size() &&
                                 real_path[root.size()] == '/');
}

bool inside_drive(int drive, const std::string& real_path) {
    for (const std::string& root : drive_roots(drive))
        if (inside_root(root, real_path)) return true;
    return false;
}

void warn_unmapped(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT || state.drives[drive].warned) return;
    state.drives[drive].warned = true;
    std::fflush(stdout);
    std::fprintf(stderr, "%s is not set: drive %c: is not mapped\n", drive_variable(drive).c_str(), 'A' + drive);
}

bool host_folder(int drive, const std::vector<std::string>& components, std::string* folder,
                 std::vector<std::string>* spelled, uint16_t* error) {
    // Joined disks: the last one that has the folder.
    uint16_t first_error = DOSERR_PATH_NOT_FOUND;
    for (const std::string& root : drive_roots(drive)) {
        uint16_t e = DOSERR_PATH_NOT_FOUND;
        if (folder_below(root, components, folder, spelled, &e)) return true;
        if (first_error == DOSERR_PATH_NOT_FOUND) first_error = e;
    }
    if (error) *error = first_error;
    return false;
}

bool folder_below(const std::string& root, const std::vector<std::string>& components, std::string* folder,
                  std::vector<std::string>* spelled, uint16_t* error) {
    std::string path = root;
    if (spelled) spelled->clear();
    if (error) *error = DOSERR_PATH_NOT_FOUND;
    for (const std::string& c : components) {
        std::string match;
        if (!find_host_name(path, c, &match)) return false;
        path = join(path, match);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            // Followed only when it ends on the same drive.
            char real[PATH_MAX];
            if (!realpath(path.c_str(), real) || !inside_root(root, real)) {
                if (error) *error = DOSERR_ACCESS_DENIED;
                return false;
            }
            path = real;
        }
        if (!is_folder(path)) return false;
        if (spelled) spelled->push_back(match);
    }
    *folder = path;
    return true;
}

void reset_dos() {
    for (DosHandle& h : state.handles) {
        if (h.open && h.owned) close(h.fd);
        h = DosHandle();
    }
    for (DosDrive& d : state.drives) {
        for (DosDisk& disk : d.disks) release_disk(&disk);
        d = DosDrive();
    }
    state.current = 0;
    state.ready = true;
    const char* machine = std::getenv("DOS_MACHINE");
    if (machine && *machine) {
        // A parent handed its machine over: that wins over the other settings.
        read_machine(machine);
    } else {
        std::string here = start_folder();
        for (int d = 0; d < DRIVE_COUNT; ++d) read_drive(d, here);
        ready_drives(false);
        read_start_directory();
    }
    // The standard devices: input, output, error; AUX and PRN are not there.
    for (int i = 0; i < 3; ++i) {
        state.handles[i].open = true;
        state.handles[i].fd = i;
        state.handles[i].access = i == 0 ? DOSOPEN_READ : DOSOPEN_WRITE;
        state.handles[i].owned = false;
    }
}

namespace {

// "A: disk 2 of 3 \u2014 disk2.img" for each drive with several disks: the
// PC's screens cannot show which one is in, the terminal's title can.
std::string disks_in_drives() {
    std::string text;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DosDrive& drive = state.drives[d];
        if (drive.disks.size() < 2) continue;
        auto name_of = [](const DosDisk& d) { return d.given.substr(d.given.find_last_of('/') + 1); };
        const DosDisk& disk = drive.disks[drive.disk];
        std::string names = disk.kind == DiskKind::JOINED ? "" : name_of(disk);
        for (const DosDisk& part : disk.parts) names += (names.empty() ? "" : "+") + name_of(part);
        if (!text.empty()) text += ", ";
        text += std::string(1, char('A' + d)) + ": disk " + std::to_string(drive.disk + 1) + " of " +
                std::to_string(drive.disks.size()) + " \u2014 " + names;
    }
    return text;
}

}  // namespace

void change_disks() {
    dos_state();
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        DosDrive& drive = state.drives[d];
        if (drive.disks.size() < 2) continue;
        release_disk(&drive.disks[drive.disk]);
        drive.disk = (drive.disk + 1) % drive.disks.size();
        std::string error;
        if (!read_disk(&drive.disks[drive.disk], &error)) report_unreadable(d, error);
        // A directory the new disk lacks is forgotten, as DOS does on a media change.
        std::string folder;
        if (!host_folder(d, drive.cwd, &folder)) drive.cwd.clear();
    }
    show_title(disks_in_drives());
}

void check_media() {
    dos_state();
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        DosDrive& drive = state.drives[d];
        if (drive.disks.empty()) continue;
        DosDisk& disk = drive.disks[drive.disk];
        if (!medium_changed(disk)) continue;
        std::string error;
        bool was_ok = disk.seen.ok;
        // What a path now names may be another kind of disk.
        release_disk(&disk);
        bool ok = classify_disk(&disk, &error);
        if (ok) {
            ok = read_disk(&disk, &error);
        } else {
            read_disk(&disk, &error);  // the stand-in
            disk.seen.ok = false;
        }
        if (!ok && was_ok) report_unreadable(d, error);
        drive.cwd.clear();  // a new medium: its root is current
    }
}

int program_timeout_setting() {
    const char* value = std::getenv("DOS_PROGRAM_TIMEOUT");
    if (!value || !*value) return DEFAULT_PROGRAM_TIMEOUT;
    long seconds = 0;
    bool ok = true;
    for (const char* p = value; *p && ok; ++p) {
        ok = *p >= '0' && *p <= '9' && seconds <= 1000000;
        if (ok) seconds = seconds * 10 + (*p - '0');
    }
    if (!ok || seconds < 1 || seconds > 1000000)
        setting_error(std::string("DOS_PROGRAM_TIMEOUT: malformed value \"") + value +
                      "\" (whole seconds from 1, such as 180)");
    return int(seconds);
}

void setting_error(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(2);
}

std::string current_host_folder() {
    DosState& s = dos_state();
    std::string folder;
    if (!host_folder(s.current, s.drives[s.current].cwd, &folder)) folder = drive_root(s.current);
    return folder;
}

std::string current_dos_directory() {
    DosState& s = dos_state();
    return directory_text(s.current, s.drives[s.current].cwd);
}

std::vector<std::pair<std::string, std::string>> drive_environment() {
    DosState& s = dos_state();
    std::vector<std::pair<std::string, std::string>> out;
    std::string machine;
    put_field(&machine, "1");
    put_field(&machine, std::string(1, char('A' + s.current)));
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        put_field(&machine, std::string(1, char('A' + d)));
        put_field(&machine, std::to_string(drive.disks.size()));
        put_field(&machine, std::to_string(drive.disk));
        for (const DosDisk& disk : drive.disks) {
            if (disk.kind != DiskKind::JOINED) {
                put_field(&machine, "1");
                put_field(&machine, disk.given);
                continue;
            }
            put_field(&machine, std::to_string(disk.parts.size()));
            for (const DosDisk& part : disk.parts) put_field(&machine, part.given);
        }
        put_field(&machine, std::to_string(drive.cwd.size()));
        for (const std::string& c : drive.cwd) put_field(&machine, c);
    }
    out.emplace_back("DOS_MACHINE", machine);
    std::string folder = private_folder_for_children();
    if (!folder.empty()) out.emplace_back("DOS_MACHINE_FOLDER", folder);

    // The plain settings, where they can say it.
    bool cwd_plain = true;
    for (const std::string& c : s.drives[s.current].cwd)
        if (!valid_dos_name(c) || dos_short_name(c) != c) cwd_plain = false;
    if (cwd_plain) out.emplace_back("DOS_CWD", current_dos_directory());
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        std::string value;
        bool plain = true;
        for (size_t i = 0; i < drive.disks.size(); ++i) {
            const DosDisk& disk = drive.disks[(drive.disk + i) % drive.disks.size()];
            const std::vector<DosDisk> one = {disk};
            for (const DosDisk& part : disk.kind == DiskKind::JOINED ? disk.parts : one)
                if (part.given.find_first_of(":+") != std::string::npos) plain = false;
            const std::string& given = disk.given;
            if (i) value += ":";
            value += given;
        }
        if (plain) out.emplace_back(drive_variable(d), value);
    }
    return out;
}

int errno_for_dos_error(uint16_t error) {
    switch (error) {
        case DOSERR_FILE_NOT_FOUND:
        case DOSERR_PATH_NOT_FOUND: return ENOENT;
        case DOSERR_TOO_MANY_OPEN: return EMFILE;
        case DOSERR_ACCESS_DENIED: return EACCES;
        case DOSERR_INVALID_HANDLE: return EBADF;
        case DOSERR_INVALID_DRIVE: return ENODEV;
        case DOSERR_WRITE_PROTECT: return EROFS;
        case DOSERR_SHARING_VIOLATION: return EBUSY;
        default: return EINVAL;
    }
}

}  // namespace host
