// The disks that are read at once (the parts of a joined disk, the disks of
// one drive) are read side by side, each on a thread of its own. What each
// tells is told afterwards in their order, as if they had been read one after
// another. The threads hold every signal: while they run this thread takes
// the ending signals itself, and on one it stops their tools and waits for
// them before the clean-ups remove the private folder, so that no thread
// makes a file in it while it goes (a job may make the folder itself: no
// handler runs meanwhile).
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/disks/image_check.h"
#include "platform/disks/intake.h"
#include "platform/disks/kinds.h"
#include "platform/signals.h"

namespace host {

namespace {

// True on a thread of side_by_side's: its own jobs run on threads of theirs
// and are stopped through the outermost's.
thread_local bool in_job = false;

void run_in_turn(const std::vector<std::function<bool()>>& jobs) {
    for (const std::function<bool()>& job : jobs)
        if (!job()) return;
}

// Runs a job on the thread it is called on, its notices into *notes and its
// tools started with tool_mask.
bool run_job(const std::function<bool()>& job, const sigset_t* tool_mask, std::vector<std::string>* notes) {
    bool was = in_job;
    in_job = true;
    const sigset_t* mask_was = set_thread_tool_mask(tool_mask);
    std::vector<std::string>* notes_were = capture_disk_notices(notes);
    bool ok = job();
    capture_disk_notices(notes_were);
    set_thread_tool_mask(mask_was);
    in_job = was;
    return ok;
}

// The threads of the jobs, started with every signal held; a job whose
// thread cannot be made runs here, in its turn. Each tells `done` its end.
std::vector<std::thread> start_jobs(const std::vector<std::function<bool()>>& jobs, const sigset_t* tool_mask,
                                    std::vector<std::vector<std::string>>* notes, std::vector<char>* ok, int done) {
    auto one_job = [&jobs, tool_mask, notes, ok, done](size_t i) {
        (*ok)[i] = run_job(jobs[i], tool_mask, &(*notes)[i]);
        uint64_t one = 1;
        if (done >= 0 && write(done, &one, sizeof one) != sizeof one) return;  // an eventfd takes it
    };
    std::vector<std::thread> threads(jobs.size());
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::vector<size_t> here;
    for (size_t i = 0; i < jobs.size(); ++i) {
        try {
            threads[i] = std::thread(one_job, i);
        } catch (const std::system_error&) {
            here.push_back(i);
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    for (size_t i : here) one_job(i);
    return threads;
}

void join_all(std::vector<std::thread>* threads) {
    for (std::thread& t : *threads)
        if (t.joinable()) t.join();
}

// What the jobs told, in their order, as if told one after another: none
// after the first that failed.
void tell_notes(const std::vector<std::vector<std::string>>& notes, const std::vector<char>& ok) {
    for (size_t i = 0; i < notes.size(); ++i) {
        for (const std::string& line : notes[i]) add_disk_notice(line);
        if (!ok[i]) return;
    }
}

}  // namespace

void side_by_side(const std::vector<std::function<bool()>>& jobs) {
    if (jobs.size() < 2) return run_in_turn(jobs);
    std::vector<std::vector<std::string>> notes(jobs.size());
    std::vector<char> ok(jobs.size(), 1);
    if (in_job) {
        // Inside another's job: its thread takes the signals and stops the tools.
        const sigset_t* mask = set_thread_tool_mask(nullptr);
        set_thread_tool_mask(mask);
        std::vector<std::thread> threads = start_jobs(jobs, mask, &notes, &ok, -1);
        join_all(&threads);
        return tell_notes(notes, ok);
    }
    // The stop is only ever set on the way out, and stays open: a tool
    // polling it on another thread (a conversion started ahead) never polls
    // a descriptor that has become another file's.
    static int stop = -1;
    if (stop < 0) stop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    set_tool_stop(stop);
    int done = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::unique_ptr<SignalTake> held;
    if (done >= 0 && stop >= 0) held = std::make_unique<SignalTake>();
    if (!held || held->fd() < 0) {
        held.reset();  // the signals as they were, for the jobs in turn
        if (done >= 0) close(done);
        return run_in_turn(jobs);
    }
    const SignalTake& take = *held;
    std::vector<std::thread> threads = start_jobs(jobs, &take.mask_before(), &notes, &ok, done);
    int ending = 0;
    for (uint64_t finished = 0; finished < jobs.size() && !ending;) {
        struct pollfd p[2] = {{done, POLLIN, 0}, {take.fd(), POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        uint64_t n = 0;
        if ((p[0].revents & POLLIN) && read(done, &n, sizeof n) == sizeof n) finished += n;
        struct signalfd_siginfo info;
        while (!ending && (p[1].revents & POLLIN) && read(take.fd(), &info, sizeof info) == sizeof info) {
            // SIGXFSZ for a write of our own (a job run here) fails that
            // write as on a full disk, as signals.h's handler has it.
            bool own_size = info.ssi_signo == SIGXFSZ && info.ssi_code == SI_USER && pid_t(info.ssi_pid) == getpid();
            if (info.ssi_signo != SIGCHLD && !own_size) ending = int(info.ssi_signo);
        }
    }
    if (ending) {
        uint64_t one = 1;
        ssize_t put = write(stop, &one, sizeof one);  // an eventfd always takes it
        (void)put;
    }
    join_all(&threads);
    close(done);
    if (ending) end_by_signal(ending);
    tell_notes(notes, ok);
}

}  // namespace host
