// A program in a detached tmux session on a private server, for smoke tests
// in a real terminal multiplexer:
//
//   support::TerminalProgram p;
//   p.argv = {support::bin("terminal-showcase")};
//   support::TmuxSession t(p);              // 80 × 25, TERM=screen
//   ASSERT_TRUE(t.wait_for_text("KEYS"));
//   t.send("\x1b[A");                        // the bytes as they are
//   support::ScreenGrid g = t.capture();     // capture-pane -p -e -N
//
// Each session has its own server (tmux -L NAME -f /dev/null), killed when
// the object goes; status line off, remain-on-exit on so that the exit
// status and the last screen can be read after the program ends.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/terminal_screen.h"

namespace support {

class TmuxSession {
public:
    // Throws std::runtime_error when tmux cannot start the session.
    explicit TmuxSession(const TerminalProgram& program);
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Sends bytes to the program, exactly (send-keys -H).
    void send(const std::string& bytes);
    // The pane now, cells with their attributes; with history > 0 that many
    // lines that scrolled off the top come first.
    ScreenGrid capture(int history = 0) const;
    // Captures the pane until the condition holds; false after the timeout.
    bool wait_for(const std::function<bool(const ScreenGrid&)>& condition, int timeout_ms = 20000) const;
    bool wait_for_text(const std::string& utf8_text, int timeout_ms = 20000) const;
    // The program ended; its status (128 + signal when killed, as the shell
    // reports it), -1 while it runs.
    bool wait_exit(int timeout_ms = 20000) const;
    int exit_status() const;
    // The cursor (capture's coordinates) and whether it is shown.
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const;
    // Runs a tmux command on this server (arguments after "tmux -L NAME");
    // returns its standard output.
    std::string tmux(const std::vector<std::string>& args) const;

private:
    std::string server_;
    std::string status_file_;
    mutable int status_ = -1;  // once the program ended
    std::string display(const std::string& format) const;
    bool read_status() const;
};

// Parses capture-pane -p -e -N output (SGR sequences) into a grid of
// rows × cols cells.
ScreenGrid parse_tmux_capture(const std::string& captured, int rows, int cols);

}  // namespace support
