// The kept session: the keeper's loop and the client's hand-over.
#include "platform/command_com/session_keeper.h"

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

// How long a client waits for the keeper beyond the job's own deadline, and
// for its answer once it has stopped the job.
constexpr long long KEEPER_GRACE_MS = 10000;

// Waits for fd to be readable, a taken signal or the deadline (0: none):
// 1 readable, 0 the deadline, -1 a signal (in *signal).
int wait_readable(int fd, Signals* sigs, long long deadline, int* signal) {
    for (;;) {
        long long left = deadline ? deadline - host::monotonic_ms() : -1;
        if (deadline && left <= 0) return 0;
        struct pollfd p[2] = {{fd, POLLIN, 0}, {sigs->fd(), POLLIN, 0}};
        int r = poll(p, 2, deadline ? int(std::min(left, 1LL << 30)) : -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return 1;  // let the read say what is wrong
        if (p[1].revents) {
            int sig = sigs->wait(0);
            if (sig && sig != SIGCHLD) {
                *signal = sig;
                return -1;
            }
        }
        if (p[0].revents) return 1;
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

// One client: its job in the session, the end told, then its close awaited
// (it reads what the job left meanwhile). A signal taken meanwhile ends the
// session, then us.
void serve(int client, Session* s, Signals* sigs) {
    int signal = 0;
    std::string m;
    int input = -1;
    SessionSetup setup;
    Job job;
    // Its packet comes when its program turns out to be a DOS one; a host
    // program's exec closes its socket instead. Signals are watched meanwhile.
    if (wait_readable(client, sigs, 0, &signal) < 0) {
        session_end(s);
        host::end_by_signal(signal);
    }
    if (!host::receive_packet(client, &m, &input) || !read_job(m, &setup, &job)) {
        if (input >= 0) close(input);
        return;
    }
    job.input_fd = input;
    JobEnd end = session_run(s, setup, job, sigs, client);
    if (input >= 0) close(input);
    host::send_packet(client, end_packet(end));
    if (end.how == JobEnd::SIGNALLED) {
        session_end(s);
        host::end_by_signal(end.signal);
    }
    while (wait_readable(client, sigs, 0, &signal) > 0) {
        char b;
        ssize_t n = recv(client, &b, 1, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
    }
    if (signal) {
        session_end(s);
        host::end_by_signal(signal);
    }
}

}  // namespace

SessionSocket session_socket() {
    static bool read = false;
    static SessionSocket from_parent;
    if (read) return from_parent;
    read = true;
    const char* v = std::getenv("DOS_SESSION");
    if (!v) return from_parent;
    std::string text = v;
    unsetenv("DOS_SESSION");
    dosbox::SessionRole role;
    int fd = -1;
    if (!dosbox::read_session_variable(text, &role, &fd) || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 || !parents_socket(fd))
        return from_parent;
    from_parent.role = role == dosbox::SessionRole::CLIENT ? SessionSocket::CLIENT : SessionSocket::MAY_STAY;
    from_parent.fd = fd;
    return from_parent;
}

bool hand_job_to_keeper(int fd, const SessionSetup& setup, const Job& job, Signals* sigs, JobEnd* end) {
    if (!host::send_packet(fd, job_packet(setup, job), job.input_fd)) return false;
    int signal = 0;
    int r = wait_readable(fd, sigs, job.deadline + KEEPER_GRACE_MS, &signal);
    if (r <= 0) {
        // Stopped: the keeper ends the job when our side goes quiet.
        shutdown(fd, SHUT_WR);
        wait_readable(fd, sigs, host::monotonic_ms() + KEEPER_GRACE_MS, &signal);
    }
    std::string m;
    int unused = -1;
    *end = JobEnd();
    bool told = host::receive_packet(fd, &m, &unused) && read_end(m, end);
    if (unused >= 0) close(unused);
    if (!told) {
        // The keeper went away with the job: whether it ran is not known,
        // so it is not run again.
        end->how = JobEnd::DOSBOX_ENDED;
        end->started = true;
    }
    if (signal) {
        end->how = JobEnd::SIGNALLED;
        end->signal = signal;
    } else if (r == 0) {
        end->how = JobEnd::TIMED_OUT;
    }
    return true;
}

bool stay_as_keeper(int fd, Session* s, int status, Signals* sigs) {
    std::fflush(nullptr);
    if (!host::send_packet(fd, dosbox::stay_packet(status))) return false;
    // Our parent has its answer: nothing of its output, its terminal or its
    // process group stays with us.
    int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    for (int i = 0; i < 3 && null >= 0; ++i) dup2(null, i);
    if (null > 2) close(null);
    setpgid(0, 0);
    for (;;) {
        struct pollfd p[3] = {{fd, POLLIN, 0}, {sigs->fd(), POLLIN, 0}, {s->pidfd, POLLIN, 0}};
        int r = poll(p, 3, -1);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) break;
        if (p[1].revents) {
            int sig = sigs->wait(0);
            if (sig && sig != SIGCHLD) {
                session_end(s);
                host::end_by_signal(sig);
            }
        }
        if (p[2].revents && s->pid > 0) {
            int ws;
            host::wait_child(s->pid, &ws);  // ended while it waited: started again for the next job
            close(s->pidfd);
            s->pid = 0;
            s->pidfd = -1;
        }
        if (!p[0].revents) continue;
        std::string m;
        int client = -1;
        if (!host::receive_packet(fd, &m, &client)) break;  // our parent is done
        if (client < 0) continue;
        if (!dosbox::read_client(m)) {
            close(client);
            continue;
        }
        serve(client, s, sigs);
        close(client);
    }
    session_end(s);
    std::exit(0);
}

}  // namespace command_com
