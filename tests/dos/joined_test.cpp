// Disks joined with '+': one drive that holds them all, as if they had been
// copied into one folder in order. Names are looked up in the disks from the
// last, in any letter case; the drive takes no writes; ':' between joined
// disks makes a drive of several, changed with Ctrl-F4.
#include <sys/stat.h>

#include "platform/dos/drives.h"
#include "platform/dosbox/disk_copy.h"
#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

class DosJoined : public Machine {
protected:
    std::string one, two, img;  // two folders and an image, joined in this order
    bool started = false;

    void SetUp() override {
        if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
        Machine::SetUp();
        started = true;
        one = tmp / "one";
        two = tmp / "two";
        support::write_file(one + "/TQ.CNF", "one");
        support::write_file(one + "/TQ.HFC", "one");
        support::write_file(one + "/ONLY1.TXT", "only on one");
        support::write_file(one + "/SUB/X", "x on one");
        support::write_file(one + "/SUB/Z", "z on one");
        support::write_file(two + "/tq.cnf", "two");
        support::write_file(two + "/sub/z", "z on two");
        support::set_mtime(two + "/tq.cnf", 760000000);
        std::string files = tmp / "three";
        support::write_file(files + "/Tq.Hfc", "three");
        support::write_file(files + "/SUB/Y", "y on three");
        img = tmp / "three.img";
        ASSERT_TRUE(support::make_fat_image(img, files));
    }
    void TearDown() override {
        if (started) Machine::TearDown();
    }

    void map_a(const std::string& value) { drives.drive('A', value).cwd("A:\\").start(); }
    std::string joined() const { return one + "+" + two + "+" + img; }
    // Drive A: copied into the new folder tmp/copy, which it returns.
    std::string copy_of_a() {
        std::string to = tmp / "copy", error;
        support::make_dirs(to);
        EXPECT_TRUE(dosbox::copy_disks(host::drive_roots(0), to, &error)) << error;
        return to;
    }
};

struct Lookup {
    const char* path;
    const char* content;  // "" for a name on no disk
};

TEST_F(DosJoined, NamesAreLookedUpFromTheLastDiskInAnyLetterCase) {
    map_a(joined());
    const Lookup cases[] = {
        {"A:\\TQ.CNF", "two"},  // one's TQ.CNF, replaced by two's tq.cnf
        {"a:\\tq.cnf", "two"},
        {"A:\\TQ.HFC", "three"},  // replaced by the image's Tq.Hfc
        {"A:\\ONLY1.TXT", "only on one"},
        {"A:\\SUB\\X", "x on one"},  // folders are merged
        {"A:\\sub\\y", "y on three"},
        {"A:\\SUB\\Z", "z on two"},
        {"A:\\NONE.TXT", ""},
        {"A:\\SUB\\NONE", ""},
    };
    for (const Lookup& c : cases) {
        SCOPED_TRACE(c.path);
        if (*c.content) {
            EXPECT_EQ(dos_read_file(c.path), c.content);
        } else {
            EXPECT_EQ(attr_of(c.path), 0x8000 | DOSERR_FILE_NOT_FOUND);
        }
    }
    EXPECT_EQ(attr_of("A:\\SUB"), DOSATTR_DIRECTORY);
    ASSERT_EQ(dos_chdir("A:\\SUB"), DOS_OK);
    EXPECT_EQ(dos_read_file("Y"), "y on three");
    EXPECT_EQ(dos_read_file("X"), "x on one");
    // The date is the file's that was found.
    uint16_t h, date = 0, time = 0;
    ASSERT_EQ(dos_open("A:\\TQ.CNF", DOSOPEN_READ, &h), DOS_OK);
    ASSERT_EQ(dos_get_ftime(h, &date, &time), DOS_OK);
    dos_close(h);
    struct tm tm;
    time_t t = 760000000;
    localtime_r(&t, &tm);
    EXPECT_EQ(date, ((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // The drive's roots, from the last disk; its root is the last disk's.
    std::vector<std::string> roots = host::drive_roots(0);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[1], two);
    EXPECT_EQ(roots[2], one);
    EXPECT_EQ(host::drive_root(0), roots[0]);
    // The image's file under its 8.3 name, as DOS sees it: its long name "Tq.Hfc" plays no part.
    EXPECT_EQ(support::read_file(roots[0] + "/TQ.HFC"), "three");
}

// Every DOS service that would write fails as on a write-protected
// diskette, though two of the disks are folders.
TEST_F(DosJoined, AWriteFailsAsOnAWriteProtectedDiskette) {
    support::make_dirs(two + "/EMPTY");
    map_a(joined());
    EXPECT_TRUE(host::drive_write_protected(0));
    uint16_t h = 0;
    EXPECT_EQ(dos_create("A:\\NEW.TXT", DOSATTR_NORMAL, &h), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(dos_create("A:\\TQ.CNF", DOSATTR_NORMAL, &h), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(dos_open("A:\\ONLY1.TXT", DOSOPEN_WRITE, &h), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(dos_open("A:\\TQ.CNF", DOSOPEN_READWRITE, &h), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(host::dos_open_append("A:\\SUB\\X", DOSOPEN_WRITE, &h), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(dos_delete("A:\\TQ.CNF"), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(dos_mkdir("A:\\NEWDIR"), DOSERR_WRITE_PROTECT);
    EXPECT_EQ(dos_rmdir("A:\\EMPTY"), DOSERR_WRITE_PROTECT);
    ASSERT_EQ(dos_open("A:\\TQ.CNF", DOSOPEN_READ, &h), DOS_OK);
    EXPECT_EQ(dos_set_ftime(h, (10 << 9) | (1 << 5) | 1, 0), DOSERR_WRITE_PROTECT);
    dos_close(h);
    errno = 0;
    EXPECT_EQ(dos_fopen("A:\\TQ.CNF", "w"), nullptr);
    EXPECT_EQ(errno, EROFS);
    // Nothing changed on any disk.
    EXPECT_EQ(support::list_files(one), (std::vector<std::string>{"ONLY1.TXT", "SUB/X", "SUB/Z", "TQ.CNF", "TQ.HFC"}));
    EXPECT_EQ(support::list_files(two), (std::vector<std::string>{"sub/z", "tq.cnf"}));
    EXPECT_EQ(support::read_file(two + "/tq.cnf"), "two");
    EXPECT_EQ(support::mtime(two + "/tq.cnf"), 760000000);
    EXPECT_TRUE(support::exists(two + "/EMPTY"));
}

// ':' separates the disks of a drive, '+' joins disks into one of them.
TEST_F(DosJoined, JoinedDisksAreOneDiskToCtrlF4) {
    std::string last = tmp / "last";
    support::write_file(last + "/TQ.CNF", "last");
    support::write_file(last + "/SUB/X", "x on last");
    map_a(one + "+" + two + ":" + last + ":" + two + "+" + img);
    ASSERT_EQ(host::dos_state().drives[0].disks.size(), 3u);
    EXPECT_EQ(dos_read_file("A:\\TQ.CNF"), "two");
    EXPECT_EQ(dos_read_file("A:\\ONLY1.TXT"), "only on one");
    ASSERT_EQ(dos_chdir("A:\\SUB"), DOS_OK);
    host::change_disks();
    EXPECT_EQ(dos_read_file("A:\\TQ.CNF"), "last");
    EXPECT_EQ(attr_of("A:\\ONLY1.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    EXPECT_FALSE(host::drive_write_protected(0));
    EXPECT_EQ(cwd_of(1), "sub");  // the new disk has it too
    host::change_disks();
    EXPECT_EQ(dos_read_file("A:\\TQ.CNF"), "two");
    EXPECT_EQ(dos_read_file("A:\\TQ.HFC"), "three");
    EXPECT_EQ(attr_of("A:\\ONLY1.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    EXPECT_TRUE(host::drive_write_protected(0));
    host::change_disks();
    EXPECT_EQ(dos_read_file("A:\\ONLY1.TXT"), "only on one");
}

// A changed medium among the joined disks is noticed at the next key wait.
TEST_F(DosJoined, AChangedPartIsNoticed) {
    map_a(joined());
    ASSERT_EQ(dos_chdir("A:\\SUB"), DOS_OK);
    host::check_media();
    EXPECT_EQ(cwd_of(1), "SUB");
    std::string files = tmp / "four";
    support::write_file(files + "/TQ.HFC", "four");
    std::string four = tmp / "four.img";
    ASSERT_TRUE(support::make_fat_image(four, files));
    ASSERT_EQ(rename(four.c_str(), img.c_str()), 0);
    EXPECT_EQ(dos_read_file("A:\\TQ.HFC"), "three");
    host::check_media();
    EXPECT_EQ(dos_read_file("A:\\TQ.HFC"), "four");
    EXPECT_EQ(cwd_of(1), "");
}

// A link in a joined folder leads only into that same disk.
TEST_F(DosJoined, LinksStayOnTheirOwnDisk) {
    support::write_file(tmp / "outside.txt", "outside");
    ASSERT_EQ(symlink((tmp / "outside.txt").c_str(), (two + "/OUT.TXT").c_str()), 0);
    ASSERT_EQ(symlink((one + "/ONLY1.TXT").c_str(), (two + "/CROSS.TXT").c_str()), 0);
    ASSERT_EQ(symlink("tq.cnf", (two + "/NEAR.TXT").c_str()), 0);
    map_a(joined());
    EXPECT_EQ(attr_of("A:\\OUT.TXT"), 0x8000 | DOSERR_ACCESS_DENIED);
    EXPECT_EQ(attr_of("A:\\CROSS.TXT"), 0x8000 | DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_read_file("A:\\NEAR.TXT"), "two");
}

// What DOSBox, which needs one folder, is given of a joined drive: every
// disk copied in order, with dates and the read-only attribute.
TEST_F(DosJoined, TheDriveCanBeCopiedIntoOneFolder) {
    chmod((one + "/ONLY1.TXT").c_str(), 0444);
    support::set_mtime(one + "/SUB/X", 700000000);
    support::write_file(tmp / "outside.txt", "outside");
    ASSERT_EQ(symlink((tmp / "outside.txt").c_str(), (two + "/OUT.TXT").c_str()), 0);
    ASSERT_EQ(symlink("tq.cnf", (two + "/NEAR.TXT").c_str()), 0);
    map_a(joined());
    std::string to = copy_of_a(), error;
    EXPECT_EQ(support::list_files(to),
              (std::vector<std::string>{"NEAR.TXT", "ONLY1.TXT", "SUB/X", "SUB/Y", "SUB/z", "TQ.HFC", "tq.cnf"}));
    EXPECT_EQ(support::read_file(to + "/tq.cnf"), "two");
    EXPECT_EQ(support::read_file(to + "/TQ.HFC"), "three");
    EXPECT_EQ(support::read_file(to + "/SUB/z"), "z on two");
    EXPECT_EQ(support::read_file(to + "/NEAR.TXT"), "two");
    EXPECT_EQ(support::mtime(to + "/tq.cnf"), 760000000);
    EXPECT_EQ(support::mtime(to + "/SUB/X"), 700000000);
    struct stat st;
    ASSERT_EQ(stat((to + "/ONLY1.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // A plain drive is copied as well; its disk is not touched.
    std::string c_copy = tmp / "c-copy";
    support::make_dirs(c_copy);
    support::write_file(c_root + "/F.TXT", "f");
    ASSERT_TRUE(dosbox::copy_disks(host::drive_roots(2), c_copy, &error)) << error;
    EXPECT_EQ(support::list_files(c_copy), std::vector<std::string>{"F.TXT"});
}

// The child gets the joined drive as its parent has it.
TEST_F(DosJoined, AChildGetsTheJoinedDrive) {
    support::RunOptions o;
    o.cwd = tmp.path();
    o.env = {{"DOS_DRIVE_A", joined() + ":" + one},
             {"DOS_CWD", "A:\\SUB"},
             {"COMSPEC", support::bin("test-dos-show-machine")}};
    support::RunResult r = support::run({support::bin("test-dos-show-machine")}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // The image's files where the parent extracted them: the child reads
    // none of the disks again.
    size_t at = r.out.find("  files [") + 9;
    std::string image_files = r.out.substr(at, r.out.find(']', at) - at);
    EXPECT_NE(image_files.find("/tabrix-disks-"), std::string::npos) << r.out;
    std::string parent = "A: disk 1 of [" + joined() + "] [" + one + "] write-protected cwd [SUB]\n  files [" +
                         image_files + "] [" + two + "] [" + one + "]\ncurrent A:\\SUB\n";
    EXPECT_EQ(r.out, "parent\n" + parent + "child\n" + parent + "status 0\nfiles after: kept\n");
}

}  // namespace

namespace {

// Two links from a joined folder drive back to its own root: the copy for
// DOSBox takes each folder once and ends (it grew without end before).
TEST_F(DosJoined, TheCopyOfADriveNeverFollowsALinkBackIntoIt) {
    ASSERT_EQ(symlink(".", (two + "/SELF").c_str()), 0);
    ASSERT_EQ(symlink(two.c_str(), (two + "/sub/AGAIN").c_str()), 0);
    map_a(joined());
    EXPECT_EQ(support::list_files(copy_of_a()),
              (std::vector<std::string>{"ONLY1.TXT", "SUB/X", "SUB/Y", "SUB/z", "TQ.HFC", "tq.cnf"}));
}

}  // namespace
