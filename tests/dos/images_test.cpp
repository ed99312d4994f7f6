// Diskette images as drives: their files come through mtools with names,
// contents, dates and the read-only attribute; every write fails as on a
// write-protected diskette and the image stays as it was; a changed medium is
// noticed at the next key wait.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>

#include "platform/disks/disk.h"
#include "platform/dos/dos_host.h"
#include "tests/dos/machine.h"
#include "tests/support/fat_patch.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/terminal_screen.h"

using dostest::Machine;

namespace {

// Entries of a folder, hidden ones left out; -1 when it cannot be read.
int entries_in(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return -1;
    int n = 0;
    while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
    return n;
}

using support::local_time;

class DosImages : public Machine {
protected:
    bool started = false;
    void SetUp() override {
        if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
        Machine::SetUp();
        started = true;
    }
    void TearDown() override {
        if (started) Machine::TearDown();
    }

    // An image of the files below tmp/NAME-files, written by `fill`.
    std::string image(const std::string& name, const std::map<std::string, std::string>& files,
                      const std::vector<std::string>& read_only = {}, int size_kb = 1440) {
        std::string folder = tmp / (name + "-files");
        for (const auto& [path, content] : files) support::write_file(folder + "/" + path, content);
        std::string img = tmp / name;
        EXPECT_TRUE(support::make_fat_image(img, folder, read_only, size_kb));
        return img;
    }

    void map_a(const std::string& value) { drives.drive('A', value).cwd("A:\\").start(); }
};

// test-dos-read-keys on the image (or disks) in drive A:, its TMPDIR own_tmp,
// started with keys from a pipe that never sends one (its writing end in
// *keys_out); stderr to err_file, PATH as given.
pid_t start_waiting(const std::string& img, const std::string& own_tmp, int* keys_out,
                    const std::string& err_file = "/dev/null", const std::string& path = "/usr/bin:/bin") {
    int keys[2];
    if (pipe(keys) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(keys[0], 0);
        close(keys[0]);
        close(keys[1]);
        int err = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) dup2(err, 2);
        support::exec_or_exit({support::bin("test-dos-read-keys"), "--disk"},
                              {"DOS_DRIVE_A=" + img, "DOS_CWD=A:\\", "TMPDIR=" + own_tmp, "PATH=" + path});
    }
    close(keys[0]);
    *keys_out = keys[1];
    return pid;
}

TEST_F(DosImages, FilesComeThroughWithNamesContentsDatesAndReadOnly) {
    std::string folder = tmp / "disk-files";
    support::write_file(folder + "/TQ.CNF", "config\r\n");
    support::write_file(folder + "/SUB/DEEP/F.TXT", "deep");
    support::write_file(folder + "/RO.TXT", "locked");
    support::set_mtime(folder + "/TQ.CNF", local_time(1995, 3, 4, 5, 6, 8));
    support::set_mtime(folder + "/SUB/DEEP/F.TXT", local_time(1991, 12, 31, 23, 59, 58));
    std::string img = tmp / "disk.img";
    ASSERT_TRUE(support::make_fat_image(img, folder, {"RO.TXT"}, 720));
    map_a(img);

    EXPECT_EQ(attr_of("A:\\TQ.CNF"), DOSATTR_NORMAL);
    EXPECT_EQ(attr_of("a:\\tq.cnf"), DOSATTR_NORMAL);
    EXPECT_EQ(attr_of("A:\\RO.TXT"), DOSATTR_READONLY);
    EXPECT_EQ(attr_of("A:\\SUB\\DEEP"), DOSATTR_DIRECTORY);
    EXPECT_EQ(dos_read_file("A:\\TQ.CNF"), "config\r\n");
    EXPECT_EQ(dos_read_file("A:\\SUB\\DEEP\\F.TXT"), "deep");
    EXPECT_EQ(dos_read_file("A:\\RO.TXT"), "locked");
    struct Stamp {
        const char* path;
        uint16_t date, time;
    };
    for (const Stamp& s :
         {Stamp{"A:\\TQ.CNF", uint16_t((15 << 9) | (3 << 5) | 4), uint16_t((5 << 11) | (6 << 5) | 4)},
          Stamp{"A:\\SUB\\DEEP\\F.TXT", uint16_t((11 << 9) | (12 << 5) | 31), uint16_t((23 << 11) | (59 << 5) | 29)}}) {
        SCOPED_TRACE(s.path);
        uint16_t h, date = 0, time = 0;
        ASSERT_EQ(dos_open(s.path, DOSOPEN_READ, &h), DOS_OK);
        EXPECT_EQ(dos_get_ftime(h, &date, &time), DOS_OK);
        EXPECT_EQ(date, s.date);
        EXPECT_EQ(time, s.time);
        dos_close(h);
    }
    EXPECT_TRUE(host::drive_write_protected(0));
    EXPECT_FALSE(host::drive_write_protected(2));
    // The drive's root is a host folder with the disk's files, apart from the image.
    std::string root = host::drive_root(0);
    EXPECT_NE(root.find("tabrix-disks-"), std::string::npos) << root;
    EXPECT_EQ(support::read_file(root + "/TQ.CNF"), "config\r\n");
}

TEST_F(DosImages, AnEmptyImageIsAnEmptyDrive) {
    map_a(image("empty.img", {}, {}, 160));
    EXPECT_EQ(attr_of("A:\\"), DOSATTR_DIRECTORY);
    EXPECT_EQ(attr_of("A:\\X"), 0x8000 | DOSERR_FILE_NOT_FOUND);
}

// Nothing of a diskette is a host program: no file that comes off an image
// has an execute bit, a program's first bytes and its folder whatever they
// are (DOSBox needs none), so that no exec can start one, as root neither.
TEST_F(DosImages, NoFileOfAnImageCanBeRunOnTheHost) {
    std::string folder = tmp / "disk-files";
    const std::map<std::string, std::string> files = {{"TQEXE.EXE", "MZ"},
                                                      {"TQSET.EXE", "#!/bin/sh\ntouch " + tmp / "ran" + "\n"},
                                                      {"SUB/TRUE.COM", support::read_file("/bin/true")},
                                                      {"TQ.CNF", "c"}};
    for (const auto& [path, content] : files) {
        support::write_file(folder + "/" + path, content);
        chmod((folder + "/" + path).c_str(), 0755);
    }
    ASSERT_TRUE(support::make_fat_image(tmp / "disk.img", folder, {"SUB/TRUE.COM"}));
    map_a(tmp / "disk.img");
    for (const auto& [name, content] : files) {
        SCOPED_TRACE(name);
        std::string path = host::drive_root(0) + "/" + name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07111, 0u);
        EXPECT_NE(access(path.c_str(), X_OK), 0);
    }
    EXPECT_FALSE(host::drive_is_host_folder(0));
}

// Every DOS service that would write to the diskette fails with error 19.
struct ProtectedWrite {
    const char* name;
    uint16_t (*call)();
    uint16_t error;
};

// The result of an opening call; a handle it gave is closed again.
uint16_t created(const char* path) {
    uint16_t h = 0;
    uint16_t err = dos_create(path, DOSATTR_NORMAL, &h);
    if (!err) dos_close(h);
    return err;
}

uint16_t opened(const char* path, uint8_t mode) {
    uint16_t h = 0;
    uint16_t err = dos_open(path, mode, &h);
    if (!err) dos_close(h);
    return err;
}

uint16_t appended(const char* path) {
    uint16_t h = 0;
    uint16_t err = host::dos_open_append(path, DOSOPEN_WRITE, &h);
    if (!err) dos_close(h);
    return err;
}

TEST_F(DosImages, EveryWriteFailsAsOnAWriteProtectedDiskette) {
    std::string img = image("disk.img", {{"TQ.CNF", "config"}, {"RO.TXT", "r"}, {"EMPTY/KEEP", ""}}, {"RO.TXT"});
    // An empty folder on the image, for the removal.
    support::make_dirs(tmp / "two-files/GONE");
    std::string img2 = tmp / "two.img";
    support::write_file(tmp / "two-files/X", "x");
    ASSERT_TRUE(support::make_fat_image(img2, tmp / "two-files"));
    std::string before = support::read_file(img), before2 = support::read_file(img2);
    const ProtectedWrite cases[] = {
        {"create new", [] { return created("A:\\NEW.TXT"); }, DOSERR_WRITE_PROTECT},
        {"create over", [] { return created("A:\\TQ.CNF"); }, DOSERR_WRITE_PROTECT},
        // DOS sees the read-only entry before it would write.
        {"create over read-only", [] { return created("A:\\RO.TXT"); }, DOSERR_ACCESS_DENIED},
        {"open for writing", [] { return opened("A:\\TQ.CNF", DOSOPEN_WRITE); }, DOSERR_WRITE_PROTECT},
        {"open for both", [] { return opened("A:\\TQ.CNF", DOSOPEN_READWRITE); }, DOSERR_WRITE_PROTECT},
        {"append", [] { return appended("A:\\TQ.CNF"); }, DOSERR_WRITE_PROTECT},
        {"append to a new file", [] { return appended("A:\\NEW.TXT"); }, DOSERR_WRITE_PROTECT},
        {"delete", [] { return dos_delete("A:\\TQ.CNF"); }, DOSERR_WRITE_PROTECT},
        {"make directory", [] { return dos_mkdir("A:\\NEWDIR"); }, DOSERR_WRITE_PROTECT},
        {"remove directory", [] { return dos_rmdir("B:\\GONE"); }, DOSERR_WRITE_PROTECT},
        {"set date and time",
         [] {
             uint16_t h;
             if (uint16_t err = dos_open("A:\\TQ.CNF", DOSOPEN_READ, &h)) return err;
             uint16_t err = dos_set_ftime(h, (10 << 9) | (1 << 5) | 1, 0);
             dos_close(h);
             return err;
         },
         DOSERR_WRITE_PROTECT},
    };
    drives.drive('B', img2);
    map_a(img);
    for (const ProtectedWrite& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.error);
    }
    // The C library's streams say so too.
    errno = 0;
    EXPECT_EQ(dos_fopen("A:\\TQ.CNF", "w"), nullptr);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(dos_fopen("A:\\NEW.TXT", "a"), nullptr);
    // Reading still works, and so does the null device.
    EXPECT_EQ(dos_read_file("A:\\TQ.CNF"), "config");
    uint16_t h;
    EXPECT_EQ(dos_create("A:\\NUL", DOSATTR_NORMAL, &h), DOS_OK);
    dos_close(h);
    // Neither the image nor the files read from it changed.
    EXPECT_EQ(support::read_file(img), before);
    EXPECT_EQ(support::read_file(img2), before2);
    EXPECT_EQ(attr_of("A:\\NEW.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(attr_of("A:\\NEWDIR"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(attr_of("B:\\GONE"), DOSATTR_DIRECTORY);
}

TEST_F(DosImages, CtrlF4BringsAnImageDiskAndTakesItsFilesAwayAgain) {
    std::string folder = tmp / "folder-disk";
    support::write_file(folder + "/DISK.TXT", "folder");
    std::string img = image("disk2.img", {{"DISK.TXT", "image"}, {"SUB/X", "x"}});
    map_a(folder + ":" + img);
    EXPECT_EQ(dos_read_file("DISK.TXT"), "folder");
    EXPECT_FALSE(host::drive_write_protected(0));
    host::change_disks();
    EXPECT_EQ(dos_read_file("DISK.TXT"), "image");
    EXPECT_TRUE(host::drive_write_protected(0));
    std::string extracted = host::drive_root(0);
    ASSERT_EQ(dos_chdir("SUB"), DOS_OK);
    host::change_disks();
    EXPECT_EQ(dos_read_file("DISK.TXT"), "folder");
    EXPECT_EQ(cwd_of(1), "");
    EXPECT_FALSE(support::exists(extracted));  // an image's files go when it leaves the drive
    host::change_disks();
    EXPECT_EQ(dos_read_file("A:\\DISK.TXT"), "image");
}

TEST_F(DosImages, AChangedImageIsReadAgainAndItsRootIsCurrent) {
    std::string one = image("one.img", {{"DISK.TXT", "one"}, {"SUB/X", "x"}});
    std::string two = image("two.img", {{"DISK.TXT", "two"}, {"SUB/X", "y"}});
    std::string in_drive = tmp / "drive.img";
    ASSERT_EQ(rename(one.c_str(), in_drive.c_str()), 0);
    map_a(in_drive);
    ASSERT_EQ(dos_chdir("SUB"), DOS_OK);
    host::check_media();  // nothing changed: nothing happens
    EXPECT_EQ(cwd_of(1), "SUB");
    ASSERT_EQ(rename(two.c_str(), in_drive.c_str()), 0);
    EXPECT_EQ(dos_read_file("A:\\DISK.TXT"), "one");  // not before the key wait
    host::check_media();
    EXPECT_EQ(dos_read_file("A:\\DISK.TXT"), "two");
    EXPECT_EQ(cwd_of(1), "");  // the new diskette's root, though it has SUB too
    // Written over in place (same inode): noticed as well.
    std::string three = image("three.img", {{"DISK.TXT", "three"}});
    support::write_file(in_drive, support::read_file(three));
    host::check_media();
    EXPECT_EQ(dos_read_file("A:\\DISK.TXT"), "three");
    // A broken image is an empty drive until it is mended.
    support::write_file(in_drive, std::string(1474560, 'x'));
    testing::internal::CaptureStderr();
    host::check_media();
    EXPECT_EQ(
        testing::internal::GetCapturedStderr().rfind("DOS_DRIVE_A: " + in_drive + " is not a FAT diskette image", 0),
        0u);
    EXPECT_EQ(attr_of("A:\\DISK.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(dos_mkdir("A:\\NEW"), DOSERR_WRITE_PROTECT);
    support::write_file(in_drive, support::read_file(three));
    host::check_media();
    EXPECT_EQ(dos_read_file("A:\\DISK.TXT"), "three");
}

TEST_F(DosImages, AFolderPathThatLeadsElsewhereIsNoticed) {
    std::string one = tmp / "one", two = tmp / "two", link = tmp / "drive";
    support::write_file(one + "/DISK.TXT", "one");
    support::write_file(one + "/SUB/X", "x");
    support::write_file(two + "/DISK.TXT", "two");
    support::make_dirs(two + "/SUB");
    ASSERT_EQ(symlink(one.c_str(), link.c_str()), 0);
    map_a(link);
    ASSERT_EQ(dos_chdir("SUB"), DOS_OK);
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(two.c_str(), link.c_str()), 0);
    host::check_media();
    EXPECT_EQ(dos_read_file("A:\\DISK.TXT"), "two");
    EXPECT_EQ(cwd_of(1), "");
    char real[PATH_MAX];
    ASSERT_NE(realpath(two.c_str(), real), nullptr);
    EXPECT_EQ(host::drive_root(0), real);
}

TEST_F(DosImages, ThePrivateFoldersGoOnRequestAndAtExit) {
    map_a(image("disk.img", {{"DISK.TXT", "one"}}));
    std::string root = host::drive_root(0);
    ASSERT_TRUE(support::exists(root + "/DISK.TXT"));
    host::discard_private_folders();
    EXPECT_FALSE(support::exists(root));
    host::discard_private_folders();  // again: nothing left to do
    remap();                          // a new private folder for the next machine
    EXPECT_EQ(dos_read_file("A:\\DISK.TXT"), "one");

    // A program leaves nothing behind in its temporary folder.
    std::string own_tmp = tmp / "own-tmp";
    support::make_dirs(own_tmp);
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", tmp / "disk.img"}, {"DOS_CWD", "A:\\"}, {"TMPDIR", own_tmp}};
    o.input = "x";
    support::RunResult r = support::run({support::bin("test-dos-read-keys"), "--disk"}, o);
    EXPECT_EQ(r.out, "ready\n78 one\n");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(entries_in(own_tmp), 0);
}

// A signal that ends the program takes the private folder with it, also with
// keys from a pipe, where no terminal handler is in place.
TEST_F(DosImages, TheirPrivateFolderGoesWhenASignalEndsTheProgram) {
    std::string img = image("disk.img", {{"DISK.TXT", "one"}});
    std::string own_tmp = tmp / "own-tmp";
    support::make_dirs(own_tmp);
    for (int sig : {SIGTERM, SIGHUP, SIGUSR1}) {
        SCOPED_TRACE(sig);
        int keys = -1;
        pid_t pid = start_waiting(img, own_tmp, &keys);
        ASSERT_GT(pid, 0);
        // The image is read, then the program waits for a key that never comes.
        auto read = [&] {
            for (const std::string& e : support::list_dir(own_tmp))
                if (support::exists(own_tmp + "/" + e + "/disk-1/DISK.TXT")) return true;
            return false;
        };
        for (int waited = 0; !read() && waited < 20000; waited += 10) usleep(10000);
        ASSERT_EQ(entries_in(own_tmp), 1);
        ASSERT_TRUE(read());
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(keys);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_EQ(entries_in(own_tmp), 0);
    }
}

// A child uses the image's files where its parent extracted them: command.com
// makes no private folder of its own, so that its exec leaves nothing, and
// the program it runs sees the same files.
TEST_F(DosImages, AChildUsesTheFilesItsParentExtractedAndMakesNoFolderOfItsOwn) {
    std::string img = image("disk.img", {{"DISK.TXT", "one"}});
    std::string own_tmp = tmp / "own-tmp";
    support::make_dirs(own_tmp);
    // Run through command.com: the private folders there while it runs.
    support::write_file(c_root + "/SHOW.COM", "#!/bin/sh\nls \"$TMPDIR\"/tabrix-disks-*/ | grep -c child\nexit 0\n");
    chmod((c_root + "/SHOW.COM").c_str(), 0755);
    support::RunOptions o;
    o.env = {
        {"DOS_DRIVE_C", c_root}, {"DOS_CWD", "C:\\"}, {"TMPDIR", own_tmp}, {"COMSPEC", support::bin("command.com")}};
    // Joined images too, whose parts a child takes side by side.
    std::string two = image("two.img", {{"TWO.TXT", "two"}});
    support::RunResult r;
    for (const std::string& drive : {img + "+" + two, img}) {
        SCOPED_TRACE(drive);
        o.env["DOS_DRIVE_A"] = drive;
        r = support::run({support::bin("test-dos-show-machine")}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_NE(r.out.find("\n0\nstatus 0\n"), std::string::npos) << r.out;
        EXPECT_EQ(entries_in(own_tmp), 0);
    }

    // The program's own child (the same program as the processor) sees the
    // parent's folder as A:'s files.
    o.env["COMSPEC"] = support::bin("test-dos-show-machine");
    r = support::run({support::bin("test-dos-show-machine")}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    size_t files = r.out.find("  files ["), child = r.out.find("child\n");
    ASSERT_NE(files, std::string::npos) << r.out;
    ASSERT_NE(child, std::string::npos) << r.out;
    std::string line = r.out.substr(files, r.out.find('\n', files) - files + 1);
    EXPECT_EQ(line.rfind("  files [" + own_tmp + "/tabrix-disks-", 0), 0u) << line;
    EXPECT_NE(r.out.find(line, child), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status 0\nfiles after: kept\n"), std::string::npos) << r.out;
    EXPECT_EQ(entries_in(own_tmp), 0);
}

// Of disks joined with '+', a child reads again only the image that changed
// since its parent read it, into its own folder inside the parent's, and
// leaves the parent's files as they were.
TEST_F(DosImages, AChildReadsAgainOnlyTheImageThatChanged) {
    std::string one = image("one.img", {{"ONE.TXT", "one"}});
    std::string two = image("two.img", {{"TWO.TXT", "two"}});
    std::string own_tmp = tmp / "own-tmp";
    support::make_dirs(own_tmp);
    // The processor changes the second image's time, then becomes the
    // program (exec keeps its parent).
    std::string processor = tmp / "processor";
    support::write_file(processor, "#!/bin/sh\ntouch -d @1000000000 " + support::shell_quote(two) + "\nexec " +
                                       support::shell_quote(support::bin("test-dos-show-machine")) + " \"$@\"\n");
    chmod(processor.c_str(), 0755);
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", one + "+" + two}, {"DOS_CWD", "A:\\"}, {"TMPDIR", own_tmp}, {"COMSPEC", processor}};
    support::RunResult r = support::run({support::bin("test-dos-show-machine")}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    size_t child = r.out.find("child\n");
    ASSERT_NE(child, std::string::npos) << r.out;
    auto files_of = [&](size_t from) {
        size_t at = r.out.find("  files [", from);
        return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
    };
    std::string parent_files = files_of(0), child_files = files_of(child);
    // Last part first: two, then one.
    size_t split = parent_files.find("] [");
    ASSERT_NE(split, std::string::npos) << parent_files;
    std::string parent_two = parent_files.substr(9, split - 9), parent_one = parent_files.substr(split + 3);
    parent_one.pop_back();
    std::string top = parent_two.substr(0, parent_two.rfind('/'));
    EXPECT_EQ(top.rfind(own_tmp + "/tabrix-disks-", 0), 0u) << top;
    EXPECT_EQ(child_files.rfind("  files [" + top + "/child-", 0), 0u) << child_files;
    EXPECT_NE(child_files.find("] [" + parent_one + "]"), std::string::npos) << child_files;
    EXPECT_NE(r.out.find("status 0\nfiles after: kept\n"), std::string::npos) << r.out;
    EXPECT_EQ(entries_in(own_tmp), 0);
}

// The private folders of a process that is gone are removed by the next run:
// only folders of ours, named KIND-PID-XXXXXX, whose PID runs no process (or
// is the new run's own) and that no living owner holds locked.
TEST_F(DosImages, StalePrivateFoldersOfDeadProcessesAreRemovedByTheNextRun) {
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    std::string own_tmp = tmp / "own-tmp", d = std::to_string(dead), live = std::to_string(getpid());
    support::make_dirs(own_tmp);
    auto folder = [&](const std::string& name, mode_t mode) {
        support::write_file(own_tmp + "/" + name + "/disk-1/F.TXT", "left");
        chmod((own_tmp + "/" + name).c_str(), mode);
    };
    folder("tabrix-disks-" + d + "-aB3dE6", 0700);
    folder("tabrix-dosbox-" + d + "-Zz09aa", 0700);
    folder("tabrix-disks-" + live + "-keep01", 0700);  // its owner runs
    folder("tabrix-disks-" + d + "-open77", 0755);     // others may enter: not one of ours
    folder("tabrix-disks-" + d + "-toolong7", 0700);   // not our pattern
    folder("tabrix-disks-x" + d + "-abcdef", 0700);    // not our pattern
    folder("other-" + d + "-abcdef", 0700);            // not our pattern
    folder("tabrix-disks-" + d + "-locked", 0700);     // a living owner holds it
    support::write_file(own_tmp + "/tabrix-disks-" + d + "-afile1", "a file");
    symlink((own_tmp + "/tabrix-disks-" + live + "-keep01").c_str(),
            (own_tmp + "/tabrix-disks-" + d + "-linked").c_str());
    int lock = open((own_tmp + "/tabrix-disks-" + d + "-locked").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);

    support::RunOptions o;
    o.env = {{"DOS_DRIVE_C", c_root}, {"DOS_CWD", "C:\\"}, {"TMPDIR", own_tmp}};
    support::RunResult r = support::run({support::bin("test-dos-show-machine"), "/c", "show"}, o);
    close(lock);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> kept = {"other-" + d + "-abcdef",           "tabrix-disks-" + d + "-afile1",
                                     "tabrix-disks-" + d + "-linked",    "tabrix-disks-" + d + "-locked",
                                     "tabrix-disks-" + d + "-open77",    "tabrix-disks-" + d + "-toolong7",
                                     "tabrix-disks-" + live + "-keep01", "tabrix-disks-x" + d + "-abcdef"};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(support::list_dir(own_tmp), kept);
    EXPECT_EQ(support::read_file(own_tmp + "/tabrix-disks-" + live + "-keep01/disk-1/F.TXT"), "left");
}

// What a file that is no diskette image gives at start: status 2, one line.
struct NotAnImage {
    const char* name;
    std::string (*make)(const std::string& path);  // returns the expected line's start
};

TEST_F(DosImages, AFileThatIsNoFatImageIsASettingError) {
    const NotAnImage cases[] = {
        {"random bytes",
         [](const std::string& p) {
             support::write_file(p, std::string(1474560, '\x5a'));
             return "DOS_DRIVE_A: " + p + " is not a FAT diskette image (mtools: ";
         }},
        {"too small",
         [](const std::string& p) {
             support::write_file(p, "text");
             return "DOS_DRIVE_A: " + p +
                    " is not a FAT diskette image (4 bytes; a diskette holds 160 KB to 2.88 MB)\n";
         }},
        {"too large",
         [](const std::string& p) {
             support::write_file(p, std::string(2949121, 0));
             return "DOS_DRIVE_A: " + p +
                    " is not a FAT diskette image (2949121 bytes; a diskette holds 160 KB to 2.88 MB)\n";
         }},
        {"a FIFO",
         [](const std::string& p) {
             mkfifo(p.c_str(), 0600);
             return "DOS_DRIVE_A: " + p + " is neither a folder nor a diskette image\n";
         }},
    };
    int n = 0;
    for (const NotAnImage& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = tmp / ("bad" + std::to_string(++n) + ".img");
        std::string line = c.make(path);
        // The second disk of a list is checked as well.
        for (const std::string& value : {path, image("good" + std::to_string(n) + ".img", {}) + ":" + path}) {
            support::RunOptions o;
            o.env = {{"DOS_DRIVE_A", value}, {"DOS_CWD", "A:\\"}};
            o.timeout_seconds = 20;
            support::RunResult r = support::run({support::bin("test-dos-read-keys")}, o);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
}

// A program waiting for keys from a pipe: the medium is changed while it
// waits, and the next key already sees the new one.
struct MediumChange {
    const char* name;
    void (*change)(const std::string& drive, const std::string& two);
};

TEST_F(DosImages, AChangedMediumIsNoticedAtTheNextKeyWait) {
    const MediumChange cases[] = {
        {"image replaced",
         [](const std::string& drive, const std::string& two) { ASSERT_EQ(rename(two.c_str(), drive.c_str()), 0); }},
        {"image written over",
         [](const std::string& drive, const std::string& two) { support::write_file(drive, support::read_file(two)); }},
        {"link re-pointed",
         [](const std::string& drive, const std::string& two) {
             ASSERT_EQ(unlink(drive.c_str()), 0);
             ASSERT_EQ(symlink(two.c_str(), drive.c_str()), 0);
         }},
    };
    int n = 0;
    for (const MediumChange& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tag = std::to_string(++n);
        std::string drive = tmp / ("drive" + tag), two;
        if (std::string(c.name) == "link re-pointed") {
            support::write_file(tmp / ("one" + tag) + "/DISK.TXT", "one\r\n");
            two = tmp / ("two" + tag);
            support::write_file(two + "/DISK.TXT", "two\r\n");
            ASSERT_EQ(symlink((tmp / ("one" + tag)).c_str(), drive.c_str()), 0);
        } else {
            std::string one = image("one" + tag + ".img", {{"DISK.TXT", "one\r\n"}});
            two = image("two" + tag + ".img", {{"DISK.TXT", "two\r\n"}});
            ASSERT_EQ(rename(one.c_str(), drive.c_str()), 0);
        }
        support::RunOptions o;
        o.env = {{"DOS_DRIVE_A", drive}, {"DOS_CWD", "A:\\"}};
        o.input = "a";
        int step = 0;
        o.on_output = [&](const std::string& out, std::string* more, bool* end) {
            if (step == 0 && out.find("61 one\n") != std::string::npos) {
                step = 1;
                c.change(drive, two);
                *more += "b";
            } else if (step == 1 && out.find("62 ") != std::string::npos) {
                *end = true;
            }
        };
        support::RunResult r = support::run({support::bin("test-dos-read-keys"), "--disk"}, o);
        EXPECT_EQ(r.out, "ready\n61 one\n62 two\n");
        EXPECT_EQ(r.status, 130);
    }
}

// The hostile images of fat_patch.h, each with the line that refuses it.
struct Hostile {
    const char* name;
    std::function<bool(const std::string& image, const std::string& work)> make;
    const char* why;
};

const Hostile hostile_images[] = {
    {"truncated.img", fatpatch::make_truncated, "damaged image (truncated: 921600 of 1474560 bytes)"},
    {"cross.img", fatpatch::make_cross_linked, "damaged image (cross-linked clusters)"},
    {"cyclic.img", fatpatch::make_cyclic_chain, "damaged image (cyclic cluster chain)"},
    {"cycle.img", fatpatch::make_directory_cycle, "damaged image (directory cycle)"},
    {"bomb.img", fatpatch::make_shared_chain, "damaged image (its files add up to 1408721920 bytes; it holds 1457664)"},
};

// A temporary path for a shell line: it holds no quote.
std::string in_quotes(const std::string& path) { return "'" + path + "'"; }

bool have_fsck() {
    return !support::find_in_path("fsck.fat").empty() || support::exists("/usr/sbin/fsck.fat") ||
           support::exists("/sbin/fsck.fat");
}

class DosHostileImages : public DosImages {
protected:
    void SetUp() override {
        if (!have_fsck()) GTEST_SKIP() << "dosfstools is not installed";
        DosImages::SetUp();
    }
    std::string make(const Hostile& h, const std::string& as = "") {
        std::string work = tmp / ("work-" + std::string(h.name));
        support::make_dirs(work);
        std::string path = tmp / (as.empty() ? h.name : as);
        EXPECT_TRUE(h.make(path, work)) << h.name;
        return path;
    }
};

// At start, in the drive or as a later disk of its list: status 2 and one
// line naming the image and its setting; nothing of it is read, nothing is
// left in TMPDIR.
TEST_F(DosHostileImages, ADamagedImageIsASettingErrorNamingItAtStart) {
    std::string good = image("good.img", {{"DISK.TXT", "good"}});
    std::string own_tmp = tmp / "own-tmp";
    support::make_dirs(own_tmp);
    for (const Hostile& h : hostile_images) {
        SCOPED_TRACE(h.name);
        std::string bad = make(h);
        for (const std::string& value : {bad, good + ":" + bad}) {
            support::RunOptions o;
            o.env = {{"DOS_DRIVE_A", value}, {"DOS_CWD", "A:\\"}, {"TMPDIR", own_tmp}};
            support::RunResult r = support::run({support::bin("test-dos-read-keys"), "--disk"}, o);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "DOS_DRIVE_A: " + bad + ": " + h.why + "\n");
            EXPECT_EQ(entries_in(own_tmp), 0);
        }
    }
}

// Images read side by side are told in their order: of several damaged ones
// the first is named, also when a later one is refused sooner (a truncated
// image at minfo, before the bomb's listing is judged), joined or listed.
TEST_F(DosHostileImages, OfSeveralDamagedImagesTheFirstIsNamed) {
    std::string good = image("good.img", {{"DISK.TXT", "good"}});
    std::string own_tmp = tmp / "own-tmp";
    support::make_dirs(own_tmp);
    const std::pair<size_t, size_t> pairs[] = {{4, 0}, {0, 4}, {3, 1}, {2, 3}};
    for (const auto& [first, second] : pairs) {
        std::string one = make(hostile_images[first], "first.img"), two = make(hostile_images[second], "second.img");
        for (const std::string& value : {good + "+" + one + "+" + two, good + ":" + one + ":" + two,
                                         one + "+" + good + ":" + two, good + ":" + one + "+" + two}) {
            SCOPED_TRACE(value);
            support::RunOptions o;
            o.env = {{"DOS_DRIVE_A", value}, {"DOS_CWD", "A:\\"}, {"TMPDIR", own_tmp}};
            support::RunResult r = support::run({support::bin("test-dos-read-keys"), "--disk"}, o);
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "DOS_DRIVE_A: " + one + ": " + hostile_images[first].why + "\n");
            EXPECT_EQ(entries_in(own_tmp), 0);
        }
    }
}

// After Ctrl-F4 or at a media check: the empty write-protected stand-in and
// one line; the next good disk is read again.
TEST_F(DosHostileImages, ADamagedImageAfterADiskChangeIsAnEmptyWriteProtectedDrive) {
    for (const Hostile& h : hostile_images) {
        SCOPED_TRACE(h.name);
        std::string one = image("one.img", {{"DISK.TXT", "one"}});
        std::string two = image("two.img", {{"DISK.TXT", "two"}, {"TQ.HFC", "h"}});
        std::string bad = make(h, "bad.img");
        map_a(one + ":" + two);
        // The second diskette is damaged once the machine runs.
        ASSERT_EQ(rename(bad.c_str(), two.c_str()), 0);
        testing::internal::CaptureStderr();
        host::change_disks();
        EXPECT_EQ(
            testing::internal::GetCapturedStderr(),
            "DOS_DRIVE_A: " + two + ": " + h.why + "\nCtrl-F4: now in the drive: A: disk 2 of 2 \u2014 two.img\n");
        EXPECT_EQ(attr_of("A:\\DISK.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
        EXPECT_EQ(attr_of("A:\\TQ.HFC"), 0x8000 | DOSERR_FILE_NOT_FOUND);
        EXPECT_EQ(dos_mkdir("A:\\NEW"), DOSERR_WRITE_PROTECT);
        EXPECT_TRUE(host::drive_write_protected(0));
        host::change_disks();
        EXPECT_EQ(dos_read_file("A:\\DISK.TXT"), "one");

        // The diskette in the drive changed to a damaged one: the next key wait sees it.
        std::string again = make(h, "again.img");
        ASSERT_EQ(rename(again.c_str(), one.c_str()), 0);
        testing::internal::CaptureStderr();
        host::check_media();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "DOS_DRIVE_A: " + one + ": " + h.why + "\n");
        EXPECT_EQ(attr_of("A:\\DISK.TXT"), 0x8000 | DOSERR_FILE_NOT_FOUND);
        EXPECT_EQ(dos_mkdir("A:\\NEW"), DOSERR_WRITE_PROTECT);
    }
}

TEST_F(DosHostileImages, AFileIsFoundByItsDosNameWhateverLongNameItCarries) {
    std::string work = tmp / "work-long";
    support::make_dirs(work);
    ASSERT_TRUE(fatpatch::make_long_named(tmp / "long.img", work));
    map_a(tmp / "long.img");
    EXPECT_EQ(dos_read_file("A:\\TQ.CNF"), "config\r\n");
    EXPECT_EQ(dos_read_file("a:\\tq.cnf"), "config\r\n");
    EXPECT_EQ(attr_of("A:\\TABRIX~1.CNF"), 0x8000 | DOSERR_FILE_NOT_FOUND);
    EXPECT_EQ(entries_in(host::drive_root(0)), 1);
}

// A tree deeper than DOS can name is read and used, and goes with the
// private folder.
TEST_F(DosHostileImages, AFolderTreeOfAnyDepthIsReadUsedAndRemoved) {
    std::string work = tmp / "work-deep";
    support::make_dirs(work);
    ASSERT_TRUE(fatpatch::make_deep_folders(tmp / "deep.img", work, 100));
    map_a(tmp / "deep.img");
    std::string root = host::drive_root(0), host_path = root;
    for (int i = 0; i < 100; ++i) host_path += "/D";
    EXPECT_EQ(support::read_file(host_path + "/F.TXT"), "at the bottom");
    EXPECT_EQ(attr_of("A:\\D\\D\\D\\D\\D\\D\\D\\D\\D\\D"), DOSATTR_DIRECTORY);
    host::discard_private_folders();
    EXPECT_FALSE(support::exists(root));
}

// The image whose 1,006 entries share one chain is refused before anything
// is extracted: in a TMPDIR of 4 MB (which the extraction would fill many
// times over) the line is the image's damage, and nothing is left.
TEST_F(DosHostileImages, ExtractionIsBoundedByTheImage) {
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string bomb = make(hostile_images[4]);
    std::string own_tmp = tmp / "small-tmp";
    support::make_dirs(own_tmp);
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", bomb}, {"DOS_CWD", "A:\\"}, {"TMPDIR", own_tmp}};
    std::string script =
        "\"$@\"; status=$?; ls -A \"$TMPDIR\"; df -k --output=used \"$TMPDIR\" | tail -1 | tr -d ' '; exit $status";
    support::RunResult r = support::run_with_tmpfs_limits(
        own_tmp, 4096, 0, {"/bin/sh", "-c", script, "sh", support::bin("test-dos-read-keys")}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "DOS_DRIVE_A: " + bomb + ": " + hostile_images[4].why + "\n");
    EXPECT_EQ(r.out, "0\n");  // nothing listed, no block used
}

// A TMPDIR with no room is named as such: for the image's copy, for its
// files, for the private folder itself.
TEST_F(DosHostileImages, AFullTmpdirIsCalledAFullTmpdir) {
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no tmpfs can be mounted here";
    std::string img = image("big.img", {{"TQ.HFC", std::string(1200000, 'h')}, {"DISK.TXT", "big"}});
    std::string own_tmp = tmp / "small-tmp";
    support::make_dirs(own_tmp);
    struct Room {
        const char* what;
        int kilobytes, inodes;
        std::string line;
    };
    const Room rooms[] = {
        {"no room for the copy", 1000, 0,
         "DOS_DRIVE_A: " + img + " cannot be read: TMPDIR (" + own_tmp + ") is full\n"},
        {"no room for its files", 2000, 0,
         "DOS_DRIVE_A: " + img + " cannot be read: TMPDIR (" + own_tmp + ") is full\n"},
        {"no inode for the private folder", 1000, 1,
         "DOS_DRIVE_A: cannot make a private folder in " + own_tmp + ": TMPDIR (" + own_tmp + ") is full\n"},
    };
    for (const Room& room : rooms) {
        SCOPED_TRACE(room.what);
        support::RunOptions o;
        o.env = {{"DOS_DRIVE_A", img}, {"DOS_CWD", "A:\\"}, {"TMPDIR", own_tmp}};
        support::RunResult r = support::run_with_tmpfs_limits(own_tmp, room.kilobytes, room.inodes,
                                                              {support::bin("test-dos-read-keys"), "--disk"}, o);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, room.line);
    }
}

// A child that cannot read an image names it and the DOS_DRIVE_x the user
// set, not the hand-over it got its machine through.
TEST_F(DosHostileImages, AChildsFailureNamesTheImageAndItsSetting) {
    std::string img = image("disk.img", {{"DISK.TXT", "one"}});
    std::string bad = make(hostile_images[0], "bad.img");
    // The command processor: the diskette is damaged before it starts.
    std::string comspec = tmp / "comspec";
    support::write_file(comspec, "#!/bin/sh\nmv " + in_quotes(bad) + " " + in_quotes(img) + "\nexec " +
                                     in_quotes(support::bin("test-dos-show-machine")) + " \"$@\"\n");
    chmod(comspec.c_str(), 0755);
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", img}, {"DOS_DRIVE_C", c_root}, {"DOS_CWD", "C:\\"}, {"COMSPEC", comspec}};
    support::RunResult r = support::run({support::bin("test-dos-show-machine")}, o);
    EXPECT_EQ(r.err, "DOS_DRIVE_A: " + img + ": damaged image (truncated: 921600 of 1474560 bytes)\n");
    EXPECT_NE(r.out.find("\nstatus 2\n"), std::string::npos) << r.out;
}

// A signal the moment the private folder appears (before its clean-up could
// know it, had it not been made with signals held) still takes it along.
TEST_F(DosImages, ASignalTheMomentThePrivateFolderIsMadeTakesItAlong) {
    std::string img = image("disk.img", {{"DISK.TXT", "one"}});
    std::string own_tmp = tmp / "own-tmp";
    support::make_dirs(own_tmp);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, own_tmp.c_str(), IN_CREATE), 0);
        int keys = -1;
        pid_t pid = start_waiting(img, own_tmp, &keys);
        ASSERT_GT(pid, 0);
        struct pollfd p = {watch, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 20000), 1);
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(keys);
        close(watch);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_EQ(entries_in(own_tmp), 0);
    }
}

// Joined images are read side by side: here every fsck.fat runs at once and
// never ends. A signal then stops them all at once, well before their
// deadline, and the program ends by it with no tool and no folder left.
TEST_F(DosImages, ASignalWhileImagesAreReadSideBySideLeavesNoToolNorFolder) {
    std::string own_tmp = tmp / "own-tmp", tools = tmp / "tools", pids = tmp / "pids";
    support::make_dirs(own_tmp);
    support::make_dirs(tools);
    support::write_file(tools + "/fsck.fat", "#!/bin/sh\necho $$ >>" + pids + "\nexec sleep 60\n");
    chmod((tools + "/fsck.fat").c_str(), 0755);
    std::string value;
    for (const char* name : {"one.img", "two.img", "three.img"})
        value += (value.empty() ? "" : "+") + image(name, {{"DISK.TXT", name}});
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        unlink(pids.c_str());
        int keys = -1;
        pid_t pid = start_waiting(value, own_tmp, &keys, "/dev/null", tools + ":/usr/bin:/bin");
        ASSERT_GT(pid, 0);
        auto running = [&] {
            std::string text = support::exists(pids) ? support::read_file(pids) : "";
            return std::count(text.begin(), text.end(), '\n');
        };
        for (int waited = 0; running() < 3 && waited < 20000; waited += 10) usleep(10000);
        ASSERT_EQ(running(), 3);
        auto sent = std::chrono::steady_clock::now();
        kill(pid, sig);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(keys);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(4));  // the tools' deadline is 5 s
        EXPECT_EQ(entries_in(own_tmp), 0);
        // Every fsck.fat is gone (reaped by whoever inherited it).
        std::string text = support::read_file(pids);
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            pid_t tool = pid_t(std::atoi(text.substr(at, nl - at).c_str()));
            at = nl + 1;
            int waited = 0;
            while (kill(tool, 0) == 0 && waited++ < 500) usleep(10000);
            EXPECT_NE(kill(tool, 0), 0) << tool;
        }
    }
}

// A signal handler ends the program in bounded time even when its private
// folder holds itself (a bind mount) and a mount point that cannot go; what
// is left is named in one line.
TEST_F(DosImages, ASignalEndsTheProgramInBoundedTimeWhateverItsFolderHolds) {
    std::string img = image("disk.img", {{"DISK.TXT", "one"}});
    std::string own_tmp = tmp / "own-tmp", err_file = tmp / "err.txt";
    support::make_dirs(own_tmp);
    pid_t helper = fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        // In a mount namespace of its own: 3 when none can be made.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(3);
        int keys = -1;
        pid_t pid = start_waiting(img, own_tmp, &keys, err_file);
        std::string top;
        for (int waited = 0; top.empty() && waited < 2000; ++waited) {
            DIR* d = opendir(own_tmp.c_str());
            while (struct dirent* e = d ? readdir(d) : nullptr)
                if (e->d_name[0] != '.') top = own_tmp + "/" + e->d_name;
            if (d) closedir(d);
            if (top.empty() || !support::exists(top + "/disk-1/DISK.TXT")) top.clear(), usleep(10000);
        }
        if (top.empty()) _exit(4);
        std::string loop = top + "/disk-1/LOOP", mounted = top + "/disk-1/MOUNTED";
        if (mkdir(loop.c_str(), 0700) != 0 || mkdir(mounted.c_str(), 0700) != 0 ||
            mount(top.c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(5);
        kill(pid, SIGTERM);
        for (int waited = 0; waited < 3000; ++waited) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid)
                _exit(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM ? 0 : 6);
            usleep(10000);
        }
        kill(pid, SIGKILL);  // the handler did not end
        _exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "no mount namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string err = support::read_file(err_file);
    EXPECT_EQ(err.rfind("cannot remove the private folder " + own_tmp + "/tabrix-disks-", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace
