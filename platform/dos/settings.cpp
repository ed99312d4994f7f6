// The machine's settings from the environment: DOS_DRIVE_A..Z, DOS_CWD and
// the start folder rule, or DOS_MACHINE from a parent.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disks/intake.h"
#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/dos/machine_handoff.h"
#include "platform/host.h"

namespace host {

namespace {

DosState& state = drive_table();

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
    // A '+' that ends a disk joins what it holds: "set.7z+" is the archive's
    // images as one disk (no file name can end so here, as '+' always parts).
    std::vector<std::vector<std::string>> entries(1);
    std::vector<bool> joined(1, false);
    size_t start = 0;
    while (true) {
        size_t end = text.find_first_of(":+", start);
        std::string path = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        bool closes_join = path.empty() && !entries.back().empty() && start > 0 && text[start - 1] == '+' &&
                           (end == std::string::npos || text[end] == ':');
        if (closes_join) {
            joined.back() = true;
        } else {
            entries.back().push_back(path);
            if (path.empty())
                setting_error(var + ": malformed value \"" + text +
                              "\" (host folders or diskette images separated by ':', or joined by '+')");
        }
        if (end == std::string::npos) break;
        if (text[end] == ':') {
            entries.emplace_back();
            joined.push_back(false);
        }
        start = end + 1;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        // An archive of several images stands for each of them: in a list
        // they are disks of the drive, joined they are parts of one.
        std::vector<std::vector<DosDisk>> each;
        for (const std::string& path : entries[i]) {
            std::vector<DosDisk> disks;
            std::string error;
            if (!disks_of_file(given_disk(path, here), &disks, &error)) setting_error(var + ": " + error);
            each.push_back(disks);
        }
        if (entries[i].size() == 1 && !joined[i]) {
            for (const DosDisk& disk : each[0]) d.disks.push_back(disk);
            continue;
        }
        std::vector<DosDisk> parts;
        for (const std::vector<DosDisk>& disks : each) parts.insert(parts.end(), disks.begin(), disks.end());
        d.disks.push_back(joined_disk(parts));
    }
}

// The parent's machine; its private folder is where ours goes, and its
// images' files are used as they are while the images still match.
void read_machine(const std::string& text) {
    MachineOrigin origin;
    if (!decode_machine(text, &state, &origin))
        setting_error("DOS_MACHINE: malformed value (it is written for a child by its parent)");
    if (origin.folder.empty() || !adopt_parents_folder(origin.folder)) {
        for (DosDrive& d : state.drives)
            for (DosDisk& disk : d.disks) {
                disk.handed.clear();
                for (DosDisk& part : disk.parts) part.handed.clear();
            }
    }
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

// True when the folder holds a file named *.EXE or *.COM (any case).
bool holds_dos_program(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.size() < 5 || name[name.size() - 4] != '.') continue;
        std::string ext = name.substr(name.size() - 3);
        for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (ext == "EXE" || ext == "COM") {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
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

// DOS_CWD as given: the drive and directory it names, or a setting error.
void start_directory_from_setting(const std::string& text) {
    char letter = text.size() >= 2 && text[1] == ':' ? text[0] : 0;
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z')
        setting_error("DOS_CWD: malformed value \"" + text + "\" (a drive and directory such as C:\\TQ)");
    int drive = letter - 'A';
    if (!drive_mapped(drive))
        setting_error("DOS_CWD: drive " + std::string(1, letter) + ": is not mapped (set " + drive_variable(drive) +
                      ")");
    std::vector<std::string> found;
    if (!find_directory(drive, text.substr(2), &found)) setting_error("DOS_CWD: directory " + text + " does not exist");
    if (joined_length(found) > CWD_MAX) setting_error("DOS_CWD: directory " + text + " is too long for DOS");
    state.current = drive;
    state.drives[drive].cwd = found;
}

// The working folder lies in a mapped folder: that drive and the path below
// its root, when DOS can name every folder on the way.
void start_directory_inside(const std::string& here, int drive, const std::vector<std::string>& parts) {
    for (const std::string& p : parts) {
        if (valid_dos_name(p) && dos_short_name(p) == p) continue;
        setting_error("DOS_CWD is not set and the working folder " + here + " is " + directory_text(drive, parts) +
                      " on drive " + std::string(1, char('A' + drive)) + ":, which DOS cannot name (\"" + p +
                      "\"): start in the diskette's own folder, or set DOS_CWD");
    }
    if (joined_length(parts) > CWD_MAX)
        setting_error("DOS_CWD is not set and the working folder " + here +
                      " lies too deep for DOS: start nearer the drive's root, or set DOS_CWD");
    state.current = drive;
    state.drives[drive].cwd = parts;
}

void read_start_directory() {
    const char* value = std::getenv("DOS_CWD");
    if (value && *value) return start_directory_from_setting(value);

    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) setting_error("DOS_CWD is not set and the working folder cannot be read");
    std::string here = canonical(buf);
    std::vector<std::string> parts;
    // An image's files are no host folder of the user's.
    int best = drive_of_host_path(here, &parts, true);
    if (best >= 0) return start_directory_inside(here, best, parts);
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
    // A program diskette holds programs; a folder without one was most
    // likely not meant as drive A:.
    if (!holds_dos_program(here)) state.drive_a_guessed = here;
}

}  // namespace

void note_missing_file(const DosPath& p) {
    if (p.drive != 0 || !state.drive_a_hint_armed || state.drive_a_guessed.empty()) {
        // Full-screen programs look for files after their first screen.
        if (!state.missing_armed || screen_in_use()) return;
        state.missing_armed = false;
        state.missing_file = directory_text(p.drive, p.components);
        state.missing_drive = p.drive;
        return;
    }
    state.drive_a_hint_armed = false;
    state.missing_armed = false;
    report_line("DOS_DRIVE_A is not set, so drive A: is the working folder " + state.drive_a_guessed +
                ", which holds no DOS program: cd into the diskette's folder, or map the diskette images with "
                "DOS_DRIVE_A=disk1.img:disk2.img:disk3.img (Ctrl-F4 changes disks)");
}

void note_key_wait() { state.missing_armed = false; }

void tell_missing_at_end(int status) {
    if (status == 0 || status == 130 || state.missing_drive < 0) return;
    int d = state.missing_drive;
    state.missing_drive = -1;
    std::string line =
        state.missing_file + " is not on the disk in drive " + char('A' + d) + ": (" + disk_text(d) + ")";
    // Started on the hard disk rather than a diskette drive.
    if (std::getenv("DOS_CWD") && d == state.current && d >= 2) line += ", the current drive that DOS_CWD names";
    report_line(line);
}

namespace {

// An argument that names a host path (/home/me/c/TQ) where DOS wants a DOS
// path: the first one gets a line that names it as DOS would.
bool tell_host_path(const char* a) {
    // "/C" is a switch and "/TQ/SUB" may be a DOS path: a host path starts
    // with a folder of the host's root (/home, /tmp).
    if (a[0] != '/') return false;
    const char* slash = std::strchr(a + 1, '/');
    if (!slash || slash - a < 3) return false;
    std::string path(a);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The deepest folder on the way that exists, as the host resolves it,
    // and the rest as written.
    std::string rest;
    char real[PATH_MAX];
    while (!realpath(path.c_str(), real)) {
        size_t cut = path.find_last_of('/');
        if (cut == 0) return false;  // not even the first folder exists
        rest = path.substr(cut) + rest;
        path.resize(cut);
    }
    std::string full = (std::strcmp(real, "/") == 0 ? "" : std::string(real)) + rest;
    std::vector<std::string> parts;
    int d = drive_of_host_path(full, &parts, true);
    // DOS looks names up without regard to case.
    bool nameable = d >= 0;
    for (std::string& p : parts) {
        std::string upper = p;
        for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
        nameable = nameable && valid_dos_name(p) && dos_short_name(upper) == upper;
        p = upper;
    }
    if (nameable) {
        report_line(std::string(a) + " is a host path: DOS names it " + directory_text(d, parts) + " (drive " +
                    char('A' + d) + ": is the host folder " + drive_root(d) + ")");
        return true;
    }
    const int c = 2;
    std::string drive_c = drive_mapped(c) && !drive_write_protected(c)
                              ? "drive C: is the host folder " + drive_root(c)
                              : "DOS_DRIVE_C names the host folder of drive C:";
    report_line(std::string(a) + " is a host path, which DOS does not name: give a DOS path such as C:\\TQ (" +
                drive_c + ")");
    return true;
}

}  // namespace

void startup_hints(int argc, char** argv) {
    // A child on its parent's machine: the parent has said what there was.
    const char* machine = std::getenv("DOS_MACHINE");
    if (machine && *machine) return;
    dos_state().drive_a_hint_armed = true;
    state.missing_armed = true;
    set_end_notice(tell_missing_at_end);
    for (int i = 1; i < argc; ++i)
        if (tell_host_path(argv[i])) break;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        bool letter = (a[0] >= 'A' && a[0] <= 'Z') || (a[0] >= 'a' && a[0] <= 'z');
        if (!letter || a[1] != ':' || a[2] == 0 || a[2] == '\\' || a[2] == '/') continue;
        report_line(std::string(a) + " is relative to the current directory of drive " + char(a[0]) +
                    ":; if a backslash was meant after the colon, the shell may have eaten it: put the path in quotes, "
                    "such as '" +
                    std::string(a, 2) + "\\" + (a + 2) + "'");
        break;
    }
}

void ready_drives(bool /*from_machine*/) {
    for (int drive = 0; drive < DRIVE_COUNT; ++drive) {
        DosDrive& d = state.drives[drive];
        // A child names the setting the user gave for the drive, not the
        // hand-over it got the drive through.
        std::string var = drive_variable(drive);
        // Read side by side; told in their order, as one after another.
        std::vector<DiskReady> ready;
        ready_disks(&d.disks, d.disk, &ready);
        for (const DiskReady& r : ready) {
            if (!r.ok) setting_error(var + ": " + r.error);
            for (const std::string& line : r.notices) add_disk_notice(line);
            for (const std::string& line : take_disk_notices()) report_line(var + ": " + line);
        }
    }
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
    state.warned_name = false;
    state.drive_a_guessed.clear();
    state.drive_a_hint_armed = false;
    state.missing_armed = false;
    state.missing_file.clear();
    state.missing_drive = -1;
    state.written.clear();
    state.disks_told.clear();
    set_break_notice(tell_what_was_written);
    state.ready = true;
    set_media_hooks(change_disks, check_media);
    // A machine that the parent handed over wins over the other settings;
    // one that some other process left in the environment counts for nothing.
    const char* machine = std::getenv("DOS_MACHINE");
    MachineOrigin origin;
    bool from_parent = machine && *machine && machine_origin(machine, &origin) && written_by_parent(origin);
    if (machine && *machine && !from_parent)
        report_line("DOS_MACHINE is ignored: it was not written by the program that started this one");
    if (from_parent) {
        read_machine(machine);
    } else {
        remove_stale_private_folders();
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

}  // namespace host
