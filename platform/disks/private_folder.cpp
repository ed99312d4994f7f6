// The private folder that holds the images' files: one per process, mode
// 0700, removed at exit and on every signal that ends the process.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/disks/kinds.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace host {

namespace {

// The private folder, fixed-size so that a signal handler can remove it.
char private_path[PATH_MAX];
pid_t private_owner = 0;
// Held locked while the folder lives, so that no later run takes it for
// stale whatever its PID has become.
int private_lock = -1;
// The parent's private folder, from DOS_MACHINE.
std::string parents_folder;
std::mutex making;

void discard_at_exit() { discard_private_folders(); }

// A folder of ours that no one else may enter, not a link.
bool folder_of_ours(const std::string& path) {
    struct stat st;
    return path.size() > 1 && path[0] == '/' && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

const char* const STALE_KINDS[] = {"tabrix-disks-", "tabrix-dosbox-"};

// The owner's PID of a name KIND-PID-XXXXXX, else 0.
pid_t owner_of(const char* name) {
    for (const char* kind : STALE_KINDS) {
        size_t n = std::strlen(kind);
        if (std::strncmp(name, kind, n) != 0) continue;
        const char* p = name + n;
        long long pid = 0;
        size_t digits = 0;
        for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
        if (digits == 0 || *p != '-' || std::strlen(p + 1) != 6 || pid <= 0 || pid > 0x7fffffff) return 0;
        return pid_t(pid);
    }
    return 0;
}

bool process_gone(pid_t pid) { return pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH); }

void remove_stale_in(const std::string& base) {
    DIR* dir = opendir(base.c_str());
    if (!dir) return;
    while (struct dirent* e = readdir(dir)) {
        pid_t pid = owner_of(e->d_name);
        if (pid == 0 || !process_gone(pid)) continue;
        std::string path = (base == "/" ? "" : base) + "/" + e->d_name;
        if (!folder_of_ours(path)) continue;
        int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        // A living owner (in another PID namespace, or one that took a
        // dead one's PID) holds its folder locked.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) remove_tree(path.c_str());
        close(fd);
    }
    closedir(dir);
}

}  // namespace

bool adopt_parents_folder(const std::string& folder) {
    if (!folder_of_ours(folder)) return false;
    parents_folder = folder;
    return true;
}

bool usable_handed_folder(const std::string& folder) { return folder_of_ours(folder); }

bool private_folder_made() { return private_path[0] && private_owner == getpid(); }

void remove_stale_private_folders() {
    static bool done = false;
    if (done) return;
    done = true;
    std::string base = temp_folder();
    remove_stale_in(base);
    if (base != "/tmp") remove_stale_in("/tmp");
}

const char* private_folder(std::string* error) {
    // Disks read side by side may ask for it first at once.
    std::lock_guard<std::mutex> hold(making);
    if (private_path[0] && private_owner == getpid()) return private_path;
    // The clean-ups are in place before the folder exists, and no signal is
    // taken between its making and its path being known to them: a signal
    // then can never leave it behind.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(discard_at_exit);
        register_cleanup(CleanupStage::FILES, discard_private_folders);
        catch_ending_signals();  // the folder goes with any signal that ends us
    }
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::string base = temp_folder();
    const std::string& parents = parents_folder;
    std::string real = parents.empty()
                           ? make_private_folder(base, "tabrix-disks-" + std::to_string(getpid()) + "-", error)
                           : make_private_folder(parents, "child-", error);
    bool fits = !real.empty() && real.size() + 1 <= sizeof private_path;
    if (fits) {
        std::strcpy(private_path, real.c_str());
        private_owner = getpid();
        if (private_lock >= 0) close(private_lock);
        private_lock = open(real.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (private_lock >= 0) flock(private_lock, LOCK_EX | LOCK_NB);
    } else if (!real.empty()) {
        remove_tree(real.c_str());
        *error = "cannot make a private folder in " + base;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return fits ? private_path : nullptr;
}

std::string stand_in_folder() {
    std::string error;
    const char* top = private_folder(&error);
    if (!top) return "/nonexistent/tabrix-empty-disk";
    std::string empty = std::string(top) + "/empty";
    mkdir(empty.c_str(), 0500);
    return empty;
}

std::string shared_private_folder() {
    std::string error;
    const char* top = private_folder(&error);
    return top ? top : "";
}

void discard_private_folders() {
    if (!private_path[0] || private_owner != getpid()) return;
    if (!remove_tree(private_path)) {
        // One line, with system calls only: this runs in signal handlers too.
        const char* lead = "cannot remove the private folder ";
        write_all(2, lead, std::strlen(lead));
        write_all(2, private_path, std::strlen(private_path));
        write_all(2, "\n", 1);
    }
    private_path[0] = 0;
    if (private_lock >= 0) close(private_lock);
    private_lock = -1;
}

}  // namespace host
