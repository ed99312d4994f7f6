// 5700h and 5701h: DOS date and time words over the host modification time.
#include <ctime>

#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

// Sets and reads file times through an open DOS handle and compares them with the host's
// modification time, built from local time. open_file leaves its handle in the fixture and
// TearDown closes it; zero means none is open, so a test that closes it early must set it back to
// zero.
class DosFileTime : public Machine {
protected:
    uint16_t handle = 0;
    void open_file(const std::string& name) {
        support::write_file(c_root + "/" + name, "x");
        ASSERT_EQ(dos_open(name.c_str(), DOSOPEN_READ, &handle), DOS_OK);
    }
    void TearDown() override {
        if (handle) dos_close(handle);
        Machine::TearDown();
    }
    static long long local_seconds(int year, int month, int day, int hour, int min, int sec) {
        return support::local_time(year, month, day, hour, min, sec);
    }
};

// Seven bits of years since 1980, four of month, five of day: 14 July 1993 is 13 * 512 + 7 * 32 +
// 14 = 6894. The last year that fits is 1980 + 127 = 2107.
constexpr uint16_t dos_date(int y, int m, int d) { return uint16_t(((y - 1980) << 9) | (m << 5) | d); }
// Only five bits are left for the seconds, so they are halved: 59 is stored as 29 and reads back
// as 58.
constexpr uint16_t dos_time(int h, int m, int s) { return uint16_t((h << 11) | (m << 5) | (s / 2)); }

TEST_F(DosFileTime, SetThenGetGivesTheSameWordsAndSetsTheHostTime) {
    open_file("stamp.dat");
    uint16_t d = dos_date(1993, 7, 14), t = dos_time(16, 45, 58);
    ASSERT_EQ(dos_set_ftime(handle, d, t), DOS_OK);
    uint16_t d2 = 0, t2 = 0;
    ASSERT_EQ(dos_get_ftime(handle, &d2, &t2), DOS_OK);
    EXPECT_EQ(d2, d);
    EXPECT_EQ(t2, t);
    dos_close(handle);
    handle = 0;
    EXPECT_EQ(support::mtime(c_root + "/stamp.dat"), local_seconds(1993, 7, 14, 16, 45, 58));
}

TEST_F(DosFileTime, HostTimesBecomeWordsWithTwoSecondResolutionAndClampedYears) {
    // An odd second is rounded down. A time before 1980 becomes the first moment the words can
    // hold, and one after 2107 the last.
    struct Case {
        long long host;
        uint16_t date, time;
    } cases[] = {
        {local_seconds(2024, 2, 29, 23, 59, 59), dos_date(2024, 2, 29), dos_time(23, 59, 58)},
        {local_seconds(1980, 1, 1, 0, 0, 1), dos_date(1980, 1, 1), dos_time(0, 0, 0)},
        {local_seconds(1975, 6, 1, 12, 0, 0), dos_date(1980, 1, 1), dos_time(0, 0, 0)},
        {local_seconds(2150, 6, 1, 12, 0, 0), dos_date(2107, 12, 31), dos_time(23, 59, 58)},
    };
    open_file("t.dat");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        support::set_mtime(c_root + "/t.dat", c.host);
        uint16_t d = 0, t = 0;
        ASSERT_EQ(dos_get_ftime(handle, &d, &t), DOS_OK);
        EXPECT_EQ(d, c.date);
        EXPECT_EQ(t, c.time);
    }
}

TEST_F(DosFileTime, CopyingTheStampBetweenHandlesKeepsItAfterClose) {
    support::write_file(c_root + "/src.txt", "data");
    support::set_mtime(c_root + "/src.txt", local_seconds(1991, 3, 5, 10, 20, 30));
    uint16_t in, out, d, t, done;
    ASSERT_EQ(dos_open("SRC.TXT", DOSOPEN_READ, &in), DOS_OK);
    ASSERT_EQ(dos_create("DST.TXT", DOSATTR_NORMAL, &out), DOS_OK);
    ASSERT_EQ(dos_write(out, "data", 4, &done), DOS_OK);
    ASSERT_EQ(dos_get_ftime(in, &d, &t), DOS_OK);
    // The stamp is set after the write, since writing gives the file a new modification time.
    ASSERT_EQ(dos_set_ftime(out, d, t), DOS_OK);
    dos_close(in);
    dos_close(out);
    EXPECT_EQ(support::mtime(c_root + "/DST.TXT"), local_seconds(1991, 3, 5, 10, 20, 30));
}

TEST_F(DosFileTime, InvalidHandlesAreRefused) {
    uint16_t d, t;
    EXPECT_EQ(dos_get_ftime(9, &d, &t), DOSERR_INVALID_HANDLE);
    EXPECT_EQ(dos_set_ftime(9, 0, 0), DOSERR_INVALID_HANDLE);
}

}  // namespace
