// The sandbox a session's DOSBox runs in: what it shows of the host, and
// what bwrap said when it could not make one.
#pragma once

#include <string>

#include "platform/dosbox/process.h"
#include "platform/dosbox/session.h"

namespace dosbox {

// Letters, digits and /._- only: such a path reaches DOSBox's MOUNT as it
// is, with nothing its command line or batch expansion could take apart.
bool plain_path(const std::string& path);

// The sandbox for s's DOSBox: the system read-only, /proc, the local time
// zone, each of s's drive folders (read-only when write-protected), and of
// s's private folder only the own drive writable, HOME a small memory file
// system. Empty bwrap in setup: unconfined (no arguments are made then).
Sandbox make_sandbox(const Session& s, const SessionSetup& setup);

// The first line bwrap wrote to the errors file about a sandbox it could
// not make, else "".
std::string sandbox_failure(const std::string& errors);

}  // namespace dosbox
