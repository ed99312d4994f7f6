// The machine's lines on standard error that say how to mend a setting or
// what a break left behind; the installer's own lines stay as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/install/installer.h"

using installer::instructions;
using installer::Machine;

namespace {

// The installer with standard error on standard output, in the order written.
support::RunResult install_merged(const std::vector<std::string>& args, const std::string& keys,
                                  support::RunOptions o) {
    // exec replaces the shell, so the status the test sees is the program's own. The binary goes
    // in as $0 and the arguments as "$@", which hands backslashes and spaces through untouched.
    // Both streams share one pipe, so r.out shows in which order the lines were written.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());
    o.input = keys;
    return support::run(argv, o);
}

// Three starts with no DOS_DRIVE_A given, so the working folder serves as drive A:. They differ in
// what that folder holds: nothing, another diskette's files, or the right diskette's. The first
// two fail before any key is read.
TEST(Hints, DriveATakenFromAWorkingFolderWithoutADosProgramIsNamedWithHowToMapTheImages) {
    support::TempDir empty;
    support::RunOptions o;
    o.cwd = empty.path();
    support::RunResult r = support::run({support::bin("tqinstal"), "C:\\TQ"}, o);
    EXPECT_EQ(r.out, "Installation must be executed from Tabrix Disk 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "DOS_DRIVE_A is not set, so drive A: is the working folder " + empty.path() +
                         ", which holds no DOS program: cd into the diskette's folder, or map the diskette images "
                         "with DOS_DRIVE_A=disk1.img:disk2.img:disk3.img (Ctrl-F4 changes disks)\n");
    // A diskette's own folder holds programs: only where the program looked
    // is said.
    Machine m;
    o.cwd = m.disks + "/disk2";
    r = support::run({support::bin("tqinstal"), "C:\\TQ"}, o);
    EXPECT_EQ(r.out, "Installation must be executed from Tabrix Disk 1\n");
    EXPECT_EQ(r.err, "A:\\TQINSTAL.EXE is not on the disk in drive A: (" + m.disks + "/disk2)\n");
    // Nor when the folder is the right one.
    o.cwd = m.disks + "/disk1";
    // /X is not one of the switches the instructions list, so the run gets past the start, takes
    // its one key and still ends with status 1. That shows an error after the start draws no hint
    // about drive A:.
    o.env["DOS_DRIVE_C"] = m.c;
    o.input = "x";
    r = support::run({support::bin("tqinstal"), "C:\\TQ", "/X"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

TEST(Hints, AnUnmappedDestinationDriveIsToldBeforeTheInstructions) {
    Machine m;
    support::RunOptions o;
    // install_merged does not go through Machine::install, so the drives and the current directory
    // have to be set by hand. The empty value leaves C: unmapped.
    o.env["DOS_DRIVE_C"] = "";
    o.env["DOS_DRIVE_A"] = m.drive_a;
    o.env["DOS_CWD"] = "A:\\";
    m.insert(1);
    support::RunResult r = install_merged({"C:\\TQ"}, "x", o);
    // instructions() stops at the key wait without a line end; the "\n" after it is what the
    // program writes once the x is read. The hint standing before the instructions shows that the
    // user learns of the drive while Ctrl-C still costs nothing.
    EXPECT_EQ(r.out, "DOS_DRIVE_C is not set: drive C: is not mapped\n" + instructions({"C:\\TQ"}) + "\n" +
                         "Cannot create C:\\TQ\n");
    EXPECT_EQ(r.status, 1);
    // Only the destination's drive is asked about.
    r = install_merged({"/C", "C:\\TQ"}, "x", o);
    // C: is still unmapped here, as o is unchanged. The first argument is the destination, so /C
    // is taken for it, and the hint about drive C: does not appear.
    EXPECT_EQ(r.out, instructions({"/C", "C:\\TQ"}) + "\n" + "\n\nInvalid drive/directory: /C");
}

// On the merged set two keys are enough: one for the instructions and one for the single disk
// change. The hint is expected for the destination, C:TQSUB, and not for F:TQLINK/L, although that
// too lacks a backslash after its colon.
TEST(Hints, ADriveRelativeArgumentSaysTheShellMayHaveEatenABackslash) {
    Machine m({"--merged"});
    support::RunResult r = m.install({"C:TQSUB", "F:TQLINK/L"}, "xy");
    EXPECT_EQ(r.err,
              "C:TQSUB is relative to the current directory of drive C:; if a backslash was meant after the colon, the "
              "shell may have eaten it: put the path in quotes, such as 'C:\\TQSUB'\n");
    EXPECT_EQ(r.status, 0) << r.out;
    // The installation itself goes where DOS takes the path: below C:'s
    // current directory, the root.
    EXPECT_TRUE(support::exists(m.c + "/TQSUB/TQ.EXE"));
    // A backslash, a slash or nothing at all after the colon gives no sign of a lost backslash, so
    // these three must stay without a hint.
    for (const char* dest : {"C:\\TQ", "C:/TQ", "C:"}) {
        SCOPED_TRACE(dest);
        EXPECT_EQ(m.install({dest, "/X"}, "x").err, "");
    }
}

// The single x answers the instructions, Disk 1's files are written, and the prompt for the next
// disk finds the input at its end. Status 130 is the shell's customary 128 plus 2, the number of
// SIGINT.
TEST(Hints, KeysThatRunOutSaySoAndWhereWhatWasWrittenStays) {
    Machine m;
    support::RunResult r = m.install({"C:\\TQ"}, "x");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err,
              "The key input ended at a key wait, which ends the program as Ctrl-C does (status 130)\n"
              "Broken off: what was written so far stays in C:\\TQ (host folder " +
                  m.c + "/TQ)\n");
    // With the disks in one drive, Ctrl-F4 is what the pipe cannot give.
    support::RunOptions o;
    o.env["DOS_DRIVE_A"] = m.disks + "/disk1:" + m.disks + "/disk2:" + m.disks + "/disk3";
    o.env["DOS_DRIVE_F"] = m.f;
    o.env["DOS_DRIVE_C"] = m.c;
    o.env["DOS_CWD"] = "A:\\";
    // A pipeline's status is that of its last command, so the 130 of tqinstal comes through the
    // shell. The hint about '+' is expected here because A: holds a list of three disks; the run
    // above had one folder in A: and got the first sentence alone.
    support::RunResult piped =
        support::run({"/bin/sh", "-c", "printf x | \"$0\" 'C:\\TQ2' 'F:\\LINK/L'", support::bin("tqinstal")}, o);
    EXPECT_EQ(piped.status, 130);
    EXPECT_EQ(piped.err,
              "The key input ended at a key wait, which ends the program as Ctrl-C does (status 130); Ctrl-F4 cannot "
              "come from a pipe: join the disks of A: with '+' in DOS_DRIVE_A (disk1.img+disk2.img+disk3.img)\n"
              "Broken off: what was written so far stays in C:\\TQ2 (host folder " +
                  m.c + "/TQ2) and F:\\LINK (host folder " + m.f + "/LINK)\n");
    // A break before anything was written says nothing of it.
    r = m.install({"C:\\TQ3"}, "");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "The key input ended at a key wait, which ends the program as Ctrl-C does (status 130)\n");
}

}  // namespace

namespace {

// tqinstal with these settings added to the machine's (an empty value
// unsets), from A:\ unless DOS_CWD says otherwise.
support::RunResult install_with(const Machine& m, const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, const std::string& keys) {
    support::RunOptions o;
    // Machine::install adds its own settings with emplace, which leaves a name that is already
    // there alone. What stands in env therefore wins, an empty value included.
    o.env = env;
    return m.install(args, keys, o);
}

}  // namespace

TEST(Hints, AFailedStartSaysWhereTheFileWasLookedForAndWhichDiskIsInTheDrive) {
    Machine m;
    const std::string disk1 = m.disks + "/disk1", disk2 = m.disks + "/disk2", disk3 = m.disks + "/disk3";
    struct Case {
        const char* label;
        std::map<std::string, std::string> env;
        std::string err;
    };
    // With a list in DOS_DRIVE_A the first entry is in the drive at the start, so
    // disk2:disk3:disk1 is reported as disk 1 of 3, disk2, though the right disk is third. With a
    // single folder the hint gives its whole path instead.
    for (const Case& c : std::vector<Case>{
             {"the wrong disk of three in the drive",
              {{"DOS_DRIVE_A", disk2 + ":" + disk3 + ":" + disk1}},
              "A:\\TQINSTAL.EXE is not on the disk in drive A: (disk 1 of 3 \u2014 disk2)\n"},
             {"one wrong disk",
              {{"DOS_DRIVE_A", disk3}},
              "A:\\TQINSTAL.EXE is not on the disk in drive A: (" + disk3 + ")\n"},
             {"DOS_CWD on the hard disk",
              {{"DOS_DRIVE_A", disk1}, {"DOS_CWD", "C:\\"}},
              "C:\\TQINSTAL.EXE is not on the disk in drive C: (" + m.c + "), the current drive that DOS_CWD names\n"},
             {"the right disk", {{"DOS_DRIVE_A", disk1}}, ""}}) {
        SCOPED_TRACE(c.label);
        support::RunOptions o;
        o.env = c.env;
        o.env["DOS_DRIVE_C"] = m.c;
        o.env.emplace("DOS_CWD", "A:\\");
        o.input = "x";
        support::RunResult r = support::run({support::bin("tqinstal"), "C:\\TQ", "/X"}, o);
        EXPECT_EQ(r.err, c.err);
        // Status is 1 in all four cases, since /X fails even with the right disk in the drive.
        // What tells a failed start from that later failure is the text on the two outputs.
        if (!c.err.empty()) {
            EXPECT_EQ(r.out, "Installation must be executed from Tabrix Disk 1\n");
        }
        EXPECT_EQ(r.status, 1);
    }
    // A failure after the first key wait is no failure of where it started,
    // and a break is no failure at all.
    EXPECT_EQ(install_with(m, {"C:\\TQ", "/X"}, {}, "x").err, "");
    // No keys are given, yet the status is 1 and not 130: the start fails before the first key
    // wait is reached.
    support::RunResult r = install_with(m, {"C:\\TQ"}, {{"DOS_DRIVE_A", disk2}}, "");
    EXPECT_EQ(r.status, 1);
    r = support::run({support::bin("tqinstal"), "C:\\TQ"}, [&] {
        support::RunOptions o;
        o.env = {{"DOS_DRIVE_A", disk1}, {"DOS_DRIVE_C", m.c}, {"DOS_CWD", "A:\\"}};
        return o;
    }());
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err.find("is not on the disk"), std::string::npos) << r.err;
}

TEST(Hints, AHostPathAsAnArgumentIsNamedAsDosWouldNameIt) {
    Machine m;
    // The folder is made in small letters so that the cases below show its DOS name in capitals:
    // c/tq/new/ becomes C:\TQ\NEW, although new does not exist and the path ends in a slash.
    support::make_dirs(m.c + "/tq");
    support::TempDir elsewhere;
    struct Case {
        std::string arg;
        bool c_mapped;
        std::string err;  // empty: no line
    };
    const std::string c_is = "(drive C: is the host folder " + m.c + ")";
    // A host path has a DOS name if it lies below a mapped drive's folder and its parts fit 8.3
    // names. long-name has nine characters, one too many, and the elsewhere folder is below no
    // drive. With C: unmapped the hint can show no host folder and names the variable to set.
    for (const Case& c : std::vector<Case>{
             {m.c + "/TQ", true, m.c + "/TQ is a host path: DOS names it C:\\TQ " + c_is},
             {m.c + "/tq/new/", true, m.c + "/tq/new/ is a host path: DOS names it C:\\TQ\\NEW " + c_is},
             {m.c + "/long-name/TQ", true,
              m.c + "/long-name/TQ is a host path, which DOS does not name: give a DOS path such as C:\\TQ " + c_is},
             {elsewhere.path() + "/TQ", true,
              elsewhere.path() + "/TQ is a host path, which DOS does not name: give a DOS path such as C:\\TQ " + c_is},
             {elsewhere.path() + "/TQ", false,
              elsewhere.path() +
                  "/TQ is a host path, which DOS does not name: give a DOS path such as C:\\TQ (DOS_DRIVE_C names the "
                  "host folder of drive C:)"},
             // Switches, and paths that DOS takes with '/' for '\'.
             {"/C", true, ""},
             {"/TQDIR/SUB", true, ""},
             {"C:/TQ", true, ""}}) {
        SCOPED_TRACE(c.arg);
        std::map<std::string, std::string> env;
        if (!c.c_mapped) env["DOS_DRIVE_C"] = "";
        support::RunResult r = install_with(m, {c.arg, "/X"}, env, "x");
        // Just the first line is compared, so other messages of the same run do not disturb the
        // case. Without a line end in r.err, find gives npos and substr takes the whole text.
        std::string first = r.err.substr(0, r.err.find('\n'));
        if (c.err.empty())
            EXPECT_EQ(r.err.find("host path"), std::string::npos) << r.err;
        else
            EXPECT_EQ(first, c.err);
    }
}
