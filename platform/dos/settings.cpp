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

void read_drive(int drive) {
    DosDrive& d = state.drives[drive];
    std::string var = drive_variable(drive);
    const char* value = std::getenv(var.c_str());
    if (!value || !*value) return;  // an empty value counts as not set
    std::string text(value);
    size_t start = 0;
    while (true) {
        size_t colon = text.find(':', start);
        std::string folder = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (folder.empty())
            setting_error(var + ": malformed value \"" + text + "\" (host folders separated by ':')");
        struct stat st;
        if (stat(folder.c_str(), &st) != 0) setting_error(var + ": folder " + folder + " does not exist");
        if (!S_ISDIR(st.st_mode)) setting_error(var + ": " + folder + " is not a folder");
        d.disks.push_back(canonical(folder));
        if (colon == std::string::npos) break;
        start = colon + 1;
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
        if (!valid_dos_name(part)) return false;
        found->push_back(part);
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
            setting_error("DOS_CWD: drive " + std::string(1, letter) + ": is not mapped (set " +
                          drive_variable(drive) + ")");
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
        if (!drive_mapped(d)) continue;
        std::string root = drive_root(d);
        bool inside = here == root || (here.compare(0, root.size(), root) == 0 &&
                                       (root == "/" || here[root.size()] == '/'));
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
        if (joined_length(parts) > CWD_MAX)
            setting_error("DOS_CWD is not set and the working folder " + here + " lies too deep for DOS");
        state.current = best;
        state.drives[best].cwd = parts;
        return;
    }
    if (drive_mapped(0))
        setting_error("DOS_CWD is not set and the working folder " + here +
                      " lies on no drive, but drive A: is taken by DOS_DRIVE_A");
    state.drives[0].disks.push_back(here);
    state.current = 0;
}

}  // namespace

DosState& dos_state() {
    if (!state.ready) reset_dos();
    return state;
}

bool drive_mapped(int drive) { return drive >= 0 && drive < DRIVE_COUNT && !state.drives[drive].disks.empty(); }

std::string drive_root(int drive) {
    const DosDrive& d = state.drives[drive];
    return d.disks[d.disk];
}

bool drive_write_protected(int) { return false; }

void warn_unmapped(int drive) {
    if (drive < 0 || drive >= DRIVE_COUNT || state.drives[drive].warned) return;
    state.drives[drive].warned = true;
    std::fflush(stdout);
    std::fprintf(stderr, "%s is not set: drive %c: is not mapped\n", drive_variable(drive).c_str(), 'A' + drive);
}

bool host_folder(int drive, const std::vector<std::string>& components, std::string* folder,
                 std::vector<std::string>* spelled) {
    std::string path = drive_root(drive);
    if (spelled) spelled->clear();
    for (const std::string& c : components) {
        std::string match;
        if (!find_host_name(path, c, &match)) return false;
        path = join(path, match);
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
    for (DosDrive& d : state.drives) d = DosDrive();
    state.current = 0;
    state.ready = true;
    for (int d = 0; d < DRIVE_COUNT; ++d) read_drive(d);
    read_start_directory();
    // The standard devices: input, output, error; AUX and PRN are not there.
    for (int i = 0; i < 3; ++i) {
        state.handles[i].open = true;
        state.handles[i].fd = i;
        state.handles[i].access = i == 0 ? DOSOPEN_READ : DOSOPEN_WRITE;
        state.handles[i].owned = false;
    }
}

void change_disks() {
    dos_state();
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        DosDrive& drive = state.drives[d];
        if (drive.disks.size() < 2) continue;
        drive.disk = (drive.disk + 1) % drive.disks.size();
        // A directory the new disk lacks is forgotten, as DOS does on a media change.
        std::string folder;
        if (!host_folder(d, drive.cwd, &folder)) drive.cwd.clear();
    }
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
    std::string text = std::string(1, char('A' + s.current)) + ":\\";
    const std::vector<std::string>& cwd = s.drives[s.current].cwd;
    for (size_t i = 0; i < cwd.size(); ++i) text += (i ? "\\" : "") + cwd[i];
    return text;
}

std::vector<std::pair<std::string, std::string>> drive_environment() {
    DosState& s = dos_state();
    std::vector<std::pair<std::string, std::string>> out;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        std::string value;
        for (size_t i = 0; i < drive.disks.size(); ++i) {
            if (i) value += ":";
            value += drive.disks[(drive.disk + i) % drive.disks.size()];
        }
        out.emplace_back(drive_variable(d), value);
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
    default: return EINVAL;
    }
}

}  // namespace host
