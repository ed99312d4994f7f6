// DOS programs, which the host cannot run, run in DOSBox: headless, on a
// private configuration, with the caller's drives mounted under their letters.
#pragma once

#include <string>
#include <vector>

#include "platform/command_com/dosbox_settings.h"
#include "platform/command_com/program_lookup.h"
#include "platform/host.h"

namespace command_com {

// True for a file the host runs as its own: an ELF binary or a #! script.
// Anything else is a DOS program (a DOS .EXE may lack its MZ signature).
bool is_host_program(const std::string& host_path);

struct DosRun {
    FoundProgram program;
    std::string tail;               // the command tail as given
    bool input_redirected = false;  // standard input is a file the program reads
    bool output_to_nul = false;     // standard output is the null device
    int timeout_seconds = DEFAULT_PROGRAM_TIMEOUT;
};

// The file the batch file writes on DOSBox's own drive just before it runs
// the program: a DOSBox that ended before it was made never ran the program.
constexpr char START_MARKER[] = "STARTED.TXT";

// What DOSBox is told, worked out from the machine as the caller has it.
struct DosBoxPlan {
    struct Mount {
        char letter;
        std::string source;            // the host folder behind it
        bool write_protected = false;  // a diskette image, disks joined with '+': read-only for DOSBox
        int drive = -1;                // the mapped drive it shows (0 = A:), -1 for none
    };
    std::vector<Mount> mounts;       // the caller's drives, then the program's folder when on none
    char own_letter = 0;             // the private drive with the batch file and the captured output
    std::vector<std::string> batch;  // the job's batch file, without line ends: run by CALL, it ends at its end
};

// False and a reason when DOSBox cannot be given this program as the caller
// sees it (no DOS name for a directory, a tail DOS cannot hold, no free letter).
bool plan_dos_run(const DosRun& run, DosBoxPlan* plan, std::string* reason);

// DOSBox's core, cycles and memory. The fastest measured on a real unpacker
// (the realistic kit's TQEXE.EXE; scripts/bench shows the others): the
// dynamic core (auto keeps the normal one for real-mode code), a fixed
// million cycles a millisecond (max ramps up slowly) and 2 MB (16 costs
// more to set up, and no packed file uses it).
struct DosBoxTuning {
    const char* core;
    const char* cycles;
    int memsize;  // MB
};
constexpr DosBoxTuning TUNING = {"dynamic", "fixed 1000000", 2};
// The configuration DOSBox is given, up to its [autoexec]: a quick start
// (no sound, MIDI, joystick or serial ports) with this tuning.
std::string dosbox_config(const DosBoxTuning& tuning = TUNING);

// The program's file name as DOS shows it, for messages.
std::string dos_program_name(const FoundProgram& program);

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
