// The private folder that holds the images' files: one per process, mode
// 0700, removed at exit and on every signal that ends the process.
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/disks/kinds.h"
#include "platform/process.h"
#include "platform/signals.h"

namespace host {

namespace {

// The private folder, fixed-size so that a signal handler can remove it.
char private_path[PATH_MAX];
pid_t private_owner = 0;

void discard_at_exit() { discard_private_folders(); }

struct sigaction previous_action[NSIG];

void discard_on_signal(int sig, siginfo_t* info, void*) {
    if (own_file_size_signal(sig, info)) return;
    end_as_signal(sig, info, &previous_action[sig]);
}

// A signal that ends the process must not leave the folder behind, whether
// or not a terminal handler is in place yet (keys from a pipe have none).
// Only signals still at their default action are taken: an ignored one, or
// one with a handler of its own (a sanitizer's), stays as it is.
void discard_on_ending_signals() {
    size_t count = 0;
    const int* signals = ending_signals(&count);
    for (size_t i = 0; i < count; ++i) {
        int sig = signals[i];
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction mine = {};
        mine.sa_sigaction = discard_on_signal;
        mine.sa_flags = SA_SIGINFO;
        sigfillset(&mine.sa_mask);
        previous_action[sig] = old;
        sigaction(sig, &mine, nullptr);
    }
}

// The folder a parent handed down for its children's private folders: its
// own, so that what a child leaves (command.com ends in exec, never at exit)
// goes when the parent ends. Taken only when it is a folder of ours that no
// one else may enter.
std::string inherited_folder() {
    const char* given = std::getenv("DOS_MACHINE_FOLDER");
    if (!given || given[0] != '/') return "";
    struct stat st;
    if (lstat(given, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) return "";
    return given;
}

}  // namespace

const char* private_folder(std::string* error) {
    if (private_path[0] && private_owner == getpid()) return private_path;
    // The clean-ups are in place before the folder exists, and no signal is
    // taken between its making and its path being known to them: a signal
    // then can never leave it behind.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(discard_at_exit);
        register_cleanup(CleanupStage::FILES, discard_private_folders);
        discard_on_ending_signals();
    }
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    std::string base = temp_folder();
    std::string parents = inherited_folder();
    std::string real = parents.empty() ? make_private_folder(base, "tabrix-disks-", error)
                                       : make_private_folder(parents, "child-", error);
    bool fits = !real.empty() && real.size() + 1 <= sizeof private_path;
    if (fits) {
        std::strcpy(private_path, real.c_str());
        private_owner = getpid();
    } else if (!real.empty()) {
        remove_tree(real.c_str());
        *error = "cannot make a private folder in " + base;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return fits ? private_path : nullptr;
}

std::string stand_in_folder() {
    std::string error;
    const char* top = private_folder(&error);
    if (!top) return "/nonexistent/tabrix-empty-disk";
    std::string empty = std::string(top) + "/empty";
    mkdir(empty.c_str(), 0500);
    return empty;
}

std::string shared_private_folder() {
    std::string error;
    const char* top = private_folder(&error);
    return top ? top : "";
}

void discard_private_folders() {
    if (!private_path[0] || private_owner != getpid()) return;
    if (!remove_tree(private_path)) {
        // One line, with system calls only: this runs in signal handlers too.
        const char* lead = "cannot remove the private folder ";
        write_all(2, lead, std::strlen(lead));
        write_all(2, private_path, std::strlen(private_path));
        write_all(2, "\n", 1);
    }
    private_path[0] = 0;
}

}  // namespace host
