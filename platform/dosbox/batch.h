// The text a session's DOSBox is given: its configuration with the drives'
// mounts, and the batch loop that runs one job after another.
#pragma once

#include <string>

#include "platform/dosbox/session.h"

namespace dosbox {

// The wait between jobs, on the own drive.
constexpr char WAITER_NAME[] = "WAITJOB.COM";
// The writer of a job's exit code, on the own drive.
constexpr char CODE_WRITER_NAME[] = "JOBCODE.COM";

// "A:" for 'A'.
std::string drive(char letter);

// The batch file DOSBox starts with (own:\LOOP.BAT): DATEREC.COM once when
// s.recorder, then each job as WAITJOB.COM hands it over, every drive of
// s.mounts at its root first, the job's own:\JOB.BAT run by CALL.
std::string loop_batch(const Session& s, char own);

// DOSBox's configuration for s: the tuned settings, then an [autoexec] that
// mounts each drive through its link in s.links, the own drive, and starts
// the loop.
std::string config_text(const Session& s, char own);

}  // namespace dosbox
