// Where command.com finds the program a line names.
#pragma once

#include <string>
#include <vector>

namespace command_com {

struct FoundProgram {
    std::string host;                     // the file on the host, an absolute path; empty: none
    int drive = -1;                       // the drive it lies on; -1: a PATH folder outside every drive
    std::vector<std::string> components;  // below that drive's root, host spellings, the file last
    std::string folder;                   // drive -1: the host folder that holds it
};

// True when the file lies where the user put host programs as such: on a
// drive of host folders (judged by the drive its DOS path resolved on), or
// in a PATH folder that lies on no drive. Never for a file of an image or
// of any other disk whose files were put into a private folder.
bool on_host_folder(const FoundProgram& program);

// The program file: a name without an extension as .COM, then .EXE; in the
// current directory and then each host folder of PATH, or, for a name with a
// drive or directory, there only.
FoundProgram find_program(const std::string& name, const char* path_variable);

}  // namespace command_com
