// What command.com does after a DOS program's run: the dates DATEREC.COM
// recorded are set on the host files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/command_com/after_run.h"
#include "tests/support/drive_fixture.h"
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

}  // namespace
