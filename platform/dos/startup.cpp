// The C start-up code: the machine's settings, then the program.
#include "platform/dos/dos.h"
#include "platform/host.h"

int main(int argc, char** argv) {
    host::reset_dos();
    dos_exit(program_main(argc, argv));
}
