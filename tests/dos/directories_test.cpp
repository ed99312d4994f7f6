// 39h, 3Ah, 3Bh, 47h: one level at a time, per-drive current directories.
#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

// Drives the directory calls against real host folders: a test builds its tree under c_root or
// d_root, makes the DOS call, and judges it by the error code, the host tree or cwd_of. Current
// directories last from call to call, so a relative name such as SUB or cc means something only
// after the dos_chdir before it.
class DosDirectories : public Machine {};

TEST_F(DosDirectories, MkdirMakesOneLevelOnly) {
    EXPECT_EQ(dos_mkdir("C:\\ONE\\TWO"), DOSERR_PATH_NOT_FOUND);
    EXPECT_FALSE(support::exists(c_root + "/ONE"));
    EXPECT_EQ(dos_mkdir("C:\\ONE"), DOS_OK);
    // The lower-case one has to find the ONE just made, since names match without regard to case.
    EXPECT_EQ(dos_mkdir("C:\\one\\Two"), DOS_OK);
    EXPECT_TRUE(support::exists(c_root + "/ONE/TWO"));  // a new name, in capitals
    EXPECT_EQ(dos_mkdir("C:\\ONE"), DOSERR_ACCESS_DENIED);
    support::write_file(c_root + "/file", "x");
    EXPECT_EQ(dos_mkdir("FILE"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_mkdir("NUL"), DOSERR_ACCESS_DENIED);
}

TEST_F(DosDirectories, RmdirRemovesOnlyEmptyDirectoriesNotTheCurrentOne) {
    support::write_file(c_root + "/full/file.txt", "x");
    support::make_dirs(c_root + "/empty");
    support::make_dirs(c_root + "/here");
    support::write_file(c_root + "/plain.txt", "x");
    EXPECT_EQ(dos_rmdir("C:\\FULL"), DOSERR_ACCESS_DENIED);
    EXPECT_TRUE(support::exists(c_root + "/full/file.txt"));
    EXPECT_EQ(dos_rmdir("C:\\MISSING"), DOSERR_PATH_NOT_FOUND);
    // A plain file counts as no directory at all, so it gives the code of a missing path, not that
    // of a full directory.
    EXPECT_EQ(dos_rmdir("PLAIN.TXT"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_rmdir("C:\\"), DOSERR_ACCESS_DENIED);
    ASSERT_EQ(dos_chdir("HERE"), DOS_OK);
    EXPECT_EQ(dos_rmdir("C:\\HERE"), DOSERR_CURRENT_DIRECTORY);
    EXPECT_EQ(dos_rmdir("C:\\EMPTY"), DOS_OK);
    EXPECT_FALSE(support::exists(c_root + "/empty"));
}

TEST_F(DosDirectories, EveryDriveKeepsItsOwnCurrentDirectory) {
    support::make_dirs(c_root + "/tq/sub");
    support::make_dirs(d_root + "/Other");
    support::write_file(d_root + "/Other/f.txt", "on d");
    ASSERT_EQ(dos_chdir("TQ"), DOS_OK);
    ASSERT_EQ(dos_chdir("SUB"), DOS_OK);
    // cwd_of takes 0 for the current drive, 3 for C: and 4 for D:, while dos_get_drive and
    // dos_select_disk count from A: as 0, so there C: is 2 and D: is 3.
    EXPECT_EQ(cwd_of(0), "tq\\sub");
    ASSERT_EQ(dos_chdir("D:\\OTHER"), DOS_OK);
    EXPECT_EQ(dos_get_drive(), 2);  // C: stays current
    EXPECT_EQ(cwd_of(0), "tq\\sub");
    EXPECT_EQ(cwd_of(4), "Other");
    // Without a backslash after the colon the name is looked up in D:'s own current directory,
    // Other.
    EXPECT_EQ(dos_read_file("D:F.TXT"), "on d");
    dos_select_disk(3);
    EXPECT_EQ(dos_read_file("f.txt"), "on d");
    EXPECT_EQ(cwd_of(3), "tq\\sub");
}

TEST_F(DosDirectories, ChdirRefusesFilesMissingDirectoriesAndTooLongPaths) {
    support::write_file(c_root + "/file.txt", "x");
    EXPECT_EQ(dos_chdir("FILE.TXT"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("NONE"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("NUL"), DOSERR_PATH_NOT_FOUND);
    // 47h has 64 bytes: a directory of more than 63 characters is refused.
    std::string deep, dos;
    for (int i = 0; i < 7; ++i) {
        std::string part = "level" + std::to_string(i) + "xx";  // 8 characters
        deep += part + "/";
        dos += (i ? "\\" : "") + part;
        support::make_dirs(c_root + "/" + deep);
        ASSERT_EQ(dos_chdir(part.c_str()), DOS_OK);  // 62 characters at the end
    }
    support::make_dirs(c_root + "/" + deep + "cc");
    EXPECT_EQ(dos_chdir("cc"), DOSERR_PATH_NOT_FOUND);  // 65
    // The refused change leaves the old directory in force.
    EXPECT_EQ(cwd_of(0), dos);
}

}  // namespace
