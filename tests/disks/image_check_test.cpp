// Damaged and hostile diskette images are refused before anything is
// extracted, with one line naming the image; good ones are accepted; files
// come out under their 8.3 names whatever long names they carry.
#include "platform/disks/image_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

#include "platform/disks/intake.h"
#include "tests/support/fat_patch.h"
#include "tests/support/support.h"

namespace {

// fsck.fat is judged by whether it prints anything, not by its status. The mtools test comes
// first, so without mtools nothing is run.
bool have_tools() { return support::have_mtools() && !host::run_tool({"fsck.fat", "--help"}).output.empty(); }

class ImageCheck : public ::testing::Test {
protected:
    support::TempDir tmp;
    void SetUp() override {
        if (!have_tools()) GTEST_SKIP() << "mtools or dosfstools is not installed";
    }
    // A scratch folder for a maker.
    std::string work(const std::string& name) {
        // The same name gives the same folder again within a test, so a loop that reuses a name
        // also finds the files of its earlier rounds there.
        support::make_dirs(tmp / ("work-" + name));
        return tmp / ("work-" + name);
    }
    // What check_image says of an image: empty when it accepts it.
    std::string verdict(const std::string& image, const std::string& name) {
        // A marker no real reason equals. It shows that check_image leaves the reason alone when
        // it accepts an image and sets it when it refuses one; either slip fails the comparison
        // below.
        std::string reason = "untouched";
        bool ok = host::check_image(image, name, &reason);
        EXPECT_EQ(ok, reason == "untouched") << reason;
        return ok ? "" : reason;
    }
};

TEST_F(ImageCheck, HostileImagesAreRefusedWithTheirReason) {
    using Maker = std::function<bool(const std::string&, const std::string&)>;
    // The reason is compared whole, so a new wording or a changed byte count in check_image must
    // be carried over here.
    struct Case {
        const char* name;
        Maker make;
        std::string reason;
    };
    // The sizes follow from the diskette: 1474560 is 2880 sectors of 512 bytes and 921600 is 1800
    // of them, while the 50 passed to make_large is in megabytes, 50 * 1048576 = 52428800.
    const Case cases[] = {
        {"cycle.img", fatpatch::make_directory_cycle, "cycle.img: damaged image (directory cycle)"},
        {"truncated.img", fatpatch::make_truncated,
         "truncated.img: damaged image (truncated: 921600 of 1474560 bytes)"},
        {"cross.img", fatpatch::make_cross_linked, "cross.img: damaged image (cross-linked clusters)"},
        {"cyclic.img", fatpatch::make_cyclic_chain, "cyclic.img: damaged image (cyclic cluster chain)"},
        // 1,006 entries of 2,735 clusters each, on 2,847 clusters of 512 bytes.
        {"bomb.img", fatpatch::make_shared_chain,
         "bomb.img: damaged image (its files add up to 1408721920 bytes; it holds 1457664)"},
        {"large.img", [](const std::string& i, const std::string& w) { return fatpatch::make_large(i, w, 50); },
         "large.img: damaged image (52428800 bytes, larger than a diskette)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = tmp / c.name;
        ASSERT_TRUE(c.make(image, work(c.name)));
        EXPECT_EQ(verdict(image, c.name), c.reason);
    }
}

TEST_F(ImageCheck, AFolderPointingBackUpItsPathIsACycle) {
    // fsck.fat tells the folder itself, its parent and the root apart from a
    // folder further up; SUB\LOOP at the root is what mcopy nests 900 deep.
    struct Case {
        // The path of the folder whose entry is patched. With to_root false it is made to point at
        // SUB, which lies one, two or three levels above it in the first three cases; with to_root
        // true it points at the root.
        const char* loop;
        bool to_root;
    };
    for (Case c :
         {Case{"SUB/LOOP", false}, Case{"SUB/A/LOOP", false}, Case{"SUB/A/B/LOOP", false}, Case{"SUB/LOOP", true}}) {
        const char* loop = c.loop;
        SCOPED_TRACE(std::string(loop) + (c.to_root ? " to the root" : ""));
        std::string image = tmp / "cycle.img", w = work("cycle");
        support::write_file(w + "/F.TXT", "f");
        ASSERT_TRUE(support::make_fat_image(image, w));
        std::string path = "::";
        // One mmd call makes the whole path, parents before children: SUB/A/LOOP becomes the
        // arguments ::/SUB, ::/SUB/A and ::/SUB/A/LOOP.
        std::vector<std::string> mmd = {support::find_in_path("mmd"), "-i", image};
        for (const char* at = loop; *at;) {
            const char* slash = std::strchr(at, '/');
            std::string part = slash ? std::string(at, slash) : std::string(at);
            // path grows in place and push_back copies it as it stands, so each argument is the
            // path so far.
            mmd.push_back(path += "/" + part);
            // Steps over the slash, or after the last part onto the terminating null, which ends
            // the loop.
            at = slash ? slash + 1 : at + part.size();
        }
        support::RunOptions o;
        // Gives mtools an empty configuration file, so that the settings of whoever runs the tests
        // play no part.
        o.env["MTOOLSRC"] = "/dev/null";
        ASSERT_EQ(support::run(mmd, o).status, 0);
        fatpatch::Image im;
        ASSERT_TRUE(fatpatch::load(image, &im));
        size_t sub = fatpatch::find_entry(im, "SUB"), entry = fatpatch::find_entry(im, loop);
        ASSERT_NE(entry, fatpatch::npos);
        // The root of a FAT12 or FAT16 disk has no cluster number, and an entry that leads to it
        // holds 0. Any other folder is named by its first cluster, here that of SUB.
        fatpatch::set_first_cluster(&im, entry, c.to_root ? 0 : fatpatch::first_cluster(im, sub));
        ASSERT_TRUE(fatpatch::save(im));
        EXPECT_EQ(verdict(image, "disk1.img"), "disk1.img: damaged image (directory cycle)");
    }
}

TEST_F(ImageCheck, AFileLongerThanItsChainIsRefused) {
    std::string image = tmp / "short.img", w = work("short");
    // 5000 bytes fill ten sectors of 512 bytes, 5120 in all. The entry is then made to claim
    // 1200000, which is still less than a 1.44 MB diskette, so it is the chain that gives the lie
    // away and not the size of the disk.
    support::write_file(w + "/TQ.HFC", std::string(5000, 'h'));
    ASSERT_TRUE(support::make_fat_image(image, w));
    fatpatch::Image im;
    ASSERT_TRUE(fatpatch::load(image, &im));
    // The file was written as TQ.HFC, so the lookup has to ignore case.
    size_t e = fatpatch::find_entry(im, "tq.hfc");
    ASSERT_NE(e, fatpatch::npos);
    fatpatch::set_file_size(&im, e, 1200000);
    ASSERT_TRUE(fatpatch::save(im));
    EXPECT_EQ(verdict(image, "disk2.img"), "disk2.img: damaged image (a file longer than its clusters)");
}

TEST_F(ImageCheck, TwoEntriesOfOneNameAreRefused) {
    // mcopy would write the second over the first, where DOS opens the first.
    std::string image = tmp / "twice.img", w = work("twice");
    support::write_file(w + "/A.TXT", "a");
    support::write_file(w + "/B.TXT", "bb");
    ASSERT_TRUE(support::make_fat_image(image, w));
    fatpatch::Image im;
    ASSERT_TRUE(fatpatch::load(image, &im));
    size_t b = fatpatch::find_entry(im, "B.TXT");
    ASSERT_NE(b, fatpatch::npos);
    // A directory entry keeps its name as eleven bytes without a dot: eight for the name, padded
    // with spaces, and three for the extension. This one reads as A.TXT, the name of the other
    // file.
    fatpatch::set_short_name(&im, b, "A       TXT");
    ASSERT_TRUE(fatpatch::save(im));
    EXPECT_EQ(verdict(image, "disk1.img"), "disk1.img: damaged image (two entries of one name)");
}

TEST_F(ImageCheck, NamesNoDosFileCanHaveAreRefusedAndNothingLeavesTheFolder) {
    // The names are put straight into the directory entry, since mtools is not asked to make such
    // files. The last literal is split because a hex escape takes every hex digit after it:
    // "\x01B" would be the single character 0x1B and not 0x01 followed by B.
    for (const char* bad : {"../X    TXT", "A/B     TXT", "A:B     TXT",
                            "A\x01"
                            "B    TXT"}) {
        SCOPED_TRACE(bad);
        std::string image = tmp / "names.img", w = work("names");
        support::write_file(w + "/A.TXT", "a");
        ASSERT_TRUE(support::make_fat_image(image, w));
        fatpatch::Image im;
        ASSERT_TRUE(fatpatch::load(image, &im));
        fatpatch::set_short_name(&im, fatpatch::find_entry(im, "A.TXT"), bad);
        ASSERT_TRUE(fatpatch::save(im));
        EXPECT_EQ(verdict(image, "disk1.img"), "disk1.img: damaged image (a name no DOS file can have)");
        // The target is one level down and the listing below starts at its parent, so a file
        // written through ../X would show up as well as one inside the target.
        support::make_dirs(tmp / "in/out");
        std::string reason;
        // Called on an image already refused: extraction has to refuse it by itself, without
        // relying on its caller to have checked.
        EXPECT_FALSE(host::extract_dos_names(image, "disk1.img", tmp / "in/out", &reason));
        EXPECT_EQ(support::list_files(tmp / "in"), std::vector<std::string>{});
    }
}

TEST_F(ImageCheck, GoodImagesAreAccepted) {
    std::string kit = tmp / "kit";
    // The kit's three diskettes are made by the real tabrix-disks program, so a change to what it
    // writes is held against check_image here.
    support::RunResult r = support::run({support::bin("tabrix-disks"), "--dos-programs", "--images", kit});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* disk : {"disk1.img", "disk2.img", "disk3.img"}) EXPECT_EQ(verdict(kit + "/" + disk, disk), "");
    r = support::run({support::bin("tabrix-disks"), "--font-disk", kit + "/font", "--dos-programs", "--images"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(verdict(kit + "/font/fontdisk.img", "fontdisk.img"), "");

    // Sizes in kilobytes, each with its own disk layout. The largest, 2880, gives 2949120 bytes.
    for (int kb : {160, 180, 320, 360, 720, 1200, 1440, 2880}) {
        SCOPED_TRACE(kb);
        std::string w = work("sizes"), image = tmp / "sized.img";
        support::write_file(w + "/TQ.CNF", "config\r\n");
        ASSERT_TRUE(support::make_fat_image(image, w, {"TQ.CNF"}, kb));
        EXPECT_EQ(verdict(image, "sized.img"), "");
    }
    // A legal tree deeper than DOS can name, and a long name, damage nothing.
    ASSERT_TRUE(fatpatch::make_deep_folders(tmp / "deep.img", work("deep"), 40));
    EXPECT_EQ(verdict(tmp / "deep.img", "deep.img"), "");
    ASSERT_TRUE(fatpatch::make_long_named(tmp / "long.img", work("long")));
    EXPECT_EQ(verdict(tmp / "long.img", "long.img"), "");
    // A relative path that looks like an option is still the image.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    // The working folder belongs to the whole process, so the old one is kept in here and put back
    // at the end for the tests that follow.
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    ASSERT_EQ(rename((tmp / "long.img").c_str(), (tmp / "-n.img").c_str()), 0);
    // Given without a folder in front, the path starts with a dash, which a command line tool
    // would take for an option.
    EXPECT_EQ(verdict("-n.img", "-n.img"), "");
    ASSERT_EQ(chdir(here), 0);
}

TEST_F(ImageCheck, AMissingUnreadableOrOddImageIsNamed) {
    std::string reason;
    EXPECT_FALSE(host::check_image(tmp / "none.img", "none.img", &reason));
    EXPECT_EQ(reason, "none.img cannot be read: No such file or directory");
    // A plain open of a FIFO for reading waits until a writer comes, and none does here, so a
    // check that opened it that way would hang the test.
    ASSERT_EQ(mkfifo((tmp / "fifo.img").c_str(), 0600), 0);
    support::make_dirs(tmp / "folder.img");
    for (const char* odd : {"fifo.img", "folder.img", "/dev/null"}) {
        // /dev/null is used as it stands; the other two are names in the test's folder. The reason
        // has to repeat the name passed in, not the path opened.
        EXPECT_FALSE(host::check_image(odd[0] == '/' ? odd : tmp / odd, odd, &reason));
        EXPECT_EQ(reason, std::string(odd) + " is neither a diskette image nor a diskette drive");
    }
    // Just the size of a 1.44 MB diskette, so the size raises no objection and the contents have
    // to.
    support::write_file(tmp / "zeros.img", std::string(1474560, '\0'));
    EXPECT_FALSE(host::check_image(tmp / "zeros.img", "zeros.img", &reason));
    // rfind from position 0 can only match at the start, so this asks for a prefix and leaves the
    // rest of the line open.
    EXPECT_EQ(reason.rfind("zeros.img is not a FAT diskette image", 0), 0u) << reason;
}

// A loop device over an image file, detached again when the object goes;
// empty when this machine lets us make none (not root, no loop devices).
class LoopDevice {
public:
    // Attaches the file read-only (-r) to the first free device (-f) and takes the device's name
    // from what --show prints. On any failure path stays empty, and callers must look at it before
    // use.
    explicit LoopDevice(const std::string& file) {
        std::string losetup = support::find_in_path("losetup");
        if (losetup.empty() || geteuid() != 0) return;
        support::RunResult r = support::run({losetup, "-r", "-f", "--show", file});
        // The printed name ends in a newline, which is cut off; output of one character or less
        // holds no name.
        if (r.status == 0 && r.out.size() > 1) path = r.out.substr(0, r.out.find('\n'));
    }
    // A test's local devices go before the fixture's members, so the device is detached while the
    // image file in tmp still exists.
    ~LoopDevice() {
        if (!path.empty()) support::run({support::find_in_path("losetup"), "-d", path});
    }
    std::string path;
};

TEST_F(ImageCheck, ABlockDeviceIsJudgedBySizeAndContents) {
    // Larger than a diskette: refused by its size before anything reads it.
    ASSERT_TRUE(fatpatch::make_large(tmp / "large.img", work("large"), 50));
    LoopDevice large(tmp / "large.img");
    // Only the first device may skip the test. Once it has been made, the later ones are expected
    // to work and fail the test if they do not.
    if (large.path.empty()) GTEST_SKIP() << "no loop device can be made here";
    // The second argument is just the name to report: the loop device is what gets read, while the
    // line speaks of /dev/fd0.
    EXPECT_EQ(verdict(large.path, "/dev/fd0"), "/dev/fd0: damaged image (52428800 bytes, larger than a diskette)");
    // A diskette's file system on a shorter device, and a good diskette.
    ASSERT_TRUE(fatpatch::make_truncated(tmp / "short.img", work("short")));
    LoopDevice cut(tmp / "short.img");
    ASSERT_FALSE(cut.path.empty());
    EXPECT_EQ(verdict(cut.path, "/dev/fd0"), "/dev/fd0: damaged image (truncated: 921600 of 1474560 bytes)");
    std::string w = work("good");
    support::write_file(w + "/TQ.CNF", "config\r\n");
    ASSERT_TRUE(support::make_fat_image(tmp / "good.img", w));
    LoopDevice good(tmp / "good.img");
    ASSERT_FALSE(good.path.empty());
    EXPECT_EQ(verdict(good.path, "/dev/fd0"), "");
}

TEST_F(ImageCheck, ExtractionRefusesWhatTheCheckRefusesBeforeWritingAnything) {
    ASSERT_TRUE(fatpatch::make_shared_chain(tmp / "bomb.img", work("bomb")));
    support::make_dirs(tmp / "out");
    std::string reason;
    // check_image is not called first, so the refusal, with the same line as the check gives,
    // comes from the extraction itself.
    EXPECT_FALSE(host::extract_dos_names(tmp / "bomb.img", "bomb.img", tmp / "out", &reason));
    EXPECT_EQ(reason, "bomb.img: damaged image (its files add up to 1408721920 bytes; it holds 1457664)");
    EXPECT_EQ(support::list_files(tmp / "out"), std::vector<std::string>{});
}

// For images that must be accepted: extract() runs the check and then the extraction, as two
// expectations, and the tests look at the folder that results.
class DosNames : public ImageCheck {
protected:
    // Extracts an image into a fresh folder, which it returns.
    std::string extract(const std::string& image) {
        std::string out = tmp / "out";
        // The folder has a fixed name and is fresh because each test here extracts once; a second
        // call would unpack over the first.
        support::make_dirs(out);
        std::string reason;
        EXPECT_TRUE(host::check_image(image, "disk.img", &reason)) << reason;
        EXPECT_TRUE(host::extract_dos_names(image, "disk.img", out, &reason)) << reason;
        return out;
    }
};

using support::local_time;

TEST_F(DosNames, ALongNamedFileComesOutUnderItsDosName) {
    ASSERT_TRUE(fatpatch::make_long_named(tmp / "long.img", work("long")));
    std::string out = extract(tmp / "long.img");
    EXPECT_EQ(support::list_files(out), std::vector<std::string>{"TQ.CNF"});
    EXPECT_EQ(support::read_file(out + "/TQ.CNF"), "config\r\n");
}

TEST_F(DosNames, FoldersLowerCaseNamesDatesAndReadOnlyComeThrough) {
    std::string w = work("tree");
    support::write_file(w + "/Long Folder Name/Inner Long/A long file.txt", "inner");
    support::write_file(w + "/Long Folder Name/short.txt", "short");
    support::write_file(w + "/README", "readme");
    // Dates are set after all the files are written, because making an entry in a folder changes
    // that folder's own date. The seconds are even because FAT keeps them in steps of two: 58 is
    // stored as 29, and 59 could not come back.
    support::set_mtime(w + "/Long Folder Name/Inner Long/A long file.txt", local_time(1991, 12, 31, 23, 59, 58));
    support::set_mtime(w + "/Long Folder Name/Inner Long", local_time(1993, 1, 2, 3, 4, 6));
    support::set_mtime(w + "/Long Folder Name", local_time(1994, 5, 6, 7, 8, 10));
    // The list names the files to be marked read-only in the image; the permission checks at the
    // end rest on it.
    ASSERT_TRUE(support::make_fat_image(tmp / "tree.img", w, {"Long Folder Name/short.txt"}));
    std::string out = extract(tmp / "tree.img");
    // A short name is built from the first six letters in capitals, spaces dropped, and ~1: "A
    // long file.txt" gives ALONGF~1.TXT. short.txt already fits 8.3 and is only put in capitals.
    EXPECT_EQ(support::list_files(out),
              (std::vector<std::string>{"LONGFO~1/INNERL~1/ALONGF~1.TXT", "LONGFO~1/SHORT.TXT", "README"}));
    EXPECT_EQ(support::read_file(out + "/LONGFO~1/INNERL~1/ALONGF~1.TXT"), "inner");
    EXPECT_EQ(support::read_file(out + "/LONGFO~1/SHORT.TXT"), "short");
    EXPECT_EQ(support::mtime(out + "/LONGFO~1/INNERL~1/ALONGF~1.TXT"), local_time(1991, 12, 31, 23, 59, 58));
    // Writing a file into a folder moves the folder's date to now, so these two hold only if
    // folder dates are set after their contents are in place.
    EXPECT_EQ(support::mtime(out + "/LONGFO~1/INNERL~1"), local_time(1993, 1, 2, 3, 4, 6));
    EXPECT_EQ(support::mtime(out + "/LONGFO~1"), local_time(1994, 5, 6, 7, 8, 10));
    struct stat st;
    ASSERT_EQ(stat((out + "/LONGFO~1/SHORT.TXT").c_str(), &st), 0);
    // No write bit for anybody on the read-only file, while README, not in that list, stays
    // writable by its owner.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    ASSERT_EQ(stat((out + "/README").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
}

TEST_F(DosNames, ADeepTreeComesOutWhole) {
    ASSERT_TRUE(fatpatch::make_deep_folders(tmp / "deep.img", work("deep"), 40));
    std::string out = extract(tmp / "deep.img");
    std::string path;
    // Forty folders named D, one in another, make a path of 80 characters before the file's name.
    for (int i = 0; i < 40; ++i) path += "D/";
    EXPECT_EQ(support::list_files(out), std::vector<std::string>{path + "F.TXT"});
    EXPECT_EQ(support::read_file(out + "/" + path + "F.TXT"), "at the bottom");
}

TEST_F(DosNames, AnEmptyImageGivesAnEmptyFolder) {
    std::string w = work("empty");
    ASSERT_TRUE(support::make_fat_image(tmp / "empty.img", w, {}, 160));
    EXPECT_EQ(support::list_files(extract(tmp / "empty.img")), std::vector<std::string>{});
}

TEST(RunTool, StatusOutputDeadlineAndLimit) {
    // Both streams end up in one string, in the order they were written.
    host::ToolRun r = host::run_tool({"sh", "-c", "echo out; echo err >&2; exit 3"});
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.output, "out\nerr\n");
    EXPECT_FALSE(r.timed_out);

    // The second argument is the deadline in milliseconds. A tool killed at it reports 128 plus
    // the signal, as a shell does: 128 + 9 = 137.
    r = host::run_tool({"sleep", "10"}, 100);
    EXPECT_TRUE(r.timed_out);
    EXPECT_EQ(r.status, 128 + SIGKILL);

    // Output goes on past the limit: kept up to it, the rest read and dropped.
    r = host::run_tool({"sh", "-c", "head -c 100000 /dev/zero; exit 0"}, 5000, 1000);
    // Status 0 shows that the rest was read. Had reading stopped at 1000 bytes with the pipe left
    // open, head would have blocked once the pipe was full, usually at 65536 bytes on Linux, and
    // met the deadline instead.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.cut);
    EXPECT_EQ(r.output.size(), 1000u);

    // A child that closes its output but runs on still meets the deadline.
    r = host::run_tool({"sh", "-c", "exec >/dev/null 2>&1; sleep 10"}, 100);
    EXPECT_TRUE(r.timed_out);

    // A program that cannot be started is told apart from one that ran and failed: started is
    // false and why holds the system's error text.
    r = host::run_tool({"no-such-program-here"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.why, std::strerror(ENOENT));
}

// Side by side, each tool keeps its own status, output, limit and deadline,
// and one that cannot start leaves the others running.
TEST(RunTools, EachKeepsItsOwnStatusOutputDeadlineAndLimit) {
    // The two numbers at the end are the deadline in milliseconds and the output limit in bytes,
    // and they hold for each tool separately: the two sleepers use up their second without taking
    // it from the others.
    std::vector<host::ToolRun> runs = host::run_tools({{"sh", "-c", "sleep 0.2; echo one; exit 3"},
                                                       {"sleep", "10"},
                                                       {"no-such-program-here"},
                                                       {"sh", "-c", "head -c 100000 /dev/zero; echo two >&2"},
                                                       {"sh", "-c", "exec >/dev/null 2>&1; sleep 10"}},
                                                      1000, 1000);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_TRUE(runs[0].started);
    EXPECT_FALSE(runs[0].timed_out);
    EXPECT_EQ(runs[0].status, 3);
    EXPECT_EQ(runs[0].output, "one\n");
    EXPECT_TRUE(runs[1].timed_out);
    EXPECT_EQ(runs[1].status, 128 + SIGKILL);
    // The tool that could not start keeps its place in the results, so runs[i] still belongs to
    // the i-th command.
    EXPECT_FALSE(runs[2].started);
    EXPECT_EQ(runs[2].why, std::strerror(ENOENT));
    EXPECT_EQ(runs[3].status, 0);
    EXPECT_TRUE(runs[3].cut);
    // The zeros come first and fill the 1000 bytes, so the "two" written after them to standard
    // error is dropped.
    EXPECT_EQ(runs[3].output, std::string(1000, '\0'));
    EXPECT_TRUE(runs[4].timed_out);
    EXPECT_EQ(runs[4].status, 128 + SIGKILL);
}

// Once one has ended, those it makes needless are killed at once (the others
// run on); while the stop reads ready, a running tool is killed and none starts.
TEST(RunTools, TheNeedlessAreKilledAndAStopEndsThemAll) {
    auto started = std::chrono::steady_clock::now();
    std::vector<size_t> seen;
    // The callback is told which tool has ended and is given the results so far; it returns the
    // places of the tools to kill. Here the failure of tool 0 makes tool 1 needless, and tool 2
    // goes on.
    std::vector<host::ToolRun> runs =
        host::run_tools({{"sh", "-c", "exit 1"}, {"sleep", "10"}, {"sh", "-c", "sleep 0.3; echo on"}}, 8000, 1000,
                        nullptr, [&](size_t ended, const std::vector<host::ToolRun>& so_far) {
                            seen.push_back(ended);
                            return ended == 0 && so_far[0].status == 1 ? std::vector<size_t>{1} : std::vector<size_t>{};
                        });
    EXPECT_EQ(seen, (std::vector<size_t>{0, 2}));  // the one killed so is not told of
    EXPECT_EQ(runs[0].status, 1);
    // A tool killed as needless is marked timed_out too, so that flag alone does not say that the
    // deadline passed.
    EXPECT_TRUE(runs[1].timed_out);
    EXPECT_EQ(runs[2].output, "on\n");
    // Far below both the 10 seconds of the sleep and the deadline of 8, so the kill must have been
    // prompt.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));

    // The counter starts at 0, so the descriptor does not read ready until the thread below writes
    // to it.
    int stop = eventfd(0, EFD_CLOEXEC);
    ASSERT_GE(stop, 0);
    host::set_tool_stop(stop);
    std::thread stopper([stop] {
        // Waits 200 ms so that the sleep is normally running when the stop comes; the case of a
        // tool not yet started is tried further down.
        usleep(200000);
        uint64_t one = 1;
        EXPECT_EQ(write(stop, &one, sizeof one), ssize_t(sizeof one));
    });
    started = std::chrono::steady_clock::now();
    host::ToolRun r = host::run_tool({"sleep", "10"}, 8000);
    stopper.join();
    EXPECT_TRUE(r.timed_out);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Nobody has read the eventfd empty, so it still reads ready and the next tool is refused with
    // ECANCELED before it starts.
    r = host::run_tool({"true"});
    EXPECT_FALSE(r.started);
    EXPECT_EQ(r.why, std::strerror(ECANCELED));
    // The stop is shared by the whole process. It is taken away before the descriptor is closed,
    // since the number may be given to another file later, and the last line shows that tools run
    // again.
    host::set_tool_stop(-1);
    close(stop);
    EXPECT_EQ(host::run_tool({"true"}).status, 0);
}

}  // namespace

namespace {

// An image cut short is padded only when every cluster a file or folder
// uses lies before the cut, as the FAT chains say (a chain in two pieces,
// its last piece furthest out; a folder after the files); otherwise it is
// truncated, as ever. Padded, it is the image as it was.
TEST_F(ImageCheck, ACutShortImageIsPaddedOnlyWhenNothingInUseLiesInTheCut) {
    std::string full = tmp / "full.img", a = tmp / "a.bin", b = tmp / "b.bin", c = tmp / "c.bin";
    support::write_file(a, std::string(30000, 'a'));
    support::write_file(b, std::string(5000, 'b'));
    support::write_file(c, std::string(40000, 'c'));
    // A.BIN takes clusters 2-60 and goes; C.BIN then takes 2-60 and 71-90,
    // after B.BIN's 61-70; SUB is 91, SUB/D.BIN 92-101.
    for (const std::vector<std::string>& step :
         std::vector<std::vector<std::string>>{{"mformat", "-C", "-f", "1440", "-i", full, "::"},
                                               {"mcopy", "-i", full, a, "::A.BIN"},
                                               {"mcopy", "-i", full, b, "::B.BIN"},
                                               {"mdel", "-i", full, "::A.BIN"},
                                               {"mcopy", "-i", full, c, "::C.BIN"},
                                               {"mmd", "-i", full, "::SUB"},
                                               {"mcopy", "-i", full, b, "::SUB/D.BIN"}}) {
        // The steps build on each other: the gap left by A.BIN has to exist before C.BIN is
        // copied, or C.BIN would lie in one piece.
        host::ToolRun r = host::run_tool(step);
        ASSERT_EQ(r.status, 0) << step[0] << ": " << r.output;
    }
    const std::string image = support::read_file(full);
    // The first 33 sectors are the boot sector, two FATs of 9 and a root folder of 14. Clusters
    // are one sector each and numbered from 2, so cluster n ends at data + (n - 1) * 512, and
    // cluster 101 at 16896 + 51200 = 68096.
    const size_t data = 33 * 512, end = data + 100 * 512;  // cluster 101's end
    // What counts is the cluster, not the file's length: D.BIN's 5000 bytes fill only 392 of the
    // 512 in its last cluster, so end - 1 takes away a byte the file does not use, and is refused
    // all the same.
    struct Case {
        size_t cut;
        bool padded;
    } cases[] = {
        {end, true},               // just after SUB/D.BIN
        {end + 5000, true},        // anywhere after it
        {end - 1, false},          // inside SUB/D.BIN's last cluster
        {data + 90 * 512, false},  // SUB itself cut
        {data + 89 * 512, false},  // C.BIN's second piece cut
        {data + 40 * 512, false},  // inside C.BIN's first piece
        {data - 512, false},       // the root folder cut
        {4096, false},             // the FATs cut
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.cut);
        std::string cut = tmp / "cut.img";
        support::write_file(cut, image.substr(0, k.cut));
        std::string reason;
        // Works on the file itself, so each round writes a new cut copy first.
        bool ok = host::pad_cut_image(cut, "cut.img", &reason);
        EXPECT_EQ(ok, k.padded) << reason;
        if (k.padded) {
            // Equal to the whole image because nothing was ever written past cluster 101, so what
            // was cut off was zeros. EXPECT_TRUE keeps a failure from printing 1.4 MB of bytes.
            EXPECT_TRUE(support::read_file(cut) == image);
            EXPECT_EQ(verdict(cut, "cut.img"), "");
            // Taking the notices also clears them: the next round expects to find only its own, or
            // none.
            std::vector<std::string> told = host::take_disk_notices();
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0], "cut.img: an image cut short after its last used cluster (" + std::to_string(k.cut) +
                                   " of 1474560 bytes): padded with zeros");
        } else {
            EXPECT_EQ(reason, "cut.img: damaged image (truncated: " + std::to_string(k.cut) + " of 1474560 bytes)");
            // A refused image keeps its length, so nothing was added to it before the refusal.
            EXPECT_EQ(support::read_file(cut).size(), k.cut);
            EXPECT_TRUE(host::take_disk_notices().empty());
        }
    }
    // A whole image is left as it is, and nothing is said.
    std::string reason;
    EXPECT_TRUE(host::pad_cut_image(full, "full.img", &reason)) << reason;
    EXPECT_TRUE(support::read_file(full) == image);
    EXPECT_TRUE(host::take_disk_notices().empty());
}

}  // namespace
