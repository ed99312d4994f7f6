// The full-disk rule without DOSBox: what a drive held is noted, the run is
// played by the test (the program's writes as DOSBox leaves them on a full
// disk, and what other processes do meanwhile), and the drive is settled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>

#include "platform/command_com/after_run.h"
#include "platform/command_com/full_drive.h"
#include "platform/process.h"
#include "tests/support/support.h"

namespace {

const long long old_time = 600000000;  // 1989

// A file as the user left it before the run: written long ago.
void user_file(const std::string& path, const std::string& text) {
    support::write_file(path, text);
    support::set_mtime(path, old_time);
}

void append(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    out << text;
}

// As DOSBox writes a file on a full disk: created or cut to nothing in
// place (the same inode), then as much of the text as there is room for.
void dos_writes(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    if (!text.empty() && write(fd, text.data(), text.size()) < 0) {
    }
    close(fd);
}

std::map<std::string, std::string> files_in(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const std::string& f : support::list_files(folder)) files[f] = support::read_file(folder + "/" + f);
    return files;
}

struct Case {
    const char* what;
    std::function<void(const std::string&drive, const std::string&outside)> before, during;
    std::vector<std::string> removed, kept_changed;
    std::vector<std::pair<std::string, std::string>> left_renamed;
    std::map<std::string, std::string> after;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Each case's program also creates NEW.TXT, so that its drive's run is not
// trusted: what else goes, comes back or stays is the case.
TEST(FullDriveRule, OnlyWhatTheProgramWroteIsRemoved) {
    const std::string big(size_t(command_com::HASHED_FILE_MAX) + 1, 'b');
    std::string deep = "";
    for (int i = 0; i <= command_com::DOS_DEPTH_MAX; ++i) deep += "D/";
    const Case cases[] = {
        {"files it created and rewrote, in any folder",
         [](const std::string& d, const std::string&) {
             user_file(d + "/OLD.TXT", "old\r\n");
             user_file(d + "/KEEP.TXT", "keep\r\n");
         },
         [](const std::string& d, const std::string&) {
             dos_writes(d + "/OLD.TXT", "");
             support::make_dirs(d + "/SUB");
             dos_writes(d + "/SUB/DEEP.TXT", "dee");
         },
         {"NEW.TXT", "OLD.TXT", "SUB/DEEP.TXT"},
         {},
         {},
         {{"KEEP.TXT", "keep\r\n"}}},
        {"rewritten to other bytes of the same size",
         [](const std::string& d, const std::string&) { user_file(d + "/CFG.TXT", "aaaa"); },
         [](const std::string& d, const std::string&) { dos_writes(d + "/CFG.TXT", "bbbb"); },
         {"CFG.TXT", "NEW.TXT"},
         {},
         {},
         {}},
        {"written again as it was",
         [](const std::string& d, const std::string&) { user_file(d + "/SAME.TXT", "same"); },
         [](const std::string& d, const std::string&) { dos_writes(d + "/SAME.TXT", "same"); },
         {"NEW.TXT"},
         {},
         {},
         {{"SAME.TXT", "same"}}},
        {"a user's file the program renamed before writing its own gets its name back",
         [](const std::string& d, const std::string&) { user_file(d + "/MY.CFG", "mine"); },
         [](const std::string& d, const std::string&) {
             ASSERT_EQ(rename((d + "/MY.CFG").c_str(), (d + "/MY.BAK").c_str()), 0);
             dos_writes(d + "/MY.CFG", "");
         },
         {"MY.CFG", "NEW.TXT"},
         {},
         {},
         {{"MY.CFG", "mine"}}},
        {"a renamed file whose old name is taken keeps its new name",
         [](const std::string& d, const std::string& o) {
             user_file(d + "/MY.CFG", "mine");
             user_file(o + "/THEIRS", "theirs");
         },
         [](const std::string& d, const std::string& o) {
             ASSERT_EQ(rename((d + "/MY.CFG").c_str(), (d + "/MY.BAK").c_str()), 0);
             ASSERT_EQ(rename((o + "/THEIRS").c_str(), (d + "/MY.CFG").c_str()), 0);  // moved in by another
         },
         {"NEW.TXT"},
         {},
         {{"MY.CFG", "MY.BAK"}},
         {{"MY.BAK", "mine"}, {"MY.CFG", "theirs"}}},
        {"appended to by another process",
         [](const std::string& d, const std::string&) { user_file(d + "/LOG.TXT", "line 1\n"); },
         [](const std::string& d, const std::string&) { append(d + "/LOG.TXT", "line 2\n"); },
         {"NEW.TXT"},
         {"LOG.TXT"},
         {},
         {{"LOG.TXT", "line 1\nline 2\n"}}},
        {"chmod'ed, hard-linked, touch -a'd by another process",
         [](const std::string& d, const std::string&) {
             for (const char* f : {"/A.TXT", "/B.TXT", "/C.TXT"}) user_file(d + f, f);
         },
         [](const std::string& d, const std::string&) {
             ASSERT_EQ(chmod((d + "/A.TXT").c_str(), 0600), 0);
             ASSERT_EQ(link((d + "/B.TXT").c_str(), (d + "/B2.TXT").c_str()), 0);
             timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
             ASSERT_EQ(utimensat(AT_FDCWD, (d + "/C.TXT").c_str(), times, 0), 0);
         },
         {"NEW.TXT"},
         {},
         {},
         {{"A.TXT", "/A.TXT"}, {"B.TXT", "/B.TXT"}, {"B2.TXT", "/B.TXT"}, {"C.TXT", "/C.TXT"}}},
        {"a file too large to hash, appended to: it cannot be told from a rewrite",
         [big](const std::string& d, const std::string&) { user_file(d + "/BIG.DAT", big); },
         [](const std::string& d, const std::string&) { append(d + "/BIG.DAT", "more"); },
         {"NEW.TXT"},
         {"BIG.DAT"},
         {},
         {{"BIG.DAT", big + "more"}}},
        {"a file too large to hash, cut short",
         [big](const std::string& d, const std::string&) { user_file(d + "/BIG.DAT", big); },
         [](const std::string& d, const std::string&) { dos_writes(d + "/BIG.DAT", "short"); },
         {"BIG.DAT", "NEW.TXT"},
         {},
         {},
         {}},
        {"a new name linked to a file outside the drive",
         nullptr,
         [](const std::string& d, const std::string& o) {
             support::write_file(o + "/X", "x");
             ASSERT_EQ(link((o + "/X").c_str(), (d + "/X.TXT").c_str()), 0);
         },
         {"NEW.TXT"},
         {"X.TXT"},
         {},
         {{"X.TXT", "x"}}},
        {"past a link out of the drive, and deeper than a DOS path reaches",
         [deep](const std::string& d, const std::string& o) {
             ASSERT_EQ(symlink(o.c_str(), (d + "/OUT").c_str()), 0);
             support::make_dirs(d + "/" + deep);
         },
         [deep](const std::string& d, const std::string&) {
             support::write_file(d + "/OUT/FAR.TXT", "far");
             support::write_file(d + "/" + deep + "DEEP.TXT", "deep");
         },
         {"NEW.TXT"},
         {},
         {},
         {{deep + "DEEP.TXT", "deep"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support::TempDir tmp;
        std::string d = tmp / "c", o = tmp / "outside";
        support::make_dirs(d);
        support::make_dirs(o);
        if (c.before) c.before(d, o);
        command_com::DrivesBefore noted = command_com::note_folders({d});
        ASSERT_EQ(noted.folders.size(), 1u);
        EXPECT_TRUE(noted.folders[0].complete);
        dos_writes(d + "/NEW.TXT", "");
        c.during(d, o);
        command_com::Settled s = command_com::settle_folder(noted.folders[0], noted.taken);
        EXPECT_EQ(sorted(s.removed), c.removed);
        EXPECT_EQ(sorted(s.kept_changed), c.kept_changed);
        EXPECT_EQ(s.left_renamed, c.left_renamed);
        EXPECT_TRUE(s.looked_at_all);
        EXPECT_EQ(files_in(d), c.after);
        if (std::string(c.what).find("past a link") == 0) {
            EXPECT_EQ(support::read_file(o + "/FAR.TXT"), "far");
        }
    }
}

// A run that wrote nothing the rule removes is trusted, and a rename it made
// stays: nothing is undone.
TEST(FullDriveRule, ARunThatLostNothingIsTrustedAndItsRenamesStay) {
    support::TempDir tmp;
    user_file(tmp / "MY.CFG", "mine");
    user_file(tmp / "A.TXT", "a");
    command_com::DrivesBefore noted = command_com::note_folders({tmp.path()});
    ASSERT_EQ(rename((tmp / "MY.CFG").c_str(), (tmp / "MY.BAK").c_str()), 0);
    ASSERT_EQ(chmod((tmp / "A.TXT").c_str(), 0600), 0);
    command_com::Settled s = command_com::settle_folder(noted.folders[0], noted.taken);
    EXPECT_TRUE(s.trusted());
    EXPECT_EQ(command_com::settled_line('C', "TQEXE.EXE", s), "");
    EXPECT_EQ(files_in(tmp.path()), (std::map<std::string, std::string>{{"A.TXT", "a"}, {"MY.BAK", "mine"}}));
}

// A hashed file rewritten by the program with one byte changed anywhere
// (the hash takes eight bytes at a time in 32-byte stripes, reads of 16 KB
// and a tail) is the program's and goes; one written again as it was stays,
// and so does one whose old contents are all still there before more.
TEST(FullDriveRule, EveryByteOfAHashedFileCounts) {
    const size_t sizes[] = {1, 7, 8, 9, 31, 32, 33, 63, 64, 16383, 16384, 16385, 16416, 40000, 65536};
    for (size_t size : sizes) {
        std::string text(size, 0);
        for (size_t i = 0; i < size; ++i) text[i] = char((i * 131 + size) % 251);
        const size_t offsets[] = {0, size / 2, size - 1, size > 16384 ? size_t(16384) : size - 1};
        for (size_t at : offsets) {
            SCOPED_TRACE("size " + std::to_string(size) + ", byte " + std::to_string(at));
            support::TempDir tmp;
            user_file(tmp / "SAME.DAT", text);
            user_file(tmp / "ONE.DAT", text);
            user_file(tmp / "MORE.DAT", text);
            command_com::DrivesBefore noted = command_com::note_folders({tmp.path()});
            std::string changed = text;
            changed[at] = char(changed[at] ^ 0x40);
            dos_writes(tmp / "SAME.DAT", text);
            dos_writes(tmp / "ONE.DAT", changed);
            dos_writes(tmp / "MORE.DAT", text + "x");
            command_com::Settled s = command_com::settle_folder(noted.folders[0], noted.taken);
            EXPECT_EQ(s.removed, std::vector<std::string>{"ONE.DAT"});
            EXPECT_EQ(s.kept_changed, std::vector<std::string>{"MORE.DAT"});
            EXPECT_EQ(sorted(support::list_files(tmp.path())), (std::vector<std::string>{"MORE.DAT", "SAME.DAT"}));
        }
    }
}

// The line names every file in DOS form, sorted, in lists of about
// NAMED_MAX characters, "and N more" after.
TEST(FullDriveRule, TheLineNamesTheFilesBounded) {
    command_com::Settled s;
    s.removed = {"TQ/TQ.EXE", "NEW.TXT"};
    EXPECT_EQ(command_com::settled_line('C', "TQEXE.EXE", s),
              "Drive C: is full: the files TQEXE.EXE wrote there are removed: C:\\NEW.TXT, C:\\TQ\\TQ.EXE");
    s.left_renamed = {{"MY.CFG", "MY.BAK"}};
    s.kept_changed = {"LOG.TXT"};
    EXPECT_EQ(command_com::settled_line('D', "TQEXE.EXE", s),
              "Drive D: is full: the files TQEXE.EXE wrote there are removed: D:\\NEW.TXT, D:\\TQ\\TQ.EXE; left "
              "renamed: D:\\MY.CFG as D:\\MY.BAK; changed during the run, kept: D:\\LOG.TXT");
    command_com::Settled unchecked;
    unchecked.kept_changed = {"LOG.TXT"};
    unchecked.looked_at_all = false;
    EXPECT_EQ(command_com::settled_line('C', "A.COM", unchecked),
              "Drive C: is full: what A.COM wrote there cannot be checked; changed during the run, kept: C:\\LOG.TXT; "
              "not every file there was looked at");
    command_com::Settled many;
    for (int i = 0; i < 40; ++i) many.removed.push_back("TQ/FILE" + std::to_string(100 + i) + ".TXT");
    std::string line = command_com::settled_line('C', "TQEXE.EXE", many);
    std::string head = "Drive C: is full: the files TQEXE.EXE wrote there are removed: C:\\TQ\\FILE100.TXT, ";
    EXPECT_EQ(line.substr(0, head.size()), head);
    // 8 names of 17 characters fit in 160 with their commas: 32 more.
    EXPECT_EQ(line.substr(line.size() - 48), "C:\\TQ\\FILE106.TXT, C:\\TQ\\FILE107.TXT and 32 more");
}

// Runs fn in a child with a file system `type` (mount options `options`)
// mounted on `folder` in a mount namespace of its own. What fn returns
// (failures, one a line) comes back; "skip" when no namespace can be made.
std::string on_mounted(const std::string& folder, const char* type, const char* options,
                       const std::function<std::string()>& fn) {
    int out[2];
    if (pipe(out) != 0) return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        std::string result = "skip";
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount(type, folder.c_str(), type, 0, options) == 0)
            result = fn();
        if (write(out[1], result.data(), result.size()) < 0) _exit(1);
        _exit(0);
    }
    close(out[1]);
    std::string result;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) result.append(buf, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "the child failed";
}

std::string expect(bool ok, const std::string& what) { return ok ? "" : what + "\n"; }

// Full is a write refused: ramfs and a tmpfs of no size, which show no free
// block, have room; a tmpfs filled to its last block, or with no inode
// left, is full. The probe leaves nothing behind.
TEST(FullDriveRule, FullIsAWriteRefusedNotAFreeBlockCount) {
    struct Fs {
        const char* type;
        const char* options;
        bool fill;
        bool full;
    } systems[] = {{"ramfs", "", false, false},
                   {"tmpfs", "size=0", false, false},
                   {"tmpfs", "size=64k", false, false},
                   {"tmpfs", "size=64k", true, true},
                   {"tmpfs", "size=64k,nr_inodes=2", false, true}};
    for (const Fs& fs : systems) {
        SCOPED_TRACE(std::string(fs.type) + " " + fs.options + (fs.fill ? " filled" : ""));
        support::TempDir tmp;
        std::string result = on_mounted(tmp.path(), fs.type, fs.options, [&] {
            std::string failures;
            support::write_file(tmp / "ONE", "1");  // takes the second inode
            if (fs.fill) {
                int fd = open((tmp / "FILL").c_str(), O_WRONLY | O_CREAT, 0600);
                static const char block[4096] = {};
                while (write(fd, block, sizeof block) > 0) {
                }
                close(fd);
            }
            failures +=
                expect(host::folder_full(tmp.path()) == fs.full, "folder_full is not " + std::to_string(fs.full));
            failures += expect(support::list_dir(tmp.path()).size() == (fs.fill ? 2u : 1u), "the probe left a file");
            return failures;
        });
        if (result == "skip") GTEST_SKIP() << "no file system can be mounted in a private mount namespace here";
        EXPECT_EQ(result, "");
    }
}

// The probe's block is synced where a write may be taken before its room
// is: on other file systems than ext4, XFS and tmpfs, and on those with
// little room left.
TEST(FullDriveRule, TheProbeIsSyncedUnlessTheWriteItselfTakesItsRoom) {
    const unsigned long long ample = 1ULL << 30, least = host::PROBE_SYNC_FREE_MIN;
    struct Case {
        const char* what;
        long type;
        unsigned long long free_bytes;
        bool sync;
    } cases[] = {
        {"ext4", 0xEF53, ample, false},
        {"ext4 at the least", 0xEF53, least, false},
        {"ext4 below it", 0xEF53, least - 1, true},
        {"XFS", 0x58465342, ample, false},
        {"tmpfs", 0x01021994, ample, false},
        {"tmpfs nearly full", 0x01021994, 4096, true},
        {"btrfs", 0x9123683E, ample, true},
        {"NFS", 0x6969, ample, true},
        {"FUSE", 0x65735546, ample, true},
        {"overlay", 0x794C7630, ample, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(host::sync_judges_room(c.type, c.free_bytes), c.sync);
    }
}

// A quota used up on a file system with ample room makes it full for the
// writer, though nothing is synced there: the write itself is refused.
TEST(FullDriveRule, AQuotaUsedUpIsFullOnAFileSystemWithRoom) {
    for (bool fill : {false, true}) {
        SCOPED_TRACE(fill ? "quota used up" : "within the quota");
        support::TempDir tmp;
        std::string result =
            on_mounted(tmp.path(), "tmpfs", "size=1g,usrquota,usrquota_block_hardlimit=64k", [&]() -> std::string {
                // Root passes over quotas: the writer is someone else.
                if (chmod(tmp.path().c_str(), 0777) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                    setresuid(65534, 65534, 65534) != 0)
                    return "cannot become another user";
                if (fill) {
                    int fd = open((tmp / "FILL").c_str(), O_WRONLY | O_CREAT, 0600);
                    static const char block[4096] = {};
                    while (write(fd, block, sizeof block) > 0) {
                    }
                    close(fd);
                }
                return expect(host::folder_full(tmp.path()) == fill, "folder_full is not " + std::to_string(fill)) +
                       expect(support::list_dir(tmp.path()).size() == (fill ? 1u : 0u), "the probe left a file");
            });
        if (result == "skip") GTEST_SKIP() << "no tmpfs with quotas can be mounted in a private mount namespace here";
        EXPECT_EQ(result, "");
    }
}

// What after_run prints to standard error, with its result.
std::string after_run_says(const command_com::DosBoxPlan& plan, const command_com::AfterRun& after, bool* trusted,
                           const std::string& err_file) {
    fflush(stderr);
    int saved = dup(2);
    int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    *trusted = command_com::after_run(plan, dosbox::JobEnd(), after, "TEST.COM");
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return support::read_file(err_file);
}

// On a really full tmpfs the program's own files go and are named, its
// rename is undone, and what other processes did meanwhile (an append, a
// chmod, a hard link, `touch -a`) stays; on ramfs and on a tmpfs of no
// size, with room, nothing goes and nothing is said.
TEST(FullDriveRule, AfterTheRunOnlyAReallyFullDriveLosesOnlyTheProgramsFiles) {
    struct Fs {
        const char* type;
        const char* options;
        bool full;
    } systems[] = {{"tmpfs", "size=64k", true}, {"ramfs", "", false}, {"tmpfs", "size=0", false}};
    for (const Fs& fs : systems) {
        SCOPED_TRACE(std::string(fs.type) + " " + fs.options);
        support::TempDir tmp;
        std::string c = tmp / "c";
        support::make_dirs(c);
        std::string result = on_mounted(c, fs.type, fs.options, [&] {
            for (const char* f : {"LOG.TXT", "A.TXT", "B.TXT", "T.TXT", "MY.CFG"}) user_file(c + "/" + f, f);
            command_com::DosBoxPlan plan;
            command_com::DosBoxPlan::Mount m;
            m.letter = 'C';
            m.source = c;
            m.drive = 2;
            plan.mounts.push_back(m);
            command_com::AfterRun after;
            after.before = command_com::note_drives(plan);
            // Others, during the run.
            append(c + "/LOG.TXT", " and more");
            chmod((c + "/A.TXT").c_str(), 0600);
            if (link((c + "/B.TXT").c_str(), (c + "/B2.TXT").c_str()) != 0) return std::string("link failed\n");
            timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
            utimensat(AT_FDCWD, (c + "/T.TXT").c_str(), times, 0);
            // The program: keeps the old MY.CFG as MY.BAK and writes a new one
            // until the disk is full (or 256 KB on one with room), and NEW.TXT.
            rename((c + "/MY.CFG").c_str(), (c + "/MY.BAK").c_str());
            int fd = open((c + "/MY.CFG").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            static const char block[4096] = {'n'};
            for (int i = 0; i < 64 && write(fd, block, sizeof block) == sizeof block; ++i) {
            }
            close(fd);
            dos_writes(c + "/NEW.TXT", "");
            bool trusted = false;
            std::string err = after_run_says(plan, after, &trusted, tmp / "err.txt");
            std::string failures;
            std::vector<std::string> left = support::list_files(c);
            if (fs.full) {
                failures += expect(!trusted, "trusted");
                failures += expect(err ==
                                       "Drive C: is full: the files TEST.COM wrote there are removed: C:\\MY.CFG, "
                                       "C:\\NEW.TXT; changed during the run, kept: C:\\LOG.TXT\n",
                                   "the line: " + err);
                failures +=
                    expect(left == std::vector<std::string>{"A.TXT", "B.TXT", "B2.TXT", "LOG.TXT", "MY.CFG", "T.TXT"},
                           "the files left");
                failures += expect(support::read_file(c + "/MY.CFG") == "MY.CFG", "MY.CFG is not the user's");
                failures += expect(support::read_file(c + "/LOG.TXT") == "LOG.TXT and more", "LOG.TXT");
            } else {
                failures += expect(trusted, "not trusted");
                failures += expect(err.empty(), "a line: " + err);
                failures += expect(left == std::vector<std::string>{"A.TXT", "B.TXT", "B2.TXT", "LOG.TXT", "MY.BAK",
                                                                    "MY.CFG", "NEW.TXT", "T.TXT"},
                                   "the files left");
            }
            return failures;
        });
        if (result == "skip") GTEST_SKIP() << "no file system can be mounted in a private mount namespace here";
        EXPECT_EQ(result, "");
    }
}

// Past the bound of the note, a file not noted is proved new only by its
// birth time: on ramfs, which keeps none, a new file is kept and named; on
// a file system that keeps them it goes. With a note that is whole, ramfs
// loses the new file too.
TEST(FullDriveRule, PastTheNotesBoundOnlyABirthTimeProvesAFileNew) {
    struct Fs {
        const char* type;
        bool past_bound;
        bool removed;
    } systems[] = {{"ramfs", true, false}, {"ramfs", false, true}, {"tmpfs", true, true}};
    for (const Fs& fs : systems) {
        SCOPED_TRACE(std::string(fs.type) + (fs.past_bound ? ", past the bound" : ", a whole note"));
        support::TempDir tmp;
        std::string result = on_mounted(tmp.path(), fs.type, "", [&] {
            std::string many = tmp / "MANY";
            support::make_dirs(many);
            for (int i = 0; fs.past_bound && i < command_com::NOTED_ENTRIES_MAX; ++i) {
                int fd = open((many + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0600);
                close(fd);
            }
            // Past the coarse clock's tick: no file time of theirs is after the note's.
            support::pause_ms(50);
            command_com::DrivesBefore noted = command_com::note_folders({tmp.path()});
            std::string failures = expect(noted.folders[0].complete == !fs.past_bound, "the note's completeness");
            dos_writes(tmp / "NEW.TXT", "");
            command_com::Settled s = command_com::settle_folder(noted.folders[0], noted.taken);
            std::vector<std::string> named = {"NEW.TXT"};
            failures += expect(s.removed == (fs.removed ? named : std::vector<std::string>{}), "removed");
            failures += expect(s.kept_changed == (fs.removed ? std::vector<std::string>{} : named), "kept");
            failures += expect(support::exists(tmp / "NEW.TXT") != fs.removed, "NEW.TXT");
            return failures;
        });
        if (result == "skip") GTEST_SKIP() << "no file system can be mounted in a private mount namespace here";
        EXPECT_EQ(result, "");
    }
}

}  // namespace
