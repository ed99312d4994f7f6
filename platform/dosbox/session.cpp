// A DOSBox session kept between DOS programs: its private folder, its
// sandbox, its start, and each job handed to it through own/GO.
#include "platform/dosbox/session.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dosbox/batch.h"
#include "platform/dosbox/config.h"
#include "platform/dosbox/disk_copy.h"
#include "platform/dosbox/own_programs.h"
#include "platform/dosbox/sandbox.h"
#include "platform/dosbox/start_watch.h"
#include "platform/host.h"
#include "platform/process.h"

namespace dosbox {

namespace {

// What a job leaves on the own drive, removed before the next one.
const char* const job_files[] = {START_MARKER, "CODE.TXT", "OUT.TXT", "MISSING.TXT", "IN.TXT"};

// The file at path holding text; false with *error (why, in words) otherwise.
bool write_file(const std::string& path, const std::string& text, std::string* error) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    errno = 0;  // a write that takes nothing sets none
    bool whole = host::write_all(fd, text.data(), text.size()) == text.size();
    if (!whole) *error = std::strerror(errno ? errno : ENOSPC);
    if (close(fd) != 0 && whole) {
        *error = std::strerror(errno);
        whole = false;
    }
    return whole;
}

// In the temporary folder, else in /tmp when that one has no plain path.
std::string make_dosbox_folder(const std::string& temp) {
    std::vector<std::string> bases = {temp};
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

// A copy's folder emptied and filled again from its disks.
bool fill_copy(const SessionMount& m, const std::string& copies, std::string* error) {
    std::string error_detail;
    bool ok = host::remove_tree(m.source.c_str()) && mkdir(m.source.c_str(), 0700) == 0 &&
              copy_disks(m.roots, m.source, &error_detail);
    if (!ok)
        *error = "cannot copy the write-protected disk in drive " + drive(m.letter) +
                 (host::folder_full(copies) ? " " + host::temp_full_text() : " (" + error_detail + ")");
    return ok;
}

// The private folder: own/ (DOSBox's own drive: the batch files, the FIFOs
// GO and DONE, what a job leaves), drives/ (a link per mount), copies/,
// home/, the FIFO dosbox.conf and errors.txt (bwrap's and DOSBox's standard
// error). The drives' copies are made, and the links DOSBox mounts.
bool set_up(Session* s, const SessionSetup& setup, std::string* error) {
    s->top = make_dosbox_folder(setup.temp);
    if (s->top.empty()) {
        *error = "no private temporary folder can be made for DOSBox";
        return false;
    }
    s->own = host::join(s->top, "own");
    s->links = host::join(s->top, "drives");
    s->copies = host::join(s->top, "copies");
    s->errors = host::join(s->top, "errors.txt");
    if (mkdir(s->own.c_str(), 0700) != 0 || mkdir(s->links.c_str(), 0700) != 0 || mkdir(s->copies.c_str(), 0700) != 0 ||
        mkdir(host::join(s->top, "home").c_str(), 0700) != 0 ||
        mkfifo(host::join(s->top, "dosbox.conf").c_str(), 0600) != 0) {
        *error = "cannot set up its temporary folder " + s->top + ": " + std::strerror(errno);
        return false;
    }
    s->mounts = setup.mounts;
    for (SessionMount& m : s->mounts) {
        if (!m.roots.empty()) {
            m.source = host::join(s->copies, std::string(1, m.letter));
            if (!fill_copy(m, s->copies, error)) return false;
        }
        std::string link = host::join(s->links, std::string(1, m.letter));
        if (symlink(m.source.c_str(), link.c_str()) != 0) {
            *error = "cannot set up drive " + drive(m.letter) + " " + std::strerror(errno);
            return false;
        }
    }
    s->fresh_copies = true;
    s->key = session_key(setup);
    return true;
}

// A regular file's contents (never a FIFO's), at most 1 MB; false for
// anything else, with *error (why, in words) when error is not null.
bool read_regular(const std::string& path, std::string* text, std::string* error = nullptr) {
    text->clear();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    std::string why = fd < 0 ? std::strerror(errno) : "";
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) != 0) why = std::strerror(errno);
    if (why.empty() && !S_ISREG(st.st_mode)) why = "no plain file";
    if (why.empty() && st.st_size > 1 << 20) why = "larger than 1 MB";
    char buf[4096];
    for (ssize_t n = 0; why.empty() && (n = read(fd, buf, sizeof buf)) != 0;) {
        if (n < 0 && errno != EINTR) why = std::strerror(errno);
        if (n > 0) text->append(buf, size_t(n));
    }
    if (fd >= 0) close(fd);
    if (error) *error = why;
    return why.empty();
}

// The own drive as each new DOSBox finds it: written afresh, whatever a
// program left there under another DOSBox (a rewritten batch loop, a
// folder where a file goes).
bool refresh_own(Session* s, const SessionSetup& setup, std::string* error) {
    if (!host::remove_tree(s->own.c_str())) {
        *error = "cannot set up its temporary folder " + s->top + ": what a program left there cannot be removed";
        return false;
    }
    if (mkdir(s->own.c_str(), 0700) != 0) {
        *error = "cannot set up its temporary folder " + s->top + ": " + std::strerror(errno);
        return false;
    }
    const std::pair<const char*, std::string*> programs[] = {{WAITER_NAME, &s->waiter_bytes},
                                                             {CODE_WRITER_NAME, &s->code_writer_bytes}};
    std::string why;
    for (const auto& p : programs) {
        if (!put_own_program(p.first, s->own, error)) return false;
        if (!read_regular(host::join(s->own, p.first), p.second, &why)) {
            *error = std::string("cannot read its copy of ") + p.first + ": " + why;
            return false;
        }
    }
    s->recorder_note.clear();
    s->recorder = put_date_recorder(s->own, &s->recorder_note);
    s->loop_text = loop_batch(*s, setup.own_letter);
    if (!write_file(host::join(s->own, "LOOP.BAT"), s->loop_text, &why)) {
        *error = "cannot write its batch file: " + why;
        return false;
    }
    return true;
}

// How often the own drive is measured while a job runs, and how many
// entries it may hold at most.
constexpr long OWN_DRIVE_CHECK_MS = 200;
constexpr size_t OWN_DRIVE_ENTRIES_MAX = 4096;

// Whether the own drive holds more than it may: in bytes (a file's size or
// the blocks it takes, whichever is more), in entries, or in folder depth.
bool own_drive_overflows(const std::string& own) {
    unsigned long long bytes = 0;
    size_t entries = 0;
    std::vector<std::pair<std::string, int>> folders = {{own, 0}};
    while (!folders.empty()) {
        std::pair<std::string, int> folder = folders.back();
        folders.pop_back();
        DIR* dir = opendir(folder.first.c_str());
        if (!dir) continue;
        bool over = false;
        while (struct dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            struct stat st;
            if (++entries > OWN_DRIVE_ENTRIES_MAX) over = true;
            if (over || fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) break;
            if (S_ISDIR(st.st_mode)) {
                over = folder.second >= 8;
                folders.push_back({host::join(folder.first, e->d_name), folder.second + 1});
            } else {
                bytes += std::max((unsigned long long)st.st_size, (unsigned long long)st.st_blocks * 512);
                over = bytes > OWN_DRIVE_BYTES_MAX;
            }
            if (over) break;
        }
        closedir(dir);
        if (over) return true;
    }
    return false;
}

bool same_file(int fd, const std::string& path) {
    struct stat a, b;
    return fd >= 0 && fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && S_ISFIFO(b.st_mode) &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The job channel on the own drive as this DOSBox was given it: the batch
// loop, the wait and the code writer unchanged, the FIFOs ours, and a job's files (and the
// date log) regular files or absent, so that the next job can be handed
// over, marked and ended as it must be. A program can write there: what it
// changed ends its session instead of a later program's run.
bool channel_sound(const Session& s) {
    std::string text;
    if (!read_regular(host::join(s.own, "LOOP.BAT"), &text) || text != s.loop_text) return false;
    if (!read_regular(host::join(s.own, WAITER_NAME), &text) || text != s.waiter_bytes) return false;
    if (!read_regular(host::join(s.own, CODE_WRITER_NAME), &text) || text != s.code_writer_bytes) return false;
    if (!same_file(s.go_fd, host::join(s.own, "GO")) || !same_file(s.done_fd, host::join(s.own, "DONE"))) return false;
    std::vector<std::string> names(std::begin(job_files), std::end(job_files));
    names.insert(names.end(), {"JOB.BAT", date_log_name()});
    for (const std::string& name : names) {
        struct stat st;
        if (lstat(host::join(s.own, name).c_str(), &st) == 0 ? !S_ISREG(st.st_mode) : errno != ENOENT) return false;
    }
    return true;
}

// What is readable on a FIFO held open, read and dropped.
void drain(int fd) {
    char buf[512];
    for (struct pollfd p = {fd, POLLIN, 0}; poll(&p, 1, 0) == 1 && (p.revents & POLLIN);)
        if (read(fd, buf, sizeof buf) <= 0) break;
}

// A job's own token, in its start marker and its end message, so that no
// stray write to them is taken for a job's start or end.
std::string job_token() {
    unsigned char bytes[8] = {0};
    if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) {
        unsigned long long t = (unsigned long long)host::monotonic_ms() ^ ((unsigned long long)getpid() << 40);
        std::memcpy(bytes, &t, sizeof bytes);
    }
    std::string token;
    for (unsigned char b : bytes) {
        token += "0123456789ABCDEF"[b >> 4];
        token += "0123456789ABCDEF"[b & 15];
    }
    return token;
}

// How long bwrap may take to follow its DOSBox before it is killed too.
constexpr long long BWRAP_END_MS = 2000;

// Ends DOSBox, keeping the folder. In the sandbox DOSBox itself is killed
// and bwrap, which reaps it, is waited for: killed first, bwrap would leave
// DOSBox to its parent-death signal, a moment after we have gone.
void stop(Session* s) {
    if (s->pid > 0) {
        int ws;
        if (s->sandboxed) signal_dosbox(s->pid, true, SIGKILL);
        if (!s->sandboxed || !host::wait_child_until(s->pid, &ws, host::monotonic_ms() + BWRAP_END_MS))
            host::kill_child(s->pid, &ws);
    }
    if (s->pidfd >= 0) close(s->pidfd);
    s->pid = 0;
    s->pidfd = -1;
}

// What the wait for DOSBox watches besides its own files.
struct Watch {
    Signals* sigs;
    int client_fd;
};

// How the start-up picture is cut on a start.
enum class Cut { NONE, SPLASH, TEST_EARLY };

enum class Woke { TIMEOUT, DOSBOX, SIGNAL, CLIENT, FD };

// Waits up to ms (-1: no limit) for DOSBox's end, a signal, the client, or
// fd (-1 for none) becoming readable. The first of these that holds.
Woke wait_for(Session* s, const Watch& w, int fd, int extra_fd, long ms, int* signal) {
    for (;;) {
        struct pollfd p[5];
        int n = 0;
        p[n++] = {fd, POLLIN, 0};
        p[n++] = {extra_fd, POLLIN, 0};
        p[n++] = {s->pidfd, POLLIN, 0};
        p[n++] = {w.sigs->fd(), POLLIN, 0};
        p[n++] = {w.client_fd, POLLIN, 0};
        int r = poll(p, nfds_t(n), int(ms));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return Woke::TIMEOUT;
        if (p[0].revents) return Woke::FD;
        if (p[1].revents) return Woke::FD;
        if (p[2].revents) return Woke::DOSBOX;
        if (p[3].revents) {
            struct signalfd_siginfo si;
            while (read(w.sigs->fd(), &si, sizeof si) == ssize_t(sizeof si))
                if (si.ssi_signo != SIGCHLD) {
                    *signal = int(si.ssi_signo);
                    return Woke::SIGNAL;
                }
            continue;
        }
        if (p[4].revents) return Woke::CLIENT;
    }
}

long ms_left(long long deadline) {
    long long left = deadline - host::monotonic_ms();
    return left <= 0 ? 0 : long(std::min(left, 1LL << 30));
}

// An end for what woke a wait that was not its own business.
bool ended_by(Session* s, Woke woke, int signal, JobEnd* end) {
    switch (woke) {
        case Woke::TIMEOUT: end->how = JobEnd::TIMED_OUT; break;
        case Woke::SIGNAL:
            end->how = JobEnd::SIGNALLED;
            end->signal = signal;
            break;
        case Woke::CLIENT: end->how = JobEnd::ABORTED; break;
        case Woke::DOSBOX: end->how = JobEnd::DOSBOX_ENDED; break;
        case Woke::FD: return false;
    }
    stop(s);
    return true;
}

// New FIFOs for each DOSBox: one that was ended may not yet be gone, and
// must not take the next one's message.
bool make_fifos(Session* s, std::string* error) {
    if (s->go_fd >= 0) close(s->go_fd);
    if (s->done_fd >= 0) close(s->done_fd);
    s->go_fd = s->done_fd = -1;
    std::string go = host::join(s->own, "GO"), done = host::join(s->own, "DONE");
    unlink(go.c_str());
    unlink(done.c_str());
    if (mkfifo(go.c_str(), 0600) != 0 || mkfifo(done.c_str(), 0600) != 0 ||
        (s->go_fd = open(go.c_str(), O_RDWR | O_CLOEXEC)) < 0 ||
        (s->done_fd = open(done.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0) {
        *error = "cannot set up its temporary folder " + s->top + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Starts DOSBox on the session's folder and gives it its configuration;
// then the cut. False with *end when it ended before it read it, or was
// stopped meanwhile.
bool start(Session* s, const SessionSetup& setup, Cut cut, long long deadline, const Watch& w, JobEnd* end) {
    s->cut = s->late_cut_sent = false;
    s->day = local_day_now();
    if (!refresh_own(s, setup, &end->error) || !make_fifos(s, &end->error)) {
        end->how = JobEnd::FAILED;
        return false;
    }
    int err_fd = open(s->errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    Sandbox box;
    if (!setup.bwrap.empty()) box = make_sandbox(*s, setup);
    host::Child child;
    std::string why;
    bool spawned = start_dosbox(setup.dosbox, s->top, box, err_fd, *w.sigs, &child, &why);
    bool running = spawned && host::started(&child, &why);
    if (err_fd >= 0) close(err_fd);
    const std::string& program = box.bwrap.empty() ? setup.dosbox : box.bwrap;
    if (spawned) {
        s->pid = child.pid;
        s->sandboxed = !box.bwrap.empty();
        s->pidfd = int(syscall(SYS_pidfd_open, child.pid, 0));
    }
    if (!running) {
        stop(s);
        end->how = JobEnd::FAILED;
        end->error = "cannot start " + program + ": " + why;
        return false;
    }
    std::string fifo = host::join(s->top, "dosbox.conf"), config = config_text(*s, setup.own_letter);
    bool whole = false;
    while (!give_config(fifo, config, &whole)) {
        int signal = 0;
        long step = std::min(ms_left(deadline), 2L);
        Woke woke = step ? wait_for(s, w, -1, -1, step, &signal) : Woke::TIMEOUT;
        if (woke == Woke::TIMEOUT && step) continue;
        ended_by(s, woke, signal, end);
        std::string why = woke == Woke::DOSBOX ? sandbox_failure(s->errors) : "";
        if (!why.empty() && !box.bwrap.empty()) {
            end->how = JobEnd::FAILED;
            end->error = "no sandbox can be made (" + why + ")" + host::UNCONFINED_HINT;
        }
        return false;
    }
    if (whole && cut == Cut::SPLASH) signal_dosbox(s->pid, !box.bwrap.empty(), SIGINT);
    if (whole && cut == Cut::TEST_EARLY) signal_dosbox(s->pid, !box.bwrap.empty(), SIGKILL);
    s->cut = whole && (cut == Cut::SPLASH || cut == Cut::TEST_EARLY);
    return true;
}

// The job's files on the own drive, what an earlier job left removed. Its
// batch file writes token into the start marker and, at its end, to DONE.
bool hand_over(Session* s, const SessionSetup& setup, const Job& job, const std::string& token, std::string* error) {
    for (const char* name : job_files) unlink(host::join(s->own, name).c_str());
    drain(s->go_fd);
    drain(s->done_fd);
    if (s->recorder) truncate(host::join(s->own, date_log_name()).c_str(), 0);
    for (const SessionMount& m : s->mounts)
        if (m.copy_each_job && !s->fresh_copies && !fill_copy(m, s->copies, error)) return false;
    s->fresh_copies = false;
    std::string o = drive(setup.own_letter) + "\\";
    std::string marker = std::string("ECHO 1>") + o + START_MARKER, batch;
    for (const std::string& line : job.lines)
        batch += (line == marker ? "ECHO " + token + ">" + o + START_MARKER : line) + "\r\n";
    batch += "ECHO " + token + ">" + o + "DONE\r\n";
    std::string why;
    if (!write_file(host::join(s->own, "JOB.BAT"), batch, &why)) {
        *error = "cannot write its batch file: " + why;
        return false;
    }
    if (job.input_fd < 0) return true;
    int in = open(host::join(s->own, "IN.TXT").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    why = in < 0 ? std::strerror(errno) : "";
    bool ok = in >= 0 && host::copy_all(job.input_fd, in, &why);
    if (in >= 0 && close(in) != 0) {
        why = std::strerror(errno);
        ok = false;
    }
    if (!ok) *error = "cannot hand over its input: " + why;
    return ok;
}

// Hands the job to the waiting batch file and waits for its end.
JobEnd run_job(Session* s, const SessionSetup& setup, const Job& job, const Watch& w) {
    JobEnd end;
    StartWatch start;
    std::string token = job_token(), got;
    if (!hand_over(s, setup, job, token, &end.error)) {
        end.how = JobEnd::FAILED;
        stop(s);
        return end;
    }
    std::string why;
    if (!start.watch(s->own, START_MARKER, &why)) {
        end.how = JobEnd::FAILED;
        end.error = "cannot watch its private folder: " + why;
        stop(s);
        return end;
    }
    unsigned long ticks = bios_ticks_now();
    unsigned char go[5] = {'J', (unsigned char)(ticks), (unsigned char)(ticks >> 8), (unsigned char)(ticks >> 16),
                           (unsigned char)(ticks >> 24)};
    if (host::write_all(s->go_fd, go, sizeof go) != sizeof go) {
        end.how = JobEnd::FAILED;
        end.error = std::string("cannot hand it to DOSBox: ") + std::strerror(errno);
        stop(s);
        return end;
    }
    for (;;) {
        if (setup.test == host::TestCut::LATE && !s->late_cut_sent && start.seen()) {
            signal_dosbox(s->pid, !setup.bwrap.empty(), SIGINT);
            s->late_cut_sent = s->cut = true;
        }
        int signal = 0;
        long wait = std::min(ms_left(job.deadline), OWN_DRIVE_CHECK_MS);
        Woke woke = wait_for(s, w, s->done_fd, start.seen() ? -1 : start.fd(), wait, &signal);
        if (woke == Woke::TIMEOUT && ms_left(job.deadline) > 0) {
            if (!own_drive_overflows(s->own)) continue;
            end.started = start.seen();
            end.how = JobEnd::OVERFLOWED;
            stop(s);
            break;
        }
        if (woke == Woke::FD) {
            start.seen();
            char buf[64];
            for (ssize_t n; (n = read(s->done_fd, buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
            if (got.find(token + "\r\n") == std::string::npos) {  // the marker's events, or a stray write
                if (got.size() > 256) got.erase(0, got.size() - 64);
                continue;
            }
            end.how = JobEnd::DONE;
            // A channel the program changed is not used again: what runs
            // on it now is not ours.
            if (!channel_sound(*s)) stop(s);
            break;
        }
        end.started = start.seen();
        ended_by(s, woke, signal, &end);
        break;
    }
    end.started = end.started || start.seen();
    return end;
}

// The exit code the batch file wrote: a number from 0 to 255 alone on its
// line; -1 for anything else.
int read_code(const std::string& path) {
    std::string text;
    if (!read_regular(path, &text) || text.size() > 16) return -1;
    auto blank = [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.back())) text.pop_back();
    while (!text.empty() && blank(text[0])) text.erase(0, 1);
    if (text.empty() || text.size() > 3) return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n <= 255 ? n : -1;
}

// A file the job left, opened to be read: a regular file only (the own
// drive is DOSBox's to write). -1 with *error (and *not_plain for anything
// but a regular file) when it is there and cannot be read; -1 and no error
// when it is not there.
int open_left(const std::string& path, std::string* error, bool* not_plain) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) *error = std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        bool folder = S_ISDIR(st.st_mode);
        close(fd);
        *error = std::strerror(folder ? EISDIR : EINVAL);
        *not_plain = true;
        return -1;
    }
    return fd;
}

// What the job left on the own drive, into *end.
void take_results(const Session& s, JobEnd* end) {
    end->code = read_code(host::join(s.own, "CODE.TXT"));
    struct stat st;
    end->missing = lstat(host::join(s.own, "MISSING.TXT").c_str(), &st) == 0;
    bool not_plain = false;
    end->output_fd = open_left(host::join(s.own, "OUT.TXT"), &end->output_error, &not_plain);
    if (end->recorder) {
        end->date_log = host::join(s.own, date_log_name());
        std::string why;
        not_plain = false;
        end->dates_fd = open_left(end->date_log, &why, &not_plain);
        if (end->dates_fd < 0)
            end->dates_error = not_plain ? "the date log " + end->date_log + " is no plain file"
                                         : "cannot read the date log " + end->date_log + ": " +
                                               (why.empty() ? std::strerror(ENOENT) : why);
    }
    if (end->code < 0) end->own_full = host::folder_full(s.own);
}

}  // namespace

std::string session_key(const SessionSetup& setup) {
    std::string key = setup.dosbox + '\n' + setup.bwrap + '\n' + setup.temp + '\n' + char('0' + int(setup.test)) +
                      setup.own_letter + '\n';
    for (const SessionMount& m : setup.mounts) {
        key += std::string(1, m.letter) + (m.write_protected ? "r" : "w") + (m.copy_each_job ? "e" : "") + m.seen +
               ":" + std::to_string(m.source.size()) + ":" + m.source;
        for (const std::string& r : m.roots) key += "+" + std::to_string(r.size()) + ":" + r;
        key += '\n';
    }
    return key;
}

unsigned long bios_ticks_now() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local;
    localtime_r(&now.tv_sec, &local);
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
    // The PIT's 1,193,182 Hz divided by 65,536: about 18.2 ticks a second.
    return (unsigned long)(seconds * 1193182.0 / 65536.0) % 0x1800B0UL;
}

int local_day_now() {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    return int((now + local.tm_gmtoff) / 86400);
}

JobEnd session_run(Session* s, const SessionSetup& setup, const Job& job, Signals* sigs, int client_fd) {
    Watch w = {sigs, client_fd};
    std::string key = session_key(setup);
    if (!s->top.empty() && s->key != key) session_end(s);
    JobEnd end;
    if (s->top.empty() && !set_up(s, setup, &end.error)) {
        session_end(s);
        end.how = JobEnd::FAILED;
        return end;
    }
    if (s->pid > 0 && waitpid(s->pid, nullptr, WNOHANG) == s->pid) {  // ended while it waited for a job
        s->pid = 0;
        stop(s);
    }
    if (s->pid > 0 && s->day != local_day_now()) stop(s);  // DOS would show yesterday's date
    if (s->pid > 0 && !channel_sound(*s)) stop(s);
    bool kept = s->pid > 0;
    for (int attempt = 0;; ++attempt) {
        if (!s->pid) {
            // The late test cut comes with the job's start marker instead.
            Cut cut = attempt || setup.test == host::TestCut::LATE ? Cut::NONE
                      : setup.test == host::TestCut::EARLY         ? Cut::TEST_EARLY
                                                                   : Cut::SPLASH;
            end = JobEnd();
            if (!start(s, setup, cut, job.deadline, w, &end)) break;
        }
        bool cut = s->cut;
        end = run_job(s, setup, job, w);
        // Cut short before the program's start (by us, or in a session kept
        // from an earlier job): it never ran, and runs once more.
        if (end.how == JobEnd::DOSBOX_ENDED && !end.started && (cut || kept) && attempt == 0) {
            kept = false;
            continue;
        }
        break;
    }
    end.recorder = end.how == JobEnd::DONE && s->recorder;
    if (!s->recorder_note.empty()) end.notes.push_back(s->recorder_note);
    if (end.how == JobEnd::DONE || end.how == JobEnd::DOSBOX_ENDED) take_results(*s, &end);
    return end;
}

std::vector<int> result_fds(const JobEnd& end) {
    std::vector<int> fds;
    if (end.output_fd >= 0) fds.push_back(end.output_fd);
    if (end.dates_fd >= 0) fds.push_back(end.dates_fd);
    return fds;
}

void close_results(JobEnd* end) {
    if (end->output_fd >= 0) close(end->output_fd);
    if (end->dates_fd >= 0) close(end->dates_fd);
    end->output_fd = end->dates_fd = -1;
}

void session_end(Session* s) {
    stop(s);
    if (s->go_fd >= 0) close(s->go_fd);
    if (s->done_fd >= 0) close(s->done_fd);
    if (!s->top.empty()) host::remove_tree(s->top.c_str());
    *s = Session();
}

}  // namespace dosbox
