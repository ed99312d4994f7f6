// Where command.com finds the program a line names.
#pragma once

#include <string>

namespace command_com {

// The host file to run: a name without an extension as .COM, then .EXE; in the
// current directory and then each host folder of PATH, or, for a name with a
// drive or directory, there only. Empty when there is none.
std::string find_program(const std::string& name, const char* path_variable);

}  // namespace command_com
