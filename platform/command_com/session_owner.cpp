// Asking the session's owner for a job, and the socket it hands us.
#include "platform/command_com/session_owner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosbox/wire.h"
#include "platform/process.h"

namespace command_com {

namespace {

// How long we wait for the owner beyond the job's own deadline, and
// for its answer once it has stopped the job.
constexpr long long OWNER_GRACE_MS = 10000;

// What ended a wait for the owner.
enum class Woke { READABLE, DEADLINE, SIGNAL };

// Waits for fd to be readable, a taken signal (in *signal) or the deadline
// (0: none), whichever comes first.
Woke wait_readable(int fd, Signals* sigs, long long deadline, int* signal) {
    for (;;) {
        long long left = deadline ? deadline - host::monotonic_ms() : -1;
        if (deadline && left <= 0) return Woke::DEADLINE;
        struct pollfd p[2] = {{fd, POLLIN, 0}, {sigs->fd(), POLLIN, 0}};
        int r = poll(p, 2, deadline ? int(std::min(left, 1LL << 30)) : -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return Woke::READABLE;  // let the read say what is wrong
        if (p[1].revents) {
            int sig = sigs->wait(0);
            if (sig && sig != SIGCHLD) {
                *signal = sig;
                return Woke::SIGNAL;
            }
        }
        if (p[0].revents) return Woke::READABLE;
    }
}

// Our parent's socket pair: a Unix packet socket whose peer, when it was
// made, was our parent.
bool parents_socket(int fd) {
    struct stat st;
    int type = 0, domain = 0;
    socklen_t len = sizeof type;
    if (fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode) || getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
        type != SOCK_SEQPACKET)
        return false;
    len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) return false;
    struct ucred peer;
    len = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.pid == getppid() && peer.uid == getuid();
}

}  // namespace

int owner_socket() {
    static bool read = false;
    static int fd = -1;
    if (read) return fd;
    read = true;
    const char* v = std::getenv("DOS_SESSION");
    if (!v) return fd;
    std::string text = v;
    unsetenv("DOS_SESSION");
    int given = -1;
    if (!dosbox::read_session_variable(text, &given) || fcntl(given, F_SETFD, FD_CLOEXEC) != 0 ||
        !parents_socket(given))
        return fd;
    fd = given;
    return fd;
}

bool ask_owner(int fd, const SessionSetup& setup, const Job& job, Signals* sigs, JobEnd* end) {
    std::vector<int> input;
    if (job.input_fd >= 0) input.push_back(job.input_fd);
    if (!host::send_packet(fd, job_packet(setup, job), input)) return false;
    int signal = 0;
    Woke woke = wait_readable(fd, sigs, job.deadline + OWNER_GRACE_MS, &signal);
    if (woke != Woke::READABLE) {
        // Stopped: the owner ends the job when our side goes quiet.
        shutdown(fd, SHUT_WR);
        wait_readable(fd, sigs, host::monotonic_ms() + OWNER_GRACE_MS, &signal);
    }
    std::string m;
    std::vector<int> fds;
    *end = JobEnd();
    bool told = host::receive_packet(fd, &m, &fds) && read_end(m, fds, end);
    if (!told) host::close_all(&fds);
    if (!told) {
        // The owner went away with the job: whether it ran is not known,
        // so it is not run again.
        end->how = JobEnd::DOSBOX_ENDED;
        end->started = true;
    }
    if (signal) {
        end->how = JobEnd::SIGNALLED;
        end->signal = signal;
    } else if (woke == Woke::DEADLINE) {
        end->how = JobEnd::TIMED_OUT;
    }
    return true;
}

}  // namespace command_com
