// Runs a planned DOS program in DOSBox: a private folder with its
// configuration, the drives (copies of write-protected ones), the batch file
// and the captured output and exit code, removed afterwards.
#include "platform/command_com/dosbox_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_com/after_run.h"
#include "platform/command_com/dosbox_process.h"
#include "platform/command_com/drive_copy.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "platform/process.h"

namespace command_com {

namespace {

bool write_file(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (host::write_all(fd, text.data(), text.size()) != text.size()) {
        close(fd);
        return false;
    }
    return close(fd) == 0;
}

// Copies everything from one descriptor to another; errno is kept on failure.
bool copy_fd(int from, int to) {
    char buf[65536];
    while (true) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (host::write_all(to, buf, size_t(n)) != size_t(n)) return false;
    }
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string find_dosbox() { return host::find_on_path("dosbox"); }

// Letters, digits and /._- only: such a path reaches DOSBox's MOUNT as it
// is, with nothing its command line or batch expansion could take apart.
bool plain_path(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.size() > 200) return false;
    for (char c : path) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("/._-", c);
        if (!ok) return false;
    }
    return true;
}

// In the temporary folder, else in /tmp when that one has no plain path.
std::string make_dosbox_folder() {
    std::vector<std::string> bases = {host::temp_folder()};
    if (bases[0] != "/tmp") bases.push_back("/tmp");
    for (const std::string& base : bases) {
        std::string made = host::make_private_folder(base, "tabrix-dosbox.");
        if (made.empty()) continue;
        if (plain_path(made)) return made;
        rmdir(made.c_str());
    }
    return "";
}

// A quick start: no sound devices, MIDI, joystick or serial ports, the
// fastest core DOSBox picks and all the cycles it can run.
const char quick_config[] =
    "[sdl]\n"
    "fullscreen=false\n"
    "output=surface\n"
    "autolock=false\n"
    "waitonerror=false\n"
    "priority=normal,normal\n"
    "[dosbox]\n"
    "machine=svga_s3\n"
    "memsize=16\n"
    "[render]\n"
    "frameskip=0\n"
    "scaler=none\n"
    "[cpu]\n"
    "core=auto\n"
    "cycles=max\n"
    "[mixer]\n"
    "nosound=true\n"
    "[midi]\n"
    "mpu401=none\n"
    "mididevice=none\n"
    "[sblaster]\n"
    "sbtype=none\n"
    "oplmode=none\n"
    "[gus]\n"
    "gus=false\n"
    "[speaker]\n"
    "pcspeaker=false\n"
    "tandy=off\n"
    "disney=false\n"
    "[joystick]\n"
    "joysticktype=none\n"
    "[serial]\n"
    "serial1=disabled\n"
    "serial2=disabled\n"
    "serial3=disabled\n"
    "serial4=disabled\n"
    "[dos]\n"
    "keyboardlayout=none\n"
    "[ipx]\n"
    "ipx=false\n";

bool read_code(const std::string& path, int* code) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    int n = -1;
    bool ok = std::fscanf(f, "%d", &n) == 1 && n >= 0 && n <= 255;
    std::fclose(f);
    if (ok) *code = n;
    return ok;
}

}  // namespace

int run_dos_program(const DosRun& run) {
    DosBoxPlan plan;
    std::string reason;
    if (!plan_dos_run(run, &plan, &reason)) {
        host::report_line("Cannot run DOS program " + dos_program_name(run.program) + ": " + reason);
        return 1;
    }
    return run_dos_plan(run, plan);
}

namespace {

// The private folder's parts: own/ (DOSBox's own drive: the batch file, the
// captured output and exit code), drives/ (a link per mount), copies/ (the
// write-protected disks' copies), home/ and the FIFO dosbox.conf.
struct RunFolder {
    std::string top, own, links, copies;
};

bool set_up_folder(const std::string& top, const std::string& prefix, RunFolder* f) {
    f->top = top;
    f->own = host::join(top, "own");
    f->links = host::join(top, "drives");
    f->copies = host::join(top, "copies");
    if (mkdir(f->own.c_str(), 0700) != 0 || mkdir(f->links.c_str(), 0700) != 0 || mkdir(f->copies.c_str(), 0700) != 0 ||
        mkdir(host::join(top, "home").c_str(), 0700) != 0 ||
        mkfifo(host::join(top, "dosbox.conf").c_str(), 0600) != 0) {
        host::report_line(prefix + "cannot set up its temporary folder " + top + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// DOSBox mounts our own plain paths; each is a link to the drive's folder,
// whatever characters the host path holds. The MOUNT lines go to *config.
bool mount_drives(const DosBoxPlan& plan, const RunFolder& f, const std::string& prefix, std::string* config) {
    for (const DosBoxPlan::Mount& m : plan.mounts) {
        std::string source = m.source;
        if (m.copy) {
            // A drive's copy is what the program would see there: all the
            // disks of a joined drive, not just the root of the last one.
            source = host::join(f.copies, std::string(1, m.letter));
            std::string error;
            if (m.drive < 0 || mkdir(source.c_str(), 0700) != 0 || !copy_drive_contents(m.drive, source, &error)) {
                host::report_line(prefix + "cannot copy the write-protected disk in drive " + m.letter + ":");
                return false;
            }
        }
        std::string link = host::join(f.links, std::string(1, m.letter));
        if (symlink(source.c_str(), link.c_str()) != 0) {
            host::report_line(prefix + "cannot set up drive " + m.letter + ": " + std::strerror(errno));
            return false;
        }
        *config += std::string("MOUNT ") + m.letter + " " + link + "\n";
    }
    *config += std::string("MOUNT ") + plan.own_letter + " " + f.own + "\n";
    *config += std::string(1, plan.own_letter) + ":\\RUN.BAT\n";
    return true;
}

// The batch file, and the input when it is redirected.
bool write_run_files(const DosRun& run, const DosBoxPlan& plan, const RunFolder& f, const std::string& prefix) {
    std::string batch;
    for (const std::string& line : plan.batch) batch += line + "\r\n";
    if (!write_file(host::join(f.own, "RUN.BAT"), batch)) {
        host::report_line(prefix + "cannot write its batch file: " + std::strerror(errno));
        return false;
    }
    if (!run.input_redirected) return true;
    int in = open(host::join(f.own, "IN.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && copy_fd(0, in);
    if (in >= 0 && close(in) != 0) ok = false;
    if (!ok) host::report_line(prefix + "cannot hand over its input: " + std::strerror(errno));
    return ok;
}

// A quit that came too late for the start-up picture ends DOSBox before the
// batch file; nothing ran, so it is run again without.
Attempt run_once_or_again(const std::string& dosbox, const RunFolder& f, const std::string& config, long long deadline,
                          Signals* sigs) {
    Attempt a = run_dosbox(dosbox, f.top, config, true, deadline, sigs);
    if (a.how == Ended::EXITED && a.splash_cut && !exists(host::join(f.own, "STARTED.TXT"))) {
        bool by_our_signal = WIFSIGNALED(a.status) && WTERMSIG(a.status) == SIGINT;
        if (by_our_signal || WIFEXITED(a.status)) a = run_dosbox(dosbox, f.top, config, false, deadline, sigs);
    }
    return a;
}

// What the program left in own/: its output is passed on, and its exit code
// is command.com's status; 1 after a line when there is none.
int program_result(const DosRun& run, const RunFolder& f, const std::string& name, const std::string& prefix) {
    int code = 0;
    bool have_code = read_code(host::join(f.own, "CODE.TXT"), &code);
    std::string out = host::join(f.own, "OUT.TXT");
    if (!run.output_to_nul && exists(out)) {
        int fd = open(out.c_str(), O_RDONLY | O_CLOEXEC);
        std::fflush(stdout);
        bool written = fd >= 0 && copy_fd(fd, 1);
        int e = errno;
        if (fd >= 0) close(fd);
        if (!written) {
            if (e != EPIPE) host::report_line("Cannot write the output of " + name + ": " + std::strerror(e));
            return 1;
        }
    }
    if (have_code) return code;
    if (exists(host::join(f.own, "MISSING.TXT"))) {
        host::report_line(prefix + "DOSBox does not find it");
    } else if (exists(host::join(f.own, "STARTED.TXT"))) {
        host::report_line(prefix + "DOSBox ended before the program did");
    } else {
        host::report_line(prefix + "DOSBox ended without running it");
    }
    return 1;
}

// The run in its private folder (empty: none could be made). A signal taken
// meanwhile goes to *pending.
int run_in_folder(const DosRun& run, const DosBoxPlan& plan, const std::string& dosbox, const std::string& top,
                  Signals* sigs, int* pending) {
    std::string name = dos_program_name(run.program);
    std::string prefix = "Cannot run DOS program " + name + ": ";
    if (top.empty()) {
        host::report_line(prefix + "no private temporary folder can be made for DOSBox");
        return 1;
    }
    RunFolder f;
    std::string config = quick_config;
    config += "[autoexec]\n@ECHO OFF\n";
    if (!set_up_folder(top, prefix, &f) || !mount_drives(plan, f, prefix, &config) ||
        !write_run_files(run, plan, f, prefix))
        return 1;
    AfterRun after;
    before_run(f.own, name, &after);
    long long deadline = host::monotonic_ms() + (long long)run.timeout_seconds * 1000;
    Attempt a = run_once_or_again(dosbox, f, config, deadline, sigs);
    switch (a.how) {
        case Ended::SIGNALLED: *pending = a.signal; return 1;
        case Ended::TIMED_OUT:
            host::report_line(name + " did not end within " + std::to_string(run.timeout_seconds) +
                              " seconds (DOS_PROGRAM_TIMEOUT)");
            return 1;
        case Ended::NOT_STARTED:
            host::report_line(prefix + "cannot start " + dosbox + ": " + std::strerror(a.exec_errno));
            return 1;
        case Ended::EXITED: break;
    }
    bool trusted = after_run(plan, f.own, after, name);
    int status = program_result(run, f, name, prefix);
    return trusted || status ? status : 1;
}

}  // namespace

int run_dos_plan(const DosRun& run, const DosBoxPlan& plan) {
    std::string dosbox = find_dosbox();
    if (dosbox.empty()) {
        host::report_line("Cannot run DOS program " + dos_program_name(run.program) +
                          ": install the Debian package dosbox");
        return 1;
    }
    Signals sigs;
    take_signals(&sigs);
    int pending = 0;
    std::string folder = make_dosbox_folder();
    int status = run_in_folder(run, plan, dosbox, folder, &sigs, &pending);
    host::remove_tree(folder.c_str());
    while (!pending) {
        int sig = wait_signal(sigs.taken, 0);
        if (!sig) break;
        if (sig != SIGCHLD) pending = sig;
    }
    give_back_signals(&sigs, pending);
    return status;
}

}  // namespace command_com
