// The machine's drives: the table of drives and their disks, the queries
// on it, and the media changes (Ctrl-F4 and a medium changed meanwhile).
#include "platform/dos/drives.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/disks/intake.h"
#include "platform/dos/dos.h"
#include "platform/host.h"

namespace host {

// Counts a separator with each part and takes the last one off: A and BC give 2 + 3 - 1 = 4, the
// length of A\BC. An empty list gives 0, since size_t must not go below it.
size_t joined_length(const std::vector<std::string>& parts) {
    size_t n = 0;
    for (const std::string& p : parts) n += p.size() + 1;
    return n ? n - 1 : 0;
}

namespace {

// The one table that all functions here share. dos_state sets it up on first use; the queries that
// name it directly read it as it stands.
DosState state;

// stat follows links, so a link to a folder passes; folder_below has checked by then where the
// link leads.
bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// One line about a disk that could not be read after it went in.
void report_unreadable(int drive, const std::string& error) { report_line(drive_variable(drive) + ": " + error); }

// What the intake told of a disk read just now (an image padded).
void report_notices(int drive) {
    for (const std::string& line : take_disk_notices()) report_line(drive_variable(drive) + ": " + line);
}

}  // namespace

// The PC's screens cannot show which disk is in: the terminal's title and
// the lines on standard error can.
std::string disk_text(int d) {
    // A lone disk is told as it was given, with its member behind a slash. One of several is told
    // by place and file name only: with index 1 of three and /d/b.img the text begins "disk 2 of
    // 3" and ends in b.img.
    const DosDrive& drive = state.drives[d];
    if (drive.disks.empty()) return "not mapped";
    const DosDisk& disk = drive.disks[drive.disk];
    if (drive.disks.size() < 2) return disk.member.empty() ? disk.given : disk.given + "/" + disk.member;
    auto name_of = [](const DosDisk& d) {
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
        // kept.
        std::string file = d.given.substr(d.given.find_last_of('/') + 1);
        return d.member.empty() ? file : file + "/" + d.member;
    };
    // A joined disk is named by its parts alone, as a.img+b.img.
    std::string names = disk.kind == DiskKind::JOINED ? "" : name_of(disk);
    for (const DosDisk& part : disk.parts) names += (names.empty() ? "" : "+") + name_of(part);
    return "disk " + std::to_string(drive.disk + 1) + " of " + std::to_string(drive.disks.size()) + " \u2014 " + names;
}

// Only drives with two or more disks are listed, as only those can be changed. The callers take an
// empty text to mean that there is nothing to tell.
std::string disks_in_drives() {
    std::string text;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        if (state.drives[d].disks.size() < 2) continue;
        if (!text.empty()) text += ", ";
        text += std::string(1, char('A' + d)) + ": " + disk_text(d);
    }
    return text;
}

// Keeps the first four different directories for tell_what_was_written; a repeated one, compared
// by its DOS text, or a fifth is dropped.
void note_written(int drive, const std::vector<std::string>& dir, const std::string& host_folder) {
    std::string text = directory_text(drive, dir);
    for (const auto& w : state.written)
        if (w.first == text) return;
    if (state.written.size() < 4) state.written.emplace_back(text, host_folder);
}

void tell_what_was_written() {
    if (state.written.empty()) return;
    std::string line = "Broken off: what was written so far stays in ";
    for (size_t i = 0; i < state.written.size(); ++i) {
        // Commas between the entries and "and" before the last: three read as A, B and C.
        if (i) line += i + 1 == state.written.size() ? " and " : ", ";
        line += state.written[i].first + " (host folder " + state.written[i].second + ")";
    }
    report_line(line);
}

void tell_disks_at_key_wait(bool screen) {
    std::string disks = disks_in_drives();
    // With the screen in use the line comes only when the disks differ from those last told; at a
    // prompt it comes at each wait.
    if (disks.empty() || (screen && disks == state.disks_told)) return;
    state.disks_told = disks;
    // A prompt waits behind its own text: on the same terminal the line goes
    // below it (as a note, where the terminal can move the cursor back).
    if (!screen && isatty(1) && isatty(2) && !backend().prompt_note_open()) {
        // stdout is buffered and stderr is not: without the flush the line break could come out
        // ahead of the prompt's text.
        std::fflush(stdout);
        std::fputc('\n', stderr);
    }
    report_line("In the drive: " + disks + " (Ctrl-F4 puts the next disk in)");
}

void tell_input_ended() {
    std::string line = "The key input ended at a key wait, which ends the program as Ctrl-C does (status 130)";
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        // Only the first drive with several disks is named; the loop ends with it.
        if (state.drives[d].disks.size() < 2) continue;
        // Ctrl-F4 is no byte of a pipe. An archive's images are joined by a
        // '+' after it.
        const DosDisk& first = state.drives[d].disks[0];
        std::string example = first.member.empty() ? "disk1.img+disk2.img+disk3.img"
                                                   : first.given.substr(first.given.find_last_of('/') + 1) + "+";
        line += std::string("; Ctrl-F4 cannot come from a pipe: join the disks of ") + char('A' + d) +
                ": with '+' in " + drive_variable(d) + " (" + example + ")";
        break;
    }
    report_line(line);
}

// Hands out the table without the set-up that dos_state does on first use.
DosState& drive_table() { return state; }

DosState& dos_state() {
    if (!state.ready) reset_dos();
    return state;
}

std::string drive_variable(int drive) { return std::string("DOS_DRIVE_") + char('A' + drive); }

// The root keeps its backslash, as C:\, and separators go only between names: TQ and X on drive 2
// give C:\TQ\X.
std::string directory_text(int drive, const std::vector<std::string>& cwd) {
    std::string text = std::string(1, char('A' + drive)) + ":\\";
    for (size_t i = 0; i < cwd.size(); ++i) text += (i ? "\\" : "") + cwd[i];
    return text;
}

int current_drive() { return dos_state().current; }

const std::vector<std::string>& drive_directory(int drive) {
    // Static, because a reference to it is returned. For a mapped drive the reference is to the
    // table's own list, which changes with the directory.
    static const std::vector<std::string> none;
    if (!drive_mapped(drive)) return none;
    return state.drives[drive].cwd;
}

// The range is tested before the table is indexed, so any number may be asked about. drive_root
// and drive_roots do not test it: they need a mapped drive.
bool drive_mapped(int drive) { return drive >= 0 && drive < DRIVE_COUNT && !state.drives[drive].disks.empty(); }

std::string drive_root(int drive) {
    const DosDrive& d = state.drives[drive];
    return d.disks[d.disk].root;
}

std::vector<std::string> drive_roots(int drive) {
    return disk_roots(state.drives[drive].disks[state.drives[drive].disk]);
}

// An unmapped drive answers false, so false alone does not mean that the drive can be written.
bool drive_write_protected(int drive) {
    return drive_mapped(drive) && disk_write_protected(state.drives[drive].disks[state.drives[drive].disk]);
}

bool drive_is_fixed(int drive) {
    if (!drive_mapped(drive)) return false;
    const DosDisk& disk = state.drives[drive].disks[state.drives[drive].disk];
    auto fixed = [](const DosDisk& d) {
        return (d.kind == DiskKind::IMAGE || d.kind == DiskKind::DEVICE) && !d.stand_in;
    };
    if (disk.kind != DiskKind::JOINED) return fixed(disk);
    for (const DosDisk& part : disk.parts)
        if (!fixed(part)) return false;
    // Without parts the loop above has tested nothing, which must not count as fixed.
    return !disk.parts.empty();
}

bool drive_is_host_folder(int drive) {
    if (!drive_mapped(drive)) return false;
    const DosDisk& disk = state.drives[drive].disks[state.drives[drive].disk];
    auto folder = [](const DosDisk& d) { return d.kind == DiskKind::FOLDER && !d.stand_in && d.extracted.empty(); };
    if (disk.kind != DiskKind::JOINED) return folder(disk);
    // One image among the parts makes the whole drive the diskette's.
    if (disk.stand_in || disk.parts.empty()) return false;
    for (const DosDisk& part : disk.parts)
        if (!folder(part)) return false;
    return true;
}

bool inside_disk_files(const std::string& real_path) {
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        if (!drive_mapped(d)) continue;
        const DosDisk& disk = state.drives[d].disks[state.drives[d].disk];
        // Tested for each part by itself, so in a joined disk a path in a host folder part does
        // not count, while one in an image part does.
        auto holds = [&](const DosDisk& part) {
            return part.kind != DiskKind::FOLDER && !part.root.empty() && inside_root(part.root, real_path);
        };
        if (disk.kind != DiskKind::JOINED && holds(disk)) return true;
        for (const DosDisk& part : disk.parts)
            if (holds(part)) return true;
    }
    return false;
}

// With roots /g and /g/tq the path /g/tq/sub goes to the second drive, and *below gets sub. *below
// is emptied even when no drive holds the path.
int drive_of_host_path(const std::string& real_path, std::vector<std::string>* below, bool writable_only) {
    int best = -1;
    size_t best_len = 0;
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        if (!drive_mapped(d) || (writable_only && drive_write_protected(d))) continue;
        std::string root = drive_root(d);
        // Only a longer root replaces the best one, so of two drives with the same root the lower
        // letter wins.
        if (!inside_root(root, real_path) || (best >= 0 && root.size() <= best_len)) continue;
        best = d;
        best_len = root.size();
    }
    below->clear();
    if (best < 0) return -1;
    std::string rest = real_path.substr(best_len);
    size_t i = 0;
    while (i < rest.size()) {
        size_t end = rest.find('/', i);
        if (end == std::string::npos) end = rest.size();
        // Skips the empty pieces that the slash after the root, or a doubled one, would give.
        if (end > i) below->push_back(rest.substr(i, end - i));
        i = end + 1;
    }
    return best;
}

void warn_unmapped(int drive) {
    // A number outside the table has no flag to keep and no letter to show, so nothing is said
    // about it.
    if (drive < 0 || drive >= DRIVE_COUNT || state.drives[drive].warned) return;
    state.drives[drive].warned = true;
    report_line(drive_variable(drive) + " is not set: drive " + char('A' + drive) + ": is not mapped");
}

bool host_folder(int drive, const std::vector<std::string>& components, std::string* folder,
                 std::vector<std::string>* spelled, uint16_t* error) {
    // Joined disks: the last one that has the folder.
    uint16_t first_error = DOSERR_PATH_NOT_FOUND;
    for (const std::string& root : drive_roots(drive)) {
        uint16_t e = DOSERR_PATH_NOT_FOUND;
        if (folder_below(root, components, folder, spelled, &e)) return true;
        // Once a disk has answered with something other than a missing path, that error stays:
        // access denied on one disk outweighs not found on the others, whatever their order.
        if (first_error == DOSERR_PATH_NOT_FOUND) first_error = e;
    }
    if (error) *error = first_error;
    return false;
}

// Walks down one component at a time, matching each name in the folder reached so far. *folder is
// set only on success, but *spelled may hold the first few names after a failure. An empty list
// gives the root itself.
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
        // lstat looks at the link itself; stat would follow it and hide that it is one.
        if (lstat(path.c_str(), &st) != 0) return false;
        if (S_ISLNK(st.st_mode)) {
            // Followed only when it ends on the same drive.
            char real[PATH_MAX];
            // realpath fails on a dangling link, which so gets the same error as one that leads
            // off the drive.
            if (!realpath(path.c_str(), real) || !inside_root(root, real)) {
                if (error) *error = DOSERR_ACCESS_DENIED;
                return false;
            }
            // The walk goes on from the link's real end, so links further down are judged from
            // there. *spelled still gets the link's own name.
            path = real;
        }
        if (!is_folder(path)) return false;
        if (spelled) spelled->push_back(match);
    }
    *folder = path;
    return true;
}

// Puts the next disk into every drive that has several, all at one key press. Drives with one disk
// are left alone.
void change_disks() {
    // Called only for its set-up, as the loop uses the table directly.
    dos_state();
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        DosDrive& drive = state.drives[d];
        if (drive.disks.size() < 2) continue;
        // The old disk is released while the index still points at it.
        release_disk(&drive.disks[drive.disk]);
        // After the last disk comes the first again: with three disks index 2 goes to (2 + 1) % 3
        // = 0.
        drive.disk = (drive.disk + 1) % drive.disks.size();
        std::string error;
        // A disk that cannot be read is reported but stays in the drive; the next change moves on
        // from it.
        if (!read_disk(&drive.disks[drive.disk], &error)) report_unreadable(d, error);
        report_notices(d);
        // A directory the new disk lacks is forgotten, as DOS does on a media change.
        std::string folder;
        if (!host_folder(d, drive.cwd, &folder)) drive.cwd.clear();
    }
    std::string disks = disks_in_drives();
    backend().show_title(disks);
    if (disks.empty()) return;
    // Remembered so that the next key wait on the screen does not tell the same disks again.
    state.disks_told = disks;
    report_line("Ctrl-F4: now in the drive: " + disks);
}

// Called around key waits, so it must stay quiet while nothing has changed. A changed medium is
// released, classified anew and read, in that order.
void check_media() {
    dos_state();
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        DosDrive& drive = state.drives[d];
        if (drive.disks.empty()) continue;
        DosDisk& disk = drive.disks[drive.disk];
        if (!medium_changed(disk)) continue;
        std::string error;
        // Taken before the disk is released and read again, which may change it.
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
        // Told only when a readable disk becomes unreadable; one that stays so through further
        // changes is not reported again.
        if (!ok && was_ok) report_unreadable(d, error);
        report_notices(d);
        // Unlike at Ctrl-F4 the directory goes even if the new medium has one of that name.
        drive.cwd.clear();  // a new medium: its root is current
    }
}

std::string current_host_folder() {
    DosState& s = dos_state();
    std::string folder;
    // When the directory has gone from the host meanwhile, the drive's root stands in for it.
    if (!host_folder(s.current, s.drives[s.current].cwd, &folder)) folder = drive_root(s.current);
    return folder;
}

std::string current_dos_directory() {
    DosState& s = dos_state();
    return directory_text(s.current, s.drives[s.current].cwd);
}

// Looks at all disks of each drive, not only the one that is in. Every kind but a plain folder
// counts, joined folders too.
std::string private_folder_for_children() {
    bool images = false;
    for (const DosDrive& d : dos_state().drives)
        for (const DosDisk& disk : d.disks) images = images || disk.kind != DiskKind::FOLDER;
    return images ? shared_private_folder() : "";
}

// Several DOS errors share an errno, so the way back is not unique. Codes not listed give EINVAL,
// and so would DOS_OK: call it only after a failure.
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
