// A DOSBox session kept for the DOS programs that follow. The program whose
// system() starts command.com hands each command.com one end of a socket
// pair, named in DOS_SESSION as "keeper:N" or "client:N" (N: the
// descriptor). With "keeper", a command.com that ran a DOS program may,
// instead of ending, tell its status through the socket and stay as the
// keeper of its DOSBox session, still its parent's child; its parent then
// hands every later command.com ("client") a socket whose other end it has
// passed to the keeper, and the client's DOS programs run in the kept
// session. The keeper ends when its parent closes its socket or ends.
#pragma once

#include <string>

#include "platform/dosbox/process.h"
#include "platform/dosbox/session.h"

namespace command_com {

// The session's own names, as its keeper and clients use them.
using dosbox::Job;
using dosbox::JobEnd;
using dosbox::Session;
using dosbox::SessionSetup;
using dosbox::Signals;

struct SessionSocket {
    enum Role { NONE, CLIENT, MAY_STAY };
    Role role = NONE;
    int fd = -1;
};

// DOS_SESSION as our parent gave it, read on the first call: a socket pair's
// end (close-on-exec from then on) made by our parent, else NONE. The
// variable is removed from the environment, so that nothing we start sees it.
SessionSocket session_socket();

// Hands the job to the keeper at fd and waits for its end (a signal taken
// meanwhile stops the job, and comes back as SIGNALLED). False when the
// keeper did not take it: the job did not start, and may run here.
bool hand_job_to_keeper(int fd, const SessionSetup& setup, const Job& job, Signals* sigs, JobEnd* end);

// Tells our parent, through fd, that we ended with status and keep the
// session *s; then serves the jobs of the clients the parent passes us,
// until the parent closes fd or ends, and exits. Returns false, with
// nothing changed, when the parent could not be told.
bool stay_as_keeper(int fd, Session* s, int status, Signals* sigs);

}  // namespace command_com
