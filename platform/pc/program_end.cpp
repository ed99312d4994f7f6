// The end of the program, below the DOS services, so that a backend can end
// it too (Ctrl-C, the end of the key input).
#include <cstdio>
#include <cstdlib>

#include "platform/host.h"

namespace host {

namespace {

ExitHook exit_hook = nullptr;
void (*break_notice)() = nullptr;
void (*end_notice)(int) = nullptr;

}  // namespace

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void end_program(int status) {
    std::fflush(nullptr);
    if (screen_in_use()) backend().suspend();
    if (end_notice) end_notice(status);
    if (exit_hook) exit_hook(status);  // tests throw from here
    std::exit(status);
}

void set_break_notice(void (*notice)()) { break_notice = notice; }

void set_end_notice(void (*notice)(int)) { end_notice = notice; }

void break_program() {
    if (break_notice) break_notice();
    end_program(130);
}

}  // namespace host
