// The terminal's title line (terminfo tsl ... fsl), where the terminal has
// one: it tells which disk is in a drive after Ctrl-F4, since the programs'
// own screens cannot. The title is pushed first and popped at the end (the
// xterm window operations that curses itself uses around the full screen),
// and emptied before the pop for terminals that keep no stack.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal/session.h"
#include "platform/terminal/terminal.h"

#include <curses.h>
#include <term.h>

namespace host {

namespace {

const char PUSH_TITLE[] = "\033[22;0t";
const char POP_TITLE[] = "\033[23;0t";

// Read once; the strings must outlive curses' own terminal entry.
struct TitleCapability {
    bool read = false;
    bool usable = false;
    char to_status[64] = {};    // tsl
    char from_status[64] = {};  // fsl
};
TitleCapability cap;
// The fd the title went to; -1 while nothing was changed.
volatile int changed_fd = -1;
// Kept for the signal path, where nothing may be built.
char restore_bytes[192] = {};
size_t restore_length = 0;

bool copy_capability(const char* name, char* out, size_t size) {
    const char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1) || strlen(s) >= size) return false;
    memcpy(out, s, strlen(s) + 1);
    return true;
}

// While curses runs, its terminal entry answers; otherwise a private one is
// read and dropped again.
void read_capability(int fd) {
    cap.read = true;
    TERMINAL* saved = cur_term;
    bool own = saved == nullptr;
    int error = 0;
    if (own && setupterm(nullptr, fd, &error) != OK) return;
    cap.usable = tigetflag(const_cast<char*>("hs")) > 0 &&
                 copy_capability("tsl", cap.to_status, sizeof cap.to_status) &&
                 copy_capability("fsl", cap.from_status, sizeof cap.from_status);
    if (own) {
        del_curterm(cur_term);
        set_curterm(saved);
    }
}

int title_fd() {
    if (!term::session.active) return isatty(STDOUT_FILENO) ? STDOUT_FILENO : -1;
    return term::session.out_fd;
}

}  // namespace

void set_terminal_title(const std::string& text) {
    if (&backend() != &terminal_backend()) return;  // a test's machine
    int fd = title_fd();
    if (fd < 0) return;
    if (!cap.read) read_capability(fd);
    if (!cap.usable) return;
    std::string bytes;
    if (changed_fd < 0) {
        bytes = PUSH_TITLE;
        int n = snprintf(restore_bytes, sizeof restore_bytes, "%s%s%s", cap.to_status, cap.from_status, POP_TITLE);
        restore_length = n > 0 && static_cast<size_t>(n) < sizeof restore_bytes ? static_cast<size_t>(n) : 0;
        atexit(give_back_terminal_title);
        register_cleanup(CleanupStage::TITLE, give_back_terminal_title);
    }
    bytes += cap.to_status;
    for (char c : text)  // no control byte may end the title early
        bytes.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? ' ' : c);
    bytes += cap.from_status;
    if (term::session.active) fflush(term::session.out);
    write_all(fd, bytes.data(), bytes.size());
    changed_fd = fd;
}

void give_back_terminal_title() {
    int fd = changed_fd;
    if (fd < 0) return;
    changed_fd = -1;
    write_all(fd, restore_bytes, restore_length);
}

}  // namespace host
