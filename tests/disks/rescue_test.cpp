// Rescued diskettes: the ddrescue mapfile read strictly, found beside its
// image, the FAT copies mended by sector offsets, a real drive read sector by
// sector (through the stand-in for its reads), and a file that holds a lost
// sector read through the DOS services up to the sector.
#include "platform/disks/rescue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/disks/disk.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace {

using host::LostBytes;

// 2880 sectors of 512 bytes, or 0x168000, so a map whose last area ends at 0x00168000 covers the
// image to its last byte.
const long long DISK = 1474560;

// Ranges as text, "first-last" with both ends included and a space between two of them. An empty
// list gives an empty string, so "nothing lost" can be written as "" in the tables below.
std::string runs(const std::vector<LostBytes>& lost) {
    std::string out;
    for (const LostBytes& l : lost)
        out += (out.empty() ? "" : " ") + std::to_string(l.first) + "-" + std::to_string(l.last);
    return out;
}

// The sector size is fixed at 512 here. The image length defaults to DISK because the reader needs
// an end to measure against: whatever the map leaves uncovered before it counts as lost.
bool read_map(const std::string& text, std::vector<LostBytes>* lost, std::string* why, long long image = DISK) {
    return host::read_rescue_map(text.data(), text.size(), image, 512, lost, why);
}

const std::string head =
    "# Mapfile. Created by GNU ddrescue version 1.27\n"
    "# current_pos  current_status  current_pass\n"
    "0x00168000     +               1\n"
    "#      pos        size  status\n";

TEST(RescueMap, EveryAreaNotFinishedIsLostInWholeSectors) {
    struct Case {
        const char* what;
        std::string text;
        std::string lost;
    };
    // The expected ranges are the hexadecimal areas in decimal: 0x4400 with size 0x200 is
    // 17408-17919. Neighbours merge, so four unfinished areas from 0x400 up to 0xC00 give one
    // range, 1024-3071. An area of 16 bytes at 0x4410 widens to its whole sector. What no line
    // covers is lost as well: after 0x600 nothing follows, hence 1536 to the last byte, 1474559.
    // An area that starts at the image's end adds nothing.
    const std::vector<Case> cases = {
        {"all read", head + "0x00000000  0x00168000  +\n", ""},
        {"one bad sector", head + "0x00000000  0x00004400  +\n0x00004400  0x00000200  -\n0x00004600  0x00163A00  +\n",
         "17408-17919"},
        {"each kind of not finished",
         head + "0x0 0x400 +\n0x400 0x200 *\n0x600 0x200 /\n0x800 0x200 ?\n0xA00 0x200 -\n0xC00 0x167400 +\n",
         "1024-3071"},
        {"part of a sector is the sector", head + "0x0 0x4410 +\n0x4410 0x10 -\n0x4420 0x163BE0 +\n", "17408-17919"},
        {"a gap never tried, and the end not covered", head + "0x0 0x200 +\n0x400 0x200 +\n", "512-1023 1536-1474559"},
        {"an old mapfile without the pass, CRLF lines",
         "# current_pos  current_status\r\n0x00000000 ?\r\n0x0 0x168000 +\r\n", ""},
        {"blank lines and comments between", head + "\n# a note\n0x0 0x168000 +\n\n", ""},
        {"an area past the image", head + "0x0 0x168000 +\n0x168000 0x200 -\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LostBytes> lost;
        std::string why;
        EXPECT_TRUE(read_map(c.text, &lost, &why)) << why;
        // Comparing the text checks the order and the merging too: two touching ranges left apart
        // would print as two.
        EXPECT_EQ(runs(lost), c.lost);
    }
}

TEST(RescueMap, AnythingElseIsRefusedWithItsLine) {
    struct Case {
        const char* what;
        std::string text;
        std::string why;
    };
    // Several cases depend on how they are built. The binary one gives its length, 8, since it
    // ends in a NUL that a plain C string would drop, and its literal is split so that the E is
    // not taken into the \x7F escape. The 70000 newlines stay far below the byte limit, so that
    // the line limit is the one met. The last case is a single byte over the size limit.
    const std::vector<Case> cases = {
        {"no status line", "# only comments\n", "no status line"},
        {"a data line first", "0x0 0x200 +\n", "line 1: not a status line (current_pos current_status [current_pass])"},
        {"a decimal position", head + "0 512 +\n", "line 5: not a data line (pos size status, in hexadecimal)"},
        {"an unknown status", head + "0x0 0x200 x\n", "line 5: not a data line (pos size status, in hexadecimal)"},
        {"an empty area", head + "0x0 0x0 +\n", "line 5: an area of no bytes"},
        {"overlapping areas", head + "0x0 0x400 +\n0x200 0x200 -\n", "line 6: an area that overlaps the one before"},
        {"an area beyond any disk", head + "0x0 0xFFFFFFFFFFF +\n",
         "line 5: not a data line (pos size status, in hexadecimal)"},
        {"a control character", head + "0x0 0x200\x01 +\n", "line 5 holds a control character"},
        {"binary garbage",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0",
                     8),
         "line 1 holds a control character"},
        {"a line too long", head + std::string(300, ' ') + "\n", "line 5 is too long"},
        {"too many lines", head + std::string(70000, '\n'), "more than 65536 lines"},
        {"too large", std::string(host::RESCUE_MAP_BYTES_MAX + 1, '#'), "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<LostBytes> lost;
        std::string why;
        EXPECT_FALSE(read_map(c.text, &lost, &why));
        EXPECT_EQ(why, c.why);
        // A refusal hands back no ranges, even when lines before the bad one were well formed, as
        // in the overlapping case.
        EXPECT_TRUE(lost.empty());
    }
}

// Beside the image: IMAGE.map is always its mapfile; STEM.map only when its
// content is one (a program's linker map of the same name is not).
TEST(RescueMap, IsFoundBesideTheImageInBothNamings) {
    support::TempDir tmp;
    std::string image(DISK, '\0');
    const std::string one_bad = head + "0x0 0x4400 +\n0x4400 0x200 -\n0x4600 0x163A00 +\n";
    struct Case {
        const char* what;
        std::string file;  // beside disk3.img
        std::string text;
        // Two separate answers: ok is false only for a map that must be refused, while found tells
        // whether a map was used. No map at all is ok and not found.
        bool ok, found;
        // The lost ranges when ok, otherwise the whole error line.
        std::string lost_or_line;
    };
    // The same foreign text is treated by name: as disk3.map it is passed over, as disk3.img.map
    // it is an error. A disk3.map that starts with a proper status line has shown itself to be a
    // mapfile, so its bad data line is an error and not a reason to pass it over.
    const std::vector<Case> cases = {
        {"none", "", "", true, false, ""},
        {"IMAGE.map", "disk3.img.map", one_bad, true, true, "17408-17919"},
        {"STEM.map", "disk3.map", one_bad, true, true, "17408-17919"},
        {"a STEM.map of something else", "disk3.map", "Linker map of DISK3\n\x01\x02", true, false, ""},
        {"an IMAGE.map of something else", "disk3.img.map", "Linker map of DISK3\n", false, false,
         "disk3.img: its mapfile disk3.img.map is not a GNU ddrescue mapfile (line 1: not a status line "
         "(current_pos current_status [current_pass]))"},
        {"a malformed STEM.map", "disk3.map", head + "0x0 0x200 ++\n", false, false,
         "disk3.img: its mapfile disk3.map is not a GNU ddrescue mapfile (line 5: not a data line (pos size status, "
         "in hexadecimal))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, so that a map written for one is not found by the next.
        std::string dir = tmp / c.what;
        support::write_file(dir + "/disk3.img", "");
        if (!c.file.empty()) support::write_file(dir + "/" + c.file, c.text);
        // Starts as true, so that the cases expecting false prove that the call sets it.
        bool found = true;
        std::vector<LostBytes> lost;
        std::string error;
        EXPECT_EQ(host::find_rescue_map(dir + "/disk3.img", "disk3.img", image, &found, &lost, &error), c.ok);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(c.ok ? runs(lost) : error, c.lost_or_line);
    }
    // A FIFO of the name is never opened.
    std::string dir = tmp / "fifo";
    support::write_file(dir + "/disk3.img", "");
    // Opening a FIFO for reading waits until a writer comes, and none does here: a search that
    // opened it would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((dir + "/disk3.img.map").c_str(), 0600), 0);
    bool found = true;
    std::vector<LostBytes> lost;
    std::string error;
    EXPECT_FALSE(host::find_rescue_map(dir + "/disk3.img", "disk3.img", image, &found, &lost, &error));
    EXPECT_EQ(error, "disk3.img: its mapfile disk3.img.map is not a regular file");
}

// A 1.44 MB image's parameter block: a reserved sector, two FATs of 9
// sectors (1-9 and 10-18), a root directory of 14 (19-32).
std::string diskette() {
    std::string b(DISK, '\0');
    // Numbers of two bytes are stored low byte first: 0x00, 0x02 is 512 bytes a sector. Then come
    // one sector a cluster, one reserved sector, two FATs and 224 root entries, which at 32 bytes
    // each fill the 14 sectors of the root directory.
    b[11] = 0x00, b[12] = 0x02, b[13] = 1, b[14] = 1, b[16] = 2, b[17] = char(224);
    // 0x0B40 is 2880 sectors in all; the 9 is the length of one FAT in sectors.
    b[19] = 0x40, b[20] = 0x0B, b[21] = char(0xF0), b[22] = 9;
    // Both copies get the same bytes, none of them zero, so a zeroed sector differs from its twin
    // and a repair can be seen. The second copy starts at sector 1 + 9 = 10.
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 9 * 512; ++i) b[size_t((1 + k * 9) * 512 + i)] = char(0xF0 + i % 7);
    return b;
}

TEST(RescueMap, AFatSectorLostInOneCopyIsMendedFromTheOther) {
    struct Case {
        const char* what;
        long long sector;
        bool ok;
        std::string line;
    };
    // Sectors 18 and 32 are the last of their areas, which tests the upper bounds. Errors count
    // from 1 within the area: sector 32 is number 32 - 19 + 1 = 14 of the root directory.
    const std::vector<Case> cases = {
        {"first FAT", 1, true, ""},
        {"second FAT", 18, true, ""},
        {"a data sector stays lost", 40, true, ""},
        {"boot sector", 0, false, "disk.img: damaged image (its boot sector could not be read)"},
        {"root directory", 32, false, "disk.img: damaged image (sector 14 of its root directory could not be read)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string good = diskette(), image = good;
        // Zeros of the same length, as a lost sector would be read, so that no later offset moves.
        image.replace(size_t(c.sector * 512), 512, std::string(512, '\0'));
        std::vector<LostBytes> lost = {{c.sector * 512, c.sector * 512 + 511}};
        std::string error;
        EXPECT_EQ(host::mend_image(&image, "disk.img", &lost, &error), c.ok);
        EXPECT_EQ(error, c.line);
        // Below sector 33 only the FAT cases succeed. The mended sector must also leave the lost
        // list, or it would still be reported as unreadable.
        if (c.ok && c.sector < 33) {
            EXPECT_TRUE(image == good);
            EXPECT_TRUE(lost.empty());
        }
        // Sector 40 has no second copy to mend it from, so its range, 40 * 512 = 20480 to 20991,
        // must stay in the list.
        if (c.ok && c.sector >= 33) {
            EXPECT_EQ(runs(lost), "20480-20991");
        }
    }
    // The same sector of both copies.
    std::string image = diskette();
    // Sectors 3 and 12 are both the third of their copy, since the copies begin at 1 and 10. The
    // image itself is left whole: the list alone decides what counts as lost.
    std::vector<LostBytes> lost = {{3 * 512, 3 * 512 + 511}, {12 * 512, 12 * 512 + 511}};
    std::string error;
    EXPECT_FALSE(host::mend_image(&image, "disk.img", &lost, &error));
    EXPECT_EQ(error, "disk.img: damaged image (sector 3 of its FAT could not be read in either copy)");
}

// A real drive through the stand-in for its reads: the sectors that fail are
// zeros and lost, the rest as read; a drive of which nothing reads fails.
TEST(RescueMap, ARealDriveIsReadSectorBySector) {
    support::TempDir tmp;
    std::string bytes;
    // 512 is no multiple of 26, so each of the eight sectors starts at another letter and one read
    // from the wrong place would show.
    for (int i = 0; i < 8 * 512; ++i) bytes += char('a' + i % 26);
    std::string path = tmp / "drive";
    support::write_file(path, bytes);
    int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // Sectors 2 and 3 touch and come back as one range, 1024-2047; sector 6 stands alone as
    // 3072-3583.
    host::set_diskette_stand_in_for_tests(path, {2, 3, 6});
    EXPECT_TRUE(host::diskette_stand_in_for_tests(path));
    std::string read;
    std::vector<LostBytes> lost;
    int err = 0;
    EXPECT_TRUE(host::read_diskette_sectors(fd, (long long)bytes.size(), &read, &lost, &err));
    EXPECT_EQ(runs(lost), "1024-2047 3072-3583");
    std::string expected = bytes;
    expected.replace(1024, 1024, std::string(1024, '\0'));
    expected.replace(3072, 512, std::string(512, '\0'));
    EXPECT_TRUE(read == expected);
    // With all eight sectors failing there is nothing to hand on, so the call fails and gives the
    // error number.
    host::set_diskette_stand_in_for_tests(path, {0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_FALSE(host::read_diskette_sectors(fd, (long long)bytes.size(), &read, &lost, &err));
    EXPECT_EQ(err, EIO);
    host::set_diskette_stand_in_for_tests("", {});
    EXPECT_FALSE(host::diskette_stand_in_for_tests(path));
    close(fd);
}

// A drive whose read of one sector of FRAG.DAT fails: the start names the
// file, the DOS services read it up to the sector and fail there with the
// DOS data error, and every other file reads whole.
TEST(RescueMap, TheFileThatHoldsALostSectorFailsItsReadThere) {
    if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
    support::TempDir tmp;
    std::string frag, other = "every byte of it\r\n";
    // 2000 bytes take four sectors, so the lost second one has readable data on both sides.
    for (int i = 0; i < 2000; ++i) frag += char('A' + i % 26);
    support::write_file(tmp / "files/FRAG.DAT", frag);
    support::write_file(tmp / "files/OTHER.TXT", other);
    std::string image = tmp / "drive.img";
    ASSERT_TRUE(support::make_fat_image(image, tmp / "files"));
    // FRAG.DAT's second sector: the data area begins at sector 33, with cluster 2.
    support::RunOptions o;
    // Keeps the user's own mtools settings, and its checks of the image, from changing the
    // outcome.
    o.env = {{"MTOOLSRC", "/dev/null"}, {"MTOOLS_SKIP_CHECK", "1"}};
    support::RunResult chain = support::run({support::find_in_path("mshowfat"), "-i", image, "::FRAG.DAT"}, o);
    size_t open_at = chain.out.find('<');
    ASSERT_NE(open_at, std::string::npos) << chain.out;
    // The chain is printed after a '<', beginning with the first cluster; stoll stops at the first
    // character that is no digit.
    long long first = std::stoll(chain.out.substr(open_at + 1));
    // Set before the start, which reads the drive. The sum takes one sector a cluster and the
    // file's clusters in a row: a file starting at cluster 2 has its second sector at 33 + 0 + 1 =
    // 34.
    host::set_diskette_stand_in_for_tests(image, {33 + (first - 2) + 1});
    support::DriveFixture fixture;
    fixture.drive('A', image).cwd("A:\\");
    testing::internal::CaptureStderr();
    fixture.start();
    std::string said = testing::internal::GetCapturedStderr();
    // Gone before any DOS call, so the read errors below come from what the start recorded about
    // the file, not from a drive that still fails.
    host::set_diskette_stand_in_for_tests("", {});
    EXPECT_EQ(said, "DOS_DRIVE_A: " + image + ": unreadable sectors in FRAG.DAT (bytes 512-1023)\n");
    uint16_t h = 0, done = 0;
    char buf[512];
    ASSERT_EQ(dos_open("A:\\FRAG.DAT", DOSOPEN_READ, &h), DOS_OK);
    EXPECT_EQ(dos_read(h, buf, 512, &done), DOS_OK);
    EXPECT_EQ(done, 512);
    EXPECT_EQ(std::string(buf, 512), frag.substr(0, 512));
    // The first read ended exactly at byte 512, where the lost range begins. This one gets no byte
    // at all, and done must fall from 512 to 0.
    EXPECT_EQ(dos_read(h, buf, 512, &done), DOSERR_CRC);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(dos_read(h, buf, 1, &done), DOSERR_CRC);  // the sector stays unreadable
    uint16_t date = 0, time = 0;
    // The failed reads leave the handle usable: its date can still be asked for, and it closes
    // normally.
    EXPECT_EQ(dos_get_ftime(h, &date, &time), DOS_OK);
    EXPECT_NE(date, 0);
    EXPECT_EQ(dos_close(h), DOS_OK);
    ASSERT_EQ(dos_open("A:\\OTHER.TXT", DOSOPEN_READ, &h), DOS_OK);
    // The buffer is larger than the file's 18 bytes, so done gives the length to compare.
    EXPECT_EQ(dos_read(h, buf, sizeof buf, &done), DOS_OK);
    EXPECT_EQ(std::string(buf, done), other);
    EXPECT_EQ(dos_close(h), DOS_OK);
    // Its stand-in in the drive's folder, which DOSBox reads, opens for no one.
    std::string root = host::drive_root(0);
    struct stat st;
    // lstat needs no permission on the file itself, so it can look at one of mode 0.
    ASSERT_EQ(lstat((root + "/FRAG.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0u);
    EXPECT_EQ(st.st_size, 0);
}

// Files that only look like a lost file's stand-in (a folder drive's own
// empty file of mode 0 with a FOLDER.lost beside the drive) never lead the
// DOS services out of the drive.
TEST(RescueMap, OnlyAnExtractionOfOursHoldsLostFiles) {
    support::TempDir tmp;
    // Two places with the same bait: an empty file of mode 0, and beside its folder a private
    // FOLDER.lost that holds content and a range for it. The second path has a longer, more
    // particular name, and neither may be accepted.
    for (const std::string& root : {tmp / "disk-1", tmp / "tabrix-disks-1-x/files"}) {
        SCOPED_TRACE(root);
        support::write_file(root + "/FRAG.DAT", "");
        ASSERT_EQ(chmod((root + "/FRAG.DAT").c_str(), 0), 0);
        support::write_file(root + ".lost/FRAG.DAT", "outside the drive");
        support::write_file(root + ".lost/FRAG.DAT.lost", "0 511\n");
        ASSERT_EQ(chmod((root + ".lost").c_str(), 0700), 0);
        std::string content;
        std::vector<LostBytes> lost;
        EXPECT_FALSE(host::lost_file(root + "/FRAG.DAT", &content, &lost));
    }
}

TEST(RescueMap, TheNoticeNamesEachFileAndItsRanges) {
    // Plain data, no drive needed. Ranges keep both ends, several of one file share its brackets,
    // and the '/' of a path is shown as the DOS '\'.
    std::vector<host::LostFile> files = {{"FRAG.DAT", {{512, 1023}}}, {"SUB/README.TXT", {{0, 511}, {4096, 4607}}}};
    EXPECT_EQ(host::lost_files_notice("disk3.img", files),
              "disk3.img: unreadable sectors in FRAG.DAT (bytes 512-1023), SUB\\README.TXT (bytes 0-511, 4096-4607)");
}

}  // namespace
