#include "install/tqinstal.h"
#include "platform/dos/dos.h"

int program_main(int argc, char** argv) { return tqinstal_main(argc, argv); }
