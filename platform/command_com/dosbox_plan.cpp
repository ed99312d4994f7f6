// What DOSBox is told so that a DOS program sees the machine as its caller
// has it: the mounts and the batch file that runs the program.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_com/dosbox_plan.h"

#include "platform/dos/dos_host.h"
#include "platform/dosbox/config.h"
#include "platform/dosbox/own_programs.h"
#include "platform/host.h"

namespace command_com {

namespace {

// DOS hands a program at most 126 characters of command tail.
constexpr size_t TAIL_MAX = 126;

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string upper(const std::string& s) {
    std::string u = s;
    for (char& c : u) c = upper(c);
    return u;
}

// A name DOSBox shows as itself: 8.3, no blanks, only the characters DOS
// takes in names. Longer host names get DOSBox's own ~1 aliases instead.
bool dosbox_name(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && (ext.empty() || ext.find('.') != std::string::npos)) return false;
    for (char c : base + ext) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter && !std::strchr("!#$%&'()-@^_`{}~", c)) return false;
    }
    return true;
}

// In a batch file DOSBox expands %; doubled, it stands for itself.
std::string batch_text(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

std::string dos_directory(char letter, const std::vector<std::string>& components) {
    std::string path = std::string(1, letter) + ":\\";
    for (size_t i = 0; i < components.size(); ++i) path += (i ? "\\" : "") + upper(components[i]);
    return path;
}

}  // namespace

std::string dos_program_name(const FoundProgram& program) {
    if (!program.components.empty()) return upper(program.components.back());
    return upper(program.host.substr(program.host.rfind('/') + 1));
}

bool is_host_program(const std::string& host_path) {
    int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // the host's exec says why
    unsigned char head[4] = {0, 0, 0, 0};
    ssize_t n;
    do n = read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n < 0) return true;
    if (n >= 4 && head[0] == 0x7f && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') return true;
    return n >= 2 && head[0] == '#' && head[1] == '!';
}

namespace {

// The drive letters in use in DOSBox: Z: is its own.
struct Letters {
    std::vector<bool> taken = std::vector<bool>(host::DRIVE_COUNT, false);
    // The highest free letter below Z:, taken; 0 when none is left.
    char take_free() {
        for (int d = 24; d >= 0; --d)
            if (!taken[d]) {
                taken[d] = true;
                return char('A' + d);
            }
        return 0;
    }
};

// Every mapped drive under its own letter, then the private drive and, for a
// program on no drive, its folder under a free letter.
bool plan_mounts(const DosRun& run, DosBoxPlan* plan, char* program_letter, std::string* reason) {
    if (host::drive_mapped(25)) {
        *reason = "drive Z: is DOSBox's own";
        return false;
    }
    Letters letters;
    letters.taken[25] = true;
    for (int d = 0; d < host::DRIVE_COUNT; ++d) {
        if (!host::drive_mapped(d)) continue;
        letters.taken[d] = true;
        plan->mounts.push_back({char('A' + d), host::drive_root(d), host::drive_write_protected(d), d});
    }
    plan->own_letter = letters.take_free();
    if (!plan->own_letter) {
        *reason = "no drive letter is free for DOSBox's own files";
        return false;
    }
    if (run.program.drive >= 0) {
        *program_letter = char('A' + run.program.drive);
        return true;
    }
    *program_letter = letters.take_free();
    if (!*program_letter) {
        *reason = "no drive letter is free for its folder " + run.program.folder;
        return false;
    }
    plan->mounts.push_back({*program_letter, run.program.folder, false, -1});
    return true;
}

// Each drive's current directory, then the current drive.
bool directory_lines(std::vector<std::string>* b, std::string* reason) {
    for (int d = 0; d < host::DRIVE_COUNT; ++d) {
        const std::vector<std::string>& cwd = host::drive_directory(d);
        if (cwd.empty()) continue;
        for (const std::string& c : cwd)
            if (!dosbox_name(c)) {
                *reason = "DOSBox has no name for the directory " + dos_directory(char('A' + d), cwd);
                return false;
            }
        std::string dir = dos_directory(char('A' + d), cwd);
        b->push_back(std::string(1, char('A' + d)) + ":");
        b->push_back("CD " + batch_text(dir.substr(2)));
    }
    b->push_back(std::string(1, char('A' + host::current_drive())) + ":");
    return true;
}

bool tail_fits(const std::string& tail, std::string* reason) {
    if (tail.size() > TAIL_MAX) {
        *reason = "its command tail is longer than " + std::to_string(TAIL_MAX) + " characters";
        return false;
    }
    for (unsigned char c : tail)
        if (c < 0x20 && c != '\t') {
            *reason = "its command tail holds a control character";
            return false;
        }
    return true;
}

// The program's line with its redirections, and the exit code's line.
void program_lines(const DosRun& run, char own_letter, const std::string& program, std::vector<std::string>* b) {
    std::string own = std::string(1, own_letter) + ":\\";
    b->push_back("IF NOT EXIST " + program + " GOTO MISSING");
    b->push_back("ECHO 1>" + own + dosbox::START_MARKER);
    // The redirections come first: a quote in the tail cannot hide them.
    std::string redirect = run.output_to_nul ? ">NUL" : ">" + own + "OUT.TXT";
    if (run.input_redirected) redirect += " <" + own + "IN.TXT";
    b->push_back(redirect + " " + program + batch_text(run.tail));
    b->push_back(dosbox::exit_code_line(own_letter));
    b->push_back("GOTO END");
    b->push_back(":MISSING");
    b->push_back("ECHO 1>" + own + "MISSING.TXT");
    b->push_back(":END");
}

}  // namespace

bool plan_dos_run(const DosRun& run, DosBoxPlan* plan, std::string* reason) {
    *plan = DosBoxPlan();
    char program_letter = 0;
    if (!plan_mounts(run, plan, &program_letter, reason)) return false;
    plan->batch.push_back("@ECHO OFF");
    if (!directory_lines(&plan->batch, reason)) return false;
    const std::vector<std::string>& program_path = run.program.components;
    for (const std::string& c : program_path)
        if (!dosbox_name(c)) {
            *reason = "DOSBox has no name for " + dos_directory(program_letter, program_path);
            return false;
        }
    if (!tail_fits(run.tail, reason)) return false;
    program_lines(run, plan->own_letter, batch_text(dos_directory(program_letter, program_path)), &plan->batch);
    return true;
}

}  // namespace command_com
