// system(): the command processor named by COMSPEC, else command.com along
// PATH, else the one of this installation (lib/tabrix/ beside bin/), else the
// one beside the running program (the build tree).
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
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

extern char** environ;

namespace {

bool runnable(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool looks_like_dos_path(const std::string& s) {
    return (s.size() >= 2 && s[1] == ':') || s.find('\\') != std::string::npos;
}

std::string from_dos_path(const std::string& s) {
    host::DosPath p;
    if (host::resolve_dos_path(s.c_str(), &p) != DOS_OK || !p.exists || p.is_dir || p.nul) return "";
    return p.host;
}

std::string processor_along_path() {
    std::string found = host::find_on_path("command.com");
    if (!found.empty()) return found;
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string exe(self, size_t(n));
        std::string dir = exe.substr(0, exe.rfind('/') + 1);
        // An installed program's own, then the build tree's beside it.
        for (const char* place : {"../lib/tabrix/command.com", "command.com"}) {
            std::string candidate = dir + place;
            if (runnable(candidate)) return candidate;
        }
    }
    return "";
}

// COMSPEC's program, else command.com along PATH or beside this program. A
// COMSPEC that names nothing is said once, so that another processor never
// runs unnoticed.
std::string find_processor() {
    const char* comspec = std::getenv("COMSPEC");
    if (!comspec || !*comspec) return processor_along_path();
    std::string c(comspec);
    std::string found = looks_like_dos_path(c) ? from_dos_path(c) : c;
    if (runnable(found)) return host::absolute_path(found);
    std::string other = processor_along_path();
    static bool told = false;
    if (!other.empty() && !told) {
        told = true;
        std::fflush(stdout);
        std::fprintf(stderr, "COMSPEC names no program (%s): %s runs instead\n", c.c_str(), other.c_str());
    }
    return other;
}

// The caller's environment without its machine settings, then the machine as
// the caller has it now.
std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DOS_CWD=", 8) == 0 || std::strncmp(*e, "DOS_DRIVE_", 10) == 0 ||
            std::strncmp(*e, "DOS_MACHINE=", 12) == 0 || std::strncmp(*e, "DOS_MACHINE_FOLDER=", 19) == 0)
            continue;
        env.push_back(*e);
    }
    for (const auto& [name, value] : host::drive_environment()) env.push_back(name + "=" + value);
    return env;
}

// Ctrl-C while a child runs: the terminal, in line mode for the child, sends
// SIGINT to the child and to us alike (one process group). The child ends
// by it; we end too, once the child is gone. A SIGINT sent to us alone is
// passed on to the child.
volatile sig_atomic_t break_during_child = 0;
volatile pid_t running_child = 0;

void on_break_during_child(int) {
    break_during_child = 1;
    pid_t child = running_child;
    if (child > 0) kill(child, SIGINT);
}

// How long a child that ignores the break may take to end before it is killed.
constexpr int BREAK_GRACE_MS = 2000;

long long monotonic_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void wait_after_break(pid_t pid, int* ws) {
    long long until = monotonic_ms() + BREAK_GRACE_MS;
    for (;;) {
        pid_t r = waitpid(pid, ws, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return;
        if (monotonic_ms() >= until) break;
        timespec pause = {0, 10 * 1000000L};
        nanosleep(&pause, nullptr);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, ws, 0) < 0 && errno == EINTR) {
    }
}

// In the child before exec: what we catch goes back to the default, what was
// ignored when we started stays ignored, as a shell starts a program.
void default_signals_for_child(const sigset_t& mask) {
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction sa;
        if (sigaction(sig, nullptr, &sa) != 0) continue;
        if (sa.sa_handler != SIG_DFL && sa.sa_handler != SIG_IGN) signal(sig, SIG_DFL);
    }
    sigprocmask(SIG_SETMASK, &mask, nullptr);
}

}  // namespace

namespace host {

std::string absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char here[PATH_MAX];
    if (!getcwd(here, sizeof here)) return "";
    return join(here, path);
}

std::string find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string list(path);
    for (size_t start = 0; start <= list.size();) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        std::string folder = list.substr(start, colon - start);
        start = colon + 1;
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        if (runnable(candidate)) return absolute_path(candidate);
    }
    return "";
}

}  // namespace host

int dos_system(const char* command) {
    std::string processor = find_processor();
    if (processor.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (host::screen_in_use()) host::backend().before_child();
    std::fflush(nullptr);

    std::vector<std::string> env = child_environment();
    std::string folder = host::current_host_folder();
    std::string line = command ? command : "";
    std::vector<char*> argv = {const_cast<char*>(processor.c_str()), const_cast<char*>("/c"),
                               const_cast<char*>(line.c_str()), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // SIGINT breaks off the child and then us (unless whoever started us
    // had it ignored).
    struct sigaction old_int;
    sigaction(SIGINT, nullptr, &old_int);
    bool catch_break = old_int.sa_handler != SIG_IGN;
    break_during_child = 0;
    if (catch_break) {
        struct sigaction sa = {};
        sa.sa_handler = on_break_during_child;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, nullptr);
    }

    // The child reports a failed exec through a pipe that closes on success.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        int e = errno;
        sigaction(SIGINT, &old_int, nullptr);
        errno = e;
        return -1;
    }
    // No handler of ours may run in the child between fork and exec.
    sigset_t all, mask;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &mask);
    pid_t pid = fork();
    if (pid == 0) {
        close(report[0]);
        default_signals_for_child(mask);
        int e = 0;
        if (chdir(folder.c_str()) != 0) e = errno;
        if (!e) {
            execve(argv[0], argv.data(), envp.data());
            e = errno;
        }
        ssize_t unused = write(report[1], &e, sizeof e);
        (void)unused;
        _exit(127);
    }
    int fork_errno = errno;
    if (pid > 0) running_child = pid;
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    // A break that came before the child's number was known.
    if (pid > 0 && break_during_child) kill(pid, SIGINT);
    close(report[1]);
    int status = -1;
    bool broken = false;
    if (pid < 0) {
        errno = fork_errno;
    } else {
        int e = 0;
        ssize_t r;
        do r = read(report[0], &e, sizeof e);
        while (r < 0 && errno == EINTR);
        int ws = 0;
        bool reaped = false;
        while (!break_during_child) {
            if (waitpid(pid, &ws, 0) == pid) {
                reaped = true;
                break;
            }
            if (errno != EINTR) break;
        }
        if (!reaped && break_during_child) {
            wait_after_break(pid, &ws);
            reaped = true;
        }
        running_child = 0;
        // A child ended by SIGINT was broken off as well, whoever sent it.
        broken = break_during_child || (reaped && WIFSIGNALED(ws) && WTERMSIG(ws) == SIGINT);
        if (r == ssize_t(sizeof e)) {
            errno = e;
        } else if (WIFEXITED(ws)) {
            status = WEXITSTATUS(ws);
        } else if (WIFSIGNALED(ws)) {
            status = 128 + WTERMSIG(ws);
        }
    }
    close(report[0]);
    int e = errno;
    sigaction(SIGINT, &old_int, nullptr);
    if (broken && catch_break) host::break_program();
    if (host::screen_in_use()) host::backend().after_child();
    errno = e;
    return status;
}
