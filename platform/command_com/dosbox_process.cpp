// One DOSBox process: started with our signals held, given its configuration,
// waited for until it ends, the time is up or a signal comes.
#include "platform/command_com/dosbox_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/dos_host.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace command_com {

namespace {

// A fault is the instruction's own doing and must stay deliverable: holding
// it back would leave the process spinning on the failed instruction.
bool synchronous(int sig) {
    return sig == SIGILL || sig == SIGTRAP || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE || sig == SIGSEGV ||
           sig == SIGSYS;
}

}  // namespace

void take_signals(Signals* s) {
    sigemptyset(&s->taken);
    // The signals that would end us: while DOSBox runs they are taken in
    // turn, so that DOSBox is ended and the private folder removed first.
    size_t count = 0;
    const int* ending = host::ending_signals(&count);
    for (size_t i = 0; i < count; ++i) {
        int sig = ending[i];
        if (synchronous(sig)) continue;
        struct sigaction now;
        if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;  // the caller's choice
        sigaddset(&s->taken, sig);
    }
    sigaddset(&s->taken, SIGCHLD);
    // Children must stay waitable, whatever our caller set.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(SIGCHLD, &dfl, &s->old_chld);
    sigprocmask(SIG_BLOCK, &s->taken, &s->old_mask);
}

void give_back_signals(Signals* s, int pending) {
    if (pending) {
        host::run_cleanups();  // the private folders go before the signal ends us
        host::raise_with_default_action(pending);
        std::_Exit(128 + pending);
    }
    sigaction(SIGCHLD, &s->old_chld, nullptr);
    sigprocmask(SIG_SETMASK, &s->old_mask, nullptr);
}

int wait_signal(const sigset_t& set, long ms) {
    struct timespec ts;
    ts.tv_sec = ms / 1000;
    ts.tv_nsec = (ms % 1000) * 1000000L;
    while (true) {
        int sig = sigtimedwait(&set, nullptr, &ts);
        if (sig >= 0) return sig;
        if (errno != EINTR) return 0;
    }
}

namespace {

// DOSBox headless, on its private folder and configuration FIFO.
host::Spawn dosbox_spawn(const std::string& dosbox, const std::string& folder, const Signals& sigs) {
    host::Spawn how;
    how.argv = {dosbox, "-noconsole", "-conf", host::join(folder, "dosbox.conf")};
    how.env = host::environment_except(
        {"HOME=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "SDL_NO_SIGNAL_HANDLERS=", "SDL_HINT_NO_SIGNAL_HANDLERS="});
    how.env.push_back("HOME=" + host::join(folder, "home"));
    how.env.push_back("SDL_VIDEODRIVER=dummy");
    how.env.push_back("SDL_AUDIODRIVER=dummy");
    how.folder = folder;
    how.fds[0] = how.fds[1] = how.fds[2] = host::NULL_DEVICE;
    how.die_with_parent = true;  // never outlive command.com
    // SDL turns SIGINT and SIGTERM into a quit only where they are not ignored.
    how.default_signals = {SIGINT, SIGTERM};
    how.mask = &sigs.old_mask;
    return how;
}

// Writes the configuration once DOSBox has opened the FIFO; false while it
// has not. Whether all of it went in goes to *whole.
bool give_config(const std::string& fifo, const std::string& config, bool* whole) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, 0);
    size_t done = host::write_all(fd, config.data(), config.size());
    close(fd);
    *whole = done == config.size();
    return true;
}

// Gives the configuration and waits until DOSBox ends, the deadline passes
// or a taken signal comes; a DOSBox still running then is killed.
void follow(pid_t pid, const std::string& fifo, const std::string& config, bool cut_splash, long long deadline,
            Signals* sigs, Attempt* a) {
    bool config_given = false;
    int ws = 0;
    for (;;) {
        bool whole = false;
        if (!config_given && give_config(fifo, config, &whole)) {
            config_given = true;
            if (cut_splash && whole) {
                kill(pid, SIGINT);
                a->splash_cut = true;
            }
            continue;
        }
        long long left = deadline - host::monotonic_ms();
        if (left <= 0) {
            a->how = Ended::TIMED_OUT;
            break;
        }
        int sig = wait_signal(sigs->taken, config_given ? left : std::min(left, 2LL));
        if (sig && sig != SIGCHLD) {
            a->how = Ended::SIGNALLED;
            a->signal = sig;
            break;
        }
        if (waitpid(pid, &ws, WNOHANG) == pid) {
            a->how = Ended::EXITED;
            a->status = ws;
            return;
        }
    }
    host::kill_child(pid, &ws);
}

}  // namespace

// One DOSBox run. It reads its configuration from a FIFO, so we know when it
// has read it: it is then showing its start-up picture, a 0.6 s busy wait
// that an SDL quit event ends. SDL makes that event of SIGINT, so one SIGINT
// sent then cuts the wait (DOSBox 0.74 has no setting for it).
Attempt run_dosbox(const std::string& dosbox, const std::string& folder, const std::string& config, bool cut_splash,
                   long long deadline, Signals* sigs) {
    Attempt a;
    host::Child child;
    if (!host::spawn(dosbox_spawn(dosbox, folder, *sigs), &child)) {
        a.exec_errno = errno;
        return a;
    }
    follow(child.pid, host::join(folder, "dosbox.conf"), config, cut_splash, deadline, sigs, &a);
    int e = host::start_error(&child);
    if (e) {
        a.how = Ended::NOT_STARTED;
        a.exec_errno = e;
    }
    // Collect the SIGCHLD of this child, so that it does not count later.
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    wait_signal(chld, 0);
    return a;
}

}  // namespace command_com
