// Asking the session's owner for a DOS program's job. The program whose
// system() starts command.com owns one DOSBox session, its own child, and
// hands each command.com one end of a socket pair, named in DOS_SESSION
// ("owner:N", N the descriptor); command.com sends its job through it and
// reads the job's end back. Without an owner (command.com started by hand,
// or through a chain without dos_system) it runs DOSBox itself for its one
// program.
#pragma once

#include <string>

#include "platform/dosbox/process.h"
#include "platform/dosbox/session.h"

namespace command_com {

// The session's own names, as command.com uses them.
using dosbox::Job;
using dosbox::JobEnd;
using dosbox::Session;
using dosbox::SessionSetup;
using dosbox::Signals;

// The socket to the owner, from DOS_SESSION as our parent gave it, read on
// the first call: a socket pair's end (close-on-exec from then on) made by
// our parent, else -1. The variable is removed from the environment, so
// that nothing we start sees it.
int owner_socket();

// Hands the job to the owner at fd and waits for its end (a signal taken
// meanwhile stops the job, and comes back as SIGNALLED). False when the
// owner did not take it: the job did not start, and may run here.
bool ask_owner(int fd, const SessionSetup& setup, const Job& job, Signals* sigs, JobEnd* end);

}  // namespace command_com
