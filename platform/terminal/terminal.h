// The terminal room: shows the PC's screen in the user's terminal through
// ncursesw and turns the terminal's input into BIOS key codes.
#pragma once

#include "platform/host.h"

namespace host {

// The backend that drives the user's terminal.
Backend& terminal_backend();

}  // namespace host
