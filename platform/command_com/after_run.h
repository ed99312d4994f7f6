// What command.com does around a DOS program's run in DOSBox that DOSBox 0.74
// does not: the dates the program sets (5701h), which DOSBox drops, are kept,
// and a drive that filled up, where DOSBox reported every write as done, is
// not trusted.
#pragma once

#include <time.h>

#include <string>

#include "platform/command_com/dosbox_plan.h"
#include "platform/command_com/full_drive.h"
#include "platform/dosbox/session.h"

namespace command_com {

struct AfterRun {
    timespec start = {0, 0};  // the run's start (CLOCK_REALTIME: never behind a file time taken before it)
    bool recorder = false;    // DATEREC.COM is on the own drive
    DrivesBefore before;      // the plan's mounts as they were (note_drives)
};

// Notes the writable mounts of the plan before the run, for after_run.
DrivesBefore note_drives(const DosBoxPlan& plan);

// After DOSBox ended by itself. On each writable mount of the plan (a drive,
// or the folder of a program on none) whose file system refuses a write
// (host::folder_full: a probe of ours, as DOSBox hid the program's failed
// writes), what the program wrote there cannot be trusted: settle_folder
// removes it, against what after.before noted (a mount not noted loses
// nothing and is not trusted), and one line on standard error names the
// drive and the files. Then, when after.recorder, the dates of the log that
// came with end (end.dates_fd) are set on the files they were set on (see
// apply_recorded_dates); a log that is not there or cannot be read gives one
// line (end.dates_error, or the reading's). Returns false when a full
// drive's run is not trusted.
bool after_run(const DosBoxPlan& plan, const dosbox::JobEnd& end, const AfterRun& after,
               const std::string& program_name);

// Reads the log at log_path and sets each recorded file's modification time
// from the DOS words of its last date that still stands (a date follows its
// file through renames and is dropped when the file is deleted: see
// dates_that_stand): the path resolved through the
// drives as DOS resolves it; records on the own drive, an unmapped drive or
// a write-protected one, and paths that lead to no regular file, are passed
// over. False and *error, nothing set, when the log cannot be read.
bool apply_recorded_dates(const std::string& log_path, std::string* error);

}  // namespace command_com
