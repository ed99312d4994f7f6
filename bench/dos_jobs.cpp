// DOS programs run one after another through system(), as the installers
// run their packed files: the first starts the DOSBox session that
// command.com keeps, the later ones are handed to it. Prints the first run's
// time and the median of the later ones, in nanoseconds: "FIRST LATER".
//
//   bench_dos_jobs COMMAND.COM FOLDER RUNS     (FOLDER holds HELLO.COM)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"

namespace {

long long now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::atoi(argv[3]) < 2) {
        std::fprintf(stderr, "usage: bench_dos_jobs COMMAND.COM FOLDER RUNS (at least 2)\n");
        return 2;
    }
    setenv("COMSPEC", argv[1], 1);
    setenv("DOS_DRIVE_C", argv[2], 1);
    setenv("DOS_CWD", "C:\\", 1);
    host::reset_dos();
    int runs = std::atoi(argv[3]);
    long long first = 0;
    std::vector<long long> later;
    for (int i = 0; i < runs; ++i) {
        long long t0 = now_ns();
        int status = dos_system("HELLO > NUL");
        long long ns = now_ns() - t0;
        if (status != 0) {
            std::fprintf(stderr, "HELLO ended with status %d\n", status);
            return 1;
        }
        if (i == 0) {
            first = ns;
        } else {
            later.push_back(ns);
        }
    }
    host::end_dos_session();
    std::sort(later.begin(), later.end());
    std::printf("%lld %lld\n", first, later[later.size() / 2]);
    return 0;
}
