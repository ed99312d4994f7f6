// A drive's disks as one folder, for DOSBox: the tree copy.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/command_com/drive_copy.h"
#include "platform/dos/dos_host.h"
#include "platform/process.h"

namespace command_com {

namespace {

bool copy_file(const std::string& from, const struct stat& st, const std::string& to, std::string* error) {
    // A rescued diskette's file that no one may open (disks/rescue.h) is
    // copied as what it is: empty, and still mode 0.
    bool sealed = S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0 && st.st_size == 0;
    int in = open(sealed ? "/dev/null" : from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) {
        *error = from + ": " + std::strerror(errno);
        return false;
    }
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        *error = to + ": " + std::strerror(errno);
        close(in);
        return false;
    }
    bool ok = true;
    char buf[65536];
    while (ok) {
        ssize_t n = read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) *error = from + ": " + std::strerror(errno);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t put = 0; ok && put < n;) {
            ssize_t w = write(out, buf + put, size_t(n - put));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *error = to + ": " + std::strerror(w < 0 ? errno : ENOSPC);
                ok = false;
            } else {
                put += w;
            }
        }
    }
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok && (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0)) {
        *error = to + ": " + std::strerror(errno);
        ok = false;
    }
    if (close(out) != 0 && ok) {
        *error = to + ": " + std::strerror(errno);
        ok = false;
    }
    close(in);
    return ok;
}

// The folders a copy has entered, by device and inode: a link back into
// the tree being copied (to itself, to a folder above it) is a folder
// already entered, and copying it again would never end.
typedef std::set<std::pair<dev_t, ino_t>> Entered;

// Copies the folder `from` (below the disk root `root`) into `to`, each
// entry replacing one of the same name in any letter case. A folder is
// copied once, however many links lead to it.
bool copy_tree(const std::string& root, const std::string& from, const std::string& to, Entered* entered,
               std::string* error) {
    struct stat self;
    if (stat(from.c_str(), &self) != 0 || !entered->insert({self.st_dev, self.st_ino}).second) return true;
    DIR* dir = opendir(from.c_str());
    if (!dir) {
        *error = from + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(dir);
    bool ok = true;
    for (const std::string& name : names) {
        std::string source = from + "/" + name;
        struct stat st;
        if (lstat(source.c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            // As the drive shows it: only what a link leads to on the same disk.
            char real[PATH_MAX];
            if (!realpath(source.c_str(), real) || !host::inside_root(root, real) || stat(real, &st) != 0) continue;
            source = real;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        if (S_ISDIR(st.st_mode) && entered->count({st.st_dev, st.st_ino})) continue;
        std::string existing, target = to + "/" + name;
        struct stat old;
        bool have = host::find_host_name(to, name, &existing) && lstat((to + "/" + existing).c_str(), &old) == 0;
        if (have && S_ISDIR(st.st_mode) && S_ISDIR(old.st_mode)) {
            target = to + "/" + existing;  // folders are merged
        } else if (have) {
            host::remove_tree((to + "/" + existing).c_str());
            unlink((to + "/" + existing).c_str());
            have = false;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!have && mkdir(target.c_str(), 0700) != 0) {
                *error = target + ": " + std::strerror(errno);
                return false;
            }
            if (!copy_tree(root, source, target, entered, error)) ok = false;
            struct timespec times[2] = {st.st_atim, st.st_mtim};
            chmod(target.c_str(), (st.st_mode & 07777) | S_IRWXU);
            utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
        } else if (!copy_file(source, st, target, error)) {
            ok = false;
        }
    }
    return ok;
}

}  // namespace

bool copy_drive_contents(int drive, const std::string& to, std::string* error) {
    return copy_disks(host::drive_roots(drive), to, error);
}

bool copy_disks(const std::vector<std::string>& roots, const std::string& to, std::string* error) {
    bool ok = true;
    for (size_t i = roots.size(); i-- > 0;) {  // the first disk first, so later ones replace
        Entered entered;
        if (!copy_tree(roots[i], roots[i], to, &entered, error)) ok = false;
    }
    return ok;
}

}  // namespace command_com
