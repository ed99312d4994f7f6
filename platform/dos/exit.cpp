// 4Ch: the end of the program.
#include "platform/dos/dos.h"
#include "platform/host.h"

void dos_exit(int status) { host::end_program(status); }
