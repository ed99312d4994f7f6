// Runs a planned DOS program in a DOSBox session: the one its owner keeps
// (see session_owner.h), else one of its own. What the program leaves on the own drive
// (its output, its exit code, the dates it set) is taken up here.
#include "platform/command_com/dosbox_runner.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_com/after_run.h"
#include "platform/command_com/session_owner.h"
#include "platform/dos/dos_host.h"
#include "platform/dosbox/process.h"
#include "platform/dosbox/session.h"
#include "platform/host.h"
#include "platform/process.h"

namespace command_com {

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

// What the program left, as the session took it: its output is passed on,
// and its exit code is command.com's status; 1 after a line when there is
// none. A program whose batch file ran to its end (done) after its start
// marker ran: what is missing then is its exit code, for want of room when
// the private folder has none.
int program_result(const DosRun& run, const JobEnd& end, bool done, const std::string& name,
                   const std::string& prefix) {
    bool started = end.started;
    if (!run.output_to_nul && (end.output_fd >= 0 || !end.output_error.empty())) {
        std::fflush(stdout);
        std::string why = end.output_error;
        bool reader_gone = false;
        bool written = end.output_fd >= 0 && host::copy_all(end.output_fd, 1, &why, &reader_gone);
        if (!written) {
            if (!reader_gone) host::report_line("Cannot write the output of " + name + ": " + why);
            return 1;
        }
    }
    if (end.code >= 0) return end.code;
    if (end.missing) {
        host::report_line(prefix + "DOSBox does not find it");
    } else if (done) {
        // Without its start marker (no inode for it) it may not have run.
        std::string full = end.own_full ? ": " + host::temp_full_text() : std::string();
        host::report_line(name + (started ? ": its exit code is lost" : ": it may not have run") + full);
    } else if (!started && end.own_full) {
        // DOSBox had no room to start in.
        host::report_line(prefix + host::temp_full_text());
    } else if (started) {
        host::report_line(prefix + "DOSBox ended before the program did");
    } else {
        host::report_line(prefix + "DOSBox ended without running it");
    }
    return 1;
}

// The drives as the session shows them. Disks joined with '+' need one
// folder: they are copied (read-only in the sandbox); so is a write-protected
// disk outside the sandbox, where nothing could keep it from changes. A copy
// of disks that may change meanwhile is made again for each job.
SessionSetup session_setup(const DosBoxPlan& plan, const std::string& dosbox, const std::string& bwrap,
                           host::TestCut test) {
    SessionSetup setup;
    setup.dosbox = dosbox;
    setup.bwrap = bwrap;
    setup.temp = host::temp_folder();
    setup.test = test;
    setup.own_letter = plan.own_letter;
    for (const DosBoxPlan::Mount& m : plan.mounts) {
        dosbox::SessionMount sm;
        sm.letter = m.letter;
        sm.source = m.source;
        sm.write_protected = m.write_protected;
        bool joined = m.drive >= 0 && host::drive_roots(m.drive).size() > 1;
        if (m.write_protected && m.drive >= 0 && (joined || bwrap.empty())) {
            sm.source.clear();
            sm.roots = host::drive_roots(m.drive);
            sm.copy_each_job = !host::drive_is_fixed(m.drive);
        }
        for (const std::string& folder : sm.roots.empty() ? std::vector<std::string>{sm.source} : sm.roots) {
            struct stat st;
            sm.seen += stat(folder.c_str(), &st) == 0 ? std::to_string((unsigned long long)st.st_dev) + ":" +
                                                            std::to_string((unsigned long long)st.st_ino) + " "
                                                      : "- ";
        }
        setup.mounts.push_back(sm);
    }
    return setup;
}

// command.com's status from the job's end; a signal taken goes to *pending.
int job_status(const DosRun& run, const DosBoxPlan& plan, const JobEnd& end, AfterRun after, int* pending) {
    std::string name = dos_program_name(run.program);
    std::string prefix = "Cannot run DOS program " + name + ": ";
    // What a program that never ran would have lost is no news.
    bool may_have_run = end.how != JobEnd::FAILED && end.how != JobEnd::ABORTED;
    if (may_have_run)
        for (const std::string& note : end.notes) host::report_line(name + ": " + note);
    switch (end.how) {
        case JobEnd::SIGNALLED: *pending = end.signal; return 1;
        case JobEnd::ABORTED: return 1;
        case JobEnd::TIMED_OUT:
            host::report_line(name + " did not end within " + std::to_string(run.timeout_seconds) +
                              " seconds (DOS_PROGRAM_TIMEOUT)");
            return 1;
        case JobEnd::OVERFLOWED:
            host::report_line(name + " was ended: it wrote more than " +
                              std::to_string(dosbox::OWN_DRIVE_BYTES_MAX >> 20) +
                              " MB to the drive that takes its output");
            return 1;
        case JobEnd::FAILED: host::report_line(prefix + end.error); return 1;
        case JobEnd::DONE:
        case JobEnd::DOSBOX_ENDED: break;
    }
    after.recorder = end.recorder;
    bool trusted = after_run(plan, end, after, name);
    int status = program_result(run, end, end.how == JobEnd::DONE, name, prefix);
    return trusted || status ? status : 1;
}

}  // namespace

int run_dos_plan(const DosRun& run, const DosBoxPlan& plan) {
    std::string dosbox = host::find_on_path("dosbox");
    if (dosbox.empty()) {
        host::report_line("Cannot run DOS program " + dos_program_name(run.program) +
                          ": install the Debian package dosbox");
        return 1;
    }
    host::TestCut test = host::test_cut_setting();
    std::string bwrap;
    if (!host::unconfined_setting()) {
        bwrap = host::find_on_path("bwrap");
        if (bwrap.empty()) {
            host::report_line("Cannot run DOS program " + dos_program_name(run.program) +
                              ": no sandbox can be made (bwrap is missing: install the Debian package bubblewrap)" +
                              host::UNCONFINED_HINT);
            return 1;
        }
    }
    SessionSetup setup = session_setup(plan, dosbox, bwrap, test);
    Job job;
    job.lines = plan.batch;
    job.input_fd = run.input_redirected ? 0 : -1;
    job.deadline = host::monotonic_ms() + (long long)run.timeout_seconds * 1000;
    Signals sigs;
    AfterRun after;
    after.before = note_drives(plan);
    clock_gettime(CLOCK_REALTIME, &after.start);
    int owner = owner_socket();
    JobEnd end;
    Session session;
    // The owner's session when there is one; else a DOSBox of our own for
    // this one program.
    bool handed = owner >= 0 && ask_owner(owner, setup, job, &sigs, &end);
    if (!handed) end = session_run(&session, setup, job, &sigs, -1);
    int pending = 0;
    int status = job_status(run, plan, end, after, &pending);
    dosbox::close_results(&end);
    if (owner >= 0) close(owner);  // the owner's answer is taken up
    session_end(&session);
    while (!pending) {
        int sig = sigs.wait(0);
        if (!sig) break;
        if (sig != SIGCHLD) pending = sig;
    }
    // DOSBox and the private folders are gone: a signal taken meanwhile now
    // ends us as it would have.
    if (pending) host::end_by_signal(pending);
    return status;
}

}  // namespace command_com
