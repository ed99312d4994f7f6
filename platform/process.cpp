// Children of the host layer: fork and exec with an errno report, waits with
// a deadline, the steady clock and the temporary folders.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace host {

namespace {

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// The folders met on the way down, to step around a folder that is its own
// ancestor (a bind mount) and one that cannot be emptied; fixed so that a
// signal handler can use them. Deeper than TREE_DEPTH_MAX (more than any
// diskette holds) nothing is removed.
constexpr size_t TREE_DEPTH_MAX = 8192;
constexpr size_t TREE_STUCK_MAX = 256;
// Entries looked at in one removal at most: a folder that grows as fast as
// it is removed still ends it.
constexpr long TREE_STEPS_MAX = 4L << 20;

struct FolderId {
    dev_t dev;
    ino_t ino;
};
FolderId tree_path[TREE_DEPTH_MAX];
FolderId tree_stuck[TREE_STUCK_MAX];

bool same(const FolderId& a, const FolderId& b) { return a.dev == b.dev && a.ino == b.ino; }

bool is_dot(const char* e) { return e[0] == '.' && (e[1] == 0 || (e[1] == '.' && e[2] == 0)); }

enum class EntryStep { REMOVED, LEFT_OVER, ENTER };

// One entry of the folder open as fd at `depth` of the walk: removed, left
// (it cannot go, or is a folder met before), or a folder to empty first,
// opened as *child with its identity in *id.
EntryStep remove_entry(int fd, const char* entry, size_t depth, size_t stuck, int* child, FolderId* id) {
    if (unlinkat(fd, entry, 0) == 0 || errno == ENOENT) return EntryStep::REMOVED;
    if (errno == EACCES && fchmod(fd, 0700) == 0 && unlinkat(fd, entry, 0) == 0) return EntryStep::REMOVED;
    if (errno != EISDIR && errno != EPERM) return EntryStep::LEFT_OVER;
    if (unlinkat(fd, entry, AT_REMOVEDIR) == 0) return EntryStep::REMOVED;
    struct stat sub;
    if ((errno != ENOTEMPTY && errno != EEXIST) || fstatat(fd, entry, &sub, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISDIR(sub.st_mode))
        return EntryStep::LEFT_OVER;
    *id = {sub.st_dev, sub.st_ino};
    bool skip = depth + 1 >= TREE_DEPTH_MAX;
    for (size_t i = 0; i <= depth && !skip; ++i) skip = same(tree_path[i], *id);
    for (size_t i = 0; i < stuck && !skip; ++i) skip = same(tree_stuck[i], *id);
    *child = skip ? -1 : openat(fd, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return *child < 0 ? EntryStep::LEFT_OVER : EntryStep::ENTER;
}

// Removes the folder open as fd (at depth 0 of the walk) and everything in
// it, with one descriptor open at a time: a folder is entered through openat
// and left through "..", so no path is ever built and any depth is reached.
// A folder left with entries it could not remove is not entered again.
// Returns true when everything inside went.
// One pass over the folder fd; entries go while it is read, so a pass that
// removed something is followed by another. A folder to enter goes to
// *child and *id.
struct TreePass {
    bool entered = false, left_over = false, removed = false;
};
TreePass one_pass(int fd, size_t depth, size_t stuck, long* steps, int* child, FolderId* id) {
    TreePass pass;
    lseek(fd, 0, SEEK_SET);
    char buf[4096];
    long n;
    while (!pass.entered && (n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
        for (long at = 0; at < n && !pass.entered; ++*steps) {
            const LinuxDirent64* e = reinterpret_cast<const LinuxDirent64*>(buf + at);
            at += e->d_reclen;
            const char* entry = e->d_name;
            if (is_dot(entry)) continue;
            if (*steps > TREE_STEPS_MAX) {
                pass.left_over = true;
                break;
            }
            switch (remove_entry(fd, entry, depth, stuck, child, id)) {
                case EntryStep::REMOVED: pass.removed = true; break;
                case EntryStep::LEFT_OVER: pass.left_over = true; break;
                case EntryStep::ENTER: pass.entered = true; break;
            }
        }
    }
    if (!pass.entered && n < 0) pass.left_over = true;
    return pass;
}

// From the folder *fd at *depth up to its parent; false (and *fd closed)
// when the parent is not the one entered (the folder was moved).
bool climb(int* fd, size_t* depth) {
    int parent = openat(*fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(*fd);
    *fd = parent;
    --*depth;
    struct stat st;
    if (parent < 0 || fstat(parent, &st) != 0 || !same(tree_path[*depth], {st.st_dev, st.st_ino})) {
        if (parent >= 0) close(parent);
        return false;
    }
    return true;
}

bool empty_tree(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
        close(fd);
        return false;
    }
    size_t depth = 0, stuck = 0;
    tree_path[0] = {st.st_dev, st.st_ino};
    long steps = 0;
    bool whole = true;
    while (true) {
        int child = -1;
        FolderId id{};
        TreePass pass = one_pass(fd, depth, stuck, &steps, &child, &id);
        if (pass.entered) {
            close(fd);
            fd = child;
            tree_path[++depth] = id;
            continue;
        }
        if (pass.removed && !pass.left_over && steps <= TREE_STEPS_MAX) continue;
        if (pass.left_over) {
            whole = false;
            // Not entered again: its parent leaves it in place.
            if (depth > 0 && stuck < TREE_STUCK_MAX) tree_stuck[stuck++] = tree_path[depth];
            if (stuck == TREE_STUCK_MAX) steps = TREE_STEPS_MAX + 1;
        }
        if (depth == 0) break;
        if (!climb(&fd, &depth)) return false;
    }
    close(fd);
    return whole;
}

// In the child: its descriptors, signals, folder, then the program.
[[noreturn]] void become_child(const Spawn& how, char* const* argv, char* const* envp, const sigset_t& before,
                               int report, pid_t parent) {
    int e = 0;
    if (how.die_with_parent) {
        prctl(PR_SET_PDEATHSIG, how.parent_death_signal);
        if (getppid() != parent) _exit(127);  // the parent is gone already
    }
    int null = -1;
    for (int i = 0; i < 3 && !e; ++i) {
        int fd = how.fds[i];
        if (fd == NULL_DEVICE) {
            if (null < 0) null = open("/dev/null", O_RDWR);
            fd = null;
            if (fd < 0) e = errno;
        }
        if (fd >= 0 && fd != i && dup2(fd, i) < 0) e = errno;
    }
    for (int fd : how.keep_fds)
        if (!e && fcntl(fd, F_SETFD, 0) != 0) e = errno;
    if (how.reset_caught_signals) {
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction sa;
            if (sigaction(sig, nullptr, &sa) != 0) continue;
            if (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN) signal(sig, SIG_DFL);
        }
    }
    for (int sig : how.default_signals) signal(sig, SIG_DFL);
    sigprocmask(SIG_SETMASK, how.mask ? how.mask : &before, nullptr);
    if (how.umask_bits != mode_t(-1)) umask(how.umask_bits);
    if (!e && how.address_space_limit) {
        struct rlimit r;
        if (getrlimit(RLIMIT_AS, &r) != 0) e = errno;
        rlim_t limit = rlim_t(how.address_space_limit);
        if (!e && (r.rlim_max == RLIM_INFINITY || limit < r.rlim_max)) r.rlim_max = limit;
        if (!e) r.rlim_cur = std::min(limit, r.rlim_max);
        if (!e && setrlimit(RLIMIT_AS, &r) != 0) e = errno;
    }
    if (!e && !how.folder.empty() && chdir(how.folder.c_str()) != 0) e = errno;
    if (!e) {
        if (how.search_path) {
            execvpe(argv[0], argv, envp);
        } else {
            execve(argv[0], argv, envp);
        }
        e = errno;
    }
    ssize_t unused = write(report, &e, sizeof e);
    (void)unused;
    _exit(127);
}

}  // namespace

bool send_packet(int socket, const std::string& packet, const std::vector<int>& fds) {
    if (fds.size() > PACKET_FDS_MAX) {
        errno = EINVAL;
        return false;
    }
    struct iovec iov = {const_cast<char*>(packet.data()), packet.size()};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * PACKET_FDS_MAX)] = {};
    if (!fds.empty()) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
        struct cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
        std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
    }
    ssize_t n;
    do n = sendmsg(socket, &msg, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == ssize_t(packet.size());
}

bool receive_packet(int socket, std::string* packet, std::vector<int>* fds, size_t max) {
    std::vector<char> buf(max + 1);
    struct iovec iov = {buf.data(), buf.size()};
    struct msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int) * PACKET_FDS_MAX)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    fds->clear();
    if (n >= 0)
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
            for (size_t i = 0; (i + 1) * sizeof(int) <= c->cmsg_len - CMSG_LEN(0); ++i) {
                int got;
                std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                fds->push_back(got);
            }
        }
    if (n <= 0 || size_t(n) > max || (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC))) {
        close_all(fds);
        return false;
    }
    packet->assign(buf.data(), size_t(n));
    return true;
}

void close_all(std::vector<int>* fds) {
    for (int fd : *fds)
        if (fd >= 0) close(fd);
    fds->clear();
}

bool copy_all(int from, int to, std::string* error, bool* reader_gone) {
    char buf[65536];
    int e = 0;
    while (!e) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            e = n < 0 ? errno : 0;
            break;
        }
        errno = 0;  // a write that takes nothing sets none
        if (write_all(to, buf, size_t(n)) != size_t(n)) e = errno ? errno : ENOSPC;
    }
    if (reader_gone) *reader_gone = e == EPIPE;
    if (e) *error = std::strerror(e);
    return !e;
}

bool copy_file(const std::string& from, const std::string& to, const struct stat* keep, std::string* error) {
    // A rescued diskette's file that no one may open (disks/rescue.h) is
    // copied as what it is: empty, and still mode 0.
    bool sealed = keep && S_ISREG(keep->st_mode) && (keep->st_mode & 07777) == 0 && keep->st_size == 0;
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
        errno = 0;
        if (write_all(out, buf, size_t(n)) != size_t(n)) {
            *error = to + ": " + std::strerror(errno ? errno : ENOSPC);
            ok = false;
        }
    }
    if (ok && keep) {
        struct timespec times[2] = {keep->st_atim, keep->st_mtim};
        if (fchmod(out, keep->st_mode & 07777) != 0 || futimens(out, times) != 0) {
            *error = to + ": " + std::strerror(errno);
            ok = false;
        }
    }
    if (close(out) != 0 && ok) {
        *error = to + ": " + std::strerror(errno);
        ok = false;
    }
    close(in);
    return ok;
}

std::string beside_own_program(const std::string& name, bool executable) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string exe(self, size_t(n));
    std::string dir = exe.substr(0, exe.rfind('/') + 1);
    for (const std::string& place : {dir + name, dir + "../lib/tabrix/" + name}) {
        struct stat st;
        if (stat(place.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (!executable || access(place.c_str(), X_OK) == 0))
            return place;
    }
    return "";
}

std::string join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

bool inside_root(const std::string& root, const std::string& real_path) {
    if (root == "/") return !real_path.empty() && real_path[0] == '/';
    return real_path == root || (real_path.compare(0, root.size(), root) == 0 && real_path.size() > root.size() &&
                                 real_path[root.size()] == '/');
}

namespace {

bool same_letters(const std::string& a, const char* b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

}  // namespace

bool find_host_name(const std::string& folder, const std::string& name, std::string* match) {
    struct stat st;
    if (lstat(join(folder, name).c_str(), &st) == 0) {
        *match = name;
        return true;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    bool found = false;
    std::string best;
    while (struct dirent* e = readdir(dir)) {
        if (!same_letters(name, e->d_name)) continue;
        // Two host names that differ only in case: the lowest in byte order.
        if (!found || std::strcmp(e->d_name, best.c_str()) < 0) best = e->d_name;
        found = true;
    }
    closedir(dir);
    if (found) *match = best;
    return found;
}

long long monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

std::string temp_full_text() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp && tmp[0] == '/') return std::string("TMPDIR (") + tmp + ") is full";
    return "/tmp is full (TMPDIR is not set)";
}

namespace {

// A file of ours in the folder for the probe: one that no name shows
// (O_TMPFILE), else one under a name of its own, in *named, which the caller
// removes. -1 with errno when none can be made.
int probe_file(const std::string& folder, std::string* named) {
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
    static std::atomic<unsigned> counter{0};  // images read side by side may probe at once
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string name = folder + "/.room-probe-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) *named = name;
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool no_room(int e) { return e == ENOSPC || e == EDQUOT; }

}  // namespace

bool sync_judges_room(long fs_type, unsigned long long free_bytes) {
    // ext4 and XFS reserve a delayed block (and charge its quota) when it is
    // written, tmpfs takes its page then: a write they take has its room.
    const long ext4 = 0xEF53, xfs = 0x58465342, tmpfs = 0x01021994;
    bool room_on_write = fs_type == ext4 || fs_type == xfs || fs_type == tmpfs;
    return !room_on_write || free_bytes < PROBE_SYNC_FREE_MIN;
}

bool write_refused(const std::string& folder) {
    struct statfs fs;
    size_t block = 4096;
    bool sync = true;
    if (statfs(folder.c_str(), &fs) == 0) {
        if (fs.f_bsize >= 512) block = fs.f_bsize < 65536 ? size_t(fs.f_bsize) : 65536;
        unsigned long long unit = fs.f_frsize ? (unsigned long long)fs.f_frsize : (unsigned long long)fs.f_bsize;
        sync = sync_judges_room(long(fs.f_type), (unsigned long long)fs.f_bavail * unit);
    }
    // Within the file size limit: the probe judges room, not the limit.
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < block)
        block = size_t(limit.rlim_cur);
    std::string named;
    int fd = probe_file(folder, &named);
    if (fd < 0) return no_room(errno);
    static const char zeros[65536] = {};
    int e = 0;
    ssize_t n = block ? write(fd, zeros, block) : 0;
    if (n < 0) e = errno;
    bool refused = no_room(e) || (n >= 0 && size_t(n) < block);  // a short write: the last of the room
    if (!refused && sync && fsync(fd) != 0) refused = no_room(errno);
    close(fd);
    if (!named.empty()) unlink(named.c_str());
    return refused;
}

bool folder_full(const std::string& folder) {
    struct statvfs fs;
    if (statvfs(folder.c_str(), &fs) == 0 &&
        ((fs.f_blocks > 0 && fs.f_bavail == 0) || (fs.f_files > 0 && fs.f_favail == 0)))
        return true;
    return write_refused(folder);
}

std::string make_private_folder(const std::string& in, const std::string& prefix, std::string* error) {
    std::string templ = (in == "/" ? "" : in) + "/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        int e = errno;
        if (error)
            *error = std::string("cannot make a private folder in ") + in + ": " +
                     (e == ENOSPC || e == EDQUOT ? temp_full_text() : std::strerror(e));
        return "";
    }
    char real[PATH_MAX];
    if (!realpath(buf.data(), real)) {
        remove_tree(buf.data());
        if (error) *error = "cannot make a private folder in " + in;
        return "";
    }
    return real;
}

namespace {

// The thread whose removal uses the folder stack now (0: none). Threads take
// turns; a signal handler that interrupts its own thread's removal goes on,
// as the process ends after it. Lock-free, so async-signal-safe.
std::atomic<pid_t> tree_user{0};

}  // namespace

bool remove_tree(const char* path) {
    if (path == nullptr || path[0] == 0) return true;
    pid_t self = pid_t(syscall(SYS_gettid));
    pid_t none = 0;
    bool took = false;
    while (!(took = tree_user.compare_exchange_weak(none, self)) && none != self) {
        none = 0;
        sched_yield();
    }
    int fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool gone = fd < 0 ? errno == ENOENT : (empty_tree(fd), rmdir(path) == 0 || errno == ENOENT);
    if (took) tree_user.store(0);
    return gone;
}

size_t write_all(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

std::vector<std::string> environment_except(std::initializer_list<const char*> prefixes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool skip = false;
        for (const char* p : prefixes) skip = skip || std::strncmp(*e, p, std::strlen(p)) == 0;
        if (!skip) env.push_back(*e);
    }
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& list) {
    std::vector<char*> out;
    for (std::string& s : list) out.push_back(&s[0]);
    out.push_back(nullptr);
    return out;
}

bool spawn(const Spawn& how, Child* child, std::string* error) {
    *child = Child();
    auto fail = [child, error](int e) {
        child->failure = e;
        if (error) *error = std::strerror(e);
        return false;
    };
    if (how.argv.empty()) return fail(EINVAL);
    // Built before the fork: the child only calls what is safe after it.
    std::vector<std::string> args = how.argv, env = how.env;
    std::vector<char*> argv = c_strings(args), envp = c_strings(env);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return fail(errno);
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        become_child(how, argv.data(), envp.data(), before, report[1], parent);
    }
    int fork_errno = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    close(report[1]);
    if (pid < 0) {
        close(report[0]);
        return fail(fork_errno);
    }
    child->pid = pid;
    child->report_fd = report[0];
    return true;
}

bool started(Child* child, std::string* error) {
    if (child->report_fd >= 0) {
        int e = 0;
        ssize_t r;
        do r = read(child->report_fd, &e, sizeof e);
        while (r < 0 && errno == EINTR);
        close(child->report_fd);
        child->report_fd = -1;
        if (r == ssize_t(sizeof e)) child->failure = e;
    }
    if (child->failure && error) *error = std::strerror(child->failure);
    return !child->failure;
}

bool wait_child(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0)
        if (errno != EINTR) return false;
    return true;
}

bool wait_child_until(pid_t pid, int* status, long long deadline_ms) {
    // A pidfd tells the end at once; without one, look in steps.
    int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            ended = true;
            break;
        }
        long long left = deadline_ms - monotonic_ms();
        if (left <= 0) break;
        if (pidfd >= 0) {
            struct pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, int(left < (1 << 30) ? left : (1 << 30)));
        } else {
            timespec pause = {0, 10 * 1000000L};
            nanosleep(&pause, nullptr);
        }
    }
    if (pidfd >= 0) close(pidfd);
    return ended;
}

void kill_child(pid_t pid, int* status) {
    kill(pid, SIGKILL);
    wait_child(pid, status);
}

int shell_status(int ws) { return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0); }

std::vector<std::string> sandbox_system_args(unsigned long long tmp_bytes) {
    std::vector<std::string> args = {"--unshare-all", "--die-with-parent", "--new-session", "--cap-drop",
                                     "ALL",           "--ro-bind",         "/usr",          "/usr"};
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib64", "/lib32", "/libx32"}) {
        struct stat st;
        if (lstat(top, &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char to[PATH_MAX];
            ssize_t n = readlink(top, to, sizeof to - 1);
            if (n <= 0) continue;
            to[n] = 0;
            args.insert(args.end(), {"--symlink", to, top});
        } else if (S_ISDIR(st.st_mode)) {
            args.insert(args.end(), {"--ro-bind", top, top});
        }
    }
    args.insert(args.end(), {"--dev", "/dev", "--size", std::to_string(tmp_bytes), "--tmpfs", "/tmp"});
    return args;
}

}  // namespace host
