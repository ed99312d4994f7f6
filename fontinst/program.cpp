#include "fontinst/fontinst.h"
#include "platform/dos/dos.h"

int program_main(int argc, char** argv) { return fontinst_main(argc, argv); }
