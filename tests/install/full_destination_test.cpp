// A destination that fills up while DOS programs unpack in DOSBox (which
// reports every write to a full host disk as done): no member that was not
// written in full is reported as installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/install/installer.h"
#include "tests/support/support.h"

namespace {

// The kit (with these options) written as DOS-program images into `images`,
// and the options of an unattended install from them joined with '+' into
// drive A: (C: the machine's, its own HOME and TMPDIR). False when the tool
// failed.
bool joined_image_install(const std::vector<std::string>& kit, const installer::Machine& m, const std::string& images,
                          const std::string& home, const std::string& tmpdir, support::RunOptions* o) {
    std::vector<std::string> tool = {support::bin("tabrix-disks")};
    tool.insert(tool.end(), kit.begin(), kit.end());
    for (const char* a : {"--dos-programs", "--images"}) tool.push_back(a);
    tool.push_back(images);
    support::RunResult made = support::run(tool);
    EXPECT_EQ(made.status, 0) << made.err;
    if (made.status != 0) return false;
    std::string joined = images + "/disk1.img";
    for (const char* d : {"disk2.img", "disk3.img"}) joined += "+" + images + "/" + d;
    o->env = {{"DOS_DRIVE_A", joined}, {"DOS_DRIVE_C", m.c},
              {"DOS_CWD", "A:\\"},     {"COMSPEC", support::bin("command.com")},
              {"HOME", home},          {"TMPDIR", tmpdir}};
    o->input = "    ";
    o->timeout_seconds = 110;
    return true;
}

// The targets the transcript lists ("  name  ->  C:\TQ\name").
std::vector<std::string> listed_targets(const std::string& out) {
    std::vector<std::string> targets;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        size_t arrow = line.find(" ->  ");
        if (arrow != std::string::npos) targets.push_back(line.substr(arrow + 5));
    }
    return targets;
}

// Both kits from their images joined with '+', onto a small tmpfs as C:, at
// sizes that run out in the middle of the DOS unpackers' members (the sample
// kit's are smaller than DOSBox's write buffer: all of them were lost
// unnoticed) and of tqinstal's own copies. Every listed member is either
// reported with "Cannot copy to" or there in full with its archive date;
// the run never ends "installed" and its status is 1.
TEST(FullDestination, NoMemberNotWrittenInFullIsReportedInstalled) {
    for (const char* p : {"dosbox", "mformat", "mcopy"})
        if (support::find_in_path(p).empty()) GTEST_SKIP() << p << " is not installed";
    if (!support::exists(support::bin("dos-lzsfx.exe"))) GTEST_SKIP() << "the DOS programs were not built";
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no tmpfs can be mounted in a private mount namespace here";
    struct Case {
        std::vector<std::string> kit;
        int kilobytes;
    } cases[] = {{{}, 48}, {{}, 120}, {{"--realistic"}, 900}, {{"--realistic"}, 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE((c.kit.empty() ? "sample kit, " : "realistic kit, ") + std::to_string(c.kilobytes) + " KB");
        installer::Machine m(c.kit);
        support::TempDir images, seed, result, home, tmpdir;
        support::RunOptions o;
        ASSERT_TRUE(joined_image_install(c.kit, m, images.path(), home.path(), tmpdir.path(), &o));
        support::RunResult r = support::run_on_small_tmpfs(m.c, c.kilobytes, seed.path(), false, result.path(),
                                                           {support::bin("tqinstal"), "C:\\TQ", "/R", "/T"}, o);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out.find("Tabrix is installed"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Cannot copy to C:\\TQ\\"), std::string::npos) << r.out;

        support::TempDir ref;
        installer::reference_tree(m, ref.path());
        std::vector<std::string> targets = listed_targets(r.out);
        EXPECT_FALSE(targets.empty());
        // A packed file's members stand or fall together: tqinstal reports
        // the first missing one it finds, the last listed when that is gone.
        std::vector<std::vector<std::string>> groups = {installer::tqexe, installer::tqset, installer::tqpcf,
                                                        installer::tqovl, installer::tqrt,  installer::tqctr,
                                                        installer::tqtut};
        for (const std::string& t : targets) {
            std::string name = t.substr(t.rfind('\\') + 1);
            std::vector<std::string> group = {name};
            for (const std::vector<std::string>& g : groups)
                if (std::find(g.begin(), g.end(), name) != g.end()) group = g;
            bool reported = false;
            for (const std::string& member : group)
                if (r.out.find("Cannot copy to C:\\TQ\\" + member + "\n") != std::string::npos) reported = true;
            if (reported) continue;
            SCOPED_TRACE(t + " is reported installed");
            std::string host = installer::find_name(result / "TQ", name);
            ASSERT_FALSE(host.empty());
            // The reference is made afresh, so its names are in capitals.
            const std::string made = support::dos_upper(name);
            EXPECT_TRUE(support::read_file(ref / made) == support::read_file(result / ("TQ/" + host)));
            EXPECT_EQ(support::mtime(ref / made), support::mtime(result / ("TQ/" + host)));
        }
    }
}

// On file systems that show no free block while they have room (ramfs, a
// tmpfs of no size), the DOS unpackers' members are kept: the installation
// is whole, with the archive dates, and nothing is called full.
TEST(FullDestination, AFileSystemThatShowsNoFreeBlockLosesNothing) {
    for (const char* p : {"dosbox", "mformat", "mcopy"})
        if (support::find_in_path(p).empty()) GTEST_SKIP() << p << " is not installed";
    if (!support::exists(support::bin("dos-lzsfx.exe"))) GTEST_SKIP() << "the DOS programs were not built";
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no tmpfs can be mounted in a private mount namespace here";
    struct Fs {
        const char *type, *options;
    } systems[] = {{"ramfs", "defaults"}, {"tmpfs", "size=0"}};
    for (const Fs& fs : systems) {
        SCOPED_TRACE(std::string(fs.type) + " " + fs.options);
        installer::Machine m;
        support::TempDir images, seed, result, home, tmpdir;
        support::RunOptions o;
        ASSERT_TRUE(joined_image_install(std::vector<std::string>{}, m, images.path(), home.path(), tmpdir.path(), &o));
        support::RunResult r = support::run_on_mounted(fs.type, fs.options, m.c, seed.path(), false, result.path(),
                                                       {support::bin("tqinstal"), "C:\\TQ", "/R", "/T"}, o);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("Tabrix is installed"), std::string::npos) << r.out;
        EXPECT_EQ(r.err.find("is full"), std::string::npos) << r.err;
        support::TempDir ref;
        installer::reference_tree(m, ref.path());
        std::vector<std::string> targets = listed_targets(r.out);
        EXPECT_FALSE(targets.empty());
        std::vector<std::string> names;
        for (const std::string& t : targets) names.push_back(t.substr(t.rfind('\\') + 1));
        EXPECT_EQ(support::list_files(result / "TQ").size(), names.size());
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            std::string host = installer::find_name(result / "TQ", name);
            ASSERT_FALSE(host.empty());
            const std::string made_name = support::dos_upper(name);
            EXPECT_TRUE(support::read_file(ref / made_name) == support::read_file(result / ("TQ/" + host)));
            EXPECT_EQ(support::mtime(ref / made_name), support::mtime(result / ("TQ/" + host)));
        }
    }
}

}  // namespace
