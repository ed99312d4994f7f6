// A program that is there but cannot be run, DOSBox or a host program: one
// line names it and the reason, and nothing is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/command_com/dos_program_fixture.h"

using dos_run::DosProgram;

TEST_F(DosProgram, ADosBoxThatCannotBeRunIsNamedWithTheReason) {
    std::string fake = tmp / "fake";
    support::make_dirs(fake);
    support::write_file(fake + "/dosbox", "neither ELF nor a #! line\n");
    ASSERT_EQ(chmod((fake + "/dosbox").c_str(), 0755), 0);
    support::RunResult r = run("hello", {{"PATH", programs + ":" + fake}, {"DOS_PROGRAM_UNCONFINED", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot run DOS program HELLO.COM: cannot start " + fake + "/dosbox: Exec format error\n");
}

// A host program whose interpreter is missing, run in place of command.com
// or (while an image's private folder is held) as its child: one line each.
TEST_F(DosProgram, AHostProgramThatCannotBeRunIsNamedWithTheReason) {
    if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
    support::write_file(c_root + "/BAD.COM", "#!/nonexistent/sh\nexit 0\n");
    ASSERT_EQ(chmod((c_root + "/BAD.COM").c_str(), 0755), 0);
    support::write_file(tmp / "img-files/DISK.TXT", "image");
    std::string img = tmp / "disk.img";
    ASSERT_TRUE(support::make_fat_image(img, tmp / "img-files"));
    support::RunResult r = run("C:\\BAD");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot execute C:\\BAD: No such file or directory\n");
    r = run("C:\\BAD", {{"DOS_DRIVE_A", img}, {"DOS_CWD", "A:\\"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot execute " + c_root + "/BAD.COM: No such file or directory\n");
}
