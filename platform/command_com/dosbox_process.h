// Starting DOSBox (in its sandbox), with the signals that would end
// command.com held meanwhile, so that DOSBox never outlives it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "platform/command_com/dosbox_settings.h"
#include "platform/process.h"

namespace command_com {

struct Signals {
    sigset_t taken;  // the ending signals not ignored by our caller, and SIGCHLD
    sigset_t old_mask;
    struct sigaction old_chld;
    int fd = -1;  // a signalfd of `taken`, to poll
};

// Holds the signals that would end command.com, to be taken in turn.
void take_signals(Signals* s);
// Restores the caller's signal handling; with a pending signal, ends
// command.com by it instead.
void give_back_signals(Signals* s, int pending);
// Waits up to ms for a taken signal; 0 when none came.
int wait_signal(const sigset_t& set, long ms);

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

// DOSBox's address space (RLIMIT_AS), and the size of each memory file
// system of its sandbox: its /tmp and its HOME (whose configuration file
// DOSBox writes, and nothing else).
constexpr unsigned long long DOSBOX_ADDRESS_SPACE = 512ULL << 20;
constexpr unsigned long long SANDBOX_TMPFS_SIZE = 4ULL << 20;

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
