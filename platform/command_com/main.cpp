// command.com /c LINE: the stand-in for the DOS command processor. Runs one
// program with its redirections: a DOS program in DOSBox, a host program on a
// host folder directly (never through a shell) when DOS_HOST_PROGRAMS=1.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_com/command_line.h"
#include "platform/command_com/dosbox_runner.h"
#include "platform/command_com/program_lookup.h"
#include "platform/command_com/session_owner.h"
#include "platform/disks/disk.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "platform/process.h"
#include "platform/signals.h"

using command_com::CommandLine;
using command_com::Redirection;

namespace {

// The line, and the status that goes with it.
int fail(const std::string& message) {
    host::report_line(message);
    return 1;
}

// Targets are NUL or DOS paths on a mapped drive, through the DOS services
// (read-only files and refused names are refused as DOS refuses them).
// *nul says whether standard output now goes to the null device. False with
// *error, DOS's words for the failure.
bool redirect(const Redirection& r, bool* nul, std::string* error) {
    uint16_t handle = 0;
    uint16_t err;
    if (r.kind == Redirection::INPUT) {
        err = dos_open(r.target.c_str(), DOSOPEN_READ, &handle);
        if (err) *error = "File not found";
    } else {
        if (r.kind == Redirection::APPEND) {
            err = host::dos_open_append(r.target.c_str(), DOSOPEN_WRITE, &handle);
        } else {
            err = dos_create(r.target.c_str(), DOSATTR_NORMAL, &handle);
        }
        if (err) *error = err == DOSERR_ACCESS_DENIED ? "Access denied" : "File creation error";
    }
    if (err) return false;
    int target = r.kind == Redirection::INPUT ? 0 : 1;
    bool moved = dup2(host::dos_handle_fd(handle), target) >= 0;
    dos_close(handle);
    if (!moved) {
        *error = "File creation error";
        return false;
    }
    host::DosPath p;
    *nul = target == 1 && host::resolve_dos_path(r.target.c_str(), &p) == DOS_OK && p.nul;
    return true;
}

// A host program while we hold a private folder (an image read here, not
// handed over): it runs as our child with our machine, and the folder goes
// when it ends, as exec would leave it behind. Its status is ours; a signal
// that ended it ends us too.
int run_and_wait(const std::string& program, const std::vector<std::string>& args, const std::string& folder) {
    host::Spawn how;
    how.argv = {program};
    how.argv.insert(how.argv.end(), args.begin(), args.end());
    how.env = host::child_environment();
    how.folder = folder;
    how.die_with_parent = true;
    how.parent_death_signal = host::death_signal_for_children();
    host::Child child;
    std::string why;
    if (!host::spawn(how, &child, &why)) {
        host::report_line("Cannot execute " + program + ": " + why);
        return 1;
    }
    bool running = host::started(&child, &why);
    int ws = 0;
    host::wait_child(child.pid, &ws);
    host::discard_private_folders();
    if (!running) {
        host::report_line("Cannot execute " + program + ": " + why);
        return 1;
    }
    if (WIFSIGNALED(ws)) host::raise_with_default_action(WTERMSIG(ws));
    return host::shell_status(ws);
}

bool is_switch_c(const char* arg) { return arg[0] == '/' && (arg[1] == 'c' || arg[1] == 'C') && arg[2] == 0; }

const ProgramUsage usage = {
    "command.com",
    "Usage: command.com /c LINE\n"
    "The stand-in for the DOS command processor that the installers start: runs\n"
    "one program with its arguments and the redirections > >> < (NUL is the null\n"
    "device): a DOS program in DOSBox; a host program (ELF, #!) only from a host\n"
    "folder and with DOS_HOST_PROGRAMS=1, never from a diskette image. Not for a\n"
    "shell's PATH: the installers find it in their own lib/tabrix.\n",
    "  DOS_DRIVE_A=disk1.img DOS_DRIVE_C=$HOME/dos-c DOS_CWD='A:\\' \\\n"
    "      command.com /c 'TQEXE -o C:\\TQ > NUL'\n",
    "tabrix-machine(7)",
};

// The host program found, run with the command's arguments in the current
// directory's folder: in place of command.com, or as its child when a
// private folder must be removed after it.
int run_host_program(const std::string& program, CommandLine& command) {
    std::string folder = host::current_host_folder();
    if (chdir(folder.c_str()) != 0) return fail("Invalid directory");
    if (host::private_folder_made()) return run_and_wait(program, command.args, folder);
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (std::string& a : command.args) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    execv(program.c_str(), args.data());
    host::report_line("Cannot execute " + command.program + ": " + std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int answered = host::answer_host_option(argc, argv, &usage);
    if (answered >= 0) return answered;
    if (argc < 2 || !is_switch_c(argv[1])) return fail("usage: command.com /c LINE");
    command_com::owner_socket();  // before anything is started: none of it sees DOS_SESSION
    host::reset_dos();
    int timeout = host::program_timeout_setting();
    bool host_programs = host::host_programs_setting();
    std::string line = command_com::join_words(argc - 2, argv + 2);
    CommandLine command;
    std::string error;
    if (!command_com::parse_command_line(line, &command, &error)) return fail(error);
    bool input_redirected = false, output_redirected = false, output_to_nul = false;
    for (const Redirection& r : command.redirections) {
        bool nul = false;
        if (!redirect(r, &nul, &error)) return fail(error);
        if (r.kind == Redirection::INPUT) {
            input_redirected = true;
        } else {
            output_redirected = true;
            output_to_nul = nul;
        }
    }
    if (command.program.empty()) return 0;

    command_com::FoundProgram found = command_com::find_program(command.program, std::getenv("PATH"));
    if (found.host.empty()) {
        // As DOS's own processor: the command's redirection takes the message
        // too, so "> NUL" keeps it off the screen.
        if (!output_redirected) return fail("Bad command or file name");
        std::fputs("Bad command or file name\n", stdout);
        return 1;
    }
    if (!command_com::is_host_program(found.host)) {
        command_com::DosRun run;
        run.program = found;
        run.tail = command.tail;
        run.input_redirected = input_redirected;
        run.output_to_nul = output_to_nul;
        run.timeout_seconds = timeout;
        return command_com::run_dos_program(run);
    }
    // A host program runs only where the user put it as such, and only when
    // asked for: a diskette's file never runs here, whatever its first bytes.
    if (!host_programs || !command_com::on_host_folder(found)) {
        host::report_line("Cannot run " + command_com::dos_program_name(found) + ": it is not a DOS program");
        return 1;
    }
    return run_host_program(found.host, command);
}
