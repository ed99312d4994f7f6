// Every message between a session's owner and the command processor that
// asks it, read strictly: the job (the session it needs, the job's batch
// lines and deadline), the job's end, and the DOS_SESSION value that names
// the socket. Each field of a packet is written as its length in decimal,
// ':' and its bytes, the message's name first; one packet holds one message.
#pragma once

#include <string>
#include <vector>

#include "platform/dosbox/session.h"

namespace dosbox {

// The job's packet; its standard input, when it has one, goes beside it.
std::string job_packet(const SessionSetup& setup, const Job& job);
// Reads only what job_packet writes (one way of writing each value, drive
// letters A: to Y:, at most 26 mounts, 64 disks a mount and 4,096 lines);
// false for anything else. job->input_fd is left as it is.
bool read_job(const std::string& packet, SessionSetup* setup, Job* job);

// The end's packet; the descriptors of its results (result_fds) go beside
// it, and the packet says which are there.
std::string end_packet(const JobEnd& end);
// Reads only what end_packet writes (at most 16 notes, an exit code from -1
// to 255), with fds the descriptors that came beside it: exactly those the
// packet names, which *end then holds. False otherwise; the descriptors are
// the caller's then.
bool read_end(const std::string& packet, const std::vector<int>& fds, JobEnd* end);

// What DOS_SESSION tells a command processor: the descriptor of its
// socket to the session's owner. "owner:N".
std::string session_variable(int fd);
// Reads only what session_variable writes (N from 3 to 999999, no leading
// zero); false otherwise.
bool read_session_variable(const std::string& value, int* fd);

}  // namespace dosbox
