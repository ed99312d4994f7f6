// The C start-up code: the machine's settings, then the program.
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "platform/settings.h"
#include "platform/terminal/terminal.h"

// Weak: a program without a usage of its own answers no --help.
extern const ProgramUsage program_usage __attribute__((weak));

int main(int argc, char** argv) {
    host::set_default_backend(&host::terminal_backend());
    int answered = host::answer_host_option(argc, argv, &program_usage);
    if (answered >= 0) return answered;
    // Every program checks the whole machine before it does anything, whether
    // or not it uses the screen.
    host::reset_machine(host::machine_settings_from_environment());
    host::reset_dos();
    host::program_timeout_setting();
    host::startup_hints(argc, argv);
    dos_exit(program_main(argc, argv));
}
