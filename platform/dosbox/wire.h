// The packets between a kept session's keeper and its clients: a job (the
// session it needs, the job's batch lines and deadline) and the job's end.
// Each field is written as its length in decimal, ':' and its bytes; one
// packet holds one message.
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

}  // namespace dosbox
