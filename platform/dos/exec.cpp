// system(): the command processor named by COMSPEC, else command.com along
// PATH, else the one beside the running program (the build tree), else the
// one of this installation (lib/tabrix/ beside bin/).
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include "platform/dosbox/wire.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/signals.h"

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
    return host::beside_own_program("command.com", true);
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
        host::report_line("COMSPEC names no program (" + c + "): " + other + " runs instead");
    }
    return other;
}

// Ctrl-C while a child runs: the terminal, in line mode for the child, sends
// SIGINT to the child and to us alike (one process group). The child ends
// by it; we end too, once the child is gone. A SIGINT sent to us alone is
// passed on to the child. SIGINT is taken (the signals room's block and
// take) while the child runs, unless whoever started us had it ignored.
struct ChildWait {
    const host::SignalTake* take = nullptr;
    pid_t pid = 0;
    bool broken = false;
};

// Takes what came in through the SIGINT take: a break passed on.
void take_break(ChildWait* w) {
    struct signalfd_siginfo si;
    while (w->take->fd() >= 0 && read(w->take->fd(), &si, sizeof si) == ssize_t(sizeof si)) {
        if (int(si.ssi_signo) != SIGINT) continue;
        w->broken = true;
        kill(w->pid, SIGINT);
    }
}

// How long a child that ignores the break may take to end before it is killed.
constexpr int BREAK_GRACE_MS = 2000;

// Waits for the child; after a break it has BREAK_GRACE_MS to end before it
// is killed. False when it could not be waited for.
bool wait_for_child(ChildWait* w, int* ws) {
    int pidfd = int(syscall(SYS_pidfd_open, w->pid, 0));
    while (!w->broken && pidfd >= 0) {
        struct pollfd p[2] = {{pidfd, POLLIN, 0}, {w->take->fd(), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) take_break(w);
        if (p[0].revents) break;
    }
    if (pidfd >= 0) close(pidfd);
    if (!w->broken) {
        while (true) {
            if (waitpid(w->pid, ws, 0) == w->pid) return true;
            if (errno != EINTR) return false;
        }
    }
    if (!host::wait_child_until(w->pid, ws, host::monotonic_ms() + BREAK_GRACE_MS)) host::kill_child(w->pid, ws);
    return true;
}

// The DOSBox session a command processor stays to keep for the DOS programs
// of our later lines (it says so through the socket we hand it in
// DOS_SESSION), and our end of that socket: closing it ends the keeper.
struct KeeperChild {
    pid_t pid = 0;
    int control = -1;
    int pidfd = -1;  // readable once it has ended, whatever our SIGCHLD is
};
KeeperChild keeper_child;

// How long the keeper may take to end its session when we end.
constexpr int KEEPER_END_MS = 3000;

void end_keeper_child() {
    if (keeper_child.pid <= 0) return;
    close(keeper_child.control);
    if (keeper_child.pidfd >= 0) close(keeper_child.pidfd);
    int ws;
    if (!host::wait_child_until(keeper_child.pid, &ws, host::monotonic_ms() + KEEPER_END_MS))
        host::kill_child(keeper_child.pid, &ws);
    keeper_child = KeeperChild();
}

// False, and nothing kept, once the keeper has ended.
bool keeper_child_alive() {
    if (keeper_child.pid <= 0) return false;
    struct pollfd p = {keeper_child.pidfd, POLLIN, 0};
    if (keeper_child.pidfd >= 0 && poll(&p, 1, 0) == 0) return true;
    int ws;
    if (keeper_child.pidfd < 0 && waitpid(keeper_child.pid, &ws, WNOHANG) == 0) return true;
    waitpid(keeper_child.pid, &ws, WNOHANG);
    close(keeper_child.control);
    if (keeper_child.pidfd >= 0) close(keeper_child.pidfd);
    keeper_child = KeeperChild();
    return false;
}

// The socket for the child: one end for it (*theirs), the other passed to
// the keeper (the child is its client) or, with no keeper, kept here
// (*ours): the child may then stay as the keeper. The variable that says
// which; empty when no socket could be made.
std::string offer_session(int* theirs, int* ours) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return "";
    *theirs = sv[1];
    if (keeper_child_alive()) {
        bool passed = host::send_packet(keeper_child.control, dosbox::client_packet(), sv[0]);
        close(sv[0]);
        if (passed) return "DOS_SESSION=" + dosbox::session_variable(dosbox::SessionRole::CLIENT, sv[1]);
        end_keeper_child();  // it takes no more clients
        close(sv[1]);
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return "";
        *theirs = sv[1];
    }
    *ours = sv[0];
    return "DOS_SESSION=" + dosbox::session_variable(dosbox::SessionRole::MAY_STAY, sv[1]);
}

// The child's word through ours that it stays as the keeper, with its status.
bool read_stay_word(int ours, int* status) {
    std::string m;
    int fd = -1;
    if (!host::receive_packet(ours, &m, &fd, 64)) return false;
    if (fd >= 0) close(fd);
    return dosbox::read_stay(m, status);
}

// Waits for the child to end, or to stay as the keeper of its session
// (true, its status in *status, a pidfd of it in *kept_pidfd); after a break it
// has BREAK_GRACE_MS to end before it is killed. *reaped is false when it
// could not be waited for.
bool wait_or_stay(ChildWait* w, int ours, int* ws, int* status, int* kept_pidfd, bool* reaped) {
    int pidfd = ours >= 0 ? int(syscall(SYS_pidfd_open, w->pid, 0)) : -1;
    while (ours >= 0 && pidfd >= 0 && !w->broken) {
        struct pollfd p[3] = {{ours, POLLIN, 0}, {pidfd, POLLIN, 0}, {w->take->fd(), POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[2].revents) take_break(w);
        if (p[0].revents && read_stay_word(ours, status)) {
            *kept_pidfd = pidfd;
            return true;
        }
        if (p[0].revents) break;  // it closed its end, or said something else: wait for its end
        if (p[1].revents) break;
    }
    if (pidfd >= 0) close(pidfd);
    *reaped = wait_for_child(w, ws);
    return false;
}

// The command processor's line, in the current directory, with the machine.
host::Spawn processor_spawn(const std::string& processor, const char* command) {
    host::Spawn how;
    how.argv = {processor, "/c", command ? command : ""};
    how.env = host::child_environment();
    how.folder = host::current_host_folder();
    // The processor and what it runs end with us, whatever ends us; SIGTERM
    // lets it end DOSBox and remove its folders first.
    how.die_with_parent = true;
    how.parent_death_signal = host::death_signal_for_children();
    return how;
}

}  // namespace

namespace host {

void end_dos_session() { end_keeper_child(); }

std::vector<std::string> child_environment() {
    std::vector<std::string> env = environment_except({"DOS_CWD=", "DOS_DRIVE_", "DOS_MACHINE=", "DOS_SESSION="});
    for (const auto& [name, value] : drive_environment()) env.push_back(name + "=" + value);
    return env;
}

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

namespace {

// Waits for the started processor (or its word that it stays as the keeper,
// through ours, which is closed); its status, else -1 with errno. w->broken
// when it was broken off by Ctrl-C.
int await_processor(host::Child* child, int ours, ChildWait* w) {
    w->pid = child->pid;
    int exec_errno = host::start_error(child);
    int ws = 0, kept_status = 0, kept_pidfd = -1;
    bool reaped = false;
    if (!exec_errno && wait_or_stay(w, ours, &ws, &kept_status, &kept_pidfd, &reaped)) {
        // It ran and stays as the keeper: its status is the line's.
        static bool ends_with_us = false;
        if (!ends_with_us) std::atexit(end_keeper_child);
        ends_with_us = true;
        keeper_child.pid = child->pid;
        keeper_child.control = ours;
        keeper_child.pidfd = kept_pidfd;
        ours = -1;
        ws = kept_status << 8;
        reaped = true;
    } else if (exec_errno) {
        reaped = wait_for_child(w, &ws);
    }
    if (ours >= 0) close(ours);
    // A child ended by SIGINT was broken off as well, whoever sent it.
    if (reaped && WIFSIGNALED(ws) && WTERMSIG(ws) == SIGINT) w->broken = true;
    if (exec_errno) {
        errno = exec_errno;
        return -1;
    }
    if (WIFEXITED(ws)) return WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) return 128 + WTERMSIG(ws);
    return -1;
}

}  // namespace

int dos_system(const char* command) {
    std::string processor = find_processor();
    if (processor.empty()) {
        errno = ENOENT;
        return -1;
    }
    if (host::screen_in_use()) host::backend().before_child();
    std::fflush(nullptr);
    host::Spawn how = processor_spawn(processor, command);
    int theirs = -1, ours = -1;
    std::string offer = offer_session(&theirs, &ours);
    if (!offer.empty()) {
        how.env.push_back(offer);
        how.keep_fds.push_back(theirs);
    }
    bool catching = !host::ignored_by_caller(SIGINT);
    int status = -1;
    ChildWait w;
    {
        host::SignalTake take({SIGINT});
        w.take = &take;
        how.mask = &take.mask_before();
        host::Child child;
        bool spawned = host::spawn(how, &child);
        if (theirs >= 0) close(theirs);
        if (spawned) {
            status = await_processor(&child, ours, &w);
        } else if (ours >= 0) {
            close(ours);
        }
    }
    int e = errno;
    if (w.broken && catching) host::break_program();
    if (host::screen_in_use()) host::backend().after_child();
    errno = e;
    return status;
}
