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
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>&1", support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());
    o.input = keys;
    return support::run(argv, o);
}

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
    // A diskette's own folder holds programs: nothing is said.
    Machine m;
    o.cwd = m.disks + "/disk2";
    r = support::run({support::bin("tqinstal"), "C:\\TQ"}, o);
    EXPECT_EQ(r.out, "Installation must be executed from Tabrix Disk 1\n");
    EXPECT_EQ(r.err, "");
    // Nor when the folder is the right one.
    o.cwd = m.disks + "/disk1";
    o.env["DOS_DRIVE_C"] = m.c;
    o.input = "x";
    r = support::run({support::bin("tqinstal"), "C:\\TQ", "/X"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
}

TEST(Hints, AnUnmappedDestinationDriveIsToldBeforeTheInstructions) {
    Machine m;
    support::RunOptions o;
    o.env["DOS_DRIVE_C"] = "";
    o.env["DOS_DRIVE_A"] = m.drive_a;
    o.env["DOS_CWD"] = "A:\\";
    m.insert(1);
    support::RunResult r = install_merged({"C:\\TQ"}, "x", o);
    EXPECT_EQ(r.out, "DOS_DRIVE_C is not set: drive C: is not mapped\n" + instructions({"C:\\TQ"}) + "\n" +
                         "Cannot create C:\\TQ\n");
    EXPECT_EQ(r.status, 1);
    // Only the destination's drive is asked about.
    r = install_merged({"/C", "C:\\TQ"}, "x", o);
    EXPECT_EQ(r.out, instructions({"/C", "C:\\TQ"}) + "\n" + "\n\nInvalid drive/directory: /C");
}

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
    for (const char* dest : {"C:\\TQ", "C:/TQ", "C:"}) {
        SCOPED_TRACE(dest);
        EXPECT_EQ(m.install({dest, "/X"}, "x").err, "");
    }
}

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
