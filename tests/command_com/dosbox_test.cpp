// command.com /c on DOS programs (built with nasm from dos_programs/*.asm):
// they run in DOSBox and behave as the host programs do. Each run starts
// DOSBox, so each test makes few.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/command_com/dosbox_runner.h"
#include "platform/command_com/program_lookup.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "tests/command_com/dos_program_fixture.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace {

using dos_run::copy_file;
using dos_run::dos_program;
using dos_run::DosProgram;
using dos_run::entries;

TEST_F(DosProgram, ItsOutputReachesStandardOutputOrTheRedirectionAndNothingOfDosBoxs) {
    support::RunResult r = run("hello");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Hello from DOS\r\n");
    EXPECT_EQ(r.err, "");

    r = run("hello > NUL");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");

    EXPECT_EQ(run("hello > C:\\TQ\\Out.Txt").out, "");
    r = run("hello >> C:\\TQ\\OUT.TXT");
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(support::read_file(c_root + "/Tq/OUT.TXT"), "Hello from DOS\r\nHello from DOS\r\n");

    r = run("copyin < C:\\TQ\\OUT.TXT");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Hello from DOS\r\nHello from DOS\r\n");
    EXPECT_EQ(support::list_files(c_root), (std::vector<std::string>{"Bin/write.com", "Tq/OUT.TXT"}));
    EXPECT_TRUE(support::list_files(d_root).empty());
}

TEST_F(DosProgram, ItsExitCodeIsTheStatus) {
    for (int code : {0, 1, 42, 128, 255}) {
        SCOPED_TRACE(code);
        support::RunResult r = run("exitcode " + std::to_string(code));
        EXPECT_EQ(r.status, code);
        EXPECT_EQ(r.out + r.err, "");
    }
}

TEST_F(DosProgram, TheCommandTailIsPassedAsGivenPercentSignsIncluded) {
    support::RunResult r = run("TAIL  100% %PATH% %%1 \"q a&b ^c  > NUL");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    // (DOSBox's shell drops blanks at the end of a line, so none are there.)
    r = run("TAIL  100% %PATH% %%1 \"q a&b\t^c");
    EXPECT_EQ(r.out, "[  100% %PATH% %%1 \"q a&b\t^c]\r\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(DosProgram, ItSeesTheCurrentDriveAndDirectoryAndItsFilesLandInTheHostFolders) {
    support::RunResult r = run("C:\\BIN\\WRITE one.txt ..\\two.txt C:\\TQ\\three.txt C:four.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(support::list_files(d_root), (std::vector<std::string>{"TWO.TXT", "Work/ONE.TXT"}));
    EXPECT_EQ(support::read_file(d_root + "/Work/ONE.TXT"), "written by DOS\r\n");
    // C:'s current directory is its root, as the caller has it.
    EXPECT_EQ(support::list_files(c_root), (std::vector<std::string>{"Bin/write.com", "FOUR.TXT", "Tq/THREE.TXT"}));
}

TEST_F(DosProgram, OneThatNeverEndsIsEndedAfterTheTimeout) {
    long long t0 = support::now_ms();
    support::RunResult r = run("loop", {{"DOS_PROGRAM_TIMEOUT", "2"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "LOOP.COM did not end within 2 seconds (DOS_PROGRAM_TIMEOUT)\n");
    EXPECT_GE(support::now_ms() - t0, 2000);
    // TearDown: no DOSBox left running.
}

TEST_F(DosProgram, ASignalEndsDosBoxAndThenCommandComByThatSignal) {
    std::vector<std::string> env = support::child_environment(machine(), true);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(start.c_str()) != 0) _exit(126);
        support::exec_or_exit({support::bin("command.com"), "/c", "loop > NUL"}, env);
    }
    // Once DOSBox runs the program: its private folder holds the batch file.
    bool running = false;
    for (long long t0 = support::now_ms(); !running && support::now_ms() - t0 < 20000; support::pause_ms(20)) {
        for (const std::string& e : entries(tmpdir))
            running = running || support::exists(tmpdir + "/" + e + "/own/STARTED.TXT");
    }
    EXPECT_TRUE(running);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // TearDown: no DOSBox left, its folder gone.
}

TEST_F(DosProgram, AMalformedTimeoutIsASettingError) {
    for (const char* value : {"abc", "0", "-5", "2.5"}) {
        SCOPED_TRACE(value);
        support::RunResult r = run("hello", {{"DOS_PROGRAM_TIMEOUT", value}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string("DOS_PROGRAM_TIMEOUT: malformed value \"") + value +
                             "\" (whole seconds from 1, such as 180)\n");
    }
}

TEST_F(DosProgram, WithoutDosBoxOneLineNamesTheProgramAndThePackage) {
    support::RunResult r = run("hello", {{"PATH", programs}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot run DOS program HELLO.COM: install the Debian package dosbox\n");
}

TEST_F(DosProgram, OnDisksJoinedWithPlusItSeesEveryDiskAndChangesNone) {
    // The program lies on the first disk, its input on the second; the drive
    // is write-protected, so its create fails and it says so (exit code 1).
    std::string first = tmp / "disk1", second = tmp / "disk2";
    support::make_dirs(first);
    support::make_dirs(second);
    copy_file(dos_program("WRITE.COM"), first + "/WRITE.COM");
    copy_file(dos_program("COPYIN.COM"), first + "/COPYIN.COM");
    support::write_file(second + "/NOTE.TXT", "note");
    support::RunResult r = run("E:\\WRITE E:\\NEW.TXT", {{"DOS_DRIVE_E", first + "+" + second}});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(r.out + r.err, "");
    r = run("E:\\COPYIN < E:\\NOTE.TXT", {{"DOS_DRIVE_E", first + "+" + second}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "note");
    EXPECT_EQ(support::list_files(first), (std::vector<std::string>{"COPYIN.COM", "WRITE.COM"}));
    EXPECT_EQ(support::list_files(second), std::vector<std::string>{"NOTE.TXT"});
}

// In-process: the machine of the DOS services as command.com has it.
class DosPlan : public testing::Test {
protected:
    support::TempDir tmp;
    support::DriveFixture drives;
    std::string a_root, c_root;

    void SetUp() override {
        a_root = tmp / "a";
        c_root = tmp / "c";
        support::make_dirs(a_root + "/Disk");
        support::make_dirs(c_root + "/Tq/Sub");
        support::make_dirs(c_root + "/Bin");
        copy_file(dos_program("WRITE.COM"), c_root + "/Bin/WRITE.COM");
        support::make_dirs(tmp / "tmpdir");
        drives.set("TMPDIR", tmp / "tmpdir").drive('A', a_root).drive('C', c_root).cwd("C:\\TQ\\SUB").start();
    }
    command_com::DosRun write_run(const std::string& tail) {
        command_com::DosRun run;
        run.program = command_com::find_program("C:\\BIN\\WRITE", nullptr);
        run.tail = tail;
        run.output_to_nul = true;
        return run;
    }
};

TEST_F(DosPlan, MountsEveryDriveSetsTheCurrentDirectoryAndKeepsPercentSigns) {
    command_com::DosBoxPlan plan;
    std::string reason;
    ASSERT_TRUE(command_com::plan_dos_run(write_run(" 50% x"), &plan, &reason)) << reason;
    char real_a[PATH_MAX], real_c[PATH_MAX];
    ASSERT_TRUE(realpath(a_root.c_str(), real_a) && realpath(c_root.c_str(), real_c));
    ASSERT_EQ(plan.mounts.size(), 2u);
    EXPECT_EQ(plan.mounts[0].letter, 'A');
    EXPECT_EQ(plan.mounts[0].source, real_a);
    EXPECT_EQ(plan.mounts[1].letter, 'C');
    EXPECT_EQ(plan.mounts[1].source, real_c);
    EXPECT_FALSE(plan.mounts[0].write_protected || plan.mounts[1].write_protected);  // no write-protected disk here
    EXPECT_EQ(plan.own_letter, 'Y');
    // The exit code is JOBCODE.COM's to write; called by the session's own
    // batch file, the job ends at its end.
    EXPECT_EQ(plan.batch,
              (std::vector<std::string>{"@ECHO OFF", "C:", "CD \\TQ\\SUB",
                                        "C:", "IF NOT EXIST C:\\BIN\\WRITE.COM GOTO MISSING", "ECHO 1>Y:\\STARTED.TXT",
                                        ">NUL C:\\BIN\\WRITE.COM 50%% x", "LH Y:\\JOBCODE.COM Y:\\CODE.TXT", "GOTO END",
                                        ":MISSING", "ECHO 1>Y:\\MISSING.TXT", ":END"}));
}

TEST_F(DosPlan, RefusesWhatDosBoxCannotBeGiven) {
    struct Case {
        const char* drive_z;  // DOS_DRIVE_Z, or null
        std::string tail;
        const char* reason;
    } cases[] = {
        {nullptr, " " + std::string(126, 'x'), "its command tail is longer than 126 characters"},
        {nullptr, " a\rb", "its command tail holds a control character"},
        {"c", " x", "drive Z: is DOSBox's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        if (c.drive_z) {
            drives.drive('Z', tmp / c.drive_z).start();
        }
        command_com::DosBoxPlan plan;
        std::string reason;
        EXPECT_FALSE(command_com::plan_dos_run(write_run(c.tail), &plan, &reason));
        EXPECT_EQ(reason, c.reason);
    }
}

// In the sandbox a write-protected disk is bound read-only: the program's
// create fails as on a write-protected diskette. Outside it (the setting
// that allows that), the program writes to a copy that is thrown away.
TEST_F(DosPlan, AWriteProtectedDiskTakesNoWriteFromTheProgram) {
    struct Case {
        const char* unconfined;
        int status;
    } cases[] = {{"", 1}, {"1", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unconfined);
        drives.set("DOS_PROGRAM_UNCONFINED", c.unconfined).start();
        support::write_file(a_root + "/Disk/KEEP.TXT", "kept");
        support::set_mtime(a_root + "/Disk/KEEP.TXT", 500000000);
        unlink((c_root + "/Tq/NEW.TXT").c_str());
        command_com::DosRun run = write_run(" C:\\TQ\\NEW.TXT A:\\NEW.TXT A:\\DISK\\KEEP.TXT");
        command_com::DosBoxPlan plan;
        std::string reason;
        ASSERT_TRUE(command_com::plan_dos_run(run, &plan, &reason)) << reason;
        ASSERT_EQ(plan.mounts[0].letter, 'A');
        plan.mounts[0].write_protected = true;  // what a diskette image's drive says
        EXPECT_EQ(command_com::run_dos_plan(run, plan), c.status);
        EXPECT_EQ(support::list_files(a_root), std::vector<std::string>{"Disk/KEEP.TXT"});
        EXPECT_EQ(support::read_file(a_root + "/Disk/KEEP.TXT"), "kept");
        EXPECT_EQ(support::mtime(a_root + "/Disk/KEEP.TXT"), 500000000);
        EXPECT_EQ(support::read_file(c_root + "/Tq/NEW.TXT"), "written by DOS\r\n");
        EXPECT_EQ(entries(tmp / "tmpdir"), std::vector<std::string>());
    }
}

}  // namespace

namespace {

// Processes whose environment holds text (the test's own TMPDIR setting).
std::vector<std::string> processes_with(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& pid : entries("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        int fd = open(("/proc/" + pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string env;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) env.append(buf, size_t(n));
        close(fd);
        if (env.find(text) != std::string::npos) found.push_back(pid);
    }
    return found;
}

// Waits until DOSBox runs the program: its private folder holds the batch
// file's start marker.
bool dosbox_runs(const std::string& tmpdir) {
    for (long long t0 = support::now_ms(); support::now_ms() - t0 < 20000; support::pause_ms(20))
        for (const std::string& e : entries(tmpdir))
            if (support::exists(tmpdir + "/" + e + "/own/STARTED.TXT")) return true;
    return false;
}

// Waits until no process has the text in its environment.
std::vector<std::string> left_after(const std::string& text) {
    std::vector<std::string> left = processes_with(text);
    for (long long t0 = support::now_ms(); !left.empty() && support::now_ms() - t0 < 10000; support::pause_ms(20))
        left = processes_with(text);
    return left;
}

}  // namespace

// command.com started directly on a diskette image holds a private folder of
// its own; an ending signal while DOSBox runs takes it, and DOSBox's, along.
TEST_F(DosProgram, ASignalWhileDosBoxRunsLeavesNoPrivateFolderOfTheImages) {
    if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
    support::write_file(tmp / "img-files/DISK.TXT", "image");
    std::string img = tmp / "disk.img";
    ASSERT_TRUE(support::make_fat_image(img, tmp / "img-files"));
    std::map<std::string, std::string> env = machine();
    env["DOS_DRIVE_A"] = img;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(sig);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(start.c_str()) != 0) _exit(126);
            support::exec_or_exit({support::bin("command.com"), "/c", "loop > NUL"},
                                  support::child_environment(env, true));
        }
        EXPECT_TRUE(dosbox_runs(tmpdir));
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
    }
}

// A host program on a folder while command.com, started directly, holds
// the files of a diskette image in drive A:: it runs in the current
// directory, the image's, its status is command.com's, and the private
// folder goes when it ends (an exec would leave it behind). The same program
// on the image never runs.
TEST_F(DosProgram, AHostProgramBesideAnImageLeavesNothingBehind) {
    if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
    std::string prog = "#!/bin/sh\ncat DISK.TXT\necho \" $# $1\"\n[ \"$1\" = term ] && kill -TERM $$\nexit 3\n";
    support::write_file(tmp / "img-files/PROG.COM", prog);
    support::write_file(tmp / "img-files/DISK.TXT", "image");
    support::write_file(c_root + "/PROG.COM", prog);
    chmod((c_root + "/PROG.COM").c_str(), 0755);
    std::string img = tmp / "disk.img";
    ASSERT_TRUE(support::make_fat_image(img, tmp / "img-files"));
    support::RunResult r = run("C:\\PROG one", {{"DOS_DRIVE_A", img}, {"DOS_CWD", "A:\\"}});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.out, "image 1 one\n");
    EXPECT_EQ(r.err, "");
    r = run("C:\\PROG term", {{"DOS_DRIVE_A", img}, {"DOS_CWD", "A:\\"}});
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    EXPECT_EQ(r.out, "image 1 term\n");
    r = run("A:\\PROG one", {{"DOS_DRIVE_A", img}, {"DOS_CWD", "A:\\"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot run PROG.COM: it is not a DOS program\n");
    // TearDown: TMPDIR is empty.
}

// tqinstal ended by a signal while a packed file runs in DOSBox: command.com
// and DOSBox end with it, SIGKILL included. Its session's folder goes with
// its clean-ups; after SIGKILL, which gives them no chance, the next program
// started sweeps it away.
TEST_F(DosProgram, NothingOutlivesTqinstalWhateverEndsIt) {
    std::string set = tmp / "set";
    ASSERT_EQ(support::run({support::bin("tabrix-disks"), "--merged", set}).status, 0);
    // The first packed file never ends.
    copy_file(dos_program("LOOP.COM"), set + "/TQEXE.EXE");
    std::string keys = tmp / "keys";
    support::write_file(keys, "x");
    for (int sig : {SIGTERM, SIGKILL, SIGHUP}) {
        SCOPED_TRACE(sig);
        std::map<std::string, std::string> env = machine();
        env["DOS_DRIVE_A"] = set;
        env["DOS_CWD"] = "A:\\";
        env["COMSPEC"] = support::bin("command.com");
        // One key for the instructions; the packed file runs before the next wait.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int in = open(keys.c_str(), O_RDONLY), out = open("/dev/null", O_WRONLY);
            if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
            support::exec_or_exit({support::bin("tqinstal"), "C:\\TQ"}, support::child_environment(env, true));
        }
        EXPECT_TRUE(dosbox_runs(tmpdir));
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(left_after("TMPDIR=" + tmpdir), std::vector<std::string>());
        if (sig == SIGKILL) {
            support::RunResult r = run("NOSUCH > NUL");
            EXPECT_EQ(r.status, 1) << r.err;
        }
        EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
    }
}
