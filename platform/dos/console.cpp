// 08h: console input without echo, with DOS's break handling; the terminal
// room reads the keys in line mode.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/dos/dos.h"
#include "platform/dos/drives.h"
#include "platform/host.h"
#include "platform/pc/pc.h"
#include "platform/terminal/line_keys.h"
#include "platform/terminal/prompt_notes.h"

namespace {

int pending_scan = -1;  // the second byte of an extended key

[[noreturn]] void break_program(bool echo) {
    pending_scan = -1;
    // DOS echoes the break on the console, behind the prompt; the line ends
    // below the notes under it.
    if (echo) std::fputs("^C", stdout);
    std::fflush(stdout);
    host::close_prompt_notes();
    if (echo) std::fputs("\n", stdout);
    host::break_program();
}

// The next key from the terminal, decoded; Ctrl-C breaks off at once.
uint16_t terminal_key() {
    uint16_t key;
    if (!host::read_line_mode_key(&key)) break_program(true);
    return key;
}

}  // namespace

uint8_t dos_read_char() {
    if (pending_scan >= 0) {
        uint8_t scan = uint8_t(pending_scan);
        pending_scan = -1;
        return scan;
    }
    std::fflush(stdout);
    host::note_key_wait();
    bool screen = host::screen_in_use();
    bool tty = !screen && isatty(0);
    // A diskette changed meanwhile is noticed before the wait, and one
    // changed during it before the key is acted on.
    host::check_media();
    if (!screen && !tty) {
        // A pipe or a file: one byte is one key; its end is a break.
        unsigned char c;
        ssize_t r;
        do r = read(0, &c, 1);
        while (r < 0 && errno == EINTR);
        if (r <= 0) host::tell_input_ended();
        if (r <= 0 || c == 0x03) break_program(false);
        host::check_media();
        return c;
    }
    if (tty) host::open_prompt_notes();
    host::tell_disks_at_key_wait(screen);
    while (true) {
        uint16_t key = screen ? bios_read_key() : terminal_key();
        if (key == KB_CTRL_F4) {
            host::change_disks();
            continue;
        }
        if (!screen) host::check_media();  // the BIOS keyboard has looked already
        uint8_t low = uint8_t(key & 0xFF);
        if (key == KB_CTRL_BREAK || low == 0x03) break_program(tty);
        if (low == 0) pending_scan = key >> 8;
        host::close_prompt_notes();
        return low;
    }
}
