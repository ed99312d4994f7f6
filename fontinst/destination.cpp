#include "fontinst/fontinst.h"

// Placeholder until the Destination command lands.
void choose_destination() {}
