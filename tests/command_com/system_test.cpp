// dos_system through the real command.com: the caller's drives and current
// directory reach the command, and its redirections use them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace {

TEST(SystemThroughCommandCom, RunsAProgramOfTheCurrentDiskWithItsOutputRedirected) {
    support::TempDir tmp;
    support::DriveFixture drives;
    std::string c_root = tmp / "c", a_root = tmp / "a";
    support::make_dirs(c_root + "/Dest");
    support::write_file(a_root + "/unpack.exe", "#!/bin/sh\necho \"unpacking to $2\"\necho data > \"$3\"\n");
    chmod((a_root + "/unpack.exe").c_str(), 0755);
    drives.drive('A', a_root).drive('C', c_root).cwd("A:\\").comspec(support::bin("command.com")).start();
    ASSERT_EQ(dos_chdir("C:\\DEST"), DOS_OK);
    testing::internal::CaptureStdout();
    int status = dos_system("UNPACK -o C:\\DEST\\ member.txt > C:\\DEST\\LOG.TXT");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(support::read_file(c_root + "/Dest/LOG.TXT"), "unpacking to C:\\DEST\\\n");
    // The program ran in the host folder of A:\, the current directory.
    EXPECT_EQ(support::read_file(a_root + "/member.txt"), "data\n");

    EXPECT_EQ(dos_system("NOSUCH > NUL"), 1);
}

TEST(SystemThroughCommandCom, ADosProgramRunsInDosBoxOnTheCallersMachine) {
    support::TempDir tmp;
    support::DriveFixture drives;
    std::string c_root = tmp / "c", a_root = tmp / "a", tmpdir = tmp / "tmp";
    support::make_dirs(c_root + "/Dest");
    support::make_dirs(tmpdir);
    support::write_file(a_root + "/EXITCODE.COM",
                        support::read_file(support::bin_dir() + "/../dos_programs/EXITCODE.COM"));
    support::write_file(a_root + "/WRITE.COM", support::read_file(support::bin_dir() + "/../dos_programs/WRITE.COM"));
    drives.drive('A', a_root).drive('C', c_root).cwd("C:\\").comspec(support::bin("command.com"));
    drives.set("TMPDIR", tmpdir).start();
    ASSERT_EQ(dos_chdir("C:\\DEST"), DOS_OK);
    EXPECT_EQ(dos_system("A:\\WRITE member.txt > NUL"), 0);
    EXPECT_EQ(support::read_file(c_root + "/Dest/MEMBER.TXT"), "written by DOS\r\n");
    EXPECT_EQ(dos_system("A:EXITCODE 3"), 3);
    host::end_dos_session();                         // as at our end
    EXPECT_TRUE(std::filesystem::is_empty(tmpdir));  // DOSBox's private folder is gone
}

// A kept DOSBox session was given its drives' folders: one put in the place
// of another between two programs is another drive, and gets the writes.
TEST(SystemThroughCommandCom, AFolderPutInADrivesPlaceBetweenProgramsGetsTheWrites) {
    support::TempDir tmp;
    support::DriveFixture drives;
    std::string c_root = tmp / "c", a_root = tmp / "a", tmpdir = tmp / "tmp";
    support::make_dirs(c_root);
    support::make_dirs(tmpdir);
    support::write_file(a_root + "/WRITE.COM", support::read_file(support::bin_dir() + "/../dos_programs/WRITE.COM"));
    drives.drive('A', a_root).drive('C', c_root).cwd("C:\\").comspec(support::bin("command.com"));
    drives.set("TMPDIR", tmpdir).start();
    EXPECT_EQ(dos_system("A:\\WRITE ONE.TXT > NUL"), 0);
    ASSERT_EQ(rename(c_root.c_str(), (tmp / "old").c_str()), 0);
    support::make_dirs(c_root);
    EXPECT_EQ(dos_system("A:\\WRITE TWO.TXT > NUL"), 0);
    EXPECT_EQ(support::read_file(c_root + "/TWO.TXT"), "written by DOS\r\n");
    EXPECT_EQ(support::list_files(tmp / "old"), std::vector<std::string>{"ONE.TXT"});
    host::end_dos_session();
    EXPECT_TRUE(std::filesystem::is_empty(tmpdir));
}

// A relative PATH folder is taken from where command.com starts: the
// current directory's folder, here among the files of a joined drive's
// image part, which no drive's root holds. A host program found there is
// the diskette's, and never runs.
TEST(SystemThroughCommandCom, APathFolderAmongAnImagesFilesRunsNothing) {
    support::TempDir tmp;
    support::DriveFixture drives;
    if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
    std::string a_root = tmp / "a", tmpdir = tmp / "tmp", marker = tmp / "ran";
    support::make_dirs(a_root);
    support::make_dirs(tmpdir);
    std::string program = tmp / "img-files/BIN/SUB/TQSET.EXE";
    support::write_file(program, "#!/bin/sh\ntouch '" + marker + "'\n");
    chmod(program.c_str(), 0755);
    ASSERT_TRUE(support::make_fat_image(tmp / "disk.img", tmp / "img-files"));
    drives.drive('A', (tmp / "disk.img") + "+" + a_root).cwd("A:\\BIN").comspec(support::bin("command.com"));
    drives.set("TMPDIR", tmpdir).set("PATH", "SUB:" + drives.original("PATH")).start();
    testing::internal::CaptureStderr();
    int status = dos_system("TQSET");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Cannot run TQSET.EXE: it is not a DOS program\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(support::exists(marker));
}

}  // namespace
