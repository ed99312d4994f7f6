// Runs a planned DOS program in DOSBox, in a bubblewrap sandbox: a private
// folder with its configuration, the drives' folders (write-protected ones
// read-only), the batch file and the captured output and exit code, removed
// afterwards.
#include "platform/command_com/dosbox_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
        // Named with our PID, so that a later run removes it if we are killed.
        std::string made = host::make_private_folder(base, "tabrix-dosbox-" + std::to_string(getpid()) + "-");
        if (made.empty()) continue;
        if (plain_path(made)) return made;
        rmdir(made.c_str());
    }
    return "";
}

// A quick start: no sound devices, MIDI, joystick or serial ports.
const char quick_head[] =
    "[sdl]\n"
    "fullscreen=false\n"
    "output=surface\n"
    "autolock=false\n"
    "waitonerror=false\n"
    "priority=normal,normal\n"
    "[dosbox]\n"
    "machine=svga_s3\n";
const char quick_tail[] =
    "[render]\n"
    "frameskip=0\n"
    "scaler=none\n"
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

}  // namespace

std::string dosbox_config(const DosBoxTuning& t) {
    return std::string(quick_head) + "memsize=" + std::to_string(t.memsize) + "\n" + quick_tail +
           "[cpu]\ncore=" + t.core + "\ncycles=" + t.cycles + "\n";
}

namespace {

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
// joined disks' copies), home/, the FIFO dosbox.conf and the standard error
// of bwrap and DOSBox, errors.txt.
struct RunFolder {
    std::string top, own, links, copies, errors;
};

bool set_up_folder(const std::string& top, const std::string& prefix, RunFolder* f) {
    f->top = top;
    f->own = host::join(top, "own");
    f->links = host::join(top, "drives");
    f->copies = host::join(top, "copies");
    f->errors = host::join(top, "errors.txt");
    if (mkdir(f->own.c_str(), 0700) != 0 || mkdir(f->links.c_str(), 0700) != 0 || mkdir(f->copies.c_str(), 0700) != 0 ||
        mkdir(host::join(top, "home").c_str(), 0700) != 0 ||
        mkfifo(host::join(top, "dosbox.conf").c_str(), 0600) != 0) {
        host::report_line(prefix + "cannot set up its temporary folder " + top + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

// What the sandbox shows besides the drives: /usr read-only with the links
// (or folders) of the root that lead into it, /proc, /dev, an empty /tmp.
std::vector<std::string> sandbox_base(const std::string& dosbox) {
    std::vector<std::string> args = {"--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
                                     "--as-pid-1",    "--ro-bind",         "/usr",          "/usr"};
    for (const char* top : {"/bin", "/sbin", "/lib", "/lib64", "/lib32", "/libx32"}) {
        struct stat st;
        if (lstat(top, &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char to[PATH_MAX];
            ssize_t n = readlink(top, to, sizeof to - 1);
            if (n <= 0) continue;
            to[n] = 0;
            args.insert(args.end(), {"--symlink", to, top});
        } else if (S_ISDIR(st.st_mode)) {
            args.insert(args.end(), {"--ro-bind", top, top});
        }
    }
    args.insert(args.end(), {"--proc", "/proc", "--dev", "/dev", "--tmpfs", "/tmp"});
    if (dosbox.compare(0, 5, "/usr/") != 0) args.insert(args.end(), {"--ro-bind", dosbox, dosbox});
    return args;
}

// A drive as DOSBox is given it: the host folder, and whether the sandbox
// shows it read-only.
struct Shown {
    std::string folder;
    bool read_only = false;
};

// DOSBox mounts our own plain paths; each is a link to the drive's folder,
// whatever characters the host path holds. In the sandbox every folder is
// bound at its own path, a write-protected one read-only. Disks joined with
// '+' need one folder: they are copied (read-only in the sandbox); so is a
// write-protected disk outside the sandbox, where nothing could keep it from
// changes. The MOUNT lines go to *config.
bool mount_drives(const DosBoxPlan& plan, const RunFolder& f, bool confined, const std::string& prefix,
                  std::vector<Shown>* shown, std::string* config) {
    for (const DosBoxPlan::Mount& m : plan.mounts) {
        std::string source = m.source;
        bool joined = m.drive >= 0 && host::drive_roots(m.drive).size() > 1;
        if (m.write_protected && (joined || !confined)) {
            // A drive's copy is what the program would see there: all the
            // disks of a joined drive, not just the root of the last one.
            source = host::join(f.copies, std::string(1, m.letter));
            std::string error;
            if (m.drive < 0 || mkdir(source.c_str(), 0700) != 0 || !copy_drive_contents(m.drive, source, &error)) {
                host::report_line(prefix + "cannot copy the write-protected disk in drive " + m.letter + ":" +
                                  (host::folder_full(f.copies) ? " " + host::temp_full_text() : ""));
                return false;
            }
        }
        shown->push_back({source, m.write_protected});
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

// The sandbox's mounts: the drives' folders (the outer ones first, so that a
// folder inside another keeps its own binding), then the private folder,
// whose links and copies DOSBox only reads.
Sandbox make_sandbox(const std::string& bwrap, const std::string& dosbox, const RunFolder& f,
                     std::vector<Shown> shown) {
    Sandbox box;
    box.bwrap = bwrap;
    box.args = sandbox_base(dosbox);
    std::stable_sort(shown.begin(), shown.end(),
                     [](const Shown& a, const Shown& b) { return a.folder.size() < b.folder.size(); });
    for (const Shown& s : shown)
        if (s.folder.compare(0, f.top.size() + 1, f.top + "/") != 0)
            box.args.insert(box.args.end(), {s.read_only ? "--ro-bind" : "--bind", s.folder, s.folder});
    box.args.insert(box.args.end(), {"--bind", f.top, f.top, "--ro-bind", f.links, f.links, "--ro-bind", f.copies,
                                     f.copies, "--chdir", f.top});
    return box;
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

// The first line bwrap wrote about a sandbox it could not make, else "".
std::string sandbox_failure(const std::string& errors) {
    FILE* in = std::fopen(errors.c_str(), "rb");
    if (!in) return "";
    char line[512];
    std::string found;
    while (found.empty() && std::fgets(line, sizeof line, in)) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (l.compare(0, 7, "bwrap: ") == 0) found = l;
    }
    std::fclose(in);
    return found;
}

// A cut that ended DOSBox before the batch file marked the program's start
// is repeated without a cut: the program provably never ran. Once the marker
// was seen, never: whatever ended DOSBox then, the program had started.
Attempt run_exactly_once(const std::string& dosbox, const RunFolder& f, const std::string& config, const Sandbox& box,
                         int err_fd, TestCut test, StartWatch* start, long long deadline, Signals* sigs) {
    Cut cut = test == TestCut::EARLY ? Cut::TEST_EARLY : test == TestCut::LATE ? Cut::TEST_LATE : Cut::SPLASH;
    Attempt a = run_dosbox(dosbox, f.top, config, box, err_fd, cut, start, deadline, sigs);
    if (a.how == Ended::EXITED && a.cut && !start->seen())
        a = run_dosbox(dosbox, f.top, config, box, err_fd, Cut::NONE, start, deadline, sigs);
    return a;
}

// What the program left in own/: its output is passed on, and its exit code
// is command.com's status; 1 after a line when there is none.
int program_result(const DosRun& run, const RunFolder& f, bool started, const std::string& name,
                   const std::string& prefix) {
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
    } else if (host::folder_full(f.own)) {
        // Its output or exit code had no room.
        host::report_line(prefix + host::temp_full_text());
    } else if (started) {
        host::report_line(prefix + "DOSBox ended before the program did");
    } else {
        host::report_line(prefix + "DOSBox ended without running it");
    }
    return 1;
}

const char unconfined_hint[] = "; DOS_PROGRAM_UNCONFINED=1 runs it without one";

// The run in its private folder (empty: none could be made), in the sandbox
// when bwrap is given. A signal taken meanwhile goes to *pending.
int run_in_folder(const DosRun& run, const DosBoxPlan& plan, const std::string& dosbox, const std::string& bwrap,
                  TestCut test, const std::string& top, Signals* sigs, int* pending) {
    std::string name = dos_program_name(run.program);
    std::string prefix = "Cannot run DOS program " + name + ": ";
    if (top.empty()) {
        host::report_line(prefix + "no private temporary folder can be made for DOSBox");
        return 1;
    }
    RunFolder f;
    std::string config = dosbox_config();
    config += "[autoexec]\n@ECHO OFF\n";
    std::vector<Shown> shown;
    if (!set_up_folder(top, prefix, &f) || !mount_drives(plan, f, !bwrap.empty(), prefix, &shown, &config) ||
        !write_run_files(run, plan, f, prefix))
        return 1;
    AfterRun after;
    before_run(f.own, name, &after);
    Sandbox box;
    if (!bwrap.empty()) box = make_sandbox(bwrap, dosbox, f, shown);
    StartWatch start;
    if (!start.watch(f.own, START_MARKER)) {
        host::report_line(prefix + "cannot watch its private folder: " + std::strerror(errno));
        return 1;
    }
    int err_fd = open(f.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    long long deadline = host::monotonic_ms() + (long long)run.timeout_seconds * 1000;
    Attempt a = run_exactly_once(dosbox, f, config, box, err_fd, test, &start, deadline, sigs);
    if (err_fd >= 0) close(err_fd);
    switch (a.how) {
        case Ended::SIGNALLED: *pending = a.signal; return 1;
        case Ended::TIMED_OUT:
            host::report_line(name + " did not end within " + std::to_string(run.timeout_seconds) +
                              " seconds (DOS_PROGRAM_TIMEOUT)");
            return 1;
        case Ended::NOT_STARTED:
            host::report_line(prefix + "cannot start " + (box.bwrap.empty() ? dosbox : box.bwrap) + ": " +
                              std::strerror(a.exec_errno));
            return 1;
        case Ended::EXITED: break;
    }
    if (!a.config_given && !box.bwrap.empty()) {
        std::string why = sandbox_failure(f.errors);
        if (!why.empty()) {
            host::report_line(prefix + "no sandbox can be made (" + why + ")" + unconfined_hint);
            return 1;
        }
    }
    bool trusted = after_run(plan, f.own, after, name);
    int status = program_result(run, f, start.seen(), name, prefix);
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
    TestCut test = test_cut_setting();
    std::string bwrap;
    if (!unconfined_setting()) {
        bwrap = host::find_on_path("bwrap");
        if (bwrap.empty()) {
            host::report_line("Cannot run DOS program " + dos_program_name(run.program) +
                              ": no sandbox can be made (bwrap is missing: install the Debian package bubblewrap)" +
                              unconfined_hint);
            return 1;
        }
    }
    Signals sigs;
    take_signals(&sigs);
    int pending = 0;
    std::string folder = make_dosbox_folder();
    int status = run_in_folder(run, plan, dosbox, bwrap, test, folder, &sigs, &pending);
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
