// A program in a pseudo-terminal whose screen libvterm keeps: a test sends
// key bytes, waits for a state (never for a fixed time) and reads every cell,
// the cursor and the exit status.
//
//   support::TerminalProgram p;
//   p.argv = {support::bin("fontinst")};
//   support::PtyTerminal t(p);
//   ASSERT_TRUE(t.wait_for_text("Destination"));
//   t.send("\x1b[B");              // Down, as an xterm sends it
//   ASSERT_TRUE(t.wait_idle());    // the program reads its input again
//   EXPECT_EQ(t.screen().at(1, 0).reverse, true);
//
// Available when libvterm was found (VTERM_FOUND in CMake; the macro
// TABRIX_HAVE_VTERM is then 1).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>

#include "tests/support/terminal_screen.h"

#if __has_include(<vterm.h>)
#define TABRIX_HAVE_VTERM 1
#else
#define TABRIX_HAVE_VTERM 0
#endif

namespace support {

class PtyTerminal {
public:
    // Starts the program in a terminal of program.rows × program.cols
    // (TERM xterm-256color unless program.term says otherwise). Throws
    // std::runtime_error when it cannot.
    explicit PtyTerminal(const TerminalProgram& program);
    // Kills the program (SIGKILL) if it still runs.
    ~PtyTerminal();
    PtyTerminal(const PtyTerminal&) = delete;
    PtyTerminal& operator=(const PtyTerminal&) = delete;

    // Types bytes (keys as a terminal sends them: "\x1b[A" is Up).
    void send(const std::string& bytes);

    // Each waits until the state is reached (true) or timeout_ms passes (false).
    bool wait_for_text(const std::string& utf8_text, int timeout_ms = 20000);
    bool wait_for(const std::function<bool()>& condition, int timeout_ms = 20000);
    // The program (or the program it waits for) is blocked reading its input
    // again and has written nothing more for a while; also true once it ended.
    bool wait_idle(int timeout_ms = 20000);
    bool wait_exit(int timeout_ms = 20000);

    // Exit status, or 128 + signal; -1 while it runs.
    int exit_status() const;
    pid_t pid() const;

    // The screen now.
    ScreenGrid screen() const;
    ScreenCell cell(int row, int col) const;
    std::string row_text(int row) const;
    bool contains(const std::string& utf8_text) const;
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const;
    // 1 block, 2 underline, 3 bar (DECSCUSR as libvterm reads it).
    int cursor_shape() const;
    bool alternate_screen() const;

    // The terminal's mode now (also after the program ended: what it left).
    termios mode() const;
    // Sets the terminal's mode, as another program on it would.
    void set_mode(const termios& mode);

    // Every byte the program wrote so far.
    const std::string& output() const;
    // Changes the terminal's size (the program gets SIGWINCH).
    void resize(int rows, int cols);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// True when the process (or, while it waits for a child, that child) is
// blocked in a read or poll of its input.
bool process_waits_for_input(pid_t pid);

}  // namespace support
