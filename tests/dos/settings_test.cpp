// Drive mapping, the start folder, several disks in a drive, unmapped drives.
#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

class DosSettings : public Machine {};

TEST_F(DosSettings, DosCwdChoosesDriveAndDirectoryInHostSpelling) {
    // The folder is made as Tq/Sub but asked for as TQ\sub, so the results below can only match if
    // the spelling comes from the host folder and not from DOS_CWD.
    support::make_dirs(d_root + "/Tq/Sub");
    drives.cwd("d:\\TQ\\sub");
    remap();
    // The two calls number drives differently. dos_get_drive counts from 0 for A:, so D: is 3;
    // cwd_of takes 0 for the current drive and 1 for A:, so C: is 3 and D: is 4.
    EXPECT_EQ(dos_get_drive(), 3);
    EXPECT_EQ(cwd_of(0), "Tq\\Sub");
    EXPECT_EQ(cwd_of(3), "");  // C: stays at its root
    EXPECT_EQ(cwd_of(4), "Tq\\Sub");
}

TEST_F(DosSettings, WithoutDosCwdTheWorkingFolderInsideADriveIsUsed) {
    support::make_dirs(d_root + "/Disk/Deep");
    drives.unset("DOS_CWD");
    // The working folder stands in for the missing DOS_CWD, so it has to be changed before remap()
    // works out the start folder.
    ASSERT_EQ(chdir((d_root + "/Disk/Deep").c_str()), 0);
    remap();
    EXPECT_EQ(dos_get_drive(), 3);
    EXPECT_EQ(cwd_of(0), "Disk\\Deep");
}

TEST_F(DosSettings, WithoutDosCwdAFolderOnNoDriveBecomesDriveA) {
    // disk1 lies beside the folders of C: and D:, inside neither, and A: is free because SetUp
    // maps only those two.
    std::string disk = tmp / "disk1";
    support::make_dirs(disk);
    support::write_file(disk + "/TQINSTAL.EXE", "x");
    drives.unset("DOS_CWD");
    ASSERT_EQ(chdir(disk.c_str()), 0);
    remap();
    EXPECT_EQ(dos_get_drive(), 0);
    EXPECT_EQ(cwd_of(0), "");
    // The bare name and the A: path must find the same file. A failing attr_of has the 0x8000 bit
    // set, so equality with DOSATTR_NORMAL also shows that the call succeeded.
    EXPECT_EQ(attr_of("tqinstal.exe"), DOSATTR_NORMAL);
    EXPECT_EQ(attr_of("A:\\TQINSTAL.EXE"), DOSATTR_NORMAL);
}

// Diskette images in A: (alone, in a list or joined): no host folder lies on
// that drive, so a working folder on no drive starts on A:, as a PC does.
TEST_F(DosSettings, WithoutDosCwdDisketteImagesInDriveAAreCurrent) {
    if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
    support::write_file(tmp / "files/TQINSTAL.EXE", "x");
    std::string img = tmp / "disk1.img", folder = tmp / "disk2";
    ASSERT_TRUE(support::make_fat_image(img, tmp / "files"));
    support::make_dirs(folder);
    support::make_dirs(tmp / "elsewhere");
    drives.unset("DOS_CWD");
    ASSERT_EQ(chdir((tmp / "elsewhere").c_str()), 0);
    // In all three forms the first disk holds the image's file: the image alone, the image as the
    // first of two disks, and the image joined to an empty folder. One set of checks therefore
    // fits each pass.
    for (const std::string& value : {img, img + ":" + folder, folder + "+" + img}) {
        SCOPED_TRACE(value);
        drives.drive('A', value);
        remap();
        EXPECT_EQ(dos_get_drive(), 0);
        EXPECT_EQ(cwd_of(0), "");
        EXPECT_EQ(attr_of("tqinstal.exe"), DOSATTR_NORMAL);
    }
}

TEST_F(DosSettings, UnmappedDriveFailsAndNamesTheVariableOnce) {
    // Capturing starts before the first failing call, because the notice is expected once for all
    // four calls and would otherwise be missed.
    testing::internal::CaptureStderr();
    uint16_t a;
    EXPECT_EQ(dos_get_attr("Q:\\X", &a), DOSERR_INVALID_DRIVE);
    EXPECT_EQ(dos_mkdir("q:\\X"), DOSERR_INVALID_DRIVE);
    EXPECT_EQ(dos_chdir("Q:"), DOSERR_INVALID_DRIVE);
    char buf[64];
    // 17 is Q: here, counting from 1 for A:.
    EXPECT_EQ(dos_getcwd(17, buf), DOSERR_INVALID_DRIVE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DOS_DRIVE_Q is not set: drive Q: is not mapped\n");
}

TEST_F(DosSettings, SelectDiskReportsLastDriveAndIgnoresUnmappedDrives) {
    testing::internal::CaptureStderr();
    // The return value is the same for a mapped and an unmapped drive, so it tells nothing about
    // success; only dos_get_drive shows whether the drive changed.
    EXPECT_EQ(dos_select_disk(3), 26);
    EXPECT_EQ(dos_get_drive(), 3);
    EXPECT_EQ(dos_select_disk(7), 26);
    EXPECT_EQ(dos_get_drive(), 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DOS_DRIVE_H is not set: drive H: is not mapped\n");
}

TEST_F(DosSettings, CtrlF4ChangesToTheNextDiskAndBackToTheFirst) {
    std::string d1 = tmp / "d1", d2 = tmp / "d2", d3 = tmp / "d3";
    support::write_file(d1 + "/one.txt", "1");
    support::write_file(d2 + "/two.txt", "2");
    // SUB is on the second disk, sub on the third and neither on the first, which gives the
    // changes below one case where the directory survives and one where it is lost.
    support::make_dirs(d2 + "/SUB");
    support::make_dirs(d3 + "/sub");
    drives.drive('A', d1 + ":" + d2 + ":" + d3);
    drives.cwd("A:\\");
    remap();
    EXPECT_EQ(attr_of("ONE.TXT"), DOSATTR_NORMAL);
    EXPECT_EQ(attr_of("TWO.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    host::change_disks();
    EXPECT_EQ(attr_of("ONE.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(attr_of("TWO.TXT"), DOSATTR_NORMAL);
    ASSERT_EQ(dos_chdir("SUB"), DOS_OK);
    host::change_disks();  // d3 has the directory too (another case)
    // The spelling stays as it was on d2, although d3 calls the folder sub; the next check shows
    // that the directory still resolves there.
    EXPECT_EQ(cwd_of(1), "SUB");
    EXPECT_EQ(attr_of("."), DOSATTR_DIRECTORY);
    host::change_disks();  // d1 lacks it: back at the root
    EXPECT_EQ(cwd_of(1), "");
    EXPECT_EQ(attr_of("ONE.TXT"), DOSATTR_NORMAL);
}

// Settings that cannot be honoured end the program at once: one line naming
// the variable, exit status 2.
struct BadSetting {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    // Each '@' in a value, and in line below, is replaced by the path of the test's temporary
    // folder, which is not known when the table is built.
    std::map<std::string, std::string> env;
    bool start_outside;  // start in a folder on no drive
    // Only a prefix is compared. An entry that ends in a newline fixes the whole message, since
    // exactly one line is allowed.
    const char* line;    // start of the expected line
};

// Not built on Machine: a bad setting ends the process, so the settings go to a separate program
// and the test reads its status and output.
class DosSettingErrors : public testing::TestWithParam<BadSetting> {};

TEST_P(DosSettingErrors, EndTheProgramNamingTheVariable) {
    support::TempDir tmp;
    // Only c, c/TQ and outside exist. Entries that need a missing folder rely on names such as
    // @/nowhere, @/gone, @/a and @/b never being created here.
    support::make_dirs(tmp / "c/TQ");
    support::make_dirs(tmp / "outside");
    std::map<std::string, std::string> env;
    // k and v are copies, so filling in the path leaves the shared parameter as it was. "@/c::@/c"
    // takes two rounds, one for each '@'.
    for (auto [k, v] : GetParam().env) {
        for (size_t at; (at = v.find("@")) != std::string::npos;) v.replace(at, 1, tmp.path());
        env[k] = v;
    }
    support::RunOptions options;
    options.env = env;
    // The working folder matters when DOS_CWD is not set: c lies on a drive in entries that map
    // it, while outside lies on none.
    options.cwd = GetParam().start_outside ? tmp / "outside" : tmp / "c";
    support::RunResult r = support::run({support::bin("test-dos-read-keys")}, options);
    EXPECT_EQ(r.status, 2);
    // The program prints "ready" as its first act, so empty output shows that it ended before its
    // own code ran.
    EXPECT_EQ(r.out, "");
    std::string line = GetParam().line;
    for (size_t at; (at = line.find("@")) != std::string::npos;) line.replace(at, 1, tmp.path());
    // rfind with position 0 can match only at the very start, so this asks whether the error text
    // begins with line.
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// To add a case, add an entry; the lambda at the end names its test. Entries for malformed drive
// values can leave out DOS_CWD, because the drive's own message is the one expected.
INSTANTIATE_TEST_SUITE_P(
    Dos, DosSettingErrors,
    testing::Values(
        BadSetting{"MissingFolder",
                   {{"DOS_DRIVE_C", "@/nowhere"}, {"DOS_CWD", "C:\\"}},
                   false,
                   "DOS_DRIVE_C: @/nowhere does not exist (a host folder or a diskette image is needed)\n"},
        BadSetting{"MissingSecondDisk",
                   {{"DOS_DRIVE_B", "@/c:@/gone"}, {"DOS_CWD", "B:\\"}},
                   false,
                   "DOS_DRIVE_B: @/gone does not exist"},
        BadSetting{"EmptyDisk", {{"DOS_DRIVE_C", "@/c::@/c"}}, false, "DOS_DRIVE_C: malformed value"},
        // The form is judged before any folder is looked for.
        BadSetting{"EmptyDiskAfterAMissingOne",
                   {{"DOS_DRIVE_A", "@/a::@/b"}},
                   false,
                   "DOS_DRIVE_A: malformed value \"@/a::@/b\" (host folders or diskette images separated by ':', "
                   "or joined by '+')\n"},
        BadSetting{"EmptyJoinedPart",
                   {{"DOS_DRIVE_A", "@/c++@/c"}},
                   false,
                   "DOS_DRIVE_A: malformed value \"@/c++@/c\" (host folders or diskette images separated by ':', "
                   "or joined by '+')\n"},
        // A '+' that ends a disk joins what it holds ("set.7z+"); one that
        // begins a disk joins it to nothing.
        BadSetting{"JoinedPartAfterAColon", {{"DOS_DRIVE_A", "@/c:+@/c"}}, false, "DOS_DRIVE_A: malformed value"},
        BadSetting{"JoinedPartAtTheStart", {{"DOS_DRIVE_A", "+@/c"}}, false, "DOS_DRIVE_A: malformed value"},
        BadSetting{"JoinEndedTwice", {{"DOS_DRIVE_A", "@/c++"}}, false, "DOS_DRIVE_A: malformed value"},
        BadSetting{"JoinedPartMissing",
                   {{"DOS_DRIVE_A", "@/c:@/c+@/gone"}, {"DOS_CWD", "A:\\"}},
                   false,
                   "DOS_DRIVE_A: @/gone does not exist (a host folder or a diskette image is needed)\n"},
        BadSetting{"CwdWithoutDrive", {{"DOS_DRIVE_C", "@/c"}, {"DOS_CWD", "\\TQ"}}, false, "DOS_CWD: malformed value"},
        BadSetting{"CwdOnUnmappedDrive",
                   {{"DOS_DRIVE_C", "@/c"}, {"DOS_CWD", "E:\\"}},
                   false,
                   "DOS_CWD: drive E: is not mapped (set DOS_DRIVE_E)"},
        BadSetting{"CwdMissing",
                   {{"DOS_DRIVE_C", "@/c"}, {"DOS_CWD", "C:\\TQ\\NONE"}},
                   false,
                   "DOS_CWD: directory C:\\TQ\\NONE does not exist"},
        // Checked at start by every program, not only when a DOS program runs.
        BadSetting{"MalformedProgramTimeout",
                   {{"DOS_DRIVE_C", "@/c"}, {"DOS_CWD", "C:\\"}, {"DOS_PROGRAM_TIMEOUT", "3m"}},
                   false,
                   "DOS_PROGRAM_TIMEOUT: malformed value \"3m\" (whole seconds from 1, such as 180)\n"},
        // The line says how to mend it.
        BadSetting{"StartOnNoDriveWithATaken",
                   {{"DOS_DRIVE_A", "@/c"}},
                   true,
                   "DOS_CWD is not set and the working folder @/outside lies on no drive, but drive A: is taken by "
                   "DOS_DRIVE_A: cd into the diskette's folder, or set DOS_CWD (DOS_CWD='A:\\' starts on drive A:)\n"}),
    [](const testing::TestParamInfo<BadSetting>& info) { return info.param.name; });

}  // namespace
