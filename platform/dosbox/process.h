// Starting DOSBox (in its sandbox), with the signals that would end
// command.com held meanwhile (the signals room's block and take), so that
// DOSBox never outlives it.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/settings.h"
#include "platform/signals.h"

namespace dosbox {

// The signals that would end command.com, held while DOSBox runs and taken
// in turn, so that DOSBox is ended and the private folder removed first.
using Signals = host::SignalTake;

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
// *error (the C library's text) when no child could be made; whether it runs
// its program, host::started says.
bool start_dosbox(const std::string& dosbox, const std::string& folder, const Sandbox& box, int err_fd,
                  const Signals& sigs, host::Child* child, std::string* error);
// Sends sig to DOSBox itself (in the sandbox, the process bwrap started),
// through a pidfd, so that it reaches no other process.
void signal_dosbox(pid_t child, bool sandboxed, int sig);
// Writes the configuration once DOSBox has opened the FIFO; false while it
// has not (a FIFO that cannot be opened at all reads the same: the caller's
// wait ends with DOSBox or with its deadline). Whether all of it went in
// goes to *whole.
bool give_config(const std::string& fifo, const std::string& config, bool* whole);

}  // namespace dosbox
