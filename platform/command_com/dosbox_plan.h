// What DOSBox is told so that a DOS program sees the machine as its caller
// has it: the run asked for, and the mounts and batch file planned for it.
#pragma once

#include <string>
#include <vector>

#include "platform/command_com/program_lookup.h"
#include "platform/settings.h"

namespace command_com {

// True for a file the host runs as its own: an ELF binary or a #! script.
// Anything else is a DOS program (a DOS .EXE may lack its MZ signature).
bool is_host_program(const std::string& host_path);

struct DosRun {
    FoundProgram program;
    std::string tail;               // the command tail as given
    bool input_redirected = false;  // standard input is a file the program reads
    bool output_to_nul = false;     // standard output is the null device
    int timeout_seconds = host::DEFAULT_PROGRAM_TIMEOUT;
};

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

// The program's file name as DOS shows it, for messages.
std::string dos_program_name(const FoundProgram& program);

}  // namespace command_com
