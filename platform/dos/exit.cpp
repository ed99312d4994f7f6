// 4Ch: the end of the program.
#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos.h"
#include "platform/host.h"

namespace {

host::ExitHook exit_hook = nullptr;

}  // namespace

namespace host {

void set_exit_hook(ExitHook hook) { exit_hook = hook; }

void break_program() { dos_exit(130); }

}  // namespace host

void dos_exit(int status) {
    std::fflush(nullptr);
    if (host::screen_in_use()) host::backend().suspend();
    if (exit_hook) exit_hook(status);  // tests throw from here
    std::exit(status);
}
