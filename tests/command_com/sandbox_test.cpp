// A DOS program in DOSBox stays in its drives: our own DOS programs try each
// way out of the bubblewrap sandbox (DOSBox's MOUNT and IMGMOUNT, links that
// leave a drive, a read-only file as root, a write-protected disk), and
// command.com runs none where no sandbox can be made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/command_com/dos_program_fixture.h"
#include "tests/support/support.h"

namespace {

using dos_run::DosProgram;

class Sandbox : public DosProgram {
protected:
    std::string outside;  // a host folder on no drive

    void SetUp() override {
        DosProgram::SetUp();
        outside = tmp / "outside";
        support::make_dirs(outside);
        support::write_file(outside + "/SECRET.TXT", "secret");
        dos_run::copy_file(dos_run::dos_program("FILL.COM"), programs + "/FILL.COM");
    }
    // A diskette image holding FILE.TXT.
    void make_image(const std::string& image) {
        ASSERT_TRUE(support::have_mtools());
        std::string disk = tmp / "disk";
        support::make_dirs(disk);
        support::write_file(disk + "/FILE.TXT", "on the diskette");
        ASSERT_TRUE(support::make_fat_image(image, disk));
    }
};

// MOUNT and IMGMOUNT run, but what they are given is not in the sandbox:
// the drive they would make does not exist, so the create fails (exit code
// 2). Outside the sandbox the same program writes into the host folder.
TEST_F(Sandbox, MountAndImgmountReachNothingOutsideTheDrives) {
    std::string image = tmp / "disk.img";
    ASSERT_NO_FATAL_FAILURE(make_image(image));
    std::string before = support::read_file(image);
    std::map<std::string, std::string> env = {{"DOS_DRIVE_A", image}};

    support::RunResult r = run("escape Z:\\MOUNT.COM M:\\PWNED.TXT M " + outside, env);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "");
    r = run("escape Z:\\IMGMOUNT.COM M:\\PWNED.TXT M " + image + " -t floppy", env);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(support::list_files(outside), std::vector<std::string>{"SECRET.TXT"});
    EXPECT_TRUE(support::read_file(image) == before) << "the diskette image changed";

    env["DOS_PROGRAM_UNCONFINED"] = "1";
    r = run("escape Z:\\MOUNT.COM M:\\PWNED.TXT M " + outside + " > NUL", env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(support::read_file(outside + "/PWNED.TXT"), "escaped\r\n");
}

// The sandbox's own memory file systems are bounded: a program that mounts
// its /tmp (or DOSBox's HOME) and writes 64 MB there stops at their size,
// 4 MB, with a DOS error or a short write, where it once filled the host's
// memory. /, /dev and the private folder (but for its own drive) take
// nothing at all.
TEST_F(Sandbox, WritesToTheSandboxesOwnPlacesStopAtTheirSize) {
    struct Case {
        std::string folder;
        unsigned max_kb;  // the file's size at most
    };
    // DOSBox's working folder is the private folder: "home" is its HOME.
    std::vector<Case> cases = {{"/tmp", 4096}, {"home", 4096}, {".", 0}, {"/", 0}, {"/dev", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        support::RunResult r = run("fill Z:\\MOUNT.COM M:\\BIG.DAT M " + c.folder + " > D:\\FILL.TXT");
        std::string out = support::read_file(d_root + "/FILL.TXT");  // MOUNT's line, then ours
        size_t last = out.rfind('\n', out.size() >= 2 ? out.size() - 2 : 0);
        std::string counts = last == std::string::npos ? out : out.substr(last + 1);
        unsigned blocks = 0, kb = 0;
        if (c.max_kb == 0) {
            EXPECT_EQ(r.status, 2) << r.err << out;  // not even created
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.err << out;
        ASSERT_EQ(std::sscanf(counts.c_str(), "%u %u", &blocks, &kb), 2) << out;
        EXPECT_LE(kb, c.max_kb) << out;
        EXPECT_LT(blocks, 2047u) << out;
    }
}

// The own drive, which takes the program's output and lies in TMPDIR, is
// measured while the job runs: a program that writes 64 MB there is ended
// past 32 MB, and what it wrote goes with the session's folder.
TEST_F(Sandbox, AProgramThatFillsTheDriveOfItsOutputIsEnded) {
    support::RunResult r = run("fill Z:\\MOUNT.COM Y:\\BIG.DAT");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.err, "FILL.COM was ended: it wrote more than 32 MB to the drive that takes its output\n");
    // A later program runs as usual.
    r = run("fill Z:\\MOUNT.COM D:\\SMALL.DAT > NUL");
    EXPECT_EQ(r.err, "");
}

// A link in C: that leads off the drive leads nowhere in the sandbox: the
// program can neither create through it nor overwrite what it names.
TEST_F(Sandbox, LinksThatLeaveADriveReachNothing) {
    ASSERT_EQ(symlink(outside.c_str(), (c_root + "/OUT").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/SECRET.TXT").c_str(), (c_root + "/SECRET.TXT").c_str()), 0);
    for (const char* target : {"C:\\OUT\\PWNED.TXT", "C:\\SECRET.TXT"}) {
        SCOPED_TRACE(target);
        support::RunResult r = run(std::string("C:\\BIN\\WRITE ") + target);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out + r.err, "");
    }
    EXPECT_EQ(support::list_files(outside), std::vector<std::string>{"SECRET.TXT"});
    EXPECT_EQ(support::read_file(outside + "/SECRET.TXT"), "secret");
}

// No capabilities, even as root: a read-only file stays read-only.
TEST_F(Sandbox, AReadOnlyFileStaysReadOnlyAsRoot) {
    support::write_file(c_root + "/Tq/RO.TXT", "read-only");
    ASSERT_EQ(chmod((c_root + "/Tq/RO.TXT").c_str(), 0444), 0);
    support::RunResult r = run("C:\\BIN\\WRITE C:\\TQ\\RO.TXT");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(support::read_file(c_root + "/Tq/RO.TXT"), "read-only");
    if (geteuid() != 0) return;
    // What root's DOSBox does outside the sandbox.
    r = run("C:\\BIN\\WRITE C:\\TQ\\RO.TXT", {{"DOS_PROGRAM_UNCONFINED", "1"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(support::read_file(c_root + "/Tq/RO.TXT"), "written by DOS\r\n");
}

// A diskette image's drive is write-protected: the program's create fails
// with a DOS error that it reports (exit code 1), the image unchanged.
TEST_F(Sandbox, AWriteToAWriteProtectedDriveFailsAsADosError) {
    std::string image = tmp / "disk.img";
    ASSERT_NO_FATAL_FAILURE(make_image(image));
    std::string before = support::read_file(image);
    for (const char* target : {"A:\\NEW.TXT", "A:\\FILE.TXT"}) {
        SCOPED_TRACE(target);
        support::RunResult r = run(std::string("C:\\BIN\\WRITE ") + target, {{"DOS_DRIVE_A", image}});
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(r.out + r.err, "");
    }
    EXPECT_TRUE(support::read_file(image) == before) << "the diskette image changed";
    EXPECT_EQ(support::list_files(c_root), std::vector<std::string>{"Bin/write.com"});
}

// Where no sandbox can be made, the program is not run: one line says why
// and names the setting that runs it all the same.
TEST_F(Sandbox, WithoutASandboxTheProgramIsNotRun) {
    // No bwrap along PATH (dosbox there through a link of its own).
    std::string only_dosbox = tmp / "only-dosbox";
    support::make_dirs(only_dosbox);
    std::string dosbox = support::find_in_path("dosbox");
    ASSERT_FALSE(dosbox.empty());
    ASSERT_EQ(symlink(dosbox.c_str(), (only_dosbox + "/dosbox").c_str()), 0);
    std::map<std::string, std::string> env = {{"PATH", programs + ":" + only_dosbox}};
    support::RunResult r = run("hello", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "Cannot run DOS program HELLO.COM: no sandbox can be made (bwrap is missing: install the Debian package "
              "bubblewrap); DOS_PROGRAM_UNCONFINED=1 runs it without one\n");
    env["DOS_PROGRAM_UNCONFINED"] = "1";
    r = run("hello", env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello from DOS\r\n");

    // bwrap that cannot make one: inside a sandbox that allows no further
    // namespaces, as some containers are.
    std::string bwrap = support::find_in_path("bwrap");
    ASSERT_FALSE(bwrap.empty());
    std::vector<std::string> nested = {bwrap,        "--dev-bind", "/", "/", "--unshare-user", "--disable-userns",
                                       "--cap-drop", "ALL",        "--"};
    if (support::run({bwrap, "--dev-bind", "/", "/", "--unshare-user", "--disable-userns", "--", "/bin/true"}).status)
        GTEST_SKIP() << "no sandbox to test in";
    r = run("hello", {}, nested);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string head = "Cannot run DOS program HELLO.COM: no sandbox can be made (bwrap: ";
    const std::string tail = "); DOS_PROGRAM_UNCONFINED=1 runs it without one\n";
    EXPECT_EQ(r.err.compare(0, head.size(), head), 0) << r.err;
    ASSERT_GE(r.err.size(), head.size() + tail.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    r = run("hello", {{"DOS_PROGRAM_UNCONFINED", "1"}}, nested);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Hello from DOS\r\n");
}

TEST_F(Sandbox, MalformedSettingsAreSettingErrors) {
    struct Case {
        const char* name;
        const char* value;
        const char* line;
    } cases[] = {
        {"DOS_PROGRAM_UNCONFINED", "yes",
         "DOS_PROGRAM_UNCONFINED: malformed value \"yes\" (1 runs DOS programs outside the sandbox, 0 or nothing keeps "
         "them in it)\n"},
        {"DOS_PROGRAM_TEST_CUT", "soon",
         "DOS_PROGRAM_TEST_CUT: malformed value \"soon\" (early or late, for tests only)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::RunResult r = run("hello", {{c.name, c.value}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line);
    }
}

}  // namespace
