// Inside the terminal room: the state that its parts (start and suspend,
// drawing, input, signals) share.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/terminal/key_decoder.h"

namespace host {
namespace term {

struct Session {
    bool active = false;  // curses owns the terminal
    bool ever_started = false;
    FILE* out = nullptr;  // the terminal curses draws on
    FILE* in = nullptr;   // where the keys come from
    int out_fd = -1;
    int in_fd = -1;
    int colours = 0;  // colours the terminal shows (0: none)
    KeyDecoder decoder;
    long long pending_since_ms = 0;  // when the decoder began to wait for more bytes
    bool input_closed = false;

    // What was last sent to the terminal, cell by cell.
    uint16_t drawn[25 * 80] = {};
    bool drawn_valid = false;
    uint8_t drawn_mode = 0;
    bool too_small = false;

    int cursor_visibility = -1;  // last curs_set value
    int cursor_style = -1;       // last DECSCUSR parameter
    bool style_sent = false;
    bool leds_unavailable = false;
};

extern Session session;

// Set by signal handlers, looked at by the drawing and the input.
extern volatile sig_atomic_t resize_pending;
extern volatile sig_atomic_t resume_pending;

// Draws what changed (everything after a resize or a resume).
void present_screen();
// Clears the terminal and sends every cell and the cursor again.
void redraw_all();
// Takes the new size of the terminal after SIGWINCH; redraws after a resume.
void handle_pending_events();

// The shown video memory as UTF-8 text: rows with trailing blanks removed,
// empty rows at the end dropped, each row ended by "\n". Uses no heap, so
// that signal handlers can use it. Returns the length.
size_t screen_text(char* buffer, size_t size);

// Gives the terminal back: endwin, cursor style reset, and (when asked) the
// last screen's text. Safe to call twice.
void restore_terminal(bool print_text);

// Refuses (as a bad setting) a terminal that curses does not know or that
// cannot put the cursor anywhere, before a byte is sent to it.
void check_terminal();

void install_signal_handlers();
// Readable when a signal handler has set one of the flags above.
int wake_fd();
void drain_wake();
// Ctrl-Z typed: stops the program as SIGTSTP does (terminal given back,
// redrawn when it goes on).
void suspend_now();

// While the screen is ours, what the machine or a child writes to standard
// error is kept instead of landing on the screen (when standard error is a
// terminal); giving it back prints what was kept. Both are safe in signal
// handlers and safe to call twice.
void keep_host_messages();
void give_back_host_messages();

}  // namespace term
}  // namespace host
