// What command.com does after a DOS program's run: the dates DATEREC.COM
// recorded are set on the host files, and a drive that filled up is not
// trusted.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/command_com/after_run.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/small_tmpfs.h"
#include "tests/support/support.h"

namespace {

uint16_t dos_date(int year, int month, int day) { return uint16_t(((year - 1980) << 9) | (month << 5) | day); }
uint16_t dos_time(int hour, int minute, int second) { return uint16_t((hour << 11) | (minute << 5) | (second / 2)); }

std::string hex4(uint16_t v) {
    char buf[8];
    snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

std::string record(const std::string& path, uint16_t date, uint16_t time) {
    return hex4(date) + " " + hex4(time) + " " + path + "\r\n";
}

class RecordedDates : public testing::Test {
protected:
    support::TempDir tmp;
    support::DriveFixture drives;
    const long long before = 600000000;  // 1989

    void SetUp() override {
        for (const char* f :
             {"c/Tq/Tq.Exe", "c/Tq/Other.Txt", "c/LongName.Txt", "c/Read.Me", "a1/A.TXT", "a2/B.TXT", "outside.txt"}) {
            support::write_file(tmp / f, "x");
            support::set_mtime(tmp / f, before);
        }
        support::make_dirs(tmp / "c/Sub");
        support::set_mtime(tmp / "c/Sub", before);
        chmod((tmp / "c/Read.Me").c_str(), 0444);
        ASSERT_EQ(symlink((tmp / "outside.txt").c_str(), (tmp / "c/OUT.LNK").c_str()), 0);
        drives.drive('A', tmp / "a1" + "+" + tmp / "a2").drive('C', tmp / "c").cwd("C:\\").start();
    }
};

// Each file gets the last date set on it under any of its names, resolved
// as DOS resolves a path (letter case, ".." held at the root, names cut to
// 8.3, a read-only file too, as 5701h works on any handle); nothing is set
// on a write-protected drive, an unmapped one, a folder, through a link that
// leaves the drive, or on a file that is not there (nor is one made).
TEST_F(RecordedDates, TheLastDateOfEachFileIsSetWhereDosWouldFindIt) {
    std::string log = record("C:\\TQ\\TQ.EXE", dos_date(1994, 3, 15), dos_time(4, 0, 0)) +
                      record("C:\\tq\\..\\..\\TQ\\tq.exe", dos_date(1995, 6, 30), dos_time(23, 59, 58)) +
                      record("C:\\TQ\\OTHER.TXT", dos_date(1990, 1, 1), dos_time(0, 0, 2)) +
                      record("C:\\LONGNAME.TXTX", dos_date(2001, 2, 3), dos_time(12, 30, 10)) +
                      record("C:\\READ.ME", dos_date(1999, 12, 31), dos_time(1, 2, 4)) +
                      record("A:\\A.TXT", dos_date(1994, 3, 15), dos_time(4, 0, 0)) +
                      record("Y:\\Y.TXT", dos_date(1994, 3, 15), dos_time(4, 0, 0)) +
                      record("C:\\SUB", dos_date(1994, 3, 15), dos_time(4, 0, 0)) +
                      record("C:\\OUT.LNK", dos_date(1994, 3, 15), dos_time(4, 0, 0)) +
                      record("C:\\MISSING.TXT", dos_date(1994, 3, 15), dos_time(4, 0, 0));
    support::write_file(tmp / "DATES.TXT", log);
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(command_com::apply_recorded_dates(tmp / "DATES.TXT", &error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(support::mtime(tmp / "c/Tq/Tq.Exe"), support::local_time(1995, 6, 30, 23, 59, 58));
    EXPECT_EQ(support::mtime(tmp / "c/Tq/Other.Txt"), support::local_time(1990, 1, 1, 0, 0, 2));
    EXPECT_EQ(support::mtime(tmp / "c/LongName.Txt"), support::local_time(2001, 2, 3, 12, 30, 10));
    EXPECT_EQ(support::mtime(tmp / "c/Read.Me"), support::local_time(1999, 12, 31, 1, 2, 4));
    for (const char* f : {"a1/A.TXT", "c/Sub", "outside.txt"}) EXPECT_EQ(support::mtime(tmp / f), before) << f;
    EXPECT_FALSE(support::exists(tmp / "c/MISSING.TXT"));
}

std::string renamed(const std::string& from, const std::string& to) { return "REN " + from + "\r\nTO " + to + "\r\n"; }

// A date follows its file's renames and goes with its delete; a rename or a
// delete in the log, forged or not, moves dates only onto files the drives
// hold, as the dates themselves: not onto a write-protected or unmapped
// drive, through a link out of the drive or past its root.
TEST_F(RecordedDates, RenamesCarryDatesAndDeletesDropThemInsideTheDrivesOnly) {
    const std::string events[] = {
        record("C:\\GONE.TXT", dos_date(1994, 3, 15), dos_time(4, 0, 0)),
        renamed("C:\\GONE.TXT", "C:\\TQ\\TQ.EXE"),
        record("C:\\READ.ME", dos_date(1999, 12, 31), dos_time(1, 2, 4)),
        "DEL C:\\READ.ME\r\n",
        record("C:\\OLD\\X.TXT", dos_date(1990, 1, 1), dos_time(0, 0, 2)),
        renamed("C:\\OLD", "C:\\TQ\\..\\..\\TQ"),
        renamed("C:\\TQ\\X.TXT", "C:\\TQ\\OTHER.TXT"),
        record("C:\\LONGNAME.TXT", dos_date(1994, 3, 15), dos_time(4, 0, 0)),
        renamed("C:\\LONGNAME.TXT", "Y:\\Y.TXT"),
        record("C:\\A.TXT", dos_date(1994, 3, 15), dos_time(4, 0, 0)),
        renamed("C:\\A.TXT", "A:\\A.TXT"),
        record("C:\\B.TXT", dos_date(1994, 3, 15), dos_time(4, 0, 0)),
        renamed("C:\\B.TXT", "C:\\OUT.LNK"),
        record("C:\\C.TXT", dos_date(1994, 3, 15), dos_time(4, 0, 0)),
        renamed("C:\\C.TXT", "C:\\..\\outside.txt"),
    };
    std::string log;
    for (const std::string& e : events) log += e;
    support::write_file(tmp / "DATES.TXT", log);
    std::string error;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(command_com::apply_recorded_dates(tmp / "DATES.TXT", &error)) << error;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(support::mtime(tmp / "c/Tq/Tq.Exe"), support::local_time(1994, 3, 15, 4, 0, 0));
    EXPECT_EQ(support::mtime(tmp / "c/Tq/Other.Txt"), support::local_time(1990, 1, 1, 0, 0, 2));
    for (const char* f : {"c/Read.Me", "c/LongName.Txt", "a1/A.TXT", "outside.txt"})
        EXPECT_EQ(support::mtime(tmp / f), before) << f;
}

// A log that is not whole (cut short, damaged) is not applied at all.
TEST_F(RecordedDates, ALogCutShortSetsNothing) {
    for (const std::string& tail : {std::string("0000 00"), std::string("1C6F 0000 C:\\TQ\\OTHER.TXT")}) {
        support::write_file(tmp / "DATES.TXT", record("C:\\TQ\\TQ.EXE", dos_date(1994, 3, 15), 0) + tail);
        std::string error;
        EXPECT_FALSE(command_com::apply_recorded_dates(tmp / "DATES.TXT", &error));
        EXPECT_NE(error, "");
        EXPECT_EQ(support::mtime(tmp / "c/Tq/Tq.Exe"), before);
    }
    std::string error;
    EXPECT_FALSE(command_com::apply_recorded_dates(tmp / "NONE.TXT", &error));
}

std::string dos_program(const std::string& name) { return support::bin_dir() + "/../dos_programs/" + name; }

// DOSBox reports a write to a full disk as done and leaves the file empty:
// command.com removes what the program wrote there during its run, keeps
// what was there before, says so in one line and ends with status 1. A full
// disk the program did not write to, and a disk with room, lose nothing.
TEST(FullDrive, WhatTheProgramWroteThereIsRemovedAndTheRunFails) {
    if (support::find_in_path("dosbox").empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!support::exists(dos_program("WRITE.COM"))) GTEST_SKIP() << "the DOS programs were not built";
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no tmpfs can be mounted in a private mount namespace here";
    struct Case {
        bool fill;
        const char* tail;
        int status;
        const char* err;
        std::vector<std::string> c_files, d_files;
        const char* old_text;  // OLD.TXT afterwards, when there
    } cases[] = {
        {true,
         "C:\\NEW.TXT C:\\OLD.TXT D:\\NEW.TXT",
         1,
         "Drive C: is full: the files WRITE.COM wrote there are removed: C:\\NEW.TXT, C:\\OLD.TXT\n",
         {"FILL", "WRITE.COM"},
         {"NEW.TXT"},
         nullptr},
        {true, "D:\\NEW.TXT", 0, "", {"FILL", "OLD.TXT", "WRITE.COM"}, {"NEW.TXT"}, "kept\r\n"},
        {false, "C:\\NEW.TXT C:\\OLD.TXT", 0, "", {"NEW.TXT", "OLD.TXT", "WRITE.COM"}, {}, "written by DOS\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fill ? "a full disk: " : "room left: ") + c.tail);
        support::TempDir tmp;
        for (const char* d : {"c", "d", "seed", "result", "home", "tmpdir"}) support::make_dirs(tmp / d);
        std::ifstream in(dos_program("WRITE.COM"), std::ios::binary);
        support::write_file(tmp / "seed/WRITE.COM", std::string(std::istreambuf_iterator<char>(in), {}));
        support::write_file(tmp / "seed/OLD.TXT", "kept\r\n");
        support::RunOptions o;
        o.env = {{"DOS_DRIVE_C", tmp / "c"},
                 {"DOS_DRIVE_D", tmp / "d"},
                 {"DOS_CWD", "C:\\"},
                 {"HOME", tmp / "home"},
                 {"TMPDIR", tmp / "tmpdir"}};
        support::RunResult r =
            support::run_on_small_tmpfs(tmp / "c", 128, tmp / "seed", c.fill, tmp / "result",
                                        {support::bin("command.com"), "/c", std::string("WRITE ") + c.tail}, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(support::list_files(tmp / "result"), c.c_files);
        EXPECT_EQ(support::list_files(tmp / "d"), c.d_files);
        for (const std::string& f : c.d_files) EXPECT_EQ(support::read_file(tmp / ("d/" + f)), "written by DOS\r\n");
        if (c.old_text) {
            EXPECT_EQ(support::read_file(tmp / "result/OLD.TXT"), c.old_text);
        }
    }
}

// The user's MY.CFG, which the program renames to MY.BAK before it writes
// its own MY.CFG (as installers keep the file they replace), is never
// removed: on a full disk the program's empty MY.CFG goes, is named, and
// the user's file gets its name back; with room both stay as written.
TEST(FullDrive, AUserFileTheProgramRenamedIsNeverRemoved) {
    if (support::find_in_path("dosbox").empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!support::exists(dos_program("BACKUP.COM"))) GTEST_SKIP() << "the DOS programs were not built";
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no tmpfs can be mounted in a private mount namespace here";
    struct Case {
        bool fill;
        int status;
        const char* err;
        std::vector<std::string> files;
        const char *cfg, *bak;
    } cases[] = {
        {true,
         1,
         "Drive C: is full: the files BACKUP.COM wrote there are removed: C:\\MY.CFG\n",
         {"BACKUP.COM", "FILL", "MY.CFG"},
         "mine\r\n",
         nullptr},
        {false, 0, "", {"BACKUP.COM", "MY.BAK", "MY.CFG"}, "the new one\r\n", "mine\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill ? "a full disk" : "room left");
        support::TempDir tmp;
        for (const char* d : {"c", "seed", "result", "home", "tmpdir"}) support::make_dirs(tmp / d);
        std::ifstream in(dos_program("BACKUP.COM"), std::ios::binary);
        support::write_file(tmp / "seed/BACKUP.COM", std::string(std::istreambuf_iterator<char>(in), {}));
        support::write_file(tmp / "seed/MY.CFG", "mine\r\n");
        support::RunOptions o;
        o.env = {{"DOS_DRIVE_C", tmp / "c"}, {"DOS_CWD", "C:\\"}, {"HOME", tmp / "home"}, {"TMPDIR", tmp / "tmpdir"}};
        support::RunResult r =
            support::run_on_small_tmpfs(tmp / "c", 128, tmp / "seed", c.fill, tmp / "result",
                                        {support::bin("command.com"), "/c", "BACKUP MY.CFG MY.BAK"}, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(support::list_files(tmp / "result"), c.files);
        EXPECT_EQ(support::read_file(tmp / "result/MY.CFG"), c.cfg);
        if (c.bak) {
            EXPECT_EQ(support::read_file(tmp / "result/MY.BAK"), c.bak);
        }
    }
}

// A TMPDIR that fills while the program writes its output (SPEW.COM writes
// 512 KB) is named for what it cost, the program's exit code: the program
// ran to its end and is not called not run. One too small for the batch
// file stops the program before it runs, and that one is.
TEST(FullTmpdir, OnlyTheStepThatHadNoRoomIsNamed) {
    if (support::find_in_path("dosbox").empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!support::exists(dos_program("SPEW.COM"))) GTEST_SKIP() << "the DOS programs were not built";
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no tmpfs can be mounted in a private mount namespace here";
    support::TempDir tmp;
    for (const char* d : {"c", "home", "tmpdir"}) support::make_dirs(tmp / d);
    std::ifstream in(dos_program("SPEW.COM"), std::ios::binary);
    support::write_file(tmp / "c/SPEW.COM", std::string(std::istreambuf_iterator<char>(in), {}));
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_C", tmp / "c"}, {"DOS_CWD", "C:\\"}, {"HOME", tmp / "home"}, {"TMPDIR", tmp / "tmpdir"}};
    support::RunResult ran =
        support::run_with_tmpfs_limits(tmp / "tmpdir", 256, 0, {support::bin("command.com"), "/c", "SPEW"}, o);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "SPEW.COM: its exit code is lost: TMPDIR (" + tmp / "tmpdir" + ") is full\n");
    EXPECT_GT(ran.out.size(), 0u);
    EXPECT_LT(ran.out.size(), 512u * 1024);
    EXPECT_EQ(ran.out.find_first_not_of('x'), std::string::npos);

    support::RunResult stopped =
        support::run_with_tmpfs_limits(tmp / "tmpdir", 16, 0, {support::bin("command.com"), "/c", "SPEW"}, o);
    EXPECT_EQ(stopped.status, 1);
    EXPECT_EQ(stopped.err.rfind("Cannot run DOS program SPEW.COM: ", 0), 0u) << stopped.err;
    EXPECT_EQ(std::count(stopped.err.begin(), stopped.err.end(), '\n'), 1) << stopped.err;
    EXPECT_EQ(stopped.out, "");
}

// While the program runs on a full disk (WAITFOR.COM waits until STOP is
// gone), other processes append to LOG.TXT and FILL, chmod A.TXT, link
// B.TXT to B2.TXT and `touch -a` T.TXT: only the program's NEW.TXT goes;
// what grew is kept and named, and the run fails.
TEST(FullDrive, FilesOtherProcessesChangedDuringTheRunStay) {
    if (support::find_in_path("dosbox").empty()) GTEST_SKIP() << "dosbox is not installed";
    if (!support::exists(dos_program("WAITFOR.COM"))) GTEST_SKIP() << "the DOS programs were not built";
    if (!support::small_tmpfs_allowed()) GTEST_SKIP() << "no tmpfs can be mounted in a private mount namespace here";
    support::TempDir tmp;
    for (const char* d : {"c", "seed", "result", "home", "tmpdir"}) support::make_dirs(tmp / d);
    std::ifstream in(dos_program("WAITFOR.COM"), std::ios::binary);
    support::write_file(tmp / "seed/WAITFOR.COM", std::string(std::istreambuf_iterator<char>(in), {}));
    for (const char* f : {"A.TXT", "B.TXT", "T.TXT"}) support::write_file(tmp / "seed" + "/" + f, f);
    support::write_file(tmp / "seed/LOG.TXT", "log\r\n");
    support::write_file(tmp / "seed/STOP", "");  // takes no block: its removal leaves the disk full
    support::write_file(tmp / "seed/SPARE", std::string(8192, 's'));
    for (const std::string& f : support::list_files(tmp / "seed"))
        support::set_mtime(tmp / "seed" + "/" + f, 600000000);
    // Once the program has made NEW.TXT: room for the others' appends, then
    // none, their changes, and the program let go.
    const char script[] =
        "\"$1\" /c \"WAITFOR NEW.TXT STOP\" & p=$!\n"
        "i=0; while [ ! -e \"$2/NEW.TXT\" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n"
        "rm \"$2/SPARE\"; printf more >>\"$2/LOG.TXT\"; cat /dev/zero >>\"$2/FILL\" 2>/dev/null\n"
        "chmod 600 \"$2/A.TXT\"; ln \"$2/B.TXT\" \"$2/B2.TXT\"; touch -a \"$2/T.TXT\"\n"
        "rm \"$2/STOP\"\n"
        "wait $p\n";
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_C", tmp / "c"}, {"DOS_CWD", "C:\\"}, {"HOME", tmp / "home"}, {"TMPDIR", tmp / "tmpdir"}};
    support::RunResult r =
        support::run_on_small_tmpfs(tmp / "c", 128, tmp / "seed", true, tmp / "result",
                                    {"/bin/sh", "-c", script, "sh", support::bin("command.com"), tmp / "c"}, o);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err,
              "Drive C: is full: the files WAITFOR.COM wrote there are removed: C:\\NEW.TXT; changed during the run, "
              "kept: C:\\FILL, C:\\LOG.TXT\n");
    EXPECT_EQ(support::list_files(tmp / "result"),
              (std::vector<std::string>{"A.TXT", "B.TXT", "B2.TXT", "FILL", "LOG.TXT", "T.TXT", "WAITFOR.COM"}));
    EXPECT_EQ(support::read_file(tmp / "result/LOG.TXT"), "log\r\nmore");
    EXPECT_EQ(support::read_file(tmp / "result/B2.TXT"), "B.TXT");
    struct stat st;
    ASSERT_EQ(stat((tmp / "result/A.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
