// DOS path resolution: letter case, `..` at the root, refused names, NUL,
// trailing backslashes.
#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

class DosPaths : public Machine {};

TEST_F(DosPaths, ComponentsMatchWithoutRegardToCase) {
    support::write_file(c_root + "/Tq/Tq.Cnf", "config");
    EXPECT_EQ(attr_of("C:\\TQ\\TQ.CNF"), DOSATTR_NORMAL);
    EXPECT_EQ(attr_of("c:/tq/tq.cnf"), DOSATTR_NORMAL);
    EXPECT_EQ(attr_of("tQ"), DOSATTR_DIRECTORY);
    EXPECT_EQ(dos_read_file("tq\\TQ.cnf"), "config");
}

TEST_F(DosPaths, LookupSeesHostChangesAtOnce) {
    EXPECT_EQ(attr_of("LATE.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    support::write_file(c_root + "/late.txt", "x");
    EXPECT_EQ(attr_of("LATE.TXT"), DOSATTR_NORMAL);
    unlink((c_root + "/late.txt").c_str());
    EXPECT_EQ(attr_of("LATE.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
}

TEST_F(DosPaths, NewFilesTakeTheNameAsWrittenAndExistingOnesKeepTheirs) {
    support::make_dirs(c_root + "/dest");
    ASSERT_EQ(dos_write_file("C:\\DEST\\NewFile.TXT", "new"), DOS_OK);
    ASSERT_EQ(dos_mkdir("C:\\DEST\\SubDir"), DOS_OK);
    support::write_file(c_root + "/dest/tq.cnf", "old content");
    ASSERT_EQ(dos_write_file("C:\\DEST\\TQ.CNF", "replaced"), DOS_OK);
    EXPECT_EQ(support::list_files(c_root), (std::vector<std::string>{"dest/NewFile.TXT", "dest/tq.cnf"}));
    EXPECT_EQ(support::read_file(c_root + "/dest/tq.cnf"), "replaced");
    struct stat st;
    EXPECT_EQ(stat((c_root + "/dest/SubDir").c_str(), &st), 0);
}

TEST_F(DosPaths, OfTwoNamesDifferingInCaseTheExactOneElseTheLowestInByteOrderWins) {
    support::write_file(c_root + "/abc", "lower");
    support::write_file(c_root + "/ABC", "upper");
    support::write_file(c_root + "/aBc", "mixed");
    EXPECT_EQ(dos_read_file("abc"), "lower");
    EXPECT_EQ(dos_read_file("aBc"), "mixed");
    EXPECT_EQ(dos_read_file("Abc"), "upper");  // "ABC" < "aBc" < "abc"
    EXPECT_EQ(dos_read_file("abC"), "upper");
}

TEST_F(DosPaths, DotDotNeverLeavesTheRoot) {
    support::write_file(c_root + "/top.txt", "top");
    support::make_dirs(c_root + "/a/b");
    EXPECT_EQ(dos_read_file("C:\\..\\..\\TOP.TXT"), "top");
    EXPECT_EQ(dos_chdir(".."), DOS_OK);
    EXPECT_EQ(cwd_of(0), "");
    ASSERT_EQ(dos_chdir("A\\B"), DOS_OK);
    EXPECT_EQ(dos_read_file("..\\..\\..\\..\\top.txt"), "top");
    EXPECT_EQ(dos_chdir("..\\.\\..\\..\\A"), DOS_OK);
    EXPECT_EQ(cwd_of(0), "a");
    // A host folder above the drive cannot be reached.
    support::write_file(tmp / "secret.txt", "no");
    EXPECT_EQ(attr_of("C:\\..\\SECRET.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
}

TEST_F(DosPaths, NamesDosRefusesAreABadPath) {
    support::write_file(c_root + "/ok.txt", "x");
    for (const char* name : {"A*B", "X?.TXT", "A+B", "A,B", "A;B", "A=B", "A[B", "A]B", "A|B", "A\"B", "A<B",
                             "A>B", "SUB\\A:B", "A\tB", "A\x01", ".HIDDEN", "...", "OK.TXT\\\\X", "C:\\\\OK.TXT",
                             "1:\\OK.TXT", ""}) {
        SCOPED_TRACE(name);
        uint16_t h;
        EXPECT_EQ(attr_of(name), 0x8000 | DOSERR_PATH_NOT_FOUND);
        EXPECT_EQ(dos_create(name, DOSATTR_NORMAL, &h), DOSERR_PATH_NOT_FOUND);
        EXPECT_EQ(dos_mkdir(name), DOSERR_PATH_NOT_FOUND);
    }
    EXPECT_EQ(support::list_files(c_root), std::vector<std::string>{"ok.txt"});
}

TEST_F(DosPaths, NulInAnyCaseWithAnyExtensionIsTheNullDevice) {
    support::make_dirs(c_root + "/sub");
    for (const char* name : {"NUL", "nul", "Nul.Txt", "C:\\SUB\\NUL", "sub/nul.dat", "D:NUL"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(attr_of(name), DOSATTR_NORMAL);
        uint16_t h, done;
        ASSERT_EQ(dos_create(name, DOSATTR_NORMAL, &h), DOS_OK);
        EXPECT_EQ(dos_write(h, "discarded", 9, &done), DOS_OK);
        EXPECT_EQ(done, 9);
        EXPECT_EQ(dos_close(h), DOS_OK);
        ASSERT_EQ(dos_open(name, DOSOPEN_READ, &h), DOS_OK);
        char buf[4];
        EXPECT_EQ(dos_read(h, buf, sizeof buf, &done), DOS_OK);
        EXPECT_EQ(done, 0);
        EXPECT_EQ(dos_close(h), DOS_OK);
        EXPECT_EQ(dos_delete(name), DOSERR_ACCESS_DENIED);
    }
    // The folders before it must exist.
    EXPECT_EQ(attr_of("C:\\NONE\\NUL"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    EXPECT_TRUE(support::list_files(c_root).empty());
    EXPECT_TRUE(support::list_files(d_root).empty());
}

TEST_F(DosPaths, TrailingBackslashRules) {
    support::make_dirs(c_root + "/tq");
    support::write_file(c_root + "/file.txt", "x");
    EXPECT_EQ(dos_mkdir("C:\\NEW\\"), DOSERR_PATH_NOT_FOUND);
    EXPECT_FALSE(support::exists(c_root + "/NEW"));
    EXPECT_EQ(dos_chdir("C:\\TQ\\"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("C:\\TQ"), DOS_OK);
    EXPECT_EQ(dos_chdir("C:\\"), DOS_OK);
    EXPECT_EQ(cwd_of(0), "");
    EXPECT_EQ(dos_chdir("\\"), DOS_OK);
    EXPECT_EQ(attr_of("C:\\TQ\\"), DOSATTR_DIRECTORY);
    EXPECT_EQ(attr_of("C:\\"), DOSATTR_DIRECTORY);
    EXPECT_EQ(attr_of("C:\\FILE.TXT\\"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(attr_of("C:\\MISSING\\"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    uint16_t h;
    EXPECT_EQ(dos_create("C:\\TQ\\", DOSATTR_NORMAL, &h), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_open("C:\\FILE.TXT\\", DOSOPEN_READ, &h), DOSERR_PATH_NOT_FOUND);
}

TEST_F(DosPaths, MissingFoldersOnTheWayAreAPathNotFound) {
    support::write_file(c_root + "/file.txt", "x");
    uint16_t h;
    EXPECT_EQ(attr_of("C:\\NONE\\X.TXT"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(attr_of("C:\\FILE.TXT\\X"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_open("C:\\NONE\\X.TXT", DOSOPEN_READ, &h), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_open("C:\\X.TXT", DOSOPEN_READ, &h), DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_create("C:\\NONE\\X.TXT", DOSATTR_NORMAL, &h), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_delete("C:\\NONE\\X.TXT"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_delete("C:\\X.TXT"), DOSERR_FILE_NOT_FOUND);
}

}  // namespace
