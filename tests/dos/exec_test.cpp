// dos_system: which command processor starts, with what arguments, folder
// and environment.
#include <cerrno>

#include "platform/dos/machine_handoff.h"
#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

std::string real(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : p;
}

class DosExec : public Machine {
protected:
    std::string record;  // what the stand-in processor saw
    void SetUp() override {
        Machine::SetUp();
        record = tmp / "record.txt";
        drives.set("PATH", tmp / "empty-path");
    }
    // A command processor that writes down its arguments, folder and settings.
    void make_processor(const std::string& host_path, int status = 7) {
        support::write_file(host_path,
                            "#!/bin/sh\n"
                            "{ printf '%s\\n' \"$#\" \"$1\" \"$2\"; pwd; "
                            "printf '%s\\n' \"$DOS_CWD\" \"$DOS_DRIVE_A\" \"$DOS_DRIVE_C\"; } > '" +
                                record + "'\nexit " + std::to_string(status) + "\n");
        chmod(host_path.c_str(), 0755);
    }
    std::vector<std::string> recorded() {
        std::vector<std::string> lines;
        std::string all = support::read_file(record), line;
        for (char c : all) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += c;
            }
        }
        return lines;
    }
};

TEST_F(DosExec, ComspecAsHostPathGetsSlashCAndTheLineAsTwoArguments) {
    make_processor(tmp / "shell");
    drives.comspec(tmp / "shell");
    support::make_dirs(c_root + "/Tq");
    ASSERT_EQ(dos_chdir("C:\\TQ"), DOS_OK);
    EXPECT_EQ(dos_system("tqexe.exe -o C:\\TQ\\ > NUL"), 7);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"2", "/c", "tqexe.exe -o C:\\TQ\\ > NUL", real(c_root + "/Tq"),
                                                    "C:\\Tq", "", real(c_root)}));
}

TEST_F(DosExec, ComspecAsDosPathOnAMappedDrive) {
    make_processor(d_root + "/bin/Shell.com", 3);
    drives.comspec("D:\\BIN\\SHELL.COM");
    EXPECT_EQ(dos_system("x"), 3);
    EXPECT_EQ(recorded().at(1), "/c");
}

TEST_F(DosExec, WithoutComspecOrWhenItNamesNothingCommandComAlongPath) {
    std::string folder = tmp / "tools";
    make_processor(folder + "/command.com", 0);
    drives.set("PATH", (tmp / "empty") + ":" + folder);
    EXPECT_EQ(dos_system("one"), 0);
    EXPECT_EQ(recorded().at(2), "one");
    // A COMSPEC that names nothing is said, once.
    drives.comspec(tmp / "missing");
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos_system("two"), 0);
    EXPECT_EQ(recorded().at(2), "two");
    drives.comspec("C:\\MISSING.COM");
    EXPECT_EQ(dos_system("three"), 0);
    EXPECT_EQ(recorded().at(2), "three");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "COMSPEC names no program (" + (tmp / "missing") + "): " + folder + "/command.com runs instead\n");
}

// A COMSPEC on a diskette image names no program the host runs: the
// image's files carry no execute bit, so command.com along PATH runs instead.
TEST_F(DosExec, AComspecOnADisketteImageIsNeverRun) {
    drives.set("PATH", drives.original("PATH"));  // mtools, for the image
    if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
    std::string files = tmp / "img-files";
    support::write_file(files + "/SHELL.COM", "#!/bin/sh\ntouch '" + (tmp / "ran") + "'\n");
    chmod((files + "/SHELL.COM").c_str(), 0755);
    ASSERT_TRUE(support::make_fat_image(tmp / "disk.img", files));
    std::string folder = tmp / "tools";
    make_processor(folder + "/command.com", 0);
    drives.drive('A', tmp / "disk.img").comspec("A:\\SHELL.COM").set("PATH", folder + ":" + drives.original("PATH"));
    remap();
    testing::internal::CaptureStderr();
    EXPECT_EQ(dos_system("one"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recorded().at(2), "one");
    EXPECT_FALSE(support::exists(tmp / "ran"));
    // Said once a run: an earlier test in this process may have said it.
    if (!err.empty()) {
        EXPECT_EQ(err, "COMSPEC names no program (A:\\SHELL.COM): " + folder + "/command.com runs instead\n");
    }
}

// A relative COMSPEC or PATH folder is taken from the program's own folder,
// and that program is the one that runs, though the child starts elsewhere.
TEST_F(DosExec, ARelativeProcessorRunsAsFound) {
    make_processor(tmp / "tools/shell", 4);
    make_processor(tmp / "tools/command.com", 5);
    make_processor(c_root + "/tools/shell", 9);  // where the child starts: never run
    make_processor(c_root + "/tools/command.com", 9);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    ASSERT_EQ(dos_chdir("C:\\"), DOS_OK);
    drives.comspec("tools/shell");
    EXPECT_EQ(dos_system("x"), 4);
    EXPECT_EQ(recorded().at(3), real(c_root));
    drives.unset("COMSPEC");
    drives.set("PATH", "tools");
    EXPECT_EQ(dos_system("x"), 5);
}

TEST_F(DosExec, ARelativeComspecOrPathFolderNamesTheProcessorThatWasFound) {
    // The processor is looked for from tmp and runs in C:\TQ's folder, which
    // holds decoys under the same relative names.
    make_processor(tmp / "shell", 4);
    make_processor(tmp / "tools/command.com", 5);
    support::make_dirs(c_root + "/TQ/tools");
    support::write_file(c_root + "/TQ/shell", "#!/bin/sh\nexit 9\n");
    support::write_file(c_root + "/TQ/tools/command.com", "#!/bin/sh\nexit 9\n");
    chmod((c_root + "/TQ/shell").c_str(), 0755);
    chmod((c_root + "/TQ/tools/command.com").c_str(), 0755);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    ASSERT_EQ(dos_chdir("C:\\TQ"), DOS_OK);
    drives.comspec("shell");
    EXPECT_EQ(dos_system("one"), 4);
    drives.unset("COMSPEC");
    drives.set("PATH", "empty:tools");
    EXPECT_EQ(dos_system("two"), 5);
    EXPECT_EQ(recorded().at(2), "two");
}

TEST_F(DosExec, NoProcessorAnywhereGivesMinusOneAndEnoent) {
    drives.comspec(tmp / "nowhere/command.com");
    errno = 0;
    EXPECT_EQ(dos_system("anything"), -1);
    EXPECT_EQ(errno, ENOENT);
    drives.unset("COMSPEC");
    errno = 0;
    EXPECT_EQ(dos_system("anything"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(support::exists(record));
}

TEST_F(DosExec, TheChildSeesTheDiskNowInEachDriveFirst) {
    std::string d1 = tmp / "d1", d2 = tmp / "d2", d3 = tmp / "d3";
    for (const std::string& d : {d1, d2, d3}) support::make_dirs(d);
    drives.drive('A', d1 + ":" + d2 + ":" + d3);
    drives.cwd("A:\\");
    remap();
    make_processor(tmp / "shell");
    drives.comspec(tmp / "shell");
    host::change_disks();
    dos_system("x");
    std::vector<std::string> r = recorded();
    EXPECT_EQ(r.at(3), real(d2));
    EXPECT_EQ(r.at(4), "A:\\");
    EXPECT_EQ(r.at(5), real(d2) + ":" + real(d3) + ":" + real(d1));
}

TEST_F(DosExec, TheDefaultDriveAIsPassedOn) {
    std::string disk = tmp / "disk1";
    support::make_dirs(disk);
    drives.unset("DOS_CWD");
    ASSERT_EQ(chdir(disk.c_str()), 0);
    remap();
    make_processor(tmp / "shell");
    drives.comspec(tmp / "shell");
    dos_system("x");
    std::vector<std::string> r = recorded();
    EXPECT_EQ(r.at(4), "A:\\");
    EXPECT_EQ(r.at(5), real(disk));
}

TEST_F(DosExec, OutputWrittenBeforeTheCommandComesFirst) {
    support::write_file(tmp / "shell", "#!/bin/sh\necho child\n");
    chmod((tmp / "shell").c_str(), 0755);
    drives.comspec(tmp / "shell");
    testing::internal::CaptureStdout();
    std::printf("parent ");
    dos_system("x");
    std::printf("after\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "parent child\nafter\n");
}

TEST_F(DosExec, ExitGoesThroughTheHook) {
    static int seen = -1;
    host::set_exit_hook([](int status) {
        seen = status;
        throw status;
    });
    try {
        dos_exit(42);
    } catch (int s) {
        EXPECT_EQ(s, 42);
    }
    EXPECT_EQ(seen, 42);
}

// The child starts with exactly the machine its parent has, whatever the
// host paths hold: a start folder with ':' that became A:, one with blanks
// and brackets, an image, a drive of several disks, a directory whose host
// spelling differs in case.
struct HandOver {
    const char* name;
    const char* start;  // below tmp: the host working folder
    bool drive_a;       // A: is the start folder and a second one (else the start folder is A:)
    const char* cwd;    // DOS_CWD, or none
};

TEST_F(DosExec, TheChildGetsExactlyItsParentsMachine) {
    drives.set("PATH", drives.original("PATH"));  // mtools, for the image
    if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
    support::write_file(tmp / "img-files/DISK.TXT", "image");
    std::string img = tmp / "disk.img";
    ASSERT_TRUE(support::make_fat_image(img, tmp / "img-files"));
    support::make_dirs(tmp / "c/Tq/Sub");
    support::make_dirs(tmp / "second");
    const HandOver cases[] = {
        {"start folder with a colon", "Tabrix:all", false, nullptr},
        {"start folder with blanks and brackets", "fontdisk [4]", false, nullptr},
        {"a directory in host spelling", "c", true, "C:\\TQ\\SUB"},
        {"a colon in a folder on the way", "x:y/disk", false, nullptr},
    };
    for (const HandOver& c : cases) {
        SCOPED_TRACE(c.name);
        std::string start = tmp / c.start;
        support::make_dirs(start);
        support::RunOptions o;
        o.cwd = start;
        o.env = {{"DOS_DRIVE_B", img}, {"DOS_DRIVE_C", tmp / "c"}, {"COMSPEC", support::bin("test-dos-show-machine")}};
        if (c.drive_a) o.env["DOS_DRIVE_A"] = start + ":" + (tmp / "second");
        if (c.cwd) o.env["DOS_CWD"] = c.cwd;
        support::RunResult r = support::run({support::bin("test-dos-show-machine")}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        size_t child = r.out.find("child\n"), end = r.out.find("status ");
        ASSERT_EQ(r.out.rfind("parent\n", 0), 0u) << r.out;
        ASSERT_NE(child, std::string::npos) << r.out;
        ASSERT_NE(end, std::string::npos) << r.out;
        std::string parent_sees = r.out.substr(7, child - 7), child_sees = r.out.substr(child + 6, end - child - 6);
        EXPECT_EQ(child_sees, parent_sees);
        EXPECT_EQ(r.out.substr(end), "status 0\nfiles after: kept\n");
        EXPECT_NE(parent_sees.find("A: disk 1 of [" + real(start) + "]"), std::string::npos) << parent_sees;
        EXPECT_NE(parent_sees.find("B: disk 1 of [" + img + "] write-protected cwd []\n"), std::string::npos)
            << parent_sees;
        std::string current = c.cwd ? "current C:\\Tq\\Sub\n" : "current A:\\\n";
        EXPECT_NE(parent_sees.find(current), std::string::npos) << parent_sees;
    }
}

// A start folder inside a drive that DOS cannot name ends the program before
// it does anything: the child could never be told where it is.
TEST_F(DosExec, AStartFolderThatDosCannotNameIsASettingError) {
    const char* names[] = {"fontdisk [4]", "Tabrix:all", "LongFolderName", ".hidden", "two.dots.x"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        std::string start = c_root + "/" + name;
        support::make_dirs(start);
        support::RunOptions o;
        o.cwd = start;
        o.env = {{"DOS_DRIVE_C", c_root}, {"COMSPEC", support::bin("test-dos-show-machine")}};
        support::RunResult r = support::run({support::bin("test-dos-show-machine")}, o);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "DOS_CWD is not set and the working folder " + real(start) + " is C:\\" + name +
                             " on drive C:, which DOS cannot name (\"" + name +
                             "\"): start in the diskette's own folder, or set DOS_CWD\n");
    }
}

// DOS_MACHINE counts only when the program's parent wrote it: its process id
// and start time are the parent's. Any other is ignored with one line, and
// DOS_DRIVE_x and DOS_CWD say where the drives are.
TEST_F(DosExec, ADosMachineNotWrittenByTheParentIsIgnoredWithOneLine) {
    std::string decoy = tmp / "decoy", real_c = tmp / "real-c";
    support::make_dirs(decoy);
    support::make_dirs(real_c);
    auto field = [](const std::string& f) { return std::to_string(f.size()) + ":" + f; };
    // A machine whose C: is the decoy, written by `writer` started at `started`.
    auto machine = [&](const std::string& version, long long writer, const std::string& started) {
        std::string head = field(version);
        if (version != "1") head += field(std::to_string(writer)) + field(started) + field("");
        // The second form has no archive member; the first no extracted files.
        return head + field("C") + field("C") + field("1") + field("0") + field("1") + field(decoy) +
               (version == "3" ? field("") : "") + (version != "1" ? field("") : "") + field("0");
    };
    // The test is the program's parent.
    std::string parent_start = host::process_start_time(getpid());
    ASSERT_FALSE(parent_start.empty());
    struct Case {
        const char* name;
        std::string text;
        bool honoured;
    } cases[] = {
        {"written by the parent", machine("3", getpid(), parent_start), true},
        {"by another process", machine("3", 1, host::process_start_time(1)), false},
        {"by a process that had the parent's id before", machine("3", getpid(), parent_start + "1"), false},
        {"of the earlier form", machine("1", 0, ""), false},
        {"of the form before archives", machine("2", getpid(), parent_start), false},
        {"no machine at all", "stray", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::RunOptions o;
        o.env = {{"DOS_MACHINE", c.text}, {"DOS_DRIVE_C", real_c}, {"DOS_CWD", "C:\\"}};
        // Started as the processor (/c), it prints its machine and ends.
        support::RunResult r = support::run({support::bin("test-dos-show-machine"), "/c", "show"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string root = c.honoured ? decoy : real(real_c);
        EXPECT_EQ(r.out, "child\nC: disk 1 of [" + (c.honoured ? decoy : real_c) + "] root [" + root +
                             "] cwd []\ncurrent C:\\\n");
        EXPECT_EQ(r.err, c.honoured ? ""
                                    : "DOS_MACHINE is ignored: it was not written by the program that started "
                                      "this one\n");
    }
}

}  // namespace
