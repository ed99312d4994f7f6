// The intake of a disk file: its form told by content, archives unpacked
// within their bounds, a folder disk written with the archive's dates.
#include "platform/disks/intake.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/archive_writer.h"
#include "tests/support/support.h"

namespace {

using archives::Entry;

// A boot sector with a 1.44 MB diskette's parameter block.
std::string boot_sector() {
    // All zeros to begin with, so each field not set below reads as 0.
    std::string b(512, '\0');
    // The usual start of a boot sector: a short jump over the parameter block, to byte 2 + 0x3C =
    // 62, and a no-op.
    b[0] = char(0xEB);
    b[1] = 0x3C;
    b[2] = char(0x90);
    // Numbers are stored low byte first: 0x00, 0x02 is 0x0200 = 512, and further down 0x40, 0x0B
    // is 0x0B40 = 2880. Together they give 2880 * 512 = 1474560 bytes.
    b[11] = 0x00, b[12] = 0x02;  // 512 bytes a sector
    b[13] = 1;                   // a sector a cluster
    b[14] = 1;                   // one reserved sector
    b[16] = 2;                   // two FATs
    b[17] = char(224);           // root entries
    b[19] = 0x40, b[20] = 0x0B;  // 2880 sectors
    b[21] = char(0xF0);
    // The signature that ends a boot sector, in its last two bytes.
    b[510] = 0x55, b[511] = char(0xAA);
    return b;
}

host::DiskForm form_of(const std::string& bytes) {
    // The length comes from the string's size, because the samples hold zero bytes in their
    // middle.
    return host::recognise_form(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(DiskIntake, TellsEachFormByItsFirstBytesAlone) {
    using host::DiskForm;
    // Samples with a zero byte inside are built with an explicit length, as the literal would
    // otherwise end there. The empty zip is just its closing record: four bytes of signature and
    // 18 zeros, 22 in all. The cases expecting RAW include near misses: "TDS" has TeleDisk's two
    // letters without the zero after them, and 0xE0 sets the three flag bits that gzip reserves.
    struct Case {
        const char* what;
        std::string bytes;
        DiskForm form;
    } cases[] = {
        {"a zip", archives::write_archive("zip", {{"DISK1.IMG", "x"}}), DiskForm::ZIP},
        {"an empty zip", std::string("PK\5\6", 4) + std::string(18, '\0'), DiskForm::ZIP},
        {"a 7z", archives::write_archive("7z", {{"DISK1.IMG", "x"}}), DiskForm::SEVEN_ZIP},
        {"a gzip", archives::write_archive("gz", {{"data", "x"}}), DiskForm::GZIP},
        {"an xz", archives::write_archive("xz", {{"data", "x"}}), DiskForm::XZ},
        {"a tar", archives::write_archive("tar", {{"DISK1.IMG", "x"}}), DiskForm::TAR},
        {"an ImageDisk image", "IMD 1.18: 12/02/2002 18:32:29\r\n\x1A", DiskForm::IMAGEDISK},
        {"a TeleDisk image", std::string("TD\0\x3E\x15\0\x02", 7), DiskForm::TELEDISK},
        {"a TeleDisk image with advanced compression", std::string("td\0\x3E\x15\0\x02", 7), DiskForm::TELEDISK},
        {"a CopyQM image", std::string("CQ\x14\0\x02", 5), DiskForm::COPYQM},
        {"a FAT image", boot_sector(), DiskForm::RAW},
        {"text starting TD", "TDS report", DiskForm::RAW},
        {"a gzip magic with reserved flags", std::string("\x1F\x8B\x08\xE0", 4), DiskForm::RAW},
        {"nothing", "", DiskForm::RAW},
        {"one byte", "P", DiskForm::RAW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(form_of(c.bytes), c.form);
    }
    // The name plays no part: the recogniser never sees one.
}

TEST(DiskIntake, AMemberIsAnImageByItsBootSectorOrItsFatsMediaByte) {
    std::string boot = boot_sector();
    auto fat = [](const std::string& b) {
        return host::looks_like_fat_image(reinterpret_cast<const unsigned char*>(b.data()), b.size());
    };
    EXPECT_TRUE(fat(boot));
    // No parameter block at all, as on the earliest DOS diskettes: the second sector opens the
    // FAT, and its media byte followed by two 0xFF is what tells the image.
    std::string dos1(1024, '\0');
    dos1[512] = char(0xFE), dos1[513] = char(0xFF), dos1[514] = char(0xFF);
    EXPECT_TRUE(fat(dos1));
    EXPECT_FALSE(fat(std::string(4096, 'A')));
    // Cut inside the boot sector: the fields read so far are good, but there is no full sector to
    // judge.
    EXPECT_FALSE(fat(boot.substr(0, 100)));
    std::string odd = boot;
    // Only the sector size is changed, to 0x0300 = 768, which is no power of two; the rest of the
    // block is still valid, so this field alone decides.
    odd[11] = 0x00, odd[12] = 0x03;  // 768 bytes a sector
    EXPECT_FALSE(fat(odd));
}

TEST(DiskIntake, NaturalOrderPutsDisk2BeforeDisk10) {
    std::vector<std::string> names = {"disk10.img", "Disk2.img", "disk1.img", "DISK3.IMG", "disk02b.img", "a.img"};
    std::sort(names.begin(), names.end(), host::natural_less);
    // Runs of digits compare as numbers and letters without regard to case, so 2 comes before 10
    // and Disk2 after disk1. The 02 in disk02b equals 2, and then '.' sorts before 'b'.
    EXPECT_EQ(names,
              (std::vector<std::string>{"a.img", "disk1.img", "Disk2.img", "disk02b.img", "DISK3.IMG", "disk10.img"}));
    // std::sort needs a strict order, in which no name comes before itself.
    EXPECT_FALSE(host::natural_less("x", "x"));
}

std::string image_of(char fill) {
    // Only the boot sector is real and the rest is filler, enough for a member to be taken for a
    // diskette image. Another fill letter makes another disk, so a test can tell which bytes came
    // with which path.
    std::string im = boot_sector();
    im += std::string(1474560 - im.size(), fill);
    return im;
}

bool unpack(const std::string& bytes, host::ArchiveRead* read, std::string* error) {
    // Each archive is called set.zip whatever it is, so the expected lines all begin alike and the
    // name cannot help in telling the format.
    return host::unpack_archive(bytes.data(), bytes.size(), "set.zip", read, error);
}

TEST(DiskIntake, AnArchivesImagesAreItsDisksInNaturalOrderAndItsOtherFilesAreLeft) {
    for (const char* format : {"zip", "7z", "tar"}) {
        SCOPED_TRACE(format);
        // Stored out of order, with a text file between the images, so neither the order nor the
        // choice can come from the archive's own listing.
        std::string archive = archives::write_archive(format, {{"set/disk10.img", image_of('c')},
                                                               {"README.TXT", "read me"},
                                                               {"set/disk2.img", image_of('b')},
                                                               {"set/disk1.img", image_of('a')}});
        host::ArchiveRead read;
        std::string error;
        ASSERT_TRUE(unpack(archive, &read, &error)) << error;
        ASSERT_EQ(read.images.size(), 3u);
        EXPECT_EQ(read.images[0].path, "set/disk1.img");
        EXPECT_EQ(read.images[1].path, "set/disk2.img");
        EXPECT_EQ(read.images[2].path, "set/disk10.img");
        // The bytes must have moved together with the path when the images were sorted.
        EXPECT_TRUE(read.images[1].bytes == image_of('b'));
        // Once an archive holds an image, its other files are dropped; files is filled for an
        // archive without images, as the folder disk test shows.
        EXPECT_TRUE(read.files.empty());
    }
    // A gzip holds one image, whatever its own name.
    host::ArchiveRead read;
    std::string error;
    ASSERT_TRUE(unpack(archives::write_archive("gz", {{"data", image_of('g')}}), &read, &error)) << error;
    ASSERT_EQ(read.images.size(), 1u);
    // The member is called data, without an image's extension, so it was chosen by its contents.
    EXPECT_TRUE(read.images[0].bytes == image_of('g'));
}

// Each archive beyond the bounds or that libarchive cannot unpack: one line
// that says why, and what to do where something can be done.
TEST(DiskIntake, ArchivesBeyondTheBoundsOrNotUnpackedAreRefusedWithOneLine) {
    std::vector<Entry> many;
    // 65 members, one more than the bound.
    for (int i = 1; i <= 65; ++i) many.push_back({"F" + std::to_string(i) + ".TXT", "x"});
    std::string damaged = archives::write_archive("7z", {{"disk1.img", image_of('a')}});
    // A 7z keeps its index at the end, so half the file has lost it.
    damaged.resize(damaged.size() / 2);
    // Stored and not compressed, so that the text can be found in the archive as it is. The byte
    // changed lies about 100 into a run of 5000, well inside the data, and only the checksum can
    // tell.
    std::string bad_crc = archives::write_archive("zip-stored", {{"README.TXT", std::string(5000, 'r')}});
    bad_crc[bad_crc.find("rrrr") + 100] ^= 0x55;
    // An empty line stands for a damaged archive. The detail in brackets is not fixed here, so
    // only the start of the message and its closing bracket are compared.
    struct Case {
        const char* what;
        std::string archive;
        std::string line;
    } cases[] = {
        {"65 members", archives::write_archive("zip", many),
         "set.zip: an archive of more than 64 members, more than a set of diskettes (unpack it, then name its "
         "images)"},
        {"a member larger than a diskette", archives::write_archive("7z", {{"big.img", std::string(2949121, 'b')}}),
         "set.zip: big.img in the archive is larger than a diskette (2949121 bytes; at most 2949120)"},
        // Passed over all the same, but unpacked to be skipped.
        {"a member larger than a diskette whose path leaves the archive",
         archives::write_archive("7z", {{"../big.img", std::string(2949121, 'b')}, {"disk1.img", image_of('a')}}),
         "set.zip: a member in the archive is larger than a diskette (2949121 bytes; at most 2949120)"},
        {"an encrypted zip", archives::write_archive("zip", {{"disk1.img", image_of('a')}}, "secret"),
         "set.zip: an encrypted archive: unpack it with 7z x or unzip (they ask for the password), then name its "
         "images"},
        {"a Deflate64 zip", archives::deflate64_zip({{"disk1.img", image_of('a')}}),
         "set.zip: a zip packed with Deflate64, which this machine does not unpack: unpack it with 7z x or unzip, "
         "then name its images"},
        {"a cut 7z", damaged, ""},
        {"a zip whose data is damaged", bad_crc, ""},
        {"only what is passed over",
         archives::write_archive("tar", {{"../up.img", image_of('a')},
                                         {"/abs.img", image_of('a')},
                                         {"link.img", "/etc/passwd", 0, Entry::SYMLINK},
                                         {"fifo", "", 0, Entry::FIFO}}),
         "set.zip: an archive that holds no disk (neither an image nor a file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host::ArchiveRead read;
        std::string error;
        EXPECT_FALSE(unpack(c.archive, &read, &error));
        if (c.line.empty()) {
            EXPECT_EQ(error.rfind("set.zip: damaged archive (", 0), 0u) << error;
            // back() may not be called on an empty string, so a blank stands in and the check
            // fails in the ordinary way.
            EXPECT_EQ(error.empty() ? ' ' : error.back(), ')') << error;
        } else {
            EXPECT_EQ(error, c.line);
        }
        EXPECT_EQ(error.find('\n'), std::string::npos);
    }
}

TEST(DiskIntake, LinksDevicesAndPathsLeavingTheArchiveArePassedOver) {
    // sub/../../x.img starts inside the archive but climbs one level above it, so looking only at
    // how a path begins would not be enough.
    std::string archive = archives::write_archive("tar", {{"../up.img", image_of('u')},
                                                          {"/abs.img", image_of('s')},
                                                          {"sub/../../x.img", image_of('x')},
                                                          {"link.img", "disk1.img", 0, Entry::SYMLINK},
                                                          {"hard.img", "disk1.img", 0, Entry::HARDLINK},
                                                          {"./disk1.img", image_of('a')}});
    host::ArchiveRead read;
    std::string error;
    ASSERT_TRUE(unpack(archive, &read, &error)) << error;
    ASSERT_EQ(read.images.size(), 1u);
    // The leading ./ is dropped from the path that is kept.
    EXPECT_EQ(read.images[0].path, "disk1.img");
}

TEST(DiskIntake, AnArchiveOfFilesIsAFolderDiskWithTheArchivesDates) {
    // Each member gets its own distance from this time, so a date given to the wrong file would
    // show. All are even numbers of seconds, since a zip's basic time field counts in twos.
    const time_t day = 763704000;  // 1994-03-15
    // The folder's entry comes before the files inside it, so its date has to be set after they
    // are written. TQ/SUB has no entry of its own and must be made for DEEP.TXT.
    std::string archive = archives::write_archive("zip", {{"TQ/", "", day + 600, Entry::FOLDER},
                                                          {"TQ/TQ.CNF", "cnf", day + 120},
                                                          {"README", "readme", day},
                                                          {"RO.TXT", "fixed", day + 240, Entry::FILE, 0444},
                                                          {"TQ/SUB/DEEP.TXT", "deep", day + 360},
                                                          {"run.exe", "MZ", day + 480, Entry::FILE, 0755}});
    host::ArchiveRead read;
    std::string error;
    ASSERT_TRUE(unpack(archive, &read, &error)) << error;
    // With no image among the members, the files themselves become the disk.
    EXPECT_TRUE(read.images.empty());
    support::TempDir tmp;
    std::string folder = tmp / "disk";
    support::make_dirs(folder);
    ASSERT_TRUE(host::write_folder_disk(read, folder, "set.zip", &error)) << error;
    EXPECT_EQ(support::read_file(folder + "/TQ/TQ.CNF"), "cnf");
    EXPECT_EQ(support::read_file(folder + "/TQ/SUB/DEEP.TXT"), "deep");
    EXPECT_EQ(support::mtime(folder + "/TQ/TQ.CNF"), day + 120);
    EXPECT_EQ(support::mtime(folder + "/README"), day);
    EXPECT_EQ(support::mtime(folder + "/TQ"), day + 600);
    struct stat st;
    ASSERT_EQ(stat((folder + "/RO.TXT").c_str(), &st), 0);
    // The archive's read-only mode is kept to the bit, where run.exe, stored as 0755, loses its
    // execute bits.
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    // Nothing from an archive runs on the host.
    ASSERT_EQ(stat((folder + "/run.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0u);
}

}  // namespace
