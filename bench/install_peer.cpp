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
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/command_com/dosbox_process.h"
#include "platform/command_com/dosbox_runner.h"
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

// One session in a fresh folder; false when DOSBox did not run the batch.
bool session(const std::string& dosbox, const std::string& folder, const std::string& mounts, const std::string& batch,
             bool cut, long long* ns) {
    host::remove_tree(folder.c_str());
    std::string own = folder + "/own";
    if (mkdir(folder.c_str(), 0700) != 0 || mkdir(own.c_str(), 0700) != 0 ||
        mkdir((folder + "/home").c_str(), 0700) != 0 || mkfifo((folder + "/dosbox.conf").c_str(), 0600) != 0 ||
        !put(own + "/INSTALL.BAT", batch))
        return false;
    std::string config = command_com::dosbox_config();
    config += "[autoexec]\n@ECHO OFF\n" + mounts + "MOUNT E " + own + "\nE:\\INSTALL.BAT\nEXIT\n";
    command_com::Signals sigs;
    command_com::take_signals(&sigs);
    command_com::StartWatch start;
    start.watch(own, "STARTED.TXT");
    const command_com::Sandbox plain;  // one DOSBox of its own, as a user would start it
    int err = open("/dev/null", O_WRONLY | O_CLOEXEC);
    long long t0 = now_ns();
    long long deadline = host::monotonic_ms() + 120000;
    command_com::Attempt a =
        command_com::run_dosbox(dosbox, folder, config, plain, err,
                                cut ? command_com::Cut::SPLASH : command_com::Cut::NONE, &start, deadline, &sigs);
    // A cut that came too late ends DOSBox before the batch file: once more, uncut.
    if (a.how == command_com::Ended::EXITED && a.cut && !start.seen())
        a = command_com::run_dosbox(dosbox, folder, config, plain, err, command_com::Cut::NONE, &start, deadline,
                                    &sigs);
    *ns = now_ns() - t0;
    close(err);
    command_com::give_back_signals(&sigs, 0);
    return a.how == command_com::Ended::EXITED && access((own + "/STARTED.TXT").c_str(), F_OK) == 0;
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
