// The fixed sessions whose screens are the pictures in docs/screens/: fontinst
// in the virtual console on the sample font disk, tqinstal in a real terminal
// (libvterm on a pseudo-terminal) on the sample diskette set. Drives and
// names are always the same, so the screens are too.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/pictures/picture.h"

namespace pictures {

struct Shot {
    std::string file;   // name in docs/screens/
    std::string title;  // what it shows
    Screen screen;
};

// Thrown when a session does not reach a screen it should show.
struct SessionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Each needs the built programs (TABRIX_BIN: command.com, tabrix-disks and
// the sample unpacker; tqinstal for the terminal). The terminal's session
// needs libvterm; without it, it throws SessionError.
std::vector<Shot> fontinst_screens();
std::vector<Shot> tqinstal_screens();

}  // namespace pictures
