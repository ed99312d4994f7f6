// A DOSBox session: one DOSBox, in its sandbox, that runs one DOS program
// after another on the same drives, as one PC runs them from one command
// processor. Its batch file waits on a FIFO (WAITJOB.COM) between jobs, so
// DOSBox's start is paid once for all of them.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/dosbox/process.h"
#include "platform/settings.h"

namespace dosbox {

// A drive as DOSBox is given it.
struct SessionMount {
    char letter = 0;
    std::string source;            // the host folder; empty when it is a copy made from `roots`
    bool write_protected = false;  // read-only for DOSBox
    // A copy's disks in lookup order (the last one first). A copy of disks
    // that can change meanwhile is made again for every job.
    std::vector<std::string> roots;
    bool copy_each_job = false;
    // The device and inode of the source (or of each root) when the job was
    // planned: a folder put in another's place makes another session, where
    // the old one would still write to the folder it was given.
    std::string seen;
};

// What a session is started with; two jobs whose setups have equal keys can
// share one session.
struct SessionSetup {
    std::vector<SessionMount> mounts;
    char own_letter = 0;  // the private drive with the batch files
    std::string dosbox;   // the program
    std::string bwrap;    // the sandbox's; empty: unconfined
    std::string temp;     // the temporary folder to make the private folder in
    host::TestCut test = host::TestCut::NONE;
};
std::string session_key(const SessionSetup& setup);

// One program's run: the lines of its batch file on the own drive (run by
// CALL; they end by falling off their end), and its standard input when
// that is redirected (copied to own:\IN.TXT).
struct Job {
    std::vector<std::string> lines;
    int input_fd = -1;
    long long deadline = 0;  // host::monotonic_ms
};

struct JobEnd {
    // OVERFLOWED: the own drive passed OWN_DRIVE_BYTES_MAX and DOSBox was ended.
    enum How { DONE, DOSBOX_ENDED, TIMED_OUT, SIGNALLED, ABORTED, OVERFLOWED, FAILED };
    How how = FAILED;
    int signal = 0;                  // SIGNALLED: the one taken
    bool started = false;            // the batch file marked the program's start
    bool recorder = false;           // DATEREC.COM runs in the session: the job's dates are logged
    std::string error;               // FAILED: why, for "Cannot run DOS program NAME: "
    std::vector<std::string> notes;  // lines for standard error, the program's name before each
    // What the job left on the own drive, taken by the session after a job
    // that ended DONE or DOSBOX_ENDED (job_results); nothing else is read
    // from that drive by whoever asked for the job.
    int code = -1;             // its exit code, 0 to 255; -1: none was written
    bool missing = false;      // DOSBox did not find the program
    int output_fd = -1;        // its standard output when redirected there (read-only); -1: none
    std::string output_error;  // the output is there but cannot be read: why
    int dates_fd = -1;         // recorder: the dates it set (the date log, read-only); -1: none
    std::string dates_error;   // recorder and no log to pass on: why, as a line's text
    std::string date_log;      // the log's path, for the texts about it
    bool own_full = false;     // no exit code, and the own drive's file system refuses writes
};

// The descriptors of end's results, in the order they are passed on
// (output, then dates), and their closing.
std::vector<int> result_fds(const JobEnd& end);
void close_results(JobEnd* end);

// What the programs of a session may leave on its own drive (their output,
// the dates they set) while a job runs: the drive lies in TMPDIR, outside the
// sandbox's own bounded file systems, so it is measured during the job.
constexpr unsigned long long OWN_DRIVE_BYTES_MAX = 32ull << 20;

// The state of one session; pid 0 when none runs.
struct Session {
    std::string key;
    std::string top, own, links, copies, errors;  // its private folder and the parts in it
    pid_t pid = 0;                                // dosbox, or bwrap in the sandbox
    bool sandboxed = false;
    int pidfd = -1;
    int go_fd = -1, done_fd = -1;  // the FIFOs own/GO and own/DONE, held open
    bool cut = false;              // the start-up picture was cut on this start
    bool late_cut_sent = false;
    int day = -1;  // the local day it started on: DOS keeps its date from then
    bool recorder = false;
    std::string recorder_note;  // why DATEREC.COM is not there, when it is not
    bool fresh_copies = false;  // the copies were just made
    // The own drive's batch loop, wait and code writer as written for this
    // DOSBox: what a program could rewrite there is checked against them
    // after each job.
    std::string loop_text, waiter_bytes, code_writer_bytes;
    std::vector<SessionMount> mounts;  // as started, with each copy's folder in source
};

// Runs the job in *s, first starting (or restarting, for other drives) the
// session. A session cut short before the job's start marker is started
// again, once, and given the job again: the program provably never ran.
// While it waits, a signal taken in sigs ends
// the session and the job (SIGNALLED), and so does anything readable on
// client_fd (ABORTED) when that is not -1. A job that does not end by its
// deadline ends DOSBox (TIMED_OUT). Any end but DONE leaves no DOSBox
// running, the folder with what the job left still there; the next job
// starts DOSBox again in it.
JobEnd session_run(Session* s, const SessionSetup& setup, const Job& job, Signals* sigs, int client_fd);

// Ends DOSBox (when one runs) and removes the private folder.
void session_end(Session* s);

// The BIOS tick count since local midnight now, as DOSBox counts it.
unsigned long bios_ticks_now();
// The local day now (days since 1970, local time).
int local_day_now();

}  // namespace dosbox
