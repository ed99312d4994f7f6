// The set on diskette images that an old copy leaves damaged or renamed: a
// TQ.CNF that also carries a long name installs, found by its 8.3 name; a
// truncated Disk 2 is never installed in part.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/install/installer.h"
#include "tests/support/fat_patch.h"

using installer::Expected;
using installer::Machine;
using installer::transcript;

namespace {

// The set's images; `long_cnf` gives Disk 1's TQ.CNF the long name
// "Tabrix Config.cnf" and TQ.CNF back as its 8.3 name, as a copy made on
// Windows can leave it.
std::vector<std::string> set_images(const Machine& m, bool long_cnf) {
    if (!long_cnf) return installer::set_as_images(m);
    std::vector<std::string> images = installer::set_as_images(m, {{"tq.cnf", "Tabrix Config.cnf"}});
    fatpatch::Image im;
    EXPECT_TRUE(fatpatch::load(images[0], &im));
    size_t e = fatpatch::find_entry(im, "TABRIX~1.CNF");
    EXPECT_NE(e, fatpatch::npos);
    fatpatch::set_short_name(&im, e, "TQ      CNF");
    EXPECT_TRUE(fatpatch::save(im));
    return images;
}

// What the images need that may be missing here; empty when nothing is.
std::string missing_tools() {
    if (!support::exists("/usr/sbin/fsck.fat") && !support::exists("/sbin/fsck.fat") &&
        support::find_in_path("fsck.fat").empty())
        return "dosfstools is not installed";
    return installer::dos_images_missing();
}

const std::vector<std::string> args = {"C:\\TQ", "/R", "/T"};

TEST(HostileImages, ATqCnfWithALongNameIsFoundByItsDosNameAndInstalls) {
    std::string missing = missing_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    Machine m;
    std::vector<std::string> images = set_images(m, true);
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", images[0] + "+" + images[1] + "+" + images[2]}};
    support::RunResult r = m.install(args, "    ", o);
    Expected expected = installer::simple(args, "C:\\TQ");
    expected.runtime = expected.tutorial = expected.two_disk = true;
    EXPECT_EQ(r.out, transcript(expected));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::string installed = installer::find_name(m.c + "/TQ", "tq.cnf");
    ASSERT_FALSE(installed.empty());
    EXPECT_TRUE(support::read_file(m.c + "/TQ/" + installed) == support::read_file(m.disk_file("tq.cnf")));
}

TEST(HostileImages, ATruncatedDisk2IsNeverInstalled) {
    std::string missing = missing_tools();
    if (!missing.empty()) GTEST_SKIP() << missing;
    Machine m;
    std::vector<std::string> images = set_images(m, false);
    // Cut inside TQSETUP.HFC (clusters 3 on): cut after its last cluster it
    // would be padded and used.
    ASSERT_EQ(truncate(images[1].c_str(), 24 * 1024), 0);
    const std::string line = "DOS_DRIVE_A: " + images[1] + ": damaged image (truncated: 24576 of 1474560 bytes)\n";
    std::vector<std::string> argv = {support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());

    // In the drive's list: refused at start.
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", images[0] + ":" + images[1] + ":" + images[2]}, {"DOS_DRIVE_C", m.c}, {"DOS_CWD", "A:\\"}};
    o.input = "    ";
    support::RunResult r = support::run(argv, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, line);

    // Put in the drive at the Disk 2 prompt: the stand-in and one line, and
    // the installer asks for Disk 2 again until the keys end.
    std::string drive = m.tmp / "drive.img";
    ASSERT_EQ(link(images[0].c_str(), drive.c_str()), 0);
    o.env["DOS_DRIVE_A"] = drive;
    installer::swap_at_disk_2_prompt(&o, drive, images[1]);
    r = support::run(argv, o);
    EXPECT_EQ(r.out.find("Tabrix is installed"), std::string::npos) << r.out;
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.err, "DOS_DRIVE_A: " + drive +
                         ": damaged image (truncated: 24576 of 1474560 bytes)\n"
                         "The key input ended at a key wait, which ends the program as Ctrl-C does (status 130)\n"
                         "Broken off: what was written so far stays in C:\\TQ (host folder " +
                         m.c + "/TQ)\n");
    EXPECT_FALSE(support::exists(m.c + "/TQ/TQSETUP.HFC"));
}

}  // namespace
