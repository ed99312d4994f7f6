// command.com's own settings: DOS_PROGRAM_TIMEOUT, DOS_PROGRAM_UNCONFINED,
// DOS_HOST_PROGRAMS and the test-only DOS_PROGRAM_TEST_CUT.
#pragma once

namespace command_com {

// DOS_PROGRAM_TIMEOUT: the seconds a DOS program may run in DOSBox; unset or
// empty, the default. A malformed value ends the program as any bad setting
// (one line on standard error, status 2).
constexpr int DEFAULT_PROGRAM_TIMEOUT = 180;
int program_timeout_setting();

// DOS_PROGRAM_UNCONFINED: "1" runs DOSBox outside its sandbox, where none can
// be made; unset, empty or "0" keeps it confined. Any other value is a bad
// setting (status 2).
bool unconfined_setting();
// What a line about a sandbox that cannot be made ends with.
constexpr char UNCONFINED_HINT[] = "; DOS_PROGRAM_UNCONFINED=1 runs it without one";

// DOS_HOST_PROGRAMS: "1" lets a host program (ELF, #!) found on a drive of
// host folders run; unset, empty or "0" refuses it. Files of an image or any
// other disk that is no host folder never run on the host, whatever it says.
// Any other value is a bad setting (status 2).
bool host_programs_setting();

// DOS_PROGRAM_TEST_CUT, for tests only: where the first DOSBox start is cut
// instead of during its start-up picture. EARLY ends DOSBox (SIGKILL) once it
// has read its configuration, before anything ran; LATE sends the start-up
// cut (SIGINT) only once the batch file has marked the program's start.
// Unset or empty: NONE. Any other value than "early" or "late" is a bad
// setting (status 2).
enum class TestCut { NONE, EARLY, LATE };
TestCut test_cut_setting();

}  // namespace command_com
