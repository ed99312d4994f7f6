// The set as a rescued diskette leaves it: raw images with GNU ddrescue's
// mapfile beside them (IMAGE.map or STEM.map), or ImageDisk images with
// unreadable-sector marks. Every readable file installs, the start names the
// files that hold a lost sector, and the installer's own read failure stops
// at the damaged one; a packed file with a lost sector is never unpacked
// from zeros. A FAT sector lost in one copy is read from the other; a lost
// boot sector, root directory sector or FAT sector of both copies refuses
// the image with one line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/install/installer.h"

using installer::Expected;
using installer::Machine;
using installer::transcript;

namespace {

const std::vector<std::string> args = {"C:\\TQ", "/R", "/T"};

std::string missing_tools() {
    if (!support::exists("/usr/sbin/fsck.fat") && !support::exists("/sbin/fsck.fat") &&
        support::find_in_path("fsck.fat").empty())
        return "dosfstools is not installed";
    return installer::dos_images_missing();
}

std::vector<std::string> tool_images(const Machine& m, const std::vector<std::string>& options,
                                     const std::string& ext) {
    std::string dir = m.tmp / "rescued";
    std::vector<std::string> argv = {support::bin("tabrix-disks"), "--dos-programs"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(dir);
    support::RunResult made = support::run(argv);
    EXPECT_EQ(made.status, 0) << made.err;
    std::vector<std::string> images;
    for (int d = 1; d <= 3; ++d) images.push_back(dir + "/disk" + std::to_string(d) + ext);
    return images;
}

support::RunResult install_joined(const Machine& m, const std::vector<std::string>& images) {
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", images[0] + "+" + images[1] + "+" + images[2]}};
    return m.install(args, "    ", o);
}

std::string hex(long long n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08llX", n);
    return buf;
}

// A mapfile as ddrescue writes it for an image of `size` bytes whose 512-byte
// sectors `bad` (ascending) could not be read.
std::string mapfile(long long size, const std::vector<long long>& bad) {
    std::string map =
        "# Mapfile. Created by GNU ddrescue version 1.27\n# Command line: ddrescue /dev/fd0 disk.img disk.map\n"
        "# current_pos  current_status  current_pass\n" +
        hex(size) + "     +               5\n#      pos        size  status\n";
    long long at = 0;
    for (long long s : bad) {
        if (s * 512 > at) map += hex(at) + "  " + hex(s * 512 - at) + "  +\n";
        map += hex(s * 512) + "  " + hex(512) + "  -\n";
        at = s * 512 + 512;
    }
    if (at < size) map += hex(at) + "  " + hex(size - at) + "  +\n";
    return map;
}

// Zeros the sectors in the image, as ddrescue leaves what it could not read.
void lose_sectors(const std::string& image, const std::vector<long long>& bad) {
    std::string bytes = support::read_file(image);
    for (long long s : bad) bytes.replace(size_t(s * 512), 512, std::string(512, '\0'));
    support::write_file(image, bytes);
}

struct Layout {
    long long fat1 = 0, fat2 = 0, root = 0;
};

Layout layout_of(const std::string& image) {
    std::string b = support::read_file(image);
    auto word = [&](size_t at) { return (long long)((unsigned char)b[at] | ((unsigned char)b[at + 1] << 8)); };
    Layout l;
    l.fat1 = word(14);
    l.fat2 = l.fat1 + word(22);
    l.root = l.fat1 + (unsigned char)b[16] * word(22);
    return l;
}

// What the installer prints up to the read that fails.
void expect_stops_at(const support::RunResult& r, const std::string& name) {
    EXPECT_NE(r.out.find("  " + name + std::string(13 - name.size(), ' ') + "->  C:\\TQ\\" + name +
                         "\nCannot read file " + name + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - (name.size() + 18)), "Cannot read file " + name + "\n");
    EXPECT_EQ(r.status, 1);
}

// Each rescued form of the set, with the Disk 2 file TQ.HFC (whose first
// sector is lost) and everything before it.
TEST(RescuedDisks, EveryReadableFileInstallsAndTheDamagedOneFailsItsRead) {
    std::string missing = missing_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    struct Case {
        const char* what;
        std::vector<std::string> options;
        const char* ext;
        bool stem_map;  // the mapfile renamed to disk2.map
    };
    const std::vector<Case> cases = {
        {"IMAGE.map", {"--rescued", "TQ.HFC"}, ".img", false},
        {"STEM.map", {"--rescued", "TQ.HFC"}, ".img", true},
        {"ImageDisk marks", {"--imd", "--bad-sector-in", "TQ.HFC"}, ".imd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        std::vector<std::string> images = tool_images(m, c.options, c.ext);
        if (c.stem_map) {
            for (const std::string& image : images)
                ASSERT_EQ(rename((image + ".map").c_str(), (image.substr(0, image.size() - 4) + ".map").c_str()), 0);
        }
        support::RunResult r = install_joined(m, images);
        EXPECT_EQ(r.err, "DOS_DRIVE_A: " + images[2] + ": unreadable sectors in TQ.HFC (bytes 0-511)\n");
        expect_stops_at(r, "tq.hfc");
        // What came before installed whole, with its date.
        for (const char* name : {"TQ.CNF", "TQSETUP.HFC", "TQ.EXE"}) {
            EXPECT_TRUE(support::exists(m.c + "/TQ/" + installer::find_name(m.c + "/TQ", name))) << name;
        }
        EXPECT_EQ(support::read_file(m.c + "/TQ/" + installer::find_name(m.c + "/TQ", "TQ.CNF")),
                  support::read_file(m.disk_file("tq.cnf")));
        EXPECT_EQ(support::read_file(m.c + "/TQ/" + installer::find_name(m.c + "/TQ", "TQSETUP.HFC")),
                  support::read_file(m.disk_file("tqsetup.hfc")));
        // The installer made the file it could not fill: never the zeros.
        std::string hfc = m.c + "/TQ/" + installer::find_name(m.c + "/TQ", "TQ.HFC");
        if (support::exists(hfc)) {
            EXPECT_EQ(support::read_file(hfc), "");
        }
    }
}

// A packed file is unpacked by a DOS program in DOSBox, which cannot open a
// file with a lost sector: its members are never installed, and the
// installation is told incomplete.
TEST(RescuedDisks, APackedFileWithALostSectorIsNeverUnpackedFromZeros) {
    std::string missing = missing_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    Machine m;
    std::vector<std::string> images = tool_images(m, {"--rescued", "TQSET.EXE"}, ".img");
    support::RunResult r = install_joined(m, images);
    EXPECT_EQ(r.err, "DOS_DRIVE_A: " + images[0] + ": unreadable sectors in TQSET.EXE (bytes 0-511)\n");
    EXPECT_NE(r.out.find("  tqsetup.exe  ->  C:\\TQ\\tqsetup.exe\n\nCannot copy to C:\\TQ\\tqsetup.exe\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Tabrix is not completely installed in C:\\TQ."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(support::exists(m.c + "/TQ/" + installer::find_name(m.c + "/TQ", "TQSETUP.EXE")));
    // The rest of the set installed.
    EXPECT_EQ(support::read_file(m.c + "/TQ/" + installer::find_name(m.c + "/TQ", "TQ.HFC")),
              support::read_file(m.disk_file("tq.hfc")));
}

// A FAT sector lost in one copy is read from the other: the set installs
// whole, as from the images unharmed.
TEST(RescuedDisks, AFatSectorLostInOneCopyIsReadFromTheOther) {
    std::string missing = missing_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    for (int copy : {1, 2}) {
        SCOPED_TRACE(copy);
        Machine m;
        std::vector<std::string> images = installer::set_as_images(m);
        Layout l = layout_of(images[1]);
        long long lost = copy == 1 ? l.fat1 : l.fat2;
        lose_sectors(images[1], {lost});
        support::write_file(images[1] + ".map", mapfile(1474560, {lost}));
        support::RunResult r = install_joined(m, images);
        Expected expected = installer::simple(args, "C:\\TQ");
        expected.runtime = expected.tutorial = expected.two_disk = true;
        EXPECT_EQ(r.out, transcript(expected));
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(support::read_file(m.c + "/TQ/" + installer::find_name(m.c + "/TQ", "TQSETUP.HFC")),
                  support::read_file(m.disk_file("tqsetup.hfc")));
    }
}

// What no other copy holds refuses the image, with one line, at start.
TEST(RescuedDisks, ALostBootRootOrFatSectorOfBothCopiesRefusesTheImage) {
    std::string missing = missing_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    struct Case {
        const char* what;
        int which;  // 0 boot, 1 root, 2 both FATs, 3 a malformed mapfile
        std::string line;
    };
    const std::vector<Case> cases = {
        {"boot sector", 0, ": damaged image (its boot sector could not be read)"},
        {"root directory", 1, ": damaged image (sector 2 of its root directory could not be read)"},
        {"both FATs", 2, ": damaged image (sector 1 of its FAT could not be read in either copy)"},
        {"malformed mapfile", 3,
         ": its mapfile disk2.img.map is not a GNU ddrescue mapfile (line 7: not a data line (pos size status, in "
         "hexadecimal))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine m;
        std::vector<std::string> images = installer::set_as_images(m);
        Layout l = layout_of(images[1]);
        std::vector<long long> lost = c.which == 0   ? std::vector<long long>{0}
                                      : c.which == 1 ? std::vector<long long>{l.root + 1}
                                                     : std::vector<long long>{l.fat1, l.fat2};
        if (c.which == 3) {
            support::write_file(images[1] + ".map", mapfile(1474560, {}) + "0x00001000 0x200 bad\n");
        } else {
            lose_sectors(images[1], lost);
            support::write_file(images[1] + ".map", mapfile(1474560, lost));
        }
        support::RunOptions o;
        o.env = {{"DOS_DRIVE_A", images[0] + ":" + images[1] + ":" + images[2]}};
        support::RunResult r = m.install(args, "    ", o);
        EXPECT_EQ(r.err, "DOS_DRIVE_A: " + images[1] + c.line + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 2);
    }
}

}  // namespace
