#include "fontinst/fontinst.h"

// Placeholder until the Select command lands.
void install_font() {}
