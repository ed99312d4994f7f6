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
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        done += size_t(n);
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
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = write(to, buf + off, size_t(n - off));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            off += w;
        }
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

int run_dos_plan(const DosRun& run, const DosBoxPlan& plan) {
    std::string name = dos_program_name(run.program);
    std::string prefix = "Cannot run DOS program " + name + ": ";
    std::string dosbox = find_dosbox();
    if (dosbox.empty()) {
        host::report_line(prefix + "install the Debian package dosbox");
        return 1;
    }

    Signals sigs;
    take_signals(&sigs);
    int status = 1;
    int pending = 0;
    std::string folder = make_dosbox_folder();
    do {
        if (folder.empty()) {
            host::report_line(prefix + "no private temporary folder can be made for DOSBox");
            break;
        }
        std::string own = host::join(folder, "own"), links = host::join(folder, "drives");
        std::string copies = host::join(folder, "copies");
        if (mkdir(own.c_str(), 0700) != 0 || mkdir(links.c_str(), 0700) != 0 || mkdir(copies.c_str(), 0700) != 0 ||
            mkdir(host::join(folder, "home").c_str(), 0700) != 0 ||
            mkfifo(host::join(folder, "dosbox.conf").c_str(), 0600) != 0) {
            host::report_line(prefix + "cannot set up its temporary folder " + folder + ": " + std::strerror(errno));
            break;
        }
        // DOSBox mounts our own plain paths; each is a link to the drive's
        // folder, whatever characters the host path holds.
        std::string config = quick_config;
        config += "[autoexec]\n@ECHO OFF\n";
        bool ready = true;
        for (const DosBoxPlan::Mount& m : plan.mounts) {
            std::string source = m.source;
            if (m.copy) {
                // A drive's copy is what the program would see there: all the
                // disks of a joined drive, not just the root of the last one.
                source = host::join(copies, std::string(1, m.letter));
                std::string error;
                if (m.drive < 0 || mkdir(source.c_str(), 0700) != 0 || !copy_drive_contents(m.drive, source, &error)) {
                    host::report_line(prefix + "cannot copy the write-protected disk in drive " + m.letter + ":");
                    ready = false;
                    break;
                }
            }
            std::string link = host::join(links, std::string(1, m.letter));
            if (symlink(source.c_str(), link.c_str()) != 0) {
                host::report_line(prefix + "cannot set up drive " + m.letter + ": " + std::strerror(errno));
                ready = false;
                break;
            }
            config += std::string("MOUNT ") + m.letter + " " + link + "\n";
        }
        if (!ready) break;
        config += std::string("MOUNT ") + plan.own_letter + " " + own + "\n";
        config += std::string(1, plan.own_letter) + ":\\RUN.BAT\n";

        std::string batch;
        for (const std::string& line : plan.batch) batch += line + "\r\n";
        if (!write_file(host::join(own, "RUN.BAT"), batch)) {
            host::report_line(prefix + "cannot write its batch file: " + std::strerror(errno));
            break;
        }
        if (run.input_redirected) {
            int in = open(host::join(own, "IN.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            bool ok = in >= 0 && copy_fd(0, in);
            if (in >= 0 && close(in) != 0) ok = false;
            if (!ok) {
                host::report_line(prefix + "cannot hand over its input: " + std::strerror(errno));
                break;
            }
        }

        long long deadline = host::monotonic_ms() + (long long)run.timeout_seconds * 1000;
        Attempt a = run_dosbox(dosbox, folder, config, true, deadline, &sigs);
        std::string started = host::join(own, "STARTED.TXT");
        // A quit that came too late for the start-up picture ends DOSBox
        // before the batch file; nothing ran, so run it again without.
        if (a.how == Ended::EXITED && a.splash_cut && !exists(started)) {
            bool by_our_signal = WIFSIGNALED(a.status) && WTERMSIG(a.status) == SIGINT;
            if (by_our_signal || WIFEXITED(a.status)) a = run_dosbox(dosbox, folder, config, false, deadline, &sigs);
        }
        if (a.how == Ended::SIGNALLED) {
            pending = a.signal;
            break;
        }
        if (a.how == Ended::TIMED_OUT) {
            host::report_line(name + " did not end within " + std::to_string(run.timeout_seconds) +
                              " seconds (DOS_PROGRAM_TIMEOUT)");
            break;
        }
        if (a.how == Ended::NOT_STARTED) {
            host::report_line(prefix + "cannot start " + dosbox + ": " + std::strerror(a.exec_errno));
            break;
        }
        int code = 0;
        bool have_code = read_code(host::join(own, "CODE.TXT"), &code);
        std::string out = host::join(own, "OUT.TXT");
        if (!run.output_to_nul && exists(out)) {
            int fd = open(out.c_str(), O_RDONLY | O_CLOEXEC);
            std::fflush(stdout);
            if (fd < 0 || !copy_fd(fd, 1)) {
                if (errno != EPIPE)
                    host::report_line("Cannot write the output of " + name + ": " + std::strerror(errno));
                have_code = false;
                code = -1;
            }
            if (fd >= 0) close(fd);
        }
        if (have_code) {
            status = code;
        } else if (code < 0) {
            // the output could not be written; said above
        } else if (exists(host::join(own, "MISSING.TXT"))) {
            host::report_line(prefix + "DOSBox does not find it");
        } else if (exists(started)) {
            host::report_line(prefix + "DOSBox ended before the program did");
        } else {
            host::report_line(prefix + "DOSBox ended without running it");
        }
    } while (false);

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
