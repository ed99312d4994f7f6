// DOS path resolution: letter case, `..` at the root, refused names, NUL,
// trailing backslashes.
#include <algorithm>
#include <filesystem>

#include "platform/dos/dos_host.h"
#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

class DosPaths : public Machine {};

TEST_F(DosPaths, ComponentsMatchWithoutRegardToCase) {
    support::write_file(c_root + "/Tq/Tq.Cnf", "config");
    EXPECT_EQ(attr_of("C:\\TQ\\TQ.CNF"), DOSATTR_NORMAL);
    // A forward slash separates folders as a backslash does, and the drive letter may be in lower
    // case.
    EXPECT_EQ(attr_of("c:/tq/tq.cnf"), DOSATTR_NORMAL);
    EXPECT_EQ(attr_of("tQ"), DOSATTR_DIRECTORY);
    EXPECT_EQ(dos_read_file("tq\\TQ.cnf"), "config");
}

// The same name is asked for before, during and after the life of a host file made behind the back
// of the DOS services. A folder listing kept from the first lookup would make one of the later
// answers wrong.
TEST_F(DosPaths, LookupSeesHostChangesAtOnce) {
    EXPECT_EQ(attr_of("LATE.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    support::write_file(c_root + "/late.txt", "x");
    EXPECT_EQ(attr_of("LATE.TXT"), DOSATTR_NORMAL);
    unlink((c_root + "/late.txt").c_str());
    EXPECT_EQ(attr_of("LATE.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
}

TEST_F(DosPaths, NewNamesAreMadeInCapitalsAndExistingOnesKeepTheirSpelling) {
    // The folder exists in lower case, so DEST in the paths below has to find it and must not make
    // a second folder beside it.
    support::make_dirs(c_root + "/dest");
    ASSERT_EQ(dos_write_file("C:\\DEST\\NewFile.TXT", "new"), DOS_OK);
    ASSERT_EQ(dos_mkdir("C:\\dest\\SubDir"), DOS_OK);
    ASSERT_EQ(dos_write_file("c:\\dest\\subdir\\in.txt", "in"), DOS_OK);
    support::write_file(c_root + "/dest/tq.cnf", "old content");
    ASSERT_EQ(dos_write_file("C:\\DEST\\TQ.CNF", "replaced"), DOS_OK);
    uint16_t handle = 0;
    // Opening for append creates a file that does not exist, and that way of creating puts the
    // name in capitals too: log.new becomes LOG.NEW.
    ASSERT_EQ(host::dos_open_append("C:\\DEST\\log.new", DOSOPEN_WRITE, &handle), DOS_OK);
    ASSERT_EQ(dos_close(handle), DOS_OK);
    // Only a-z change: digits, punctuation and the bytes above 7Fh stay.
    ASSERT_EQ(dos_write_file("C:\\DEST\\a1_$~!\xE5.x", "odd"), DOS_OK);
    // The list is in byte order, where capitals come before small letters, so dest/tq.cnf stands
    // last. It kept its spelling because the write went into the file that was already there.
    EXPECT_EQ(support::list_files(c_root),
              (std::vector<std::string>{"dest/A1_$~!\xE5.X", "dest/LOG.NEW", "dest/NEWFILE.TXT", "dest/SUBDIR/IN.TXT",
                                        "dest/tq.cnf"}));
    EXPECT_EQ(support::read_file(c_root + "/dest/tq.cnf"), "replaced");
}

// The three files can stand side by side only on a host file system that tells letter case apart.
TEST_F(DosPaths, OfTwoNamesDifferingInCaseTheExactOneElseTheLowestInByteOrderWins) {
    support::write_file(c_root + "/abc", "lower");
    support::write_file(c_root + "/ABC", "upper");
    support::write_file(c_root + "/aBc", "mixed");
    EXPECT_EQ(dos_read_file("abc"), "lower");
    EXPECT_EQ(dos_read_file("aBc"), "mixed");
    // No file is spelled "Abc", so byte order decides: 'A' (41h) sorts before 'a' (61h), which
    // puts "ABC" first. The order in which the host lists the folder must not matter.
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
    // From A\B the first two ".." reach the root and the other two stay there, so top.txt is found
    // in the root of C:.
    EXPECT_EQ(dos_read_file("..\\..\\..\\..\\top.txt"), "top");
    // Step by step from A\B: ".." gives A, "." stays, ".." gives the root, the next ".." stays at
    // the root, and A goes down again. The current folder is then reported in the host's spelling,
    // "a".
    EXPECT_EQ(dos_chdir("..\\.\\..\\..\\A"), DOS_OK);
    EXPECT_EQ(cwd_of(0), "a");
    // A host folder above the drive cannot be reached.
    support::write_file(tmp / "secret.txt", "no");
    // The error is file not found, not path not found: ".." stays at the root, which is a good
    // folder, and only the last name is missing from it.
    EXPECT_EQ(attr_of("C:\\..\\SECRET.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
}

TEST_F(DosPaths, NamesDosRefusesAreABadPath) {
    support::write_file(c_root + "/ok.txt", "x");
    // Beside the forbidden characters, the list has control characters, a name that starts with a
    // dot, three dots, an empty part between two backslashes, a digit as the drive and the empty
    // name. Lookup, create and mkdir must agree on all of them, or a name could be made that
    // cannot be found again.
    for (const char* name : {"A*B",   "X?.TXT",  "A+B",  "A,B",         "A;B",          "A=B",        "A[B",
                             "A]B",   "A|B",     "A\"B", "A<B",         "A>B",          "SUB\\A:B",   "A\tB",
                             "A\x01", ".HIDDEN", "...",  "OK.TXT\\\\X", "C:\\\\OK.TXT", "1:\\OK.TXT", ""}) {
        SCOPED_TRACE(name);
        uint16_t h;
        EXPECT_EQ(attr_of(name), 0x8000 | DOSERR_PATH_NOT_FOUND);
        EXPECT_EQ(dos_create(name, DOSATTR_NORMAL, &h), DOSERR_PATH_NOT_FOUND);
        EXPECT_EQ(dos_mkdir(name), DOSERR_PATH_NOT_FOUND);
    }
    // The refused calls must leave nothing behind, not even a file under a shortened or changed
    // name.
    EXPECT_EQ(support::list_files(c_root), std::vector<std::string>{"ok.txt"});
}

TEST_F(DosPaths, NulInAnyCaseWithAnyExtensionIsTheNullDevice) {
    support::make_dirs(c_root + "/sub");
    // The device is found by its base name alone, whatever the extension, folder or drive. The
    // folder SUB is made first because the path before the name is still checked.
    for (const char* name : {"NUL", "nul", "Nul.Txt", "C:\\SUB\\NUL", "sub/nul.dat", "D:NUL"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(attr_of(name), DOSATTR_NORMAL);
        uint16_t h, done;
        ASSERT_EQ(dos_create(name, DOSATTR_NORMAL, &h), DOS_OK);
        EXPECT_EQ(dos_write(h, "discarded", 9, &done), DOS_OK);
        // The count says that all 9 bytes were written although none are kept, so a program that
        // compares it with its request sees no full disk.
        EXPECT_EQ(done, 9);
        EXPECT_EQ(dos_close(h), DOS_OK);
        ASSERT_EQ(dos_open(name, DOSOPEN_READ, &h), DOS_OK);
        char buf[4];
        EXPECT_EQ(dos_read(h, buf, sizeof buf, &done), DOS_OK);
        // Zero bytes with DOS_OK is the end of the file, at the very first read, although 9 bytes
        // were just written under this name.
        EXPECT_EQ(done, 0);
        EXPECT_EQ(dos_close(h), DOS_OK);
        EXPECT_EQ(dos_delete(name), DOSERR_ACCESS_DENIED);
    }
    // The folders before it must exist.
    EXPECT_EQ(attr_of("C:\\NONE\\NUL"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    // No host file called NUL may appear on either drive, which a create that went on to the host
    // would leave here.
    EXPECT_TRUE(support::list_files(c_root).empty());
    EXPECT_TRUE(support::list_files(d_root).empty());
}

TEST_F(DosPaths, TrailingBackslashRules) {
    support::make_dirs(c_root + "/tq");
    support::write_file(c_root + "/file.txt", "x");
    // A trailing backslash is refused by mkdir and chdir even where the folder itself would do.
    // The root is the exception further down, as its name is the backslash.
    EXPECT_EQ(dos_mkdir("C:\\NEW\\"), DOSERR_PATH_NOT_FOUND);
    EXPECT_FALSE(support::exists(c_root + "/NEW"));
    EXPECT_EQ(dos_chdir("C:\\TQ\\"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(dos_chdir("C:\\TQ"), DOS_OK);
    EXPECT_EQ(dos_chdir("C:\\"), DOS_OK);
    EXPECT_EQ(cwd_of(0), "");
    EXPECT_EQ(dos_chdir("\\"), DOS_OK);
    // Asking for attributes is more lenient than chdir: the backslash is accepted after a folder.
    // After a file or a missing name it is a bad path, since it says that a folder stands there.
    EXPECT_EQ(attr_of("C:\\TQ\\"), DOSATTR_DIRECTORY);
    EXPECT_EQ(attr_of("C:\\"), DOSATTR_DIRECTORY);
    EXPECT_EQ(attr_of("C:\\FILE.TXT\\"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(attr_of("C:\\MISSING\\"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    uint16_t h;
    EXPECT_EQ(dos_create("C:\\TQ\\", DOSATTR_NORMAL, &h), DOSERR_PATH_NOT_FOUND);
    // The file exists, yet the backslash makes its name a folder on the way to nothing, so the
    // error is about the path and not the file.
    EXPECT_EQ(dos_open("C:\\FILE.TXT\\", DOSOPEN_READ, &h), DOSERR_PATH_NOT_FOUND);
}

// Two errors are kept apart here: path not found when a folder before the last name is missing or
// is a file, and file not found when the folders are there and only the last name is missing.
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

// Names are cut as DOS cuts them, so that our services and a DOS program
// agree on what a name means, for lookup and for creation.
struct NameCut {
    const char* written;
    const char* host;  // the name created on the host ("" when refused)
};

// The base is cut to 8 characters and the extension to 3, then the letters become capitals:
// LongName1.txt loses its "1" and is created as LONGNAME.TXT. A second dot is not cut away but
// makes the whole name refused.
TEST_F(DosPaths, NamesAreCutToEightDotThreeAndATrailingDotMeansNoExtension) {
    const NameCut cases[] = {
        {"TABRIXDIR", "TABRIXDI"},
        {"NAME.LONGEXT", "NAME.LON"},
        {"TQ.", "TQ"},
        {"LongName1.txt", "LONGNAME.TXT"},
        {"EIGHTCHR.EXT", "EIGHTCHR.EXT"},
        {"A.B.C", ""},
        {"X.", "X"},
    };
    for (const NameCut& c : cases) {
        SCOPED_TRACE(c.written);
        // This is the folder cut on C:, since SetUp puts c_root at tmp/c. Each name that is
        // accepted has it removed at the end of its round, so the list below holds one name only.
        std::string folder = tmp / "c/cut";
        support::make_dirs(folder);
        ASSERT_EQ(dos_chdir("C:\\CUT"), DOS_OK);
        // The continue skips the clean-up at the end of the loop. The next round then finds the
        // folder still there, empty and current, which does no harm.
        if (!*c.host) {
            EXPECT_EQ(dos_write_file(c.written, "x"), DOSERR_PATH_NOT_FOUND);
            EXPECT_EQ(dos_mkdir(c.written), DOSERR_PATH_NOT_FOUND);
            EXPECT_EQ(support::list_files(folder), std::vector<std::string>{});
            continue;
        }
        // A file: created under the cut name, found again under either.
        ASSERT_EQ(dos_write_file(c.written, "file"), DOS_OK);
        EXPECT_EQ(support::list_files(folder), std::vector<std::string>{c.host});
        EXPECT_EQ(dos_read_file(c.written), "file");
        EXPECT_EQ(dos_read_file(c.host), "file");
        // The file has to go first, because the directory made next takes the same cut name.
        ASSERT_EQ(dos_delete(c.written), DOS_OK);
        // A directory, and a path through it.
        ASSERT_EQ(dos_mkdir(c.written), DOS_OK);
        struct stat st;
        EXPECT_EQ(stat((folder + "/" + c.host).c_str(), &st), 0);
        EXPECT_EQ(attr_of(std::string("C:\\CUT\\") + c.written), DOSATTR_DIRECTORY);
        ASSERT_EQ(dos_write_file(std::string(c.written) + "\\IN.TXT", "in"), DOS_OK);
        EXPECT_EQ(support::read_file(folder + "/" + c.host + "/IN.TXT"), "in");
        ASSERT_EQ(dos_chdir(c.written), DOS_OK);
        // The current folder shows the cut name, not the one passed to chdir: TABRIXDIR gives
        // cut\TABRIXDI.
        EXPECT_EQ(cwd_of(0), std::string("cut\\") + c.host);
        // Leaves the folder before the host removes it, so that C: is not left with a current
        // folder that is gone.
        ASSERT_EQ(dos_chdir("\\"), DOS_OK);
        std::filesystem::remove_all(folder);
    }
}

// A DOS program in DOSBox cuts the same names the same way: what it creates
// is what our services create, and they find it under the name it was given.
TEST_F(DosPaths, ADosProgramInDosBoxCutsNamesAsOurServicesDo) {
    std::string write_com = support::bin_dir() + "/../dos_programs/WRITE.COM";
    // Without dosbox the test is skipped, but once dosbox is found a missing WRITE.COM counts as a
    // failure.
    if (support::run({"/bin/sh", "-c", "command -v dosbox"}).status != 0) GTEST_SKIP() << "dosbox is not installed";
    ASSERT_TRUE(support::exists(write_com));
    // A.B.C is left out of this list because this run has to end with status 0. It gets a run of
    // its own at the end.
    const NameCut cases[] = {
        {"TABRIXDIR", "TABRIXDI"},
        {"NAME.LONGEXT", "NAME.LON"},
        {"TQ.", "TQ"},
        {"LongName1.txt", "LONGNAME.TXT"},
        {"X.", "X"},
    };
    std::string folder = c_root + "/cut", line = "C:\\WRITE.COM";
    support::make_dirs(folder);
    support::write_file(c_root + "/WRITE.COM", support::read_file(write_com));
    for (const NameCut& c : cases) line += std::string(" ") + c.written;
    support::TempDir home;
    support::RunOptions o;
    // The DOS program works on the same host folder as the services called here, with C:\CUT
    // current, so the bare names on its command line land in folder. HOME is a fresh folder, which
    // keeps the settings in the user's home out of the run.
    o.env = {{"DOS_DRIVE_C", c_root}, {"DOS_CWD", "C:\\CUT"}, {"HOME", home.path()}};
    support::RunResult r = support::run({support::bin("command.com"), "/c", line}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<std::string> expected;
    for (const NameCut& c : cases) expected.push_back(c.host);
    // The cases are in no special order, while the list of files they are compared with is sorted.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(support::list_files(folder), expected);
    ASSERT_EQ(dos_chdir("C:\\CUT"), DOS_OK);
    for (const NameCut& c : cases) {
        SCOPED_TRACE(c.written);
        EXPECT_EQ(dos_read_file(c.written), "written by DOS\r\n");
        // Our services create over it, not beside it.
        ASSERT_EQ(dos_write_file(c.written, "ours"), DOS_OK);
        EXPECT_EQ(support::read_file(folder + "/" + c.host), "ours");
    }
    // An unchanged list shows that the writes replaced the program's files; a different cut would
    // have added a second name.
    EXPECT_EQ(support::list_files(folder), expected);
    // Two dots are no DOS name for either.
    r = support::run({support::bin("command.com"), "/c", "C:\\WRITE.COM A.B.C"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dos_write_file("A.B.C", "x"), DOSERR_PATH_NOT_FOUND);
    EXPECT_EQ(support::list_files(folder), expected);
}

TEST_F(DosPaths, AHostNameThatIsNoDosNameCannotBeReached) {
    support::write_file(c_root + "/TabrixDirectory/F.TXT", "x");
    support::write_file(c_root + "/two.dots.txt", "x");
    // The lookup cuts the name to TABRIXDI, which does not match the 15 letters on the host, so
    // the folder counts as missing.
    EXPECT_EQ(attr_of("C:\\TABRIXDIRECTORY\\F.TXT"), 0x8000 | DOSERR_PATH_NOT_FOUND);
    // Two dots are refused before any lookup, hence a bad path and not a missing file.
    EXPECT_EQ(attr_of("C:\\TWO.DOTS.TXT"), 0x8000 | DOSERR_PATH_NOT_FOUND);
}

// A drive is a closed world: a link is followed only when it ends on the
// same drive.
struct LinkCase {
    const char* name;
    const char* link;                         // below C:
    const char* target;                       // @ is the test's folder, outside every drive
    // open_error is expected from dos_delete as well as from dos_open.
    uint16_t open_error, create_error, attr;  // attr: 0x8000 | error when refused
};

TEST_F(DosPaths, LinksAreFollowedOnlyInsideTheirDrive) {
    support::write_file(tmp / "outside.txt", "outside");
    support::write_file(tmp / "secret.txt", "secret");
    // The test owns this file and could read it, so a refusal comes from where the link leads and
    // not from the host's permissions.
    chmod((tmp / "secret.txt").c_str(), 0600);
    support::write_file(c_root + "/inside/real.txt", "inside");
    support::write_file(tmp / "away/f.txt", "away");
    support::write_file(d_root + "/other.txt", "on d");
    // A link to a missing file is refused for create too, even when its target would lie on C:.
    // Otherwise a create through new.txt would make created.txt outside the drive.
    const LinkCase cases[] = {
        {"outside file", "out.txt", "@/outside.txt", DOSERR_ACCESS_DENIED, DOSERR_ACCESS_DENIED,
         0x8000 | DOSERR_ACCESS_DENIED},
        {"0600 file outside", "secret.txt", "@/secret.txt", DOSERR_ACCESS_DENIED, DOSERR_ACCESS_DENIED,
         0x8000 | DOSERR_ACCESS_DENIED},
        {"dangling", "new.txt", "@/created.txt", DOSERR_ACCESS_DENIED, DOSERR_ACCESS_DENIED,
         0x8000 | DOSERR_ACCESS_DENIED},
        {"dangling inside", "gone.txt", "@/c/inside/none.txt", DOSERR_ACCESS_DENIED, DOSERR_ACCESS_DENIED,
         0x8000 | DOSERR_ACCESS_DENIED},
        {"file on another drive", "d.txt", "@/d/other.txt", DOSERR_ACCESS_DENIED, DOSERR_ACCESS_DENIED,
         0x8000 | DOSERR_ACCESS_DENIED},
        {"relative, leaving the root", "up.txt", "../outside.txt", DOSERR_ACCESS_DENIED, DOSERR_ACCESS_DENIED,
         0x8000 | DOSERR_ACCESS_DENIED},
        {"inside", "in.txt", "@/c/inside/real.txt", DOS_OK, DOS_OK, DOSATTR_NORMAL},
        {"inside, relative", "rel.txt", "inside/real.txt", DOS_OK, DOS_OK, DOSATTR_NORMAL},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = c.target;
        // "@/d/other.txt" becomes the path of other.txt in the host folder of D:. A target without
        // the @ stays relative to the folder the link is in.
        if (target[0] == '@') target = tmp.path() + target.substr(1);
        std::string link = c_root + "/" + c.link;
        ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
        EXPECT_EQ(attr_of(c.link), c.attr);
        uint16_t h;
        uint16_t err = dos_open(c.link, DOSOPEN_READ, &h);
        EXPECT_EQ(err, c.open_error);
        if (!err) dos_close(h);
        // For a link inside the drive this empties the real file and the write below fills it with
        // "new". For the others it must fail without touching the target.
        err = dos_create(c.link, DOSATTR_NORMAL, &h);
        EXPECT_EQ(err, c.create_error);
        if (!err) {
            uint16_t done;
            dos_write(h, "new", 3, &done);
            dos_close(h);
        }
        EXPECT_EQ(dos_delete(c.link), c.open_error);
        // Clears away the links that dos_delete refused; for those it did delete, this call finds
        // nothing and changes nothing.
        unlink(link.c_str());
    }
    // Nothing outside was written, created or copied.
    EXPECT_EQ(support::read_file(tmp / "outside.txt"), "outside");
    EXPECT_EQ(support::read_file(tmp / "secret.txt"), "secret");
    EXPECT_FALSE(support::exists(tmp / "created.txt"));
    EXPECT_FALSE(support::exists(c_root + "/inside/none.txt"));
    EXPECT_EQ(support::read_file(d_root + "/other.txt"), "on d");
    // The links inside wrote through to the real file; deleting one takes
    // the name away, not the file it led to.
    EXPECT_EQ(support::read_file(c_root + "/inside/real.txt"), "new");
    EXPECT_EQ(support::list_files(c_root), std::vector<std::string>{"inside/real.txt"});
}

TEST_F(DosPaths, AFolderLinkIsFollowedOnlyInsideItsDrive) {
    support::write_file(c_root + "/real/f.txt", "in");
    support::write_file(tmp / "away/f.txt", "away");
    ASSERT_EQ(symlink((c_root + "/real").c_str(), (c_root + "/near").c_str()), 0);
    ASSERT_EQ(symlink((tmp / "away").c_str(), (c_root + "/far").c_str()), 0);
    EXPECT_EQ(dos_read_file("C:\\NEAR\\F.TXT"), "in");
    ASSERT_EQ(dos_chdir("NEAR"), DOS_OK);
    // The current folder has the name of the link, not of the folder real that it leads to.
    EXPECT_EQ(cwd_of(0), "near");
    EXPECT_EQ(dos_read_file("F.TXT"), "in");
    ASSERT_EQ(dos_chdir("\\"), DOS_OK);
    // The file exists behind the link, so the answer is access denied and not path not found.
    // Making a file or folder through the link and changing into it are refused alike.
    EXPECT_EQ(attr_of("C:\\FAR\\F.TXT"), 0x8000 | DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_write_file("C:\\FAR\\NEW.TXT", "x"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_mkdir("C:\\FAR\\SUB"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_chdir("C:\\FAR"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(support::list_files(tmp / "away"), std::vector<std::string>{"f.txt"});
}

// Bytes 80h-FFh: raw on the host. The five that DOSBox makes and opens work
// for a DOS program and for our services alike; the rest fail for both.
TEST_F(DosPaths, BytesAbove7FhAreSpelledRawAndOnlyThoseDosBoxReachesAreTaken) {
    std::string folder = c_root + "/high";
    support::make_dirs(folder);
    ASSERT_EQ(dos_chdir("C:\\HIGH"), DOS_OK);
    for (int b = 0x80; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        const std::string name = std::string("N") + char(b) + ".TXT";
        // These five of the 128 values are taken; the other 123 go through the refusals below.
        bool taken = b == 0xA0 || b == 0xBD || b == 0xE5 || b == 0xF6 || b == 0xFF;
        if (taken) {
            ASSERT_EQ(dos_write_file(name, "ours"), DOS_OK);
            EXPECT_EQ(support::read_file(folder + "/" + name), "ours");
            EXPECT_EQ(dos_read_file(name), "ours");
            ASSERT_EQ(dos_delete(name.c_str()), DOS_OK);
            continue;
        }
        EXPECT_EQ(dos_write_file(name, "ours"), DOSERR_PATH_NOT_FOUND);
        EXPECT_EQ(dos_mkdir(name.c_str()), DOSERR_PATH_NOT_FOUND);
        // A host file of that name is out of reach as well, as in DOSBox.
        support::write_file(folder + "/" + name, "host");
        uint16_t attr = 0;
        EXPECT_EQ(dos_get_attr(name.c_str(), &attr), DOSERR_PATH_NOT_FOUND);
        // dos_read_file gives an error as text, and 3 is DOSERR_PATH_NOT_FOUND.
        EXPECT_EQ(dos_read_file(name), "error 3");
        EXPECT_EQ(dos_chdir(("C:\\" + name).c_str()), DOSERR_PATH_NOT_FOUND);
        // Removed on the host directly, since the DOS services cannot reach this name. The folder
        // must be empty at the end.
        std::remove((folder + "/" + name).c_str());
    }
    EXPECT_TRUE(support::list_files(folder).empty());
}

TEST_F(DosPaths, ADosProgramInDosBoxMakesTheSameRawNamesAndFailsTheSameOthers) {
    std::string write_com = support::bin_dir() + "/../dos_programs/WRITE.COM";
    if (support::run({"/bin/sh", "-c", "command -v dosbox"}).status != 0) GTEST_SKIP() << "dosbox is not installed";
    ASSERT_TRUE(support::exists(write_com));
    std::string folder = c_root + "/high";
    support::make_dirs(folder);
    support::write_file(c_root + "/WRITE.COM", support::read_file(write_com));
    support::TempDir home;
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_C", c_root}, {"DOS_CWD", "C:\\HIGH"}, {"HOME", home.path()}};
    // Two names that hold all five accepted bytes between them: E5h before ordinary letters, and
    // the other four as a name without an extension.
    const std::string taken = "\xE5T.TXT \xA0\xBD\xF6\xFF";
    support::RunResult r = support::run({support::bin("command.com"), "/c", "C:\\WRITE.COM " + taken}, o);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(support::list_files(folder), (std::vector<std::string>{"\xA0\xBD\xF6\xFF", "\xE5T.TXT"}));
    ASSERT_EQ(dos_chdir("C:\\HIGH"), DOS_OK);
    // The small letters match T.TXT in any case, while the byte E5h has to match as it is.
    EXPECT_EQ(dos_read_file("\xE5t.txt"), "written by DOS\r\n");
    EXPECT_EQ(dos_read_file("\xA0\xBD\xF6\xFF"), "written by DOS\r\n");
    // The second name is a small e with an acute accent in UTF-8, two bytes that are both outside
    // the five. Each name has its own run, so that each failure shows in its own exit status.
    for (const char* refused : {"\x82T.TXT", "\xC3\xA9"}) {
        SCOPED_TRACE(refused);
        r = support::run({support::bin("command.com"), "/c", std::string("C:\\WRITE.COM ") + refused}, o);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(dos_write_file(refused, "x"), DOSERR_PATH_NOT_FOUND);
    }
    EXPECT_EQ(support::list_files(folder), (std::vector<std::string>{"\xA0\xBD\xF6\xFF", "\xE5T.TXT"}));
}

}  // namespace
