// DOS programs, which the host cannot run, run in DOSBox: headless, on a
// private configuration, with the caller's drives mounted under their letters.
#pragma once

#include "platform/command_com/dosbox_plan.h"

namespace command_com {

// Runs the program in DOSBox, inside a bubblewrap sandbox unless
// DOS_PROGRAM_UNCONFINED says otherwise, and returns command.com's status:
// the program's exit code, or 1 after one line on standard error (also when
// no sandbox can be made: then the program is not run). It is run once: a
// start is repeated only when DOSBox ended before the start marker. A terminating signal ends
// DOSBox and cleans up, then ends command.com by that signal.
int run_dos_program(const DosRun& run);
// The same with a plan already made.
int run_dos_plan(const DosRun& run, const DosBoxPlan& plan);

}  // namespace command_com
