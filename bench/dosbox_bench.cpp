// One DOS program run through command.com (DOSBox on its quick configuration)
// against a bare dosbox run of the same program on DOSBox's default
// configuration, in turns; prints the medians and their ratio in the lines
// of scripts/bench.
//
//   bench_dosbox COMMAND_COM PROGRAM WORK_DIR [TURNS [TAIL]]
//   bench_dosbox --tuning COMMAND_COM PROGRAM WORK_DIR TURNS TAIL
//
// --tuning runs the program in bare dosbox on our quick configuration with
// each core, cycles and memsize tried, and on DOSBox's defaults, against
// command.com's run (the chosen tuning, the start-up picture cut, the
// sandbox): the rows show each, and command.com's ratio to the fastest and
// to the defaults.
//
// TAIL is the program's command tail (say "-o C:\OUT" for a packed file;
// WORK_DIR/c is its drive C:); the rows then name the program and its tail.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dosbox/config.h"

extern char** environ;

namespace {

struct Sample {
    double wall_ms = 0;
    double cpu_ms = 0;  // the process and its children, user and system
};

double now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Runs argv with env (entries NAME=VALUE added to ours), output discarded.
Sample run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> all;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& s : env) replaced = replaced || name_of(s) == name_of(*e);
        if (!replaced) all.push_back(*e);
    }
    all.insert(all.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (std::string& e : all) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    double t0 = now_ms();
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru = {};
    if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) {
        std::fprintf(stderr, "cannot run %s\n", argv[0].c_str());
        std::exit(1);
    }
    Sample s;
    s.wall_ms = now_ms() - t0;
    s.cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return s;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void line(const std::string& name, double value, double peer, const char* target, bool meets) {
    std::printf("%-46s %12.3f %12.3f %-6s %6.2f  %-16s %s\n", name.c_str(), value, peer, "ms", value / peer, target,
                *target ? (meets ? "meets" : "MISSES") : "");
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

double median_wall(const std::vector<std::string>& argv, const std::vector<std::string>& env, int turns) {
    std::vector<double> walls;
    for (int t = 0; t < turns; ++t) walls.push_back(run(argv, env).wall_ms);
    return median(walls);
}

int tuning(const std::string& command_com, const std::string& program, const std::string& work, int turns,
           const std::string& tail) {
    std::string name = program.substr(program.rfind('/') + 1);
    std::string base = name.substr(0, name.find('.'));
    std::string drive = work + "/c", home = work + "/home", tmpdir = work + "/tmp";
    for (const std::string& d : {drive, home, tmpdir}) mkdir(d.c_str(), 0755);
    write_text(drive + "/" + name, read_all(program));
    const char* dosbox = "/usr/bin/dosbox";
    std::string command = base + " " + tail + " > NUL";
    std::vector<std::string> env = {"HOME=" + home, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    auto bare = [&](const std::string& conf) {
        std::vector<std::string> argv = {dosbox, "-noconsole"};
        if (!conf.empty()) argv.insert(argv.end(), {"-conf", conf});
        argv.insert(argv.end(), {"-c", "mount c " + drive, "-c", "c:", "-c", command, "-c", "exit"});
        return argv;
    };
    run(bare(""), env);  // writes the default configuration into HOME
    const dosbox::DosBoxTuning tried[] = {
        {"normal", "fixed 1000000", 2},  {"auto", "fixed 1000000", 2},     {"dynamic", "max", 2},
        {"dynamic", "fixed 100000", 2},  {"dynamic", "fixed 300000", 2},   {"dynamic", "fixed 3000000", 2},
        {"dynamic", "fixed 1000000", 1}, {"dynamic", "fixed 1000000", 16}, dosbox::TUNING,
    };
    double fastest = 0;
    for (const dosbox::DosBoxTuning& t : tried) {
        std::string conf = work + "/tuning.conf";
        write_text(conf, dosbox::dosbox_config(t));
        double ms = median_wall(bare(conf), env, turns);
        bool chosen = &t == &tried[sizeof tried / sizeof tried[0] - 1];
        std::string row = std::string("  bare: ") + t.core + ", " + t.cycles + ", " + std::to_string(t.memsize) +
                          " MB" + (chosen ? " (ours)" : "");
        std::printf("%-46s %12.3f %12s %-6s %6s  %-16s %s\n", row.c_str(), ms, "-", "ms", "-", "none", "");
        if (fastest == 0 || ms < fastest) {
            fastest = ms;
        }
    }
    // DOSBox's own start (its start-up picture) on the chosen tuning, with no program.
    std::string conf = work + "/tuning.conf";
    write_text(conf, dosbox::dosbox_config());
    double start = median_wall({dosbox, "-noconsole", "-conf", conf, "-c", "exit"}, env, turns);
    std::printf("%-46s %12.3f %12s %-6s %6s  %-16s %s\n", "  bare: its start alone (ours, no program)", start, "-",
                "ms", "-", "none", "");
    double defaults = median_wall(bare(""), env, std::min(turns, 3));
    std::printf("%-46s %12.3f %12s %-6s %6s  %-16s %s\n", "  bare dosbox on its defaults", defaults, "-", "ms", "-",
                "none", "");
    std::vector<std::string> ours = {command_com, "/c", command};
    std::vector<std::string> ours_env = {"DOS_DRIVE_C=" + drive, "DOS_CWD=C:\\", "HOME=" + home, "TMPDIR=" + tmpdir};
    run(ours, ours_env);
    double mine = median_wall(ours, ours_env, turns);
    std::string what = name + " " + tail + " via command.com";
    line(what + " / fastest bare", mine, fastest, "<= 1.2x peer", mine <= 1.2 * fastest);
    line(what + " / bare defaults", mine, defaults, "<= 0.1x peer", mine <= 0.1 * defaults);
    line("  the same / fastest bare less its start", mine, fastest - start, "", false);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--tuning")
        return tuning(argv[2], argv[3], argv[4], std::atoi(argv[5]), argv[6]);
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_dosbox COMMAND_COM PROGRAM WORK_DIR [TURNS [TAIL]]\n");
        return 2;
    }
    std::string command_com = argv[1], program = argv[2], work = argv[3];
    int turns = argc > 4 ? std::atoi(argv[4]) : 11;
    std::string tail = argc > 5 ? std::string(" ") + argv[5] : "";
    std::string name = program.substr(program.rfind('/') + 1);
    std::string base = name.substr(0, name.find('.'));
    std::string drive = work + "/c", home = work + "/home", tmpdir = work + "/tmp";
    for (const std::string& d : {drive, home, tmpdir}) mkdir(d.c_str(), 0755);
    {
        std::ofstream out(drive + "/" + name, std::ios::binary);
        out << read_all(program);
    }

    // The bare run: DOSBox writes its default configuration into this HOME on
    // its first start and reads it from then on.
    const char* dosbox = "/usr/bin/dosbox";
    std::string command = base + tail + " > NUL";
    std::vector<std::string> bare = {dosbox,  "-noconsole", "-c",  "mount c " + drive, "-c", "c:", "-c",
                                     command, "-c",         "exit"};
    std::vector<std::string> bare_env = {"HOME=" + home, "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
    std::vector<std::string> ours = {command_com, "/c", command};
    std::vector<std::string> ours_env = {"DOS_DRIVE_C=" + drive, "DOS_CWD=C:\\", "HOME=" + home, "TMPDIR=" + tmpdir};

    run(bare, bare_env);  // writes the default configuration
    run(ours, ours_env);
    std::vector<double> ours_wall, bare_wall, ours_cpu, bare_cpu;
    for (int t = 0; t < turns; ++t) {
        Sample a = run(ours, ours_env), b = run(bare, bare_env);
        ours_wall.push_back(a.wall_ms);
        ours_cpu.push_back(a.cpu_ms);
        bare_wall.push_back(b.wall_ms);
        bare_cpu.push_back(b.cpu_ms);
    }
    double r = median(ours_wall) / median(bare_wall);
    std::string what = tail.empty() ? "DOS program" : name + tail;
    line(what + " via command.com (median of " + std::to_string(turns) + ")", median(ours_wall), median(bare_wall),
         "<= 1x peer", r <= 1.0);
    line("  its processor time (median)", median(ours_cpu), median(bare_cpu), "", false);
    return 0;
}
