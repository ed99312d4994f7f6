// Inside the host layer only: how its rooms meet. Nothing above platform/
// includes this.
#pragma once

#include <cstdint>
#include <string>

#include "platform/report.h"

struct ProgramUsage;  // platform/dos/dos.h

namespace host {

// Where the PC's keyboard, screen and speaker go: the terminal, or the
// virtual console in tests.
struct Backend {
    virtual ~Backend() = default;
    // Called once before the first use of the screen.
    virtual void start() = 0;
    // Brings the display up to date with video memory and the cursor.
    virtual void present() = 0;
    // Waits up to wait_ms for a key (0: just look, -1: until a key comes).
    // Returns 1 and the BIOS code (scan code high, character low), or 0.
    virtual int next_key(int wait_ms, uint16_t* key) = 0;
    // The BIOS shift flags (lock states).
    virtual uint8_t shift_flags() = 0;
    // The speaker was switched on.
    virtual void tone() = 0;
    // One tone unit passes.
    virtual void tone_unit() = 0;
    // The program ends: give the terminal back, leaving the last screen
    // readable. start() again resumes.
    virtual void suspend() = 0;
    // Another program runs meanwhile (its output sent elsewhere): the screen
    // is brought up to date and stays.
    virtual void before_child() { present(); }
    // It has ended: whatever it wrote to the terminal is painted over.
    virtual void after_child() {}
    // The terminal's title line shows text (set_terminal_title); nothing
    // where no terminal is the screen.
    virtual void show_title(const std::string&) {}
    // A line-mode prompt's note is open on the terminal: its own text waits
    // behind the cursor.
    virtual bool prompt_note_open() { return false; }
};

// The backend in use: the one a test installed, else the default (the
// terminal, which the programs' start-up code sets). With neither, the first
// use of the screen ends the program as a bad setting.
Backend& backend();
void set_backend(Backend* backend);  // null: the default again
void set_default_backend(Backend* backend);
// True once the screen has been used (the backend was started).
bool screen_in_use();

// The emulated machine's video memory and cursor, for the backends.
uint16_t shown_segment();                      // the segment that the display shows
const uint8_t* video_bytes(uint16_t segment);  // B000h, B800h or the shadow segment
uint8_t video_mode();
uint8_t cursor_row();
uint8_t cursor_col();
uint8_t cursor_start();
uint8_t cursor_end();
bool cursor_hidden();  // row 25 or beyond, or a shape that hides it

// Machine settings (DOS_VIDEO_MODE, DOS_MULTITASKER), for the backends and tests.
struct MachineSettings {
    uint8_t video_mode = 3;
    bool multitasker = false;
    bool shadow_is_b800 = false;
};
// Resets the PC to a fresh machine with these settings.
void reset_machine(const MachineSettings& settings);
// Reads DOS_VIDEO_MODE and DOS_MULTITASKER; a malformed value ends the
// program with one line on standard error naming the variable.
MachineSettings machine_settings_from_environment();

// Resets the DOS services: closes every handle and maps the drives afresh from
// DOS_DRIVE_*, DOS_CWD and the host working folder. Installs change_disks and
// check_media as the keyboard's media hooks.
void reset_dos();
// What the BIOS keyboard does for the disks: Ctrl-F4 calls change_disks, and
// a key wait calls check_media. Nothing until they are set (no drives).
void set_media_hooks(void (*change_disks)(), void (*check_media)());
// Advances every drive that has several disks to its next disk (Ctrl-F4).
void change_disks();
// Looks whether the medium in any drive was changed (an image file written
// anew, another diskette in a real drive, a folder path that now leads
// elsewhere) and reads the new one; its drive's root is then current. Called
// at every key wait.
void check_media();
// Shows text in the terminal's title line, where the terminal has one
// (terminfo hs, tsl, fsl) and the terminal is the screen in use; nothing
// otherwise. The title before the first change comes back at exit.
void set_terminal_title(const std::string& text);
// Gives that title back; safe in a signal handler. Nothing when unchanged.
void give_back_terminal_title();

// Answers a lone --help or --version with the program's usage (null: the
// program answers neither): -1 when there was nothing to answer, else the
// exit status (1 when the answer could not be written).
int answer_host_option(int argc, char** argv, const ProgramUsage* usage);

// The end of the program (dos_exit, a break): standard output flushed, the
// screen given back, then the exit hook, which may throw (tests) instead of
// exiting, else exit(status).
[[noreturn]] void end_program(int status);
typedef void (*ExitHook)(int status);
void set_exit_hook(ExitHook hook);
// Ctrl-C, Ctrl-Break or the end of the key input: the program ends at once
// with status 130, as DOS's break handler ends it. The break notice, when
// set, runs first (the DOS room's line on what was written so far).
[[noreturn]] void break_program();
void set_break_notice(void (*notice)());
// The end notice, when set, runs at every end with the status, after the
// screen is given back (the DOS room's line on where a file was looked for).
void set_end_notice(void (*notice)(int status));

}  // namespace host
