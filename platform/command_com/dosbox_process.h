// Starting DOSBox (in its sandbox), with the signals that would end
// command.com held meanwhile (the signals room's block and take), so that
// DOSBox never outlives it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "platform/command_com/dosbox_settings.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace command_com {

// The signals that would end command.com, held while DOSBox runs and taken
// in turn, so that DOSBox is ended and the private folder removed first.
using Signals = host::SignalTake;

// The batch file's start marker, watched from before DOSBox starts: once the
// file has been created it counts as seen, whatever happens to it later
// (the program itself could remove it).
class StartWatch {
public:
    StartWatch() = default;
    StartWatch(const StartWatch&) = delete;
    StartWatch& operator=(const StartWatch&) = delete;
    ~StartWatch();
    // Watches for name created in folder; false with errno when it cannot.
    bool watch(const std::string& folder, const std::string& name);
    // True once the marker has been created (or the watch lost events, so
    // that a start cannot be ruled out). Once true, the watch is removed
    // at once: the kernel frees it in the background, where closing a live
    // watch waits for that (up to 25 ms).
    bool seen();
    // The descriptor to poll for the marker's events; -1 when not watching.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    int wd_ = -1;
    bool seen_ = false;
    std::string name_;
};

// How DOSBox is confined: bwrap and its arguments before the command. An
// empty bwrap runs DOSBox itself, unconfined.
struct Sandbox {
    std::string bwrap;
    std::vector<std::string> args;
};

// Starts DOSBox headless on folder/dosbox.conf (a FIFO: see give_config), its
// HOME in folder/home, inside box, with the signals of sigs as they were
// before they were taken; its standard error goes to err_fd. False with
// errno when no child could be made.
bool start_dosbox(const std::string& dosbox, const std::string& folder, const Sandbox& box, int err_fd,
                  const Signals& sigs, host::Child* child);
// Sends sig to DOSBox itself (in the sandbox, the process bwrap started),
// through a pidfd, so that it reaches no other process.
void signal_dosbox(pid_t child, bool sandboxed, int sig);
// Writes the configuration once DOSBox has opened the FIFO; false while it
// has not. Whether all of it went in goes to *whole.
bool give_config(const std::string& fifo, const std::string& config, bool* whole);

}  // namespace command_com
