// One DOSBox process: started with our signals held and given its
// configuration.
#include "platform/dosbox/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/signals.h"

namespace dosbox {

namespace {

// DOSBox headless, on its private folder and configuration FIFO; in the
// sandbox, bwrap starts it.
host::Spawn dosbox_spawn(const std::string& dosbox, const std::string& folder, const Sandbox& box, int err_fd,
                         const Signals& sigs) {
    host::Spawn how;
    if (!box.bwrap.empty()) {
        how.argv.push_back(box.bwrap);
        how.argv.insert(how.argv.end(), box.args.begin(), box.args.end());
        how.argv.push_back("--");
    }
    for (const std::string& a :
         {dosbox, std::string("-noconsole"), std::string("-conf"), host::join(folder, "dosbox.conf")})
        how.argv.push_back(a);
    how.env = host::environment_except(
        {"HOME=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "SDL_NO_SIGNAL_HANDLERS=", "SDL_HINT_NO_SIGNAL_HANDLERS="});
    how.env.push_back("HOME=" + host::join(folder, "home"));
    how.env.push_back("SDL_VIDEODRIVER=dummy");
    how.env.push_back("SDL_AUDIODRIVER=dummy");
    how.folder = folder;
    how.fds[0] = how.fds[1] = host::NULL_DEVICE;
    how.fds[2] = err_fd >= 0 ? err_fd : host::NULL_DEVICE;
    how.die_with_parent = true;  // never outlive command.com
    // SDL turns SIGINT and SIGTERM into a quit only where they are not ignored.
    how.default_signals = {SIGINT, SIGTERM};
    how.mask = &sigs.mask_before();
    // DOSBox 0.74 with its 2 MB PC maps about 120 MB: a program that makes
    // it grow far past that takes no more of the host's memory.
    how.address_space_limit = DOSBOX_ADDRESS_SPACE;
    return how;
}

// DOSBox itself: the child, or in the sandbox the child bwrap started (as
// its namespace's first process, which takes only signals it handles).
// A pidfd, so that the signal cannot reach another process; -1 when none.
int dosbox_pidfd(pid_t child, bool sandboxed) {
    if (!sandboxed) return int(syscall(SYS_pidfd_open, child, 0));
    std::string list = "/proc/" + std::to_string(child) + "/task/" + std::to_string(child) + "/children";
    auto first_child = [&list]() -> pid_t {
        int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        char buf[64] = {0};
        ssize_t n = read(fd, buf, sizeof buf - 1);
        close(fd);
        return n > 0 ? pid_t(std::atol(buf)) : -1;
    };
    pid_t pid = first_child();
    if (pid <= 0) return -1;
    int fd = int(syscall(SYS_pidfd_open, pid, 0));
    // Still bwrap's child once the pidfd holds it: the same process.
    if (fd >= 0 && first_child() != pid) {
        close(fd);
        fd = -1;
    }
    return fd;
}

}  // namespace

bool give_config(const std::string& fifo, const std::string& config, bool* whole) {
    int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    fcntl(fd, F_SETFL, 0);
    size_t done = host::write_all(fd, config.data(), config.size());
    close(fd);
    *whole = done == config.size();
    return true;
}

void signal_dosbox(pid_t child, bool sandboxed, int sig) {
    int fd = dosbox_pidfd(child, sandboxed);
    if (fd < 0) return;
    syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
    close(fd);
}

bool start_dosbox(const std::string& dosbox, const std::string& folder, const Sandbox& box, int err_fd,
                  const Signals& sigs, host::Child* child, std::string* error) {
    return host::spawn(dosbox_spawn(dosbox, folder, box, err_fd, sigs), child, error);
}

}  // namespace dosbox
