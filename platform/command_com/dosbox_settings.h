// command.com's own setting: DOS_PROGRAM_TIMEOUT.
#pragma once

namespace command_com {

// DOS_PROGRAM_TIMEOUT: the seconds a DOS program may run in DOSBox; unset or
// empty, the default. A malformed value ends the program as any bad setting
// (one line on standard error, status 2).
constexpr int DEFAULT_PROGRAM_TIMEOUT = 180;
int program_timeout_setting();

}  // namespace command_com
