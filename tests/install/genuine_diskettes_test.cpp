// A set as a user with genuine diskettes has it: FAT images whose packed files
// are DOS programs, run in DOSBox, in drive A: of a real terminal (a pty),
// the diskettes changed with Ctrl-F4.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "tests/install/installer.h"
#include "tests/support/pty_terminal.h"

namespace {

#if TABRIX_HAVE_VTERM

bool on_path(const std::string& program) {
    return support::run({"/bin/sh", "-c", "command -v " + program + " >/dev/null"}).status == 0;
}

// What the sample set of DOS programs on images needs that may be missing
// here; empty when nothing is.
std::string missing_for_dos_images() {
    for (const char* p : {"dosbox", "mformat", "mcopy"})
        if (!on_path(p)) return std::string(p) + " is not installed";
    if (!support::exists(support::bin("dos-sfx-stub.exe"))) return "the DOS programs were not built";
    return "";
}

// The sample set as three images whose packed files are DOS programs.
void write_dos_images(const std::string& folder) {
    support::RunResult made = support::run({support::bin("tabrix-disks"), "--dos-programs", "--images", folder});
    ASSERT_EQ(made.status, 0) << made.err;
}

TEST(GenuineDiskettes, ThreeImagesWithDosProgramsChangingDisksWithCtrlF4) {
    std::string missing = missing_for_dos_images();
    if (!missing.empty()) GTEST_SKIP() << missing;

    // The host set holds the same members with the same dates: the reference.
    installer::Machine m;
    support::TempDir images;
    ASSERT_NO_FATAL_FAILURE(write_dos_images(images.path()));
    std::vector<std::string> image_files, before;
    for (int d = 1; d <= 3; ++d) {
        image_files.push_back(images / ("disk" + std::to_string(d) + ".img"));
        before.push_back(support::read_file(image_files.back()));
    }

    support::TerminalProgram p;
    p.argv = {support::bin("tqinstal"), "C:\\TQ", "/R", "/T"};
    p.term = "xterm";
    p.env = {{"DOS_DRIVE_A", image_files[0] + ":" + image_files[1] + ":" + image_files[2]},
             {"DOS_DRIVE_C", m.c},
             {"DOS_CWD", "A:\\"},
             {"COMSPEC", support::bin("command.com")}};
    support::PtyTerminal t(p);
    ASSERT_TRUE(installer::answer_disk_prompts_with_ctrl_f4(t));
    ASSERT_TRUE(t.wait_exit(120000)) << installer::without_returns(t.output());
    EXPECT_EQ(t.exit_status(), 0) << installer::without_returns(t.output());

    // What the user saw: the installation of a set that meets no failure.
    installer::Expected e = installer::simple({"C:\\TQ", "/R", "/T"}, "C:\\TQ");
    e.runtime = e.tutorial = true;
    std::string expected = installer::transcript(e);
    using installer::ctrl_f4_line;
    using installer::disk_in_drive_line;
    const std::string one = "disk 1 of 3 \u2014 disk1.img", two = "disk 2 of 3 \u2014 disk2.img",
                      three = "disk 3 of 3 \u2014 disk3.img";
    expected =
        installer::after_each_wait(expected, {disk_in_drive_line(one), disk_in_drive_line(one) + ctrl_f4_line(two),
                                              disk_in_drive_line(two) + ctrl_f4_line(three)});
    std::string seen = installer::notes_as_lines(t.output());
    size_t begin = seen.find("        Tabrix Relational");
    ASSERT_NE(begin, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(begin, expected.size()), expected);

    // Every member with its contents; the plain files with their dates too
    // (DOSBox 0.74 gives what a DOS program unpacks the time of the run).
    // DOS programs write their names in capitals, as DOS keeps them.
    support::TempDir ref;
    installer::reference_tree(m, ref.path());
    installer::expect_installed_as(ref.path(), m.c + "/TQ");
    installer::expect_same_files(ref.path(), m.c + "/TQ", {"tq.cnf", "tqsetup.hfc", "tq.hfc", "tqunin.dbf"});

    for (size_t i = 0; i < image_files.size(); ++i)
        EXPECT_TRUE(support::read_file(image_files[i]) == before[i]) << image_files[i] << " was changed";
}

// The realistic set (genuine sizes, compressed packed files) from its three
// images joined with '+', the keys piped: every member byte for byte, with
// its archive date (DOSBox 0.74 drops the 5701h call; command.com applies
// what DATEREC.COM records).
TEST(GenuineDiskettes, RealisticImagesJoinedInstallEveryMemberExactly) {
    for (const char* p : {"dosbox", "mformat", "mcopy"})
        if (!on_path(p)) GTEST_SKIP() << p << " is not installed";
    if (!support::exists(support::bin("dos-lzsfx.exe"))) GTEST_SKIP() << "the DOS programs were not built";

    installer::Machine m({"--realistic"});
    support::TempDir images;
    support::RunResult made =
        support::run({support::bin("tabrix-disks"), "--realistic", "--dos-programs", "--images", images.path()});
    ASSERT_EQ(made.status, 0) << made.err;
    std::string joined;
    std::vector<std::string> before;
    for (int d = 1; d <= 3; ++d) {
        std::string image = images / ("disk" + std::to_string(d) + ".img");
        joined += (d > 1 ? "+" : "") + image;
        before.push_back(support::read_file(image));
    }
    support::RunOptions o;
    o.env["DOS_DRIVE_A"] = joined;
    o.env["COMSPEC"] = support::bin("command.com");
    o.timeout_seconds = 110;
    support::RunResult r = m.install({"C:\\TQ", "/R", "/T"}, "    ", o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Tabrix is installed in C:\\TQ."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;

    support::TempDir ref;
    installer::reference_tree(m, ref.path());
    std::vector<std::string> names = support::list_files(ref.path());
    EXPECT_EQ(names.size(), 28u);
    installer::expect_installed_as(ref.path(), m.c + "/TQ");
    EXPECT_EQ(support::read_file(ref / "TQ.EXE").size(), 660000u);
    installer::expect_same_files(ref.path(), m.c + "/TQ", {"tq.cnf", "tqsetup.hfc", "tq.hfc", "tqunin.dbf"});
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        EXPECT_EQ(support::mtime(m.c + "/TQ/" + installer::find_name(m.c + "/TQ", n)), support::mtime(ref / n));
    }
    for (int d = 1; d <= 3; ++d)
        EXPECT_TRUE(support::read_file(images / ("disk" + std::to_string(d) + ".img")) == before[d - 1]);
}

TEST(GenuineDiskettes, DosProgramsUnpackIntoADestinationWithAByteAbove7FhThatDosBoxReaches) {
    std::string missing = missing_for_dos_images();
    if (!missing.empty()) GTEST_SKIP() << missing;

    installer::Machine m;
    support::TempDir images;
    ASSERT_NO_FATAL_FAILURE(write_dos_images(images.path()));
    std::string joined = images / "disk1.img";
    for (int d = 2; d <= 3; ++d) joined += "+" + (images / ("disk" + std::to_string(d) + ".img"));
    support::RunOptions o;
    o.env["DOS_DRIVE_A"] = joined;
    o.env["COMSPEC"] = support::bin("command.com");
    o.timeout_seconds = 110;
    // E5h, sigma in code page 437: the same raw byte for our copy and for
    // the DOS programs that unpack.
    const std::string dir = "\xE5T";
    support::RunResult r = m.install({"C:\\" + dir}, "    ", o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Tabrix is installed in C:\\" + dir + "."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Cannot"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
    support::TempDir ref;
    installer::reference_tree(m, ref.path());
    std::vector<std::string> names = support::list_files(m.c + "/" + dir);
    EXPECT_EQ(names, (std::vector<std::string>{"TQ.CNF", "TQ.EXE", "TQ.HFC", "TQ.OVL", "TQPRINT.PCF", "TQPRINT3.PCF",
                                               "TQSETUP.EXE", "TQSETUP.HFC"}));
    std::vector<std::string> members;
    for (const std::string& n : names)
        if (n != "TQ.CNF" && n != "TQ.HFC" && n != "TQSETUP.HFC") members.push_back(n);
    for (const std::string& n : members) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(support::read_file(ref / n) == support::read_file(m.c + "/" + dir + "/" + n));
    }
}

#endif

}  // namespace
