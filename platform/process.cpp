// Children of the host layer: fork and exec with an errno report, waits with
// a deadline, the steady clock and the temporary folders.
#include "platform/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

// No DOS path reaches deeper; the limit keeps the open descriptors bounded.
constexpr int TREE_DEPTH_MAX = 64;

void remove_tree_at(int parent, const char* name, int depth) {
    int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        bool removed = true;
        // Entries go while the folder is read: read it again until it is empty.
        while (removed && depth < TREE_DEPTH_MAX) {
            removed = false;
            lseek(fd, 0, SEEK_SET);
            char buf[2048];
            long n;
            while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
                for (long at = 0; at < n;) {
                    const LinuxDirent64* e = reinterpret_cast<const LinuxDirent64*>(buf + at);
                    at += e->d_reclen;
                    const char* entry = e->d_name;
                    if ((entry[0] == '.' && entry[1] == 0) || (entry[0] == '.' && entry[1] == '.' && entry[2] == 0))
                        continue;
                    if (unlinkat(fd, entry, 0) == 0) {
                        removed = true;
                    } else if (errno == EISDIR || errno == EPERM) {
                        remove_tree_at(fd, entry, depth + 1);
                        removed = true;
                    }
                }
            }
        }
        close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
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

long long monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string temp_folder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && tmp[0] == '/' ? tmp : "/tmp";
}

std::string make_private_folder(const std::string& in, const std::string& prefix, std::string* error) {
    std::string templ = (in == "/" ? "" : in) + "/" + prefix + "XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) {
        if (error) *error = std::string("cannot make a private folder in ") + in + ": " + std::strerror(errno);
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

void remove_tree(const char* path) {
    if (path == nullptr || path[0] == 0) return;
    remove_tree_at(AT_FDCWD, path, 0);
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

bool spawn(const Spawn& how, Child* child) {
    *child = Child();
    if (how.argv.empty()) {
        errno = EINVAL;
        return false;
    }
    // Built before the fork: the child only calls what is safe after it.
    std::vector<std::string> args = how.argv, env = how.env;
    std::vector<char*> argv = c_strings(args), envp = c_strings(env);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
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
        errno = fork_errno;
        return false;
    }
    child->pid = pid;
    child->report_fd = report[0];
    return true;
}

int start_error(Child* child) {
    if (child->report_fd < 0) return 0;
    int e = 0;
    ssize_t r;
    do r = read(child->report_fd, &e, sizeof e);
    while (r < 0 && errno == EINTR);
    close(child->report_fd);
    child->report_fd = -1;
    return r == ssize_t(sizeof e) ? e : 0;
}

bool wait_child(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0)
        if (errno != EINTR) return false;
    return true;
}

bool wait_child_until(pid_t pid, int* status, long long deadline_ms) {
    for (;;) {
        pid_t r = waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (monotonic_ms() >= deadline_ms) return false;
        timespec pause = {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
}

void kill_child(pid_t pid, int* status) {
    kill(pid, SIGKILL);
    wait_child(pid, status);
}

int shell_status(int ws) { return WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0); }

}  // namespace host
