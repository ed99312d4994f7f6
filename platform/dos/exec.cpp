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
#include "platform/dosbox/session.h"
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

// The DOSBox session this program owns: started for the first DOS program a
// command processor asks us to run, kept as our own child for the later
// ones, and ended at our exit and on any signal that ends us. The command
// processor only asks: its job goes through the socket we hand it in
// DOS_SESSION, and the job's end comes back the same way.
dosbox::Session owned;
// For the signal clean-up: DOSBox (bwrap in the sandbox) and the folder.
volatile pid_t owned_pid = 0;
char owned_folder[PATH_MAX];
// The process that owns it: a child forked from it (that has not yet run
// another program) never ends the session at its own end.
pid_t owner_pid = 0;

// The clean-up before a signal ends us; async-signal-safe.
void end_owned_session_now() {
    if (getpid() != owner_pid) return;
    pid_t pid = owned_pid;
    if (pid > 0) kill(pid, SIGKILL);
    if (owned_folder[0]) host::remove_tree(owned_folder);
}

// What the clean-up needs, after the session changed.
void note_owned_session() {
    owned_pid = owned.pid;
    if (owned.top.size() < sizeof owned_folder) {
        std::memcpy(owned_folder, owned.top.c_str(), owned.top.size() + 1);
    } else {
        owned_folder[0] = 0;
    }
}

void end_owned_session() {
    if (owner_pid != 0 && getpid() != owner_pid) return;
    dosbox::session_end(&owned);
    owned_pid = 0;
    owned_folder[0] = 0;
}

// A DOSBox that ended between two jobs is waited for; the next job starts
// it again.
void reap_owned_if_ended() {
    struct pollfd p = {owned.pidfd, POLLIN, 0};
    if (owned.pid <= 0 || owned.pidfd < 0 || poll(&p, 1, 0) != 1) return;
    int ws;
    host::wait_child(owned.pid, &ws);
    close(owned.pidfd);
    owned.pid = 0;
    owned.pidfd = -1;
    owned_pid = 0;
}

// The job asked for through ours, run in the owned session, and its end
// told. A signal that would end us, taken meanwhile, ends the session and
// then us; a break (SIGINT) ends the job and goes on to the child. False
// when no job came (the child closed its end or sent something else).
bool answer_job(int ours, ChildWait* w) {
    std::string m;
    std::vector<int> fds;
    dosbox::SessionSetup setup;
    dosbox::Job job;
    // The job's standard input, when redirected, is the one descriptor beside it.
    if (!host::receive_packet(ours, &m, &fds) || fds.size() > 1 || !dosbox::read_job(m, &setup, &job)) {
        host::close_all(&fds);
        return false;
    }
    int input = fds.empty() ? -1 : fds[0];
    static bool ends_with_us = false;
    if (!ends_with_us) {
        owner_pid = getpid();
        std::atexit(end_owned_session);
        host::register_cleanup(host::CleanupStage::FILES, end_owned_session_now);
        host::catch_ending_signals();
        ends_with_us = true;
    }
    job.input_fd = input;
    reap_owned_if_ended();
    dosbox::JobEnd end;
    {
        host::SignalTake take;
        end = dosbox::session_run(&owned, setup, job, &take, ours);
        note_owned_session();
    }
    if (input >= 0) close(input);
    host::send_packet(ours, dosbox::end_packet(end), dosbox::result_fds(end));
    dosbox::close_results(&end);
    if (end.how == dosbox::JobEnd::SIGNALLED && end.signal != SIGCHLD) {
        end_owned_session();
        if (end.signal != SIGINT) host::end_by_signal(end.signal);
        w->broken = true;
        kill(w->pid, SIGINT);
    }
    return true;
}

// The socket for the child: one end for it (*theirs), the other kept here
// (*ours), through which it asks us for its DOS program's job. The variable
// that names it; empty when no socket could be made.
std::string offer_session(int* theirs, int* ours) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) return "";
    *theirs = sv[1];
    *ours = sv[0];
    return "DOS_SESSION=" + dosbox::session_variable(sv[1]);
}

// Waits for the child to end, answering its job meanwhile; after a break it
// has BREAK_GRACE_MS to end before it is killed. False when it could not be
// waited for.
bool wait_answering(ChildWait* w, int ours, int* ws) {
    int pidfd = ours >= 0 ? int(syscall(SYS_pidfd_open, w->pid, 0)) : -1;
    bool listening = true;
    while (pidfd >= 0 && !w->broken) {
        struct pollfd p[3] = {{pidfd, POLLIN, 0}, {w->take->fd(), POLLIN, 0}, {listening ? ours : -1, POLLIN, 0}};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (p[1].revents) take_break(w);
        if (p[2].revents && !answer_job(ours, w)) listening = false;
        if (p[0].revents) break;
    }
    if (pidfd >= 0) close(pidfd);
    return wait_for_child(w, ws);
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

void end_dos_session() { end_owned_session(); }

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

// Waits for the started processor, answering its job through ours (then
// closed); its status, else -1 with errno. w->broken when it was broken off
// by Ctrl-C.
int await_processor(host::Child* child, int ours, ChildWait* w) {
    w->pid = child->pid;
    int exec_errno = host::started(child) ? 0 : child->failure;
    int ws = 0;
    bool reaped = exec_errno ? wait_for_child(w, &ws) : wait_answering(w, ours, &ws);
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
        } else {
            if (ours >= 0) close(ours);
            errno = child.failure;
        }
    }
    int e = errno;
    if (w.broken && catching) host::break_program();
    if (host::screen_in_use()) host::backend().after_child();
    errno = e;
    return status;
}
