// The machine's settings: every DOS_* variable that holds a value of its
// own is read and judged here, in one place, and a malformed one ends the
// program as any bad setting (one line on standard error, status 2). The
// drives (DOS_DRIVE_A..Z), DOS_CWD and a parent's DOS_MACHINE make the drive
// table and are read with it (dos/settings.cpp).
#pragma once

namespace host {

// DOS_VIDEO_MODE: 3 (colour, also when unset) or 7 (monochrome).
int video_mode_setting();
// DOS_MULTITASKER: "1" a multitasker is present; unset, empty or "0" none.
bool multitasker_setting();

// DOS_PROGRAM_TIMEOUT: the seconds a DOS program may run in DOSBox; unset or
// empty, the default.
constexpr int DEFAULT_PROGRAM_TIMEOUT = 180;
int program_timeout_setting();

// DOS_PROGRAM_UNCONFINED: "1" runs DOSBox outside its sandbox, where none can
// be made; unset, empty or "0" keeps it confined.
bool unconfined_setting();
// What a line about a sandbox that cannot be made ends with.
constexpr char UNCONFINED_HINT[] = "; DOS_PROGRAM_UNCONFINED=1 runs it without one";

// DOS_HOST_PROGRAMS: "1" lets a host program (ELF, #!) found on a drive of
// host folders run; unset, empty or "0" refuses it. Files of an image or any
// other disk that is no host folder never run on the host, whatever it says.
bool host_programs_setting();

// DOS_PROGRAM_TEST_CUT, for tests only: where the first DOSBox start is cut
// instead of during its start-up picture. EARLY ends DOSBox (SIGKILL) once it
// has read its configuration, before anything ran; LATE sends the start-up
// cut (SIGINT) only once the batch file has marked the program's start.
// Unset or empty: NONE; else "early" or "late".
enum class TestCut { NONE, EARLY, LATE };
TestCut test_cut_setting();

}  // namespace host
