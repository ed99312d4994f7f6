// The sandbox of a session's DOSBox.
#include "platform/dosbox/sandbox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

namespace dosbox {

namespace {

// What the sandbox shows besides the drives: the system's (process.h),
// /proc, and the local time zone, so that DOS keeps local time as a PC does;
// DOSBox is its process 1.
std::vector<std::string> sandbox_base(const std::string& dosbox) {
    // Memory file systems all: /tmp has a size, / and /dev are made
    // read-only once the rest is mounted.
    std::vector<std::string> args = host::sandbox_system_args(SANDBOX_TMPFS_SIZE);
    args.insert(args.end(), {"--as-pid-1", "--proc", "/proc", "--ro-bind-try", "/etc/localtime", "/etc/localtime"});
    if (dosbox.compare(0, 5, "/usr/") != 0) args.insert(args.end(), {"--ro-bind", dosbox, dosbox});
    return args;
}

}  // namespace

bool plain_path(const std::string& path) {
    if (path.empty() || path[0] != '/' || path.size() > 200) return false;
    for (char c : path) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("/._-", c);
        if (!ok) return false;
    }
    return true;
}

// The drives' folders (the outer ones first, so that a folder inside another
// keeps its own binding; a write-protected one read-only), then the private
// folder, of which DOSBox writes only its own drive.
Sandbox make_sandbox(const Session& s, const SessionSetup& setup) {
    Sandbox box;
    box.bwrap = setup.bwrap;
    box.args = sandbox_base(setup.dosbox);
    std::vector<SessionMount> shown = s.mounts;
    std::stable_sort(shown.begin(), shown.end(),
                     [](const SessionMount& a, const SessionMount& b) { return a.source.size() < b.source.size(); });
    for (const SessionMount& m : shown)
        if (m.source.compare(0, s.top.size() + 1, s.top + "/") != 0)
            box.args.insert(box.args.end(), {m.write_protected ? "--ro-bind" : "--bind", m.source, m.source});
    // Of the private folder only the own drive is writable; DOSBox's HOME
    // is a small memory file system of the sandbox's.
    box.args.insert(box.args.end(), {"--ro-bind", s.top, s.top, "--bind", s.own, s.own, "--size",
                                     std::to_string(SANDBOX_TMPFS_SIZE), "--tmpfs", host::join(s.top, "home"),
                                     "--remount-ro", "/dev", "--remount-ro", "/", "--chdir", s.top});
    return box;
}

std::string sandbox_failure(const std::string& errors) {
    FILE* in = std::fopen(errors.c_str(), "rb");
    if (!in) return "";
    char line[512];
    std::string found;
    while (found.empty() && std::fgets(line, sizeof line, in)) {
        std::string l = line;
        while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
        if (l.compare(0, 7, "bwrap: ") == 0) found = l;
    }
    std::fclose(in);
    return found;
}

}  // namespace dosbox
