// The DOSBox session kept between the DOS programs of one process: the
// program that calls system() owns it, as its own child, and every
// command.com it starts asks it for its program's job. dos_system runs in
// this process, so that this process is the owner. The DOS programs come from a PATH folder
// on no drive, or from C:\BIN where a test needs them on a drive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/disks/disk.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "tests/command_com/dos_program_fixture.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace {

using dos_run::copy_file;
using dos_run::dos_program;
using dos_run::entries;
using dos_run::processes_mentioning;

const char folder_prefix[] = "tabrix-dosbox-";

// A process's arguments, from /proc; empty once it is gone.
std::vector<std::string> arguments(pid_t pid) {
    std::string text = support::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

// Gone, or ended and not yet waited for by whoever took it over.
bool ended(pid_t pid) {
    std::string stat = support::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

// The DOSBox processes (not the bwrap around them) whose command line
// mentions text.
std::vector<pid_t> dosbox_processes(const std::string& text) {
    std::vector<pid_t> found;
    for (const std::string& p : processes_mentioning(text)) {
        pid_t pid = pid_t(std::stol(p));
        std::vector<std::string> args = arguments(pid);
        if (!args.empty() && args[0].size() >= 7 && args[0].compare(args[0].size() - 7, 7, "/dosbox") == 0)
            found.push_back(pid);
    }
    return found;
}

// Polls until done() holds, for up to 20 seconds.
bool eventually(const std::function<bool()>& done) {
    for (long long t0 = support::now_ms(); support::now_ms() - t0 < 20000; support::pause_ms(10))
        if (done()) return true;
    return done();
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class KeptDosSession : public testing::Test {
protected:
    support::TempDir tmp;
    support::DriveFixture drives;
    std::string c_root, d_root, programs, home, tmpdir;

    void SetUp() override {
        c_root = tmp / "c";
        d_root = tmp / "d";
        programs = tmp / "programs";
        home = tmp / "home";
        tmpdir = tmp / "tmpdir";
        for (const std::string& f : {c_root + "/Bin", d_root, programs, home, tmpdir}) support::make_dirs(f);
        for (const char* p : {"EXITCODE.COM", "COPYIN.COM", "LOOP.COM", "STARTS.COM", "CLOCK.COM", "SETDATES.COM",
                              "SPIN.COM", "TICKS.COM", "TAMPER.COM", "ENDING.COM"})
            copy_file(dos_program(p), programs + "/" + p);
        drives.drive('C', c_root).drive('D', d_root).cwd("C:\\").comspec(support::bin("command.com"));
        drives.set("PATH", programs + ":/usr/bin:/bin").set("HOME", home).set("TMPDIR", tmpdir);
        drives.unset("DOS_PROGRAM_TIMEOUT").unset("DOS_PROGRAM_UNCONFINED").unset("DOS_PROGRAM_TEST_CUT");
        drives.start();
    }
    // Ended as at our end: nothing of it is left.
    void TearDown() override {
        host::end_dos_session();
        EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
        EXPECT_EQ(processes_mentioning(tmp.path()), std::vector<std::string>());
        EXPECT_EQ(support::children_of(getpid()), std::vector<pid_t>());
    }
    // The session's private folders in TMPDIR.
    std::vector<std::string> session_folders() const {
        std::vector<std::string> found;
        for (const std::string& e : entries(tmpdir))
            if (e.compare(0, sizeof folder_prefix - 1, folder_prefix) == 0) found.push_back(e);
        return found;
    }
    // The one private folder's owner, named in it; 0 when there is not one.
    pid_t owner_of_folder() const {
        std::vector<std::string> folders = session_folders();
        if (folders.size() != 1) return 0;
        return pid_t(std::atol(folders[0].c_str() + sizeof folder_prefix - 1));
    }
    std::vector<pid_t> dosbox_now() const { return dosbox_processes(tmpdir); }
    // Our children that are command processors.
    static std::vector<pid_t> processors_of(pid_t parent) {
        std::vector<pid_t> found;
        for (pid_t child : support::children_of(parent)) {
            std::vector<std::string> args = arguments(child);
            if (!args.empty() && args[0] == support::bin("command.com")) found.push_back(child);
        }
        return found;
    }
    // argv as our child, its output and errors in files; killed when it has not
    // ended after a minute (a command processor that stayed to keep a session
    // would never end).
    support::RunResult run_child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& set) {
        std::string out = tmp / "child-out.txt", err = tmp / "child-err.txt";
        std::vector<std::string> env = support::child_environment(set, true);
        support::RunResult r;
        pid_t pid = fork();
        if (pid < 0) return r;
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
            setsid();
            support::exec_or_exit(argv, env);
        }
        int ws = 0;
        pid_t done = 0;
        for (long long t0 = support::now_ms();
             (done = waitpid(pid, &ws, WNOHANG)) == 0 && support::now_ms() - t0 < 60000;)
            support::pause_ms(10);
        if (done == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &ws, 0);
        }
        r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        r.out = support::read_file(out);
        r.err = support::read_file(err);
        return r;
    }
};

// One DOSBox for them all: we own it, its sandbox our own child, no
// command.com stays, and every later program runs in the same DOSBox on the
// same private folder. Ended, it leaves nothing.
TEST_F(KeptDosSession, LaterProgramsRunInTheFirstOnesDosBox) {
    EXPECT_EQ(dos_system("EXITCODE 3"), 3);
    std::vector<std::string> folders = session_folders();
    ASSERT_EQ(folders.size(), 1u);
    // Ours: named after us, its sandbox our one child, no command.com left.
    EXPECT_EQ(owner_of_folder(), getpid());
    std::vector<pid_t> sandbox = support::children_of(getpid());
    ASSERT_EQ(sandbox.size(), 1u);
    EXPECT_EQ(processors_of(getpid()), std::vector<pid_t>());
    std::vector<pid_t> dosbox = dosbox_processes(tmpdir + "/" + folders[0]);
    ASSERT_EQ(dosbox.size(), 1u);
    // Its address space is bounded, with room above the 120 MB it maps.
    std::string limits = support::read_file("/proc/" + std::to_string(dosbox[0]) + "/limits");
    EXPECT_NE(limits.find("Max address space         536870912            536870912            bytes"),
              std::string::npos)
        << limits;

    EXPECT_EQ(dos_system("STARTS C:\\ONE.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/ONE.TXT"), "S");
    EXPECT_EQ(session_folders(), folders);
    EXPECT_EQ(dosbox_now(), dosbox);
    EXPECT_EQ(dos_system("EXITCODE 5"), 5);
    EXPECT_EQ(session_folders(), folders);
    EXPECT_EQ(dosbox_now(), dosbox);
    EXPECT_EQ(support::children_of(getpid()), sandbox);

    host::end_dos_session();
    EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
    EXPECT_EQ(processes_mentioning(tmp.path()), std::vector<std::string>());
    EXPECT_EQ(support::children_of(getpid()), std::vector<pid_t>());
    EXPECT_TRUE(ended(sandbox[0]));
    EXPECT_TRUE(ended(dosbox[0]));
}

// Between two programs the host creates, removes and rewrites files of a
// writable drive: the second program's directory search and reads see the
// files as they are now, and a program the host put there is found. The
// programs are on the drive, so that all of them share the same mounts.
TEST_F(KeptDosSession, TheNextProgramSeesWhatTheHostChangedMeanwhile) {
    std::string data = c_root + "/Data";
    support::make_dirs(data);
    copy_file(dos_program("SHOWDIR.COM"), c_root + "/Bin/SHOWDIR.COM");
    support::write_file(data + "/KEEP.TXT", "old");
    support::write_file(data + "/GONE.TXT", "bye");
    ASSERT_EQ(dos_chdir("C:\\DATA"), DOS_OK);
    EXPECT_EQ(dos_system("C:\\BIN\\SHOWDIR > D:\\FIRST.TXT"), 0);
    EXPECT_EQ(sorted_lines(support::read_file(d_root + "/FIRST.TXT")),
              (std::vector<std::string>{"GONE.TXT=bye\r", "KEEP.TXT=old\r"}));
    std::vector<std::string> folders = session_folders();
    ASSERT_EQ(folders.size(), 1u);

    ASSERT_EQ(unlink((data + "/GONE.TXT").c_str()), 0);
    support::write_file(data + "/NEW.TXT", "new");
    support::write_file(data + "/KEEP.TXT", "rewritten, longer");
    EXPECT_EQ(dos_system("C:\\BIN\\SHOWDIR > D:\\SECOND.TXT"), 0);
    EXPECT_EQ(sorted_lines(support::read_file(d_root + "/SECOND.TXT")),
              (std::vector<std::string>{"KEEP.TXT=rewritten, longer\r", "NEW.TXT=new\r"}));

    copy_file(dos_program("EXITCODE.COM"), data + "/LATER.COM");
    EXPECT_EQ(dos_system("C:\\DATA\\LATER 7"), 7);
    EXPECT_EQ(session_folders(), folders);
}

// Each program starts in the directory its caller has now, whatever the
// one before it had or changed to: back at the drive's root too.
TEST_F(KeptDosSession, EachProgramStartsInItsCallersDirectory) {
    support::make_dirs(c_root + "/Data");
    support::write_file(c_root + "/Data/INDATA.TXT", "data");
    support::write_file(c_root + "/ATROOT.TXT", "root");
    copy_file(dos_program("SHOWDIR.COM"), c_root + "/Bin/SHOWDIR.COM");
    copy_file(dos_program("CHDIR.COM"), c_root + "/Bin/CHDIR.COM");
    struct Step {
        std::string directory, line, out;
    };
    const Step steps[] = {
        {"C:\\DATA", "C:\\BIN\\SHOWDIR", "INDATA.TXT=data\r\n"},
        {"C:\\", "C:\\BIN\\SHOWDIR", "ATROOT.TXT=root\r\n"},
        {"C:\\DATA", "C:\\BIN\\SHOWDIR", "INDATA.TXT=data\r\n"},
        {"C:\\", "C:\\BIN\\CHDIR DATA", ""},  // its change stays in DOSBox
        {"C:\\", "C:\\BIN\\SHOWDIR", "ATROOT.TXT=root\r\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.directory + " " + step.line);
        ASSERT_EQ(dos_chdir(step.directory.c_str()), DOS_OK);
        EXPECT_EQ(dos_system((step.line + " > D:\\OUT.TXT").c_str()), 0);
        EXPECT_EQ(support::read_file(d_root + "/OUT.TXT"), step.out);
    }
    EXPECT_EQ(session_folders().size(), 1u);
}

// Disks joined with '+' reach DOSBox as a copy: made again for each job,
// so that the host's changes to the disks between jobs are seen there too.
TEST_F(KeptDosSession, AJoinedDrivesCopyIsMadeAgainForEachJob) {
    std::string first = tmp / "disk1", second = tmp / "disk2";
    support::make_dirs(first);
    support::make_dirs(second);
    support::write_file(first + "/NOTE.TXT", "one");
    support::write_file(second + "/OTHER.TXT", "two");
    copy_file(dos_program("SHOWDIR.COM"), c_root + "/Bin/SHOWDIR.COM");
    drives.drive('E', first + "+" + second).cwd("E:\\").start();
    EXPECT_EQ(dos_system("C:\\BIN\\SHOWDIR > D:\\FIRST.TXT"), 0);
    EXPECT_EQ(sorted_lines(support::read_file(d_root + "/FIRST.TXT")),
              (std::vector<std::string>{"NOTE.TXT=one\r", "OTHER.TXT=two\r"}));
    std::vector<std::string> folders = session_folders();
    ASSERT_EQ(folders.size(), 1u);

    support::write_file(second + "/OTHER.TXT", "changed");
    support::write_file(first + "/ADDED.TXT", "added");
    EXPECT_EQ(dos_system("C:\\BIN\\SHOWDIR > D:\\SECOND.TXT"), 0);
    EXPECT_EQ(sorted_lines(support::read_file(d_root + "/SECOND.TXT")),
              (std::vector<std::string>{"ADDED.TXT=added\r", "NOTE.TXT=one\r", "OTHER.TXT=changed\r"}));
    EXPECT_EQ(session_folders(), folders);
    EXPECT_EQ(support::list_files(first), (std::vector<std::string>{"ADDED.TXT", "NOTE.TXT"}));
    EXPECT_EQ(support::list_files(second), std::vector<std::string>{"OTHER.TXT"});
    host::discard_private_folders();  // ours for the joined disks, as at our end
}

// A host program between two DOS programs takes no part in the session:
// the second DOS program still runs in the first one's DOSBox.
TEST_F(KeptDosSession, AHostProgramInBetweenLeavesTheSessionKept) {
    support::write_file(programs + "/hostprog.exe", "#!/bin/sh\necho \"from the host $1\" > \"$2\"\nexit 3\n");
    ASSERT_EQ(chmod((programs + "/hostprog.exe").c_str(), 0755), 0);
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    std::vector<std::string> folders = session_folders();
    std::vector<pid_t> dosbox = dosbox_now();
    ASSERT_EQ(dosbox.size(), 1u);
    EXPECT_EQ(dos_system("HOSTPROG one host.txt"), 3);  // written in C:, the current directory
    EXPECT_EQ(support::read_file(c_root + "/host.txt"), "from the host one\n");
    EXPECT_EQ(dos_system("STARTS C:\\STARTS.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/STARTS.TXT"), "S");
    EXPECT_EQ(session_folders(), folders);
    EXPECT_EQ(dosbox_now(), dosbox);
}

// Other drives need another DOSBox: the owner starts a session on them in
// a folder of its own, and the program sees the new drive, not the old one.
TEST_F(KeptDosSession, OtherDrivesStartAnotherSession) {
    EXPECT_EQ(dos_system("STARTS C:\\STARTS.TXT"), 0);
    std::vector<std::string> first = session_folders();
    ASSERT_EQ(first.size(), 1u);
    pid_t owner = owner_of_folder();
    std::vector<pid_t> first_dosbox = dosbox_now();
    ASSERT_EQ(first_dosbox.size(), 1u);

    std::string other = tmp / "other";
    support::make_dirs(other);
    support::write_file(other + "/STARTS.TXT", "X");
    drives.drive('C', other).start();
    EXPECT_EQ(dos_system("STARTS C:\\STARTS.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/STARTS.TXT"), "S");
    EXPECT_EQ(support::read_file(other + "/STARTS.TXT"), "XS");
    std::vector<std::string> second = session_folders();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    EXPECT_EQ(owner_of_folder(), owner);
    EXPECT_TRUE(ended(first_dosbox[0]));
    EXPECT_EQ(dosbox_processes(tmpdir + "/" + second[0]).size(), 1u);
}

// DOSBox's clock stands still while it waits for a job; each job sets it to
// the host's local time, so a program after a wait gets the time of day.
TEST_F(KeptDosSession, AProgramAfterAWaitGetsTheHostsTime) {
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    support::pause_ms(4000);
    time_t before = time(nullptr);
    EXPECT_EQ(dos_system("CLOCK > D:\\CLOCK.TXT"), 0);
    time_t after = time(nullptr);
    struct tm first, last;
    localtime_r(&before, &first);
    localtime_r(&after, &last);
    if (first.tm_yday != last.tm_yday) {
        GTEST_SKIP() << "midnight came during the run";
    }
    std::string text = support::read_file(d_root + "/CLOCK.TXT");
    struct tm dos = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &dos.tm_year, &dos.tm_mon, &dos.tm_mday, &dos.tm_hour,
                          &dos.tm_min, &dos.tm_sec),
              6)
        << text;
    ASSERT_EQ(text.size(), 21u) << text;  // YYYY-MM-DD HH:MM:SS CR LF
    dos.tm_year -= 1900;
    dos.tm_mon -= 1;
    dos.tm_isdst = -1;
    time_t dos_time = mktime(&dos);
    EXPECT_GE(dos_time, before - 2) << text;
    EXPECT_LE(dos_time, after + 2) << text;
}

// The status is the code of the program's own end, however it ended (INT
// 20h, a return to its PSP, INT 21h AH=4Ch, resident through AH=31h) and
// whatever its line redirects: never the code of the program before it.
TEST_F(KeptDosSession, TheStatusIsTheCodeOfTheProgramsOwnEnd) {
    support::write_file(c_root + "/IN.TXT", "in\r\n");
    const struct {
        const char* line;
        int status;
    } cases[] = {
        {"ENDING I", 0},
        {"ENDING R > NUL", 0},
        {"ENDING X 0 > C:\\OUT.TXT", 0},
        {"ENDING X 1 < C:\\IN.TXT", 1},
        {"ENDING X 255 < C:\\IN.TXT > NUL", 255},
        {"ENDING X 100 >> C:\\OUT.TXT", 100},
        {"ENDING T 0", 0},
        {"ENDING T 1 > NUL", 1},
        {"ENDING T 255 < C:\\IN.TXT > C:\\OUT.TXT", 255},
        {"ENDING X 10", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        for (int before : {7, 200}) {
            EXPECT_EQ(dos_system(("EXITCODE " + std::to_string(before)).c_str()), before);
            EXPECT_EQ(dos_system(c.line), c.status);
            // Written as ECHO would write it.
            std::vector<std::string> folders = session_folders();
            ASSERT_EQ(folders.size(), 1u);
            EXPECT_EQ(support::read_file(tmpdir + "/" + folders[0] + "/own/CODE.TXT"),
                      std::to_string(c.status) + "\r\n");
        }
    }
    EXPECT_EQ(support::read_file(c_root + "/OUT.TXT"), "");
}

// A command processor that DOS_SESSION reaches through another process
// (the socket pair is not its parent's) takes no part in a kept session: it
// runs its program in a DOSBox of its own and ends with it.
TEST_F(KeptDosSession, ACommandProcessorStartedThroughAnotherProcessKeepsNothing) {
    std::string wrapper = tmp / "wrapper.sh";
    support::write_file(wrapper, "#!/bin/sh\n'" + support::bin("command.com") + "' \"$@\"\nexit $?\n");
    ASSERT_EQ(chmod(wrapper.c_str(), 0755), 0);
    drives.comspec(wrapper).start();
    for (int code : {4, 9}) {
        SCOPED_TRACE(code);
        testing::internal::CaptureStderr();
        EXPECT_EQ(dos_system(("EXITCODE " + std::to_string(code)).c_str()), code);
        // The machine it was handed is not its parent's either.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "DOS_MACHINE is ignored: it was not written by the program that started this one\n");
        EXPECT_EQ(support::children_of(getpid()), std::vector<pid_t>());
        EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
    }
    EXPECT_EQ(dos_system("STARTS C:\\STARTS.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/STARTS.TXT"), "S");
}

// Nor does one whose DOS_SESSION names no socket pair of its parent's packet
// sockets: a regular file, a closed descriptor, standard input or output, a
// stream or datagram socket pair, or no number at all. Nothing is written
// to what it names.
TEST_F(KeptDosSession, ADosSessionNotOfTheParentsIsIgnored) {
    std::string file = tmp / "session.txt";
    support::write_file(file, "untouched");
    int stream[2], datagram[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
    struct Case {
        std::string value;
        std::string opening;  // the shell's, before it becomes command.com
    };
    std::vector<Case> cases = {
        {"owner:7", "exec 7<>\"$SESSION_FILE\""},
        {"owner:7", "exec 7<>\"$SESSION_FILE\""},
        {"owner:7", "exec 7>&-"},
        {"owner:7", "exec 7>&-"},
        {"owner:" + std::to_string(stream[1]), ""},
        {"owner:" + std::to_string(stream[1]), ""},
        {"owner:" + std::to_string(datagram[1]), ""},
        {"owner:" + std::to_string(datagram[1]), ""},
        {"owner:1", ""},
        {"owner:2", ""},
        {"owner:0", ""},
        {"owner:", ""},
        {"owner:x7", ""},
        {"owner:7x", ""},
        {"owner:-7", ""},
        {"owner:07", "exec 7<>\"$SESSION_FILE\""},
        {"owner:99999999999", ""},
        {"owner", ""},
        {"holder:7", "exec 7<>\"$SESSION_FILE\""},
        {"OWNER:7", "exec 7<>\"$SESSION_FILE\""},
        {"keeper:7", "exec 7<>\"$SESSION_FILE\""},
        {"client:7", "exec 7<>\"$SESSION_FILE\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value + " after: " + c.opening);
        std::map<std::string, std::string> env = {{"DOS_DRIVE_C", c_root},
                                                  {"DOS_CWD", "C:\\"},
                                                  {"PATH", programs + ":/usr/bin:/bin"},
                                                  {"HOME", home},
                                                  {"TMPDIR", tmpdir},
                                                  {"DOS_SESSION", c.value},
                                                  {"SESSION_FILE", file},
                                                  {"COMMAND_COM", support::bin("command.com")}};
        std::string script = (c.opening.empty() ? "" : c.opening + "; ") + "exec \"$COMMAND_COM\" /c 'EXITCODE 4'";
        support::RunResult r = run_child({"/bin/sh", "-c", script}, env);
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(support::children_of(getpid()), std::vector<pid_t>());
        EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
        EXPECT_EQ(support::read_file(file), "untouched");
        char b;
        for (int fd : {stream[0], datagram[0]}) {
            EXPECT_EQ(recv(fd, &b, 1, MSG_DONTWAIT), -1);  // nothing said through it
            EXPECT_EQ(errno, EAGAIN);
        }
    }
    for (int fd : {stream[0], stream[1], datagram[0], datagram[1]}) close(fd);
}

// The session ends with its owner, whatever ends it: its DOSBox at once
// (also when the owner's child holds on), its folder with the owner's
// clean-ups, or, after SIGKILL, which leaves no clean-up a chance, swept
// away by the next program started on its own.
TEST_F(KeptDosSession, TheSessionEndsWithItsOwner) {
    for (int sig : {SIGTERM, SIGKILL}) {
        for (bool held : {false, true}) {
            SCOPED_TRACE(std::string(held ? "a child of the owner holds on" : "the owner alone") + ", signal " +
                         std::to_string(sig));
            int told[2];
            ASSERT_EQ(pipe(told), 0);
            pid_t owner = fork();
            ASSERT_GE(owner, 0);
            if (owner == 0) {
                close(told[0]);
                int report[2] = {dos_system("EXITCODE 6"), 0};
                if (held && (report[1] = fork()) == 0) {
                    for (;;) pause();
                }
                if (write(told[1], report, sizeof report) != ssize_t(sizeof report)) _exit(1);
                for (;;) pause();
            }
            close(told[1]);
            int report[2] = {0, 0};
            ssize_t n = read(told[0], report, sizeof report);
            close(told[0]);
            EXPECT_EQ(n, ssize_t(sizeof report));
            EXPECT_EQ(report[0], 6);
            EXPECT_EQ(owner_of_folder(), owner);
            EXPECT_EQ(processors_of(owner), std::vector<pid_t>());
            EXPECT_EQ(support::children_of(owner).size(), held ? 2u : 1u);
            EXPECT_EQ(dosbox_now().size(), 1u);

            kill(owner, sig);
            int ws;
            EXPECT_EQ(waitpid(owner, &ws, 0), owner);
            EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == sig) << ws;
            if (report[1] > 0) kill(report[1], SIGKILL);
            EXPECT_TRUE(eventually([&] { return dosbox_now().empty(); }));
            if (sig == SIGKILL) {
                support::RunResult r = run_child({support::bin("command.com"), "/c", "EXITCODE 0"},
                                                 {{"DOS_DRIVE_C", c_root}, {"DOS_CWD", "C:\\"}, {"TMPDIR", tmpdir}});
                EXPECT_EQ(r.status, 0) << r.err;
            }
            EXPECT_TRUE(
                eventually([&] { return entries(tmpdir).empty() && processes_mentioning(tmp.path()).empty(); }));
        }
    }
}

// The session's DOSBox killed outright between jobs: the next program
// starts it again in the same folder, and runs once.
TEST_F(KeptDosSession, ASessionsDosBoxKilledOutrightIsReplaced) {
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    std::vector<std::string> first = session_folders();
    std::vector<pid_t> sandbox = support::children_of(getpid());
    ASSERT_EQ(sandbox.size(), 1u);
    ASSERT_EQ(kill(sandbox[0], SIGKILL), 0);
    EXPECT_TRUE(eventually([&] { return dosbox_now().empty(); }));

    EXPECT_EQ(dos_system("EXITCODE 8"), 8);
    EXPECT_EQ(session_folders(), first);
    std::vector<pid_t> now = support::children_of(getpid());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now[0], sandbox[0]);
    EXPECT_EQ(dos_system("STARTS C:\\STARTS.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/STARTS.TXT"), "S");

    host::end_dos_session();
    EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
}

// A command.com ended mid-job, by a signal it can take or one it cannot: its
// status says the signal, the owner ends that job's DOSBox, and the next
// program runs in the kept session.
class ClientEnded : public KeptDosSession, public testing::WithParamInterface<int> {};

TEST_P(ClientEnded, TheOwnerStopsItsJobAndRunsTheNext) {
    int sig = GetParam();
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    std::vector<std::string> folders = session_folders();
    EXPECT_EQ(owner_of_folder(), getpid());
    std::string starts = c_root + "/STARTS.TXT";
    bool sent = false;
    std::thread ender([&] {
        // STARTS.COM has counted its start: it loops now.
        if (!eventually([&] { return support::read_file(starts) == "S"; })) return;
        std::vector<pid_t> processors = processors_of(getpid());
        if (processors.size() != 1) return;
        sent = kill(processors[0], sig) == 0;
    });
    int status = dos_system("STARTS C:\\STARTS.TXT C:\\NONE.TXT");
    ender.join();
    ASSERT_TRUE(sent);
    EXPECT_EQ(status, 128 + sig);
    EXPECT_TRUE(eventually([&] { return dosbox_now().empty(); }));
    EXPECT_EQ(session_folders(), folders);
    EXPECT_EQ(processors_of(getpid()), std::vector<pid_t>());

    EXPECT_EQ(dos_system("STARTS C:\\AFTER.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/AFTER.TXT"), "S");
    EXPECT_EQ(support::read_file(starts), "S");
    EXPECT_EQ(session_folders(), folders);
}

INSTANTIATE_TEST_SUITE_P(Signals, ClientEnded, testing::Values(SIGKILL, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGKILL ? "Kill" : "Term");
                         });

// A job past DOS_PROGRAM_TIMEOUT in the kept session is ended with the
// same line as in a DOSBox of its own; the next one runs.
TEST_F(KeptDosSession, AJobPastItsTimeoutEndsAndTheNextRuns) {
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    std::vector<std::string> folders = session_folders();
    ASSERT_EQ(folders.size(), 1u);
    drives.set("DOS_PROGRAM_TIMEOUT", "1");
    testing::internal::CaptureStderr();
    int status = dos_system("LOOP");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "LOOP.COM did not end within 1 seconds (DOS_PROGRAM_TIMEOUT)\n");
    EXPECT_TRUE(eventually([&] { return dosbox_now().empty(); }));
    drives.unset("DOS_PROGRAM_TIMEOUT");
    EXPECT_EQ(dos_system("STARTS C:\\AFTER.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/AFTER.TXT"), "S");
    EXPECT_EQ(session_folders(), folders);
}

// The dates a program in the kept session sets reach the host files, as
// its command processor applies them; a later program's end applies none
// of them again.
TEST_F(KeptDosSession, DatesSetInTheKeptSessionReachTheHostFiles) {
    support::make_dirs(c_root + "/Sub");
    ASSERT_EQ(dos_chdir("C:\\SUB"), DOS_OK);
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    EXPECT_EQ(dos_system("SETDATES"), 0);
    EXPECT_EQ(support::list_dir(c_root + "/Sub"), (std::vector<std::string>{"NEW.TXT", "REL.TXT"}));
    EXPECT_EQ(support::mtime(c_root + "/Sub/REL.TXT"), support::local_time(1994, 3, 5, 0, 0, 10));
    EXPECT_EQ(support::mtime(c_root + "/Sub/NEW.TXT"), support::local_time(1994, 3, 2, 0, 0, 4));
    EXPECT_EQ(support::mtime(c_root + "/ABS.TXT"), support::local_time(1994, 3, 4, 0, 0, 8));

    support::set_mtime(c_root + "/Sub/REL.TXT", 500000000);
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    EXPECT_EQ(support::mtime(c_root + "/Sub/REL.TXT"), 500000000);
    EXPECT_EQ(session_folders().size(), 1u);
}

// A job's results travel with its end: its output, exit code and dates come
// back to command.com over the socket, so that command.com reads nothing in
// the owner's private folder. Here it runs where TMPDIR, which holds that
// folder, is an empty memory file system of its own.
TEST_F(KeptDosSession, AJobsResultsComeWithItsEndAndNotFromTheOwnersFolder) {
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no mount namespace can be made here";
    copy_file(dos_program("HELLO.COM"), programs + "/HELLO.COM");
    std::string blind = tmp / "blind-command.com";
    support::write_file(blind,
                        "#!/bin/sh\n"
                        "exec unshare -m --propagation private -- /bin/sh -c "
                        "'mount -t tmpfs -o size=1m tmpfs \"$TMPDIR\" && [ -z \"$(ls -A \"$TMPDIR\")\" ] || exit 99; "
                        "exec \"$0\" \"$@\"' " +
                            support::bin("command.com") + " \"$@\"\n");
    ASSERT_EQ(chmod(blind.c_str(), 0755), 0);
    drives.comspec(blind).start();
    support::make_dirs(c_root + "/Sub");
    ASSERT_EQ(dos_chdir("C:\\SUB"), DOS_OK);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos_system("HELLO"), 0);
    EXPECT_EQ(dos_system("EXITCODE 7"), 7);
    EXPECT_EQ(dos_system("EXITCODE 255"), 255);
    EXPECT_EQ(dos_system("SETDATES"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Hello from DOS\r\n");
    EXPECT_EQ(support::mtime(c_root + "/Sub/REL.TXT"), support::local_time(1994, 3, 5, 0, 0, 10));
    EXPECT_EQ(support::mtime(c_root + "/ABS.TXT"), support::local_time(1994, 3, 4, 0, 0, 8));
    EXPECT_EQ(session_folders().size(), 1u);  // one session, the owner's, ran them all
}

// Standard input redirected from a file reaches the program in the kept
// session byte for byte.
TEST_F(KeptDosSession, RedirectedInputReachesAProgramInTheKeptSession) {
    std::string every_byte;
    for (int i = 0; i < 70000; ++i) every_byte += char(i % 256);
    for (const std::string& input : {std::string("first line\r\nsecond line\r\n"), std::string(), every_byte}) {
        SCOPED_TRACE(input.size());
        EXPECT_EQ(dos_system("EXITCODE 0"), 0);
        support::write_file(c_root + "/IN.TXT", input);
        EXPECT_EQ(dos_system("COPYIN < C:\\IN.TXT > D:\\COPY.TXT"), 0);
        EXPECT_TRUE(support::read_file(d_root + "/COPY.TXT") == input);
        EXPECT_EQ(support::read_file(d_root + "/COPY.TXT").size(), input.size());
    }
}

// DOSBox ended while the kept session runs a program: the program is not
// run again, the run is reported as failed, and the next one runs in a new
// DOSBox.
TEST_F(KeptDosSession, ADosBoxEndedMidJobIsNotRunAgain) {
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    std::vector<std::string> folders = session_folders();
    std::vector<pid_t> dosbox = dosbox_now();
    ASSERT_EQ(dosbox.size(), 1u);
    std::string starts = c_root + "/STARTS.TXT";
    std::thread ender([&] {
        // STARTS.COM has counted its start: it loops now.
        eventually([&] { return support::read_file(starts) == "S"; });
        kill(dosbox[0], SIGKILL);
    });
    testing::internal::CaptureStderr();
    int status = dos_system("STARTS C:\\STARTS.TXT C:\\NONE.TXT");
    std::string err = testing::internal::GetCapturedStderr();
    ender.join();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Cannot run DOS program STARTS.COM: DOSBox ended before the program did\n");
    EXPECT_EQ(support::read_file(starts), "S");
    EXPECT_EQ(dos_system("STARTS C:\\AFTER.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/AFTER.TXT"), "S");
    EXPECT_EQ(support::read_file(starts), "S");
    EXPECT_EQ(session_folders(), folders);
    EXPECT_EQ(dosbox_now().size(), 1u);
    EXPECT_NE(dosbox_now(), dosbox);
}

// DOSBox ended while the session waited for a job: the next job starts
// another, and its program runs once, whether the owner saw the end first
// or only once the job was handed over.
TEST_F(KeptDosSession, ADosBoxEndedMeanwhileIsStartedAgainAndTheProgramRunsOnce) {
    enum When { NOTICED, AT_ONCE, WITH_THE_JOB };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"killed, and its end seen before the job", NOTICED},
        {"killed just before the job", AT_ONCE},
        {"stopped, and killed once the job is handed over", WITH_THE_JOB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        When when = c.when;
        EXPECT_EQ(dos_system("EXITCODE 0"), 0);
        std::vector<std::string> folders = session_folders();
        ASSERT_EQ(folders.size(), 1u);
        std::string own = tmpdir + "/" + folders[0] + "/own";
        std::vector<pid_t> dosbox = dosbox_now();
        ASSERT_EQ(dosbox.size(), 1u);
        std::thread ender;
        if (when == WITH_THE_JOB) {
            // Stopped, it takes no job; killed once the job is written.
            ASSERT_EQ(kill(dosbox[0], SIGSTOP), 0);
            ender = std::thread([&] {
                eventually([&] { return support::read_file(own + "/JOB.BAT").find("STARTS") != std::string::npos; });
                kill(dosbox[0], SIGKILL);
            });
        } else {
            ASSERT_EQ(kill(dosbox[0], SIGKILL), 0);
        }
        if (when == NOTICED) {
            EXPECT_TRUE(eventually([&] { return processes_mentioning(tmpdir).empty(); }));
        }
        std::string starts = c_root + "/STARTS" + std::to_string(when) + ".TXT";
        EXPECT_EQ(dos_system(("STARTS C:\\STARTS" + std::to_string(when) + ".TXT").c_str()), 0);
        if (ender.joinable()) ender.join();
        EXPECT_EQ(support::read_file(starts), "S");
        EXPECT_EQ(session_folders(), folders);
        std::vector<pid_t> now = dosbox_now();
        EXPECT_EQ(now.size(), 1u);
        EXPECT_NE(now, dosbox);
        host::end_dos_session();
    }
}

// Program after program in one DOSBox, each loaded where the one before it
// ran: CPU-bound ones and ones that wait on the BIOS clock all end, with
// their own results. (The wait between jobs shares no code addresses with
// them; where it did, the dynamic core took the reloads for self-modifying
// code, slowed down and then left a clock-waiting program hanging.) The
// times go to standard error; scripts/bench measures them.
TEST_F(KeptDosSession, SevenProgramsInARowAllEnd) {
    for (const char* program : {"SPIN", "TICKS"}) {
        std::string expected = std::string(program) == "SPIN" ? "3A2B\r\n" : "waited\r\n";
        for (int i = 1; i <= 7; ++i) {
            SCOPED_TRACE(std::string(program) + " " + std::to_string(i));
            long long t0 = support::now_ms();
            EXPECT_EQ(dos_system((std::string(program) + " > D:\\OUT.TXT").c_str()), 0);
            std::fprintf(stderr, "%s %d: %lld ms\n", program, i, support::now_ms() - t0);
            EXPECT_EQ(support::read_file(d_root + "/OUT.TXT"), expected);
        }
    }
    EXPECT_EQ(session_folders().size(), 1u);
}

// A program can write to the own drive Y:, where the session's batch loop,
// its wait, the FIFOs GO and DONE and the job's files lie. Whatever it does
// there ends at most its own session: every later program runs exactly
// once, within its timeout, and is judged by its own run. (Once a rewritten
// loop made every later program time out, in new DOSBoxes too; a start
// marker made a folder, with EXIT after the job, ran every later program
// twice; a stray write to DONE shifted each later job's end onto the next.)
TEST_F(KeptDosSession, AProgramThatTampersWithTheJobChannelEndsOnlyItsOwnSession) {
    struct Case {
        const char* name;
        std::string ops;  // TAMPER's
        int status;       // the tampering program's
    };
    const Case cases[] = {
        {"rewrites the batch loop", "C:\\LOOP.TXT Y:\\LOOP.BAT", 0},
        {"makes the start marker a folder, and DOSBox end after the job",
         "/D Y:\\STARTED.TXT C:\\EXIT.TXT Y:\\LOOP.BAT", 0},
        {"writes to DONE", "C:\\ONE.TXT Y:\\DONE", 0},
        {"writes to GO", "C:\\ONE.TXT Y:\\GO", 0},
        {"rewrites the wait", "C:\\ONE.TXT Y:\\WAITJOB.COM", 0},
        // (its own code lost: what the writer runs now writes none)
        {"rewrites the writer of the exit code", "C:\\NOCODE.COM Y:\\JOBCODE.COM", 1},
        {"makes the date log a folder", "/D Y:\\DATES.TXT", 0},
        {"makes its own batch file a folder", "/D Y:\\JOB.BAT", 1},  // its own end is never written
    };
    support::write_file(c_root + "/LOOP.TXT", "@ECHO OFF\r\n:AGAIN\r\nGOTO AGAIN\r\n");
    support::write_file(c_root + "/ONE.TXT", "1\r\n");
    copy_file(dos_program("EXITCODE.COM"), c_root + "/NOCODE.COM");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        EXPECT_EQ(dos_system("EXITCODE 0"), 0);
        std::vector<std::string> folders = session_folders();
        ASSERT_EQ(folders.size(), 1u);
        std::string loop = support::read_file(tmpdir + "/" + folders[0] + "/own/LOOP.BAT");
        size_t call = loop.find("CALL Y:\\JOB.BAT\r\n");
        ASSERT_NE(call, std::string::npos) << loop;
        support::write_file(c_root + "/EXIT.TXT", loop.insert(call + 17, "EXIT\r\n"));

        drives.set("DOS_PROGRAM_TIMEOUT", "5");
        testing::internal::CaptureStderr();
        EXPECT_EQ(dos_system(("TAMPER " + c.ops).c_str()), c.status);
        testing::internal::GetCapturedStderr();
        drives.set("DOS_PROGRAM_TIMEOUT", "20");
        for (int later = 0; later < 3; ++later) {
            std::string count = "C:\\COUNT" + std::to_string(n) + std::to_string(later) + ".TXT";
            testing::internal::CaptureStderr();
            EXPECT_EQ(dos_system(("STARTS " + count).c_str()), 0);
            EXPECT_EQ(dos_system(("EXITCODE " + std::to_string(later + 4)).c_str()), later + 4);
            EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
            EXPECT_EQ(support::read_file(c_root + "/COUNT" + std::to_string(n) + std::to_string(later) + ".TXT"), "S");
        }
        drives.unset("DOS_PROGRAM_TIMEOUT");
        host::end_dos_session();
    }
}

}  // namespace
