// The set as it is found for download: the images in a zip or 7z, an IMZ, a
// gzipped or xz image, an archive of a diskette's files, an image cut short
// after its last used cluster. Each installs byte for byte with the set's
// dates; what cannot be used is refused with one line and status 2.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "tests/install/installer.h"
#include "tests/support/archive_writer.h"
#include "tests/support/pty_terminal.h"

using archives::Entry;
using installer::Expected;
using installer::Machine;

namespace {

bool have_tools() {
    return support::have_mtools() && (support::exists("/usr/sbin/fsck.fat") || support::exists("/sbin/fsck.fat") ||
                                      !support::find_in_path("fsck.fat").empty());
}

const std::vector<std::string> args = {"C:\\TQ", "/R", "/T"};

Entry file_entry(const std::string& path, const std::string& name) {
    Entry e;
    e.path = name;
    e.data = support::read_file(path);
    e.mtime = time_t(support::mtime(path));
    return e;
}

std::string write(const Machine& m, const std::string& name, const std::string& bytes) {
    std::string path = m.tmp / name;
    support::write_file(path, bytes);
    return path;
}

// The images of the set as archive members, named as a download names them.
std::vector<Entry> image_entries(const std::vector<std::string>& images) {
    std::vector<Entry> out;
    // Stored out of order: the natural order of their names counts.
    for (int i : {2, 0, 1}) out.push_back(file_entry(images[i], "Tabrix 4.0/disk" + std::to_string(i + 1) + ".img"));
    return out;
}

bool on_path(const std::string& program) {
    return support::run({"/bin/sh", "-c", "command -v " + program + " >/dev/null"}).status == 0;
}

// What the set of DOS programs needs that may be missing here; empty when
// nothing is. Files from archives never run on the host: the packed files
// are DOS programs, run in DOSBox, as on genuine diskettes.
std::string missing_for_dos_set() {
    if (!have_tools()) return "mtools or dosfstools is not installed";
    if (!on_path("dosbox")) return "dosbox is not installed";
    if (!support::exists(support::bin("dos-sfx-stub.exe"))) return "the DOS programs were not built";
    return "";
}

// Everything installed is the set's, byte for byte; the plain files with
// their dates (DOSBox 0.74 gives what a DOS program unpacks the time of the
// run). The host set holds the same members with the same dates.
void expect_installed_as_reference(const Machine& m) {
    support::TempDir ref;
    installer::reference_tree(m, ref.path());
    installer::expect_installed_as(ref.path(), m.c + "/TQ");
    installer::expect_same_files(ref.path(), m.c + "/TQ", {"tq.cnf", "tqsetup.hfc", "tq.hfc", "tqunin.dbf"});
}

std::string expected_transcript() {
    Expected expected = installer::simple(args, "C:\\TQ");
    expected.runtime = expected.tutorial = expected.two_disk = true;
    return installer::transcript(expected);
}

// An image cut at its last used byte, rounded up to its sector: after its
// last used cluster.
std::string cut_after_last_cluster(const std::string& image) {
    std::string bytes = support::read_file(image);
    size_t end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0') --end;
    return bytes.substr(0, (end + 511) / 512 * 512);
}

// The set of DOS programs as tabrix-disks writes it: kit/disk1.img ...,
// kit/disks.zip and kit/disks.7z, and its diskettes' files in kit/files.
struct Kit {
    std::string dir;
    std::vector<std::string> images;
    std::string files(int disk) const { return dir + "/files/disk" + std::to_string(disk); }
};

// A member for each file of a folder, with its date.
std::vector<Entry> folder_entries(const std::string& from) {
    std::vector<Entry> out;
    for (const std::string& f : support::list_files(from)) out.push_back(file_entry(from + "/" + f, f));
    return out;
}

struct Form {
    const char* name;
    // DOS_DRIVE_A, and what is said on standard error.
    std::string (*drive)(const Machine& m, const Kit& kit, std::string* err);
};

void PrintTo(const Form& f, std::ostream* os) { *os << f.name; }

class ArchiveForms : public testing::TestWithParam<Form> {};

TEST_P(ArchiveForms, InstallTheSetByteForByteWithItsDates) {
    std::string missing = missing_for_dos_set();
    if (!missing.empty()) GTEST_SKIP() << missing;
    Machine m;
    Kit kit{m.tmp / "kit", {}};
    support::RunResult made =
        support::run({support::bin("tabrix-disks"), "--dos-programs", "--images", "--zip", "--7z", kit.dir});
    ASSERT_EQ(made.status, 0) << made.err;
    made = support::run({support::bin("tabrix-disks"), "--dos-programs", kit.dir + "/files"});
    ASSERT_EQ(made.status, 0) << made.err;
    for (int d = 1; d <= 3; ++d) kit.images.push_back(kit.dir + "/disk" + std::to_string(d) + ".img");
    std::string err;
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", GetParam().drive(m, kit, &err)}, {"COMSPEC", support::bin("command.com")}};
    support::RunResult r = m.install(args, "    ", o);
    EXPECT_EQ(r.out, expected_transcript());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, err);
    expect_installed_as_reference(m);
    // Nothing was written where a member's path led.
    EXPECT_FALSE(support::exists(m.tmp / "outside.img"));
    EXPECT_FALSE(support::exists("/tmp/absolute.img"));
}

INSTANTIATE_TEST_SUITE_P(
    ArchiveDisks, ArchiveForms,
    testing::Values(
        Form{"ZipOfTheImagesJoinedByThePlusAfterIt",
             [](const Machine&, const Kit& kit, std::string*) { return kit.dir + "/disks.zip+"; }},
        Form{"SevenZipOfTheImagesJoined",
             [](const Machine&, const Kit& kit, std::string*) { return kit.dir + "/disks.7z+"; }},
        // Their names say nothing of what they are.
        Form{"ImzGzipAndXzOfOneImageEachJoined",
             [](const Machine& m, const Kit& kit, std::string*) {
                 return write(m, "DISK1.IMZ",
                              archives::write_archive("zip", {file_entry(kit.images[0], "DISK1.IMG")})) +
                        "+" +
                        write(m, "disk2.img", archives::write_archive("gz", {file_entry(kit.images[1], "data")})) +
                        "+" + write(m, "disk3", archives::write_archive("xz", {file_entry(kit.images[2], "data")}));
             }},
        Form{"ArchivesOfEachDiskettesFilesJoined",
             [](const Machine& m, const Kit& kit, std::string*) {
                 return write(m, "files1.zip", archives::write_archive("zip", folder_entries(kit.files(1)))) + "+" +
                        write(m, "files2.7z", archives::write_archive("7z", folder_entries(kit.files(2)))) + "+" +
                        write(m, "files3.tgz", archives::write_archive("tar.gz", folder_entries(kit.files(3))));
             }},
        Form{"LinksDevicesAndPathsLeavingTheArchivePassedOver",
             [](const Machine& m, const Kit& kit, std::string*) {
                 std::vector<Entry> members = image_entries(kit.images);
                 members.push_back({"../outside.img", support::read_file(kit.images[0])});
                 members.push_back({"/tmp/absolute.img", support::read_file(kit.images[0])});
                 members.push_back({"link.img", "/etc/passwd", 0, Entry::SYMLINK});
                 return write(m, "set.zip", archives::write_archive("zip", members)) + "+";
             }},
        // Their readers run side by side, each in its sandbox.
        Form{"TeleDiskAndImageDiskImagesJoined",
             [](const Machine& m, const Kit&, std::string*) {
                 std::string td0 = m.tmp / "td0", advanced = m.tmp / "td0-advanced", imd = m.tmp / "imd";
                 for (const std::string& kit : {td0, advanced, imd}) {
                     std::string option = "--" + kit.substr(kit.rfind('/') + 1);
                     support::RunResult made =
                         support::run({support::bin("tabrix-disks"), "--dos-programs", option, kit});
                     EXPECT_EQ(made.status, 0) << made.err;
                 }
                 return td0 + "/disk1.td0+" + advanced + "/disk2.td0+" + imd + "/disk3.imd";
             }},
        Form{"AnImageCutShortAfterItsLastUsedClusterPadded",
             [](const Machine& m, const Kit& kit, std::string* err) {
                 std::string cut = write(m, "cut2.img", cut_after_last_cluster(kit.images[1]));
                 *err = "DOS_DRIVE_A: " + cut + ": an image cut short after its last used cluster (" +
                        std::to_string(support::read_file(cut).size()) + " of 1474560 bytes): padded with zeros\n";
                 return kit.images[0] + "+" + cut + "+" + kit.images[2];
             }},
        // Read side by side, each tells its notice in the disks' order.
        Form{"TwoImagesCutShortPaddedTellTheirsInTheirOrder",
             [](const Machine& m, const Kit& kit, std::string* err) {
                 std::string one = write(m, "cut1.img", cut_after_last_cluster(kit.images[0]));
                 std::string three = write(m, "cut3.img", cut_after_last_cluster(kit.images[2]));
                 for (const std::string& cut : {one, three})
                     *err += "DOS_DRIVE_A: " + cut + ": an image cut short after its last used cluster (" +
                             std::to_string(support::read_file(cut).size()) + " of 1474560 bytes): padded with zeros\n";
                 return one + "+" + kit.images[1] + "+" + three;
             }},
        Form{"AZipOfOneImageCutShortPadded",
             [](const Machine& m, const Kit& kit, std::string* err) {
                 Entry cut = file_entry(kit.images[2], "disk3.img");
                 cut.data = cut_after_last_cluster(kit.images[2]);
                 std::string zip = write(m, "disk3.zip", archives::write_archive("zip", {cut}));
                 *err = "DOS_DRIVE_A: " + zip + ": an image cut short after its last used cluster (" +
                        std::to_string(cut.data.size()) + " of 1474560 bytes): padded with zeros\n";
                 return kit.images[0] + "+" + kit.images[1] + "+" + zip;
             }}),
    [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

// Entries of a folder, files and folders alike.
int entries_in(const std::string& folder) {
    int n = 0;
    DIR* d = opendir(folder.c_str());
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) ++n;
    closedir(d);
    return n;
}

// The installer with this drive A: and a TMPDIR of its own: refused before
// anything, status 2, nothing on standard output, nothing left in TMPDIR.
support::RunResult install_refused_at_start(const Machine& m, const std::string& drive_a) {
    std::string tmpdir = m.tmp / "tmpdir";
    support::make_dirs(tmpdir);
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", drive_a}, {"TMPDIR", tmpdir}};
    support::RunResult r = m.install(args, "    ", o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(entries_in(tmpdir), 0) << "left in TMPDIR";
    return r;
}

// Refused at start: one line naming the variable and the file, status 2,
// nothing installed.
TEST(ArchiveDisks, WhatCannotBeUsedIsRefusedAtStartWithOneLine) {
    if (!have_tools()) GTEST_SKIP() << "mtools or dosfstools is not installed";
    Machine m;
    std::vector<std::string> images = installer::set_as_images(m);
    std::string image = support::read_file(images[0]);
    std::vector<Entry> many;
    for (int i = 1; i <= 65; ++i) many.push_back({"FILE" + std::to_string(i) + ".TXT", "x"});
    std::string cut7z = archives::write_archive("7z", image_entries(images));
    cut7z.resize(cut7z.size() - 200);
    std::string bad_crc = archives::write_archive("zip-stored", {{"disk1.img", image}});
    bad_crc[bad_crc.size() / 2] ^= 0x55;
    Entry cut_inside = file_entry(images[1], "disk2.img");
    cut_inside.data.resize(24 * 1024);  // inside TQSETUP.HFC
    struct Case {
        const char* what;
        std::string archive;
        std::string why;  // after "DOS_DRIVE_A: PATH"
    } cases[] = {
        {"65 members", archives::write_archive("zip", many),
         ": an archive of more than 64 members, more than a set of diskettes (unpack it, then name its images)"},
        {"a member larger than a diskette", archives::write_archive("7z", {{"huge.img", image + image + "x"}}),
         ": huge.img in the archive is larger than a diskette (2949121 bytes; at most 2949120)"},
        {"an encrypted zip", archives::write_archive("zip", {{"disk1.img", image}}, "password"),
         ": an encrypted archive: unpack it with 7z x or unzip (they ask for the password), then name its images"},
        {"a Deflate64 zip", archives::deflate64_zip({{"disk1.img", image}}),
         ": a zip packed with Deflate64, which this machine does not unpack: unpack it with 7z x or unzip, then "
         "name its images"},
        {"a 7z cut short", cut7z, ": damaged archive (it does not unpack)"},
        {"a zip whose image is damaged", bad_crc, ": damaged archive (ZIP bad CRC: 0x"},
        {"only a symlink, an absolute path and ../",
         archives::write_archive(
             "tar", {{"link.img", "/etc/passwd", 0, Entry::SYMLINK}, {"/abs.img", image}, {"../up.img", image}}),
         ": an archive that holds no disk (neither an image nor a file)"},
        {"a zip of an image cut inside a used cluster", archives::write_archive("zip", {cut_inside}),
         ": damaged image (truncated: 24576 of 1474560 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write(m, "archive", c.archive);
        support::RunResult r = install_refused_at_start(m, path + ":" + images[1]);
        std::string line = "DOS_DRIVE_A: " + path + c.why;
        // A CRC is the archive's own: the line up to it.
        if (line.back() == 'x')
            EXPECT_EQ(r.err.substr(0, line.size()), line) << r.err;
        else
            EXPECT_EQ(r.err, line + "\n");
        EXPECT_EQ(installer::count_of(r.err, "\n"), 1u) << r.err;
        EXPECT_FALSE(support::exists(m.c + "/TQ"));
    }
}

// ImageDisk, TeleDisk and CopyQM images, alone or inside an archive, are
// told by their magic and handed to the libdsk helper: whatever it says of
// these (damaged) ones is one line naming the file, status 2, and nothing is
// left in TMPDIR.
TEST(ArchiveDisks, ImagesInDiskImagingFormatsGoToTheLibdskHelper) {
    if (!have_tools()) GTEST_SKIP() << "mtools or dosfstools is not installed";
    Machine m;
    std::vector<std::string> images = installer::set_as_images(m);
    struct Case {
        const char* what;
        std::string bytes;
        const char* form;
    } cases[] = {
        {"an ImageDisk image", "IMD 1.18: 03/01/2027 12:00:00\r\nbroken\x1A" + std::string(600, '\x55'), "ImageDisk"},
        {"a TeleDisk image", std::string("TD\0\x3E\x15\0\x02", 7) + std::string(600, '\x55'), "TeleDisk"},
        {"a TeleDisk image with advanced compression", std::string("td\0\x3E\x15\0\x02", 7) + std::string(600, 'x'),
         "TeleDisk"},
        {"a CopyQM image", std::string("CQ\x14\0\x02", 5) + std::string(600, '\x55'), "CopyQM"},
        {"an ImageDisk image in a zip",
         archives::write_archive("zip", {{"DISK1.IMD", "IMD 1.18: 03/01/2027\r\n\x1A" + std::string(600, 'i')}}),
         "ImageDisk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = write(m, "disk.img", c.bytes);
        support::RunResult r = install_refused_at_start(m, path + ":" + images[1]);
        EXPECT_EQ(r.err.rfind("DOS_DRIVE_A: " + path + ": ", 0), 0u) << r.err;
        // Not judged as a raw image: the helper's line, which names the form
        // as long as the helper is not built in.
        EXPECT_EQ(r.err.find("is not a FAT diskette image"), std::string::npos) << r.err;
        if (r.err.find("need the libdsk helper") != std::string::npos) {
            EXPECT_EQ(r.err, "DOS_DRIVE_A: " + path + ": " + c.form + " images need the libdsk helper\n");
        }
        EXPECT_EQ(installer::count_of(r.err, "\n"), 1u) << r.err;
    }
}

// An archive's images in a list, the keys from a pipe: at the Disk 2 prompt
// the input ends, and the line says how to join them.
TEST(ArchiveDisks, APipeAtAnArchivesListIsToldToJoinItsImages) {
    if (!have_tools()) GTEST_SKIP() << "mtools or dosfstools is not installed";
    Machine m;
    std::vector<std::string> images = installer::set_as_images(m);
    std::string zip = write(m, "set.zip", archives::write_archive("zip", image_entries(images)));
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", zip}};
    support::RunResult r = m.install(args, "x", o);
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(installer::count_of(r.out, "Insert Tabrix Disk 2 in drive A"), 1u) << r.out;
    EXPECT_NE(r.err.find("The key input ended at a key wait, which ends the program as Ctrl-C does (status 130); "
                         "Ctrl-F4 cannot come from a pipe: join the disks of A: with '+' in DOS_DRIVE_A (set.zip+)\n"),
              std::string::npos)
        << r.err;
}

// A damaged archive put in the drive at a prompt: the empty write-protected
// stand-in and one line, as for a damaged image; the installer asks again.
TEST(ArchiveDisks, ADamagedArchivePutInAtAPromptIsTheEmptyStandIn) {
    if (!have_tools()) GTEST_SKIP() << "mtools or dosfstools is not installed";
    Machine m;
    std::vector<std::string> images = installer::set_as_images(m);
    std::string zip = archives::write_archive("zip", image_entries(images));
    std::string damaged = write(m, "damaged.zip", zip.substr(0, zip.size() / 3));
    std::string drive = m.tmp / "drive";
    ASSERT_EQ(link(images[0].c_str(), drive.c_str()), 0);
    std::vector<std::string> argv = {support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", drive}, {"DOS_DRIVE_C", m.c}, {"DOS_CWD", "A:\\"}};
    installer::swap_at_disk_2_prompt(&o, drive, damaged);
    support::RunResult r = support::run(argv, o);
    EXPECT_EQ(installer::count_of(r.out, "Insert Tabrix Disk 2 in drive A"), 2u) << r.out;
    EXPECT_EQ(r.status, 130);
    EXPECT_NE(r.err.find("DOS_DRIVE_A: " + drive + ": damaged archive ("), std::string::npos) << r.err;
    EXPECT_EQ(installer::count_of(r.err, "damaged"), 1u) << r.err;
    EXPECT_FALSE(support::exists(m.c + "/TQ/TQSETUP.HFC"));
}

#if TABRIX_HAVE_VTERM

// A zip of the three images is the list of them, as if written with ':':
// Ctrl-F4 puts the next one in, and the terminal names each one.
TEST(ArchiveDisks, AZipOfThreeImagesIsTheListOfThemChangedWithCtrlF4) {
    std::string missing = missing_for_dos_set();
    if (!missing.empty()) GTEST_SKIP() << missing;
    Machine m;
    std::string kit = m.tmp / "kit";
    support::RunResult made = support::run({support::bin("tabrix-disks"), "--dos-programs", "--zip", kit});
    ASSERT_EQ(made.status, 0) << made.err;
    support::TerminalProgram p;
    p.argv = {support::bin("tqinstal"), "C:\\TQ", "/R", "/T"};
    p.term = "xterm";
    p.env = {{"DOS_DRIVE_A", kit + "/disks.zip"},
             {"DOS_DRIVE_C", m.c},
             {"DOS_CWD", "A:\\"},
             {"COMSPEC", support::bin("command.com")}};
    support::PtyTerminal t(p);
    ASSERT_TRUE(installer::answer_disk_prompts_with_ctrl_f4(t));
    ASSERT_TRUE(t.wait_exit(120000)) << installer::without_returns(t.output());
    EXPECT_EQ(t.exit_status(), 0) << installer::without_returns(t.output());

    Expected e = installer::simple(args, "C:\\TQ");
    e.runtime = e.tutorial = true;
    auto in_drive = [](int n) {
        return "disk " + std::to_string(n) + " of 3 \u2014 disks.zip/disk" + std::to_string(n) + ".img";
    };
    using installer::ctrl_f4_line;
    using installer::disk_in_drive_line;
    std::string expected = installer::after_each_wait(
        installer::transcript(e),
        {disk_in_drive_line(in_drive(1)), disk_in_drive_line(in_drive(1)) + ctrl_f4_line(in_drive(2)),
         disk_in_drive_line(in_drive(2)) + ctrl_f4_line(in_drive(3))});
    std::string seen = installer::notes_as_lines(t.output());
    size_t begin = seen.find("        Tabrix Relational");
    ASSERT_NE(begin, std::string::npos) << seen;
    EXPECT_EQ(seen.substr(begin, expected.size()), expected);
    expect_installed_as_reference(m);
}

#endif

}  // namespace
