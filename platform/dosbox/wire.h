// Every message of a kept session, read strictly: between its keeper and its
// clients a job (the session it needs, the job's batch lines and deadline)
// and the job's end; between the keeper and its parent the word that it
// stays and the hand-over of a client's socket; from the parent the
// DOS_SESSION value. Each field of a packet is written as its length in
// decimal, ':' and its bytes, the message's name first; one packet holds one
// message.
#pragma once

#include <string>

#include "platform/dosbox/session.h"

namespace dosbox {

// The job's packet; its standard input, when it has one, goes beside it.
std::string job_packet(const SessionSetup& setup, const Job& job);
// Reads only what job_packet writes (one way of writing each value, drive
// letters A: to Y:, at most 26 mounts, 64 disks a mount and 4,096 lines);
// false for anything else. job->input_fd is left as it is.
bool read_job(const std::string& packet, SessionSetup* setup, Job* job);

std::string end_packet(const JobEnd& end);
// Reads only what end_packet writes (at most 16 notes); false otherwise.
bool read_end(const std::string& packet, JobEnd* end);

// The command processor's word to its parent that it ran its program, with
// status (0 to 255), and stays as the keeper of its session.
std::string stay_packet(int status);
// Reads only what stay_packet writes; false otherwise.
bool read_stay(const std::string& packet, int* status);

// The parent's packet that hands the keeper a client's socket (passed
// beside it).
std::string client_packet();
// True only for what client_packet writes.
bool read_client(const std::string& packet);

// What DOS_SESSION tells a command processor: a client of the keeper, or
// one that may stay as the keeper; and the descriptor of its socket.
enum class SessionRole { CLIENT, MAY_STAY };
// "client:N" or "keeper:N".
std::string session_variable(SessionRole role, int fd);
// Reads only what session_variable writes (N from 3 to 999999, no leading
// zero); false otherwise.
bool read_session_variable(const std::string& value, SessionRole* role, int* fd);

}  // namespace dosbox
