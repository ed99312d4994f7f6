// Around a DOS program's run: DATEREC.COM onto the own drive before it, the
// full drives settled and the recorded dates applied after it.
#include "platform/command_com/after_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/command_com/date_log.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "platform/process.h"

namespace command_com {

namespace {

const char recorder_name[] = "DATEREC.COM";
const char log_name[] = "DATES.TXT";

// A DOS path holds at most 63 characters below the root, so a DOS program
// reaches no deeper than this many folders.
constexpr int DOS_DEPTH_MAX = 32;

bool regular_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool copy_file(const std::string& from, const std::string& to) {
    int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool ok = out >= 0 && host::copy_all(in, out);
    int e = errno;
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    if (!ok) errno = e;
    return ok;
}

bool not_before(const timespec& t, const timespec& start) {
    return t.tv_sec > start.tv_sec || (t.tv_sec == start.tv_sec && t.tv_nsec >= start.tv_nsec);
}

// Removes the regular files below the folder (fd, which this closes) whose
// inode changed at or after start, on its file system only, never through a
// link; the number removed.
int remove_changed(int fd, dev_t dev, const timespec& start, int depth) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return 0;
    }
    std::vector<std::string> changed, folders;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != dev) continue;
        if (S_ISDIR(st.st_mode) && depth < DOS_DEPTH_MAX) folders.push_back(name);
        if (S_ISREG(st.st_mode) && not_before(st.st_ctim, start)) changed.push_back(name);
    }
    int removed = 0;
    for (const std::string& name : changed) removed += unlinkat(dirfd(dir), name.c_str(), 0) == 0;
    for (const std::string& name : folders) {
        int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) removed += remove_changed(sub, dev, start, depth + 1);
    }
    closedir(dir);
    return removed;
}

// True when the file system of the folder has no block left that a write
// could take.
bool full(const std::string& folder) {
    struct statvfs vfs;
    return statvfs(folder.c_str(), &vfs) == 0 && vfs.f_bavail == 0;
}

// Settles one mounted folder; false when its file system is full and the
// program wrote there (a full disk it did not write to lost nothing).
bool settle(const std::string& folder, const timespec& start) {
    if (!full(folder)) return true;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    return remove_changed(fd, st.st_dev, start, 0) == 0;
}

}  // namespace

std::string date_recorder_line(char own_letter) {
    std::string own = std::string(1, own_letter) + ":\\";
    return own + recorder_name + " " + own + log_name + " >NUL";
}

std::string beside_command_com(const std::string& name) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string exe(self, size_t(n));
    std::string dir = exe.substr(0, exe.rfind('/') + 1);
    for (const std::string& place : {dir + name, dir + "../lib/tabrix/" + name})
        if (regular_file(place)) return place;
    return "";
}

const char* date_log_name() { return log_name; }

bool put_own_program(const std::string& name, const std::string& own_folder, std::string* why) {
    std::string from = beside_command_com(name);
    if (from.empty()) {
        *why = name + " is not beside command.com";
        return false;
    }
    if (copy_file(from, host::join(own_folder, name))) return true;
    *why = "cannot copy " + from + ": " + std::strerror(errno);
    return false;
}

bool put_date_recorder(const std::string& own_folder, std::string* note) {
    std::string why;
    if (put_own_program(recorder_name, own_folder, &why)) return true;
    *note = "the dates it sets are not kept: " + why;
    return false;
}

bool apply_recorded_dates(const std::string& log_path, std::string* error) {
    std::vector<DateRecord> records;
    if (!read_date_log(log_path, &records, error)) return false;
    // Dates follow their files through renames and go with them when deleted;
    // one file may be named by several paths: the last date set wins.
    std::vector<DateRecord> standing = dates_that_stand(records);
    std::map<std::string, const DateRecord*> last;
    for (const DateRecord& r : standing) {
        int drive = (r.path[0] | 0x20) - 'a';
        if (drive < 0 || drive >= host::DRIVE_COUNT || !host::drive_mapped(drive) || host::drive_write_protected(drive))
            continue;
        host::DosPath p;
        if (host::resolve_dos_path(r.path.c_str(), &p) != DOS_OK || !p.exists || p.is_dir || p.special || p.nul)
            continue;
        last[p.host] = &r;
    }
    for (const auto& entry : last) {
        uint16_t handle;
        if (dos_open(entry.second->path.c_str(), DOSOPEN_READ, &handle) != DOS_OK) continue;
        dos_set_ftime(handle, entry.second->date, entry.second->time);
        dos_close(handle);
    }
    return true;
}

bool after_run(const DosBoxPlan& plan, const std::string& own_folder, const AfterRun& after,
               const std::string& program_name) {
    bool trusted = true;
    for (const DosBoxPlan::Mount& m : plan.mounts) {
        if (m.write_protected || settle(m.source, after.start)) continue;
        trusted = false;
        host::report_line(std::string("Drive ") + m.letter + ": is full: the files " + program_name +
                          " wrote there are removed");
    }
    std::string error;
    if (after.recorder && !apply_recorded_dates(host::join(own_folder, log_name), &error))
        host::report_line(program_name + ": the dates it set are not kept: " + error);
    return trusted;
}

}  // namespace command_com
