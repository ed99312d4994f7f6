// The install's peer: one plain DOSBox session on command.com's own
// configuration that mounts the three diskettes' files as folders and runs
// install_peer.bat: the same unpacks and copies as the install. Also the
// same session with a batch file that only ends, for the floor (the peer's
// work without its start-up), and both again started as command.com starts
// DOSBox (its start-up picture cut short). Prints the best times of each in
// nanoseconds: "PEER EMPTY CUT-PEER CUT-EMPTY".
//
//   bench_install_peer DOSBOX WORK DISK1 DISK2 DISK3 BATCH RUNS
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/dosbox/config.h"
#include "platform/dosbox/process.h"
#include "platform/process.h"

namespace {

long long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

bool put(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

// One DOSBox run on config, its start-up picture cut when asked; true when
// it ended by itself.
bool run_once(const std::string& dosbox, const std::string& folder, const std::string& config, bool cut) {
    dosbox::Signals sigs;
    const dosbox::Sandbox plain;  // one DOSBox of its own, as a user would start it
    int err = open("/dev/null", O_WRONLY | O_CLOEXEC);
    host::Child child;
    bool ok = dosbox::start_dosbox(dosbox, folder, plain, err, sigs, &child, nullptr) && host::started(&child);
    close(err);
    int ws = 0;
    bool whole = false;
    while (ok && !dosbox::give_config(folder + "/dosbox.conf", config, &whole)) {
        if (waitpid(child.pid, &ws, WNOHANG) == child.pid) {
            ok = false;
            child.pid = -1;
        }
        usleep(2000);
    }
    if (ok && cut && whole) dosbox::signal_dosbox(child.pid, false, SIGINT);
    if (child.pid > 0) host::wait_child(child.pid, &ws);
    return ok && WIFEXITED(ws);
}

// One session in a fresh folder; false when DOSBox did not run the batch.
bool session(const std::string& dosbox, const std::string& folder, const std::string& mounts, const std::string& batch,
             bool cut, long long* ns) {
    host::remove_tree(folder.c_str());
    std::string own = folder + "/own";
    if (mkdir(folder.c_str(), 0700) != 0 || mkdir(own.c_str(), 0700) != 0 ||
        mkdir((folder + "/home").c_str(), 0700) != 0 || mkfifo((folder + "/dosbox.conf").c_str(), 0600) != 0 ||
        !put(own + "/INSTALL.BAT", batch))
        return false;
    std::string config = dosbox::dosbox_config();
    config += "[autoexec]\n@ECHO OFF\n" + mounts + "MOUNT E " + own + "\nE:\\INSTALL.BAT\nEXIT\n";
    std::string started = own + "/STARTED.TXT";
    long long t0 = now_ns();
    bool ran = run_once(dosbox, folder, config, cut);
    // A cut that came too late ends DOSBox before the batch file: once more, uncut.
    if (ran && cut && access(started.c_str(), F_OK) != 0) ran = run_once(dosbox, folder, config, false);
    *ns = now_ns() - t0;
    return ran && access(started.c_str(), F_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr, "usage: bench_install_peer DOSBOX WORK DISK1 DISK2 DISK3 BATCH RUNS\n");
        return 2;
    }
    std::string dosbox = argv[1], work = argv[2];
    std::ifstream in(argv[6], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string batch = text.str();
    int runs = std::atoi(argv[7]);
    std::string dest = work + "/c";
    std::string mounts = std::string("MOUNT A ") + argv[3] + "\nMOUNT B " + argv[4] + "\nMOUNT D " + argv[5] +
                         "\nMOUNT C " + dest + "\n";
    const std::string empty = "ECHO started> E:\\STARTED.TXT\r\nEXIT\r\n";
    long long best[4] = {0, 0, 0, 0};
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 4; ++k) {
            host::remove_tree(dest.c_str());
            mkdir(dest.c_str(), 0700);
            long long ns = 0;
            if (!session(dosbox, work + "/session", mounts, k % 2 ? empty : batch, k >= 2, &ns)) {
                std::fprintf(stderr, "the peer session did not run its batch file\n");
                return 1;
            }
            if (best[k] == 0 || ns < best[k]) best[k] = ns;
        }
    }
    // The last one leaves the install's files for a look.
    long long ns = 0;
    host::remove_tree(dest.c_str());
    mkdir(dest.c_str(), 0700);
    session(dosbox, work + "/session", mounts, batch, true, &ns);
    host::remove_tree((work + "/session").c_str());
    std::printf("%lld %lld %lld %lld\n", best[0], best[1], best[2], best[3]);
    return 0;
}
