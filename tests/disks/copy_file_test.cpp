// The one file copy of the host code: a new file only, never through a link
// or over an existing file, the source's mode and times kept when asked, and
// the path that failed named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/process.h"
#include "tests/support/support.h"

namespace {

// Runs host::copy_file on real files in a temporary folder, first for what a good copy holds and
// then for what a refused one leaves alone. The third argument decides the mode and times: null
// gives a private 0600 file, a stat record passes on its own.
TEST(CopyFile, ANewFileWithTheBytesAndWhenAskedTheModeAndTimes) {
    support::TempDir tmp;
    std::string from = tmp.path() + "/FROM.TXT", plain = tmp.path() + "/PLAIN.TXT", kept = tmp.path() + "/KEPT.TXT";
    support::write_file(from, std::string(200000, 'x') + "end");
    ASSERT_EQ(chmod(from.c_str(), 0444), 0);
    // The first entry is the access time, the second the modification time, which is the one
    // checked below.
    struct timespec times[2] = {{1000000000, 0}, {946684800, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
    struct stat st;
    // Taken after chmod and utimensat, so the record carries the mode and times the kept copy must
    // show.
    ASSERT_EQ(stat(from.c_str(), &st), 0);
    std::string error;
    ASSERT_TRUE(host::copy_file(from, plain, nullptr, &error)) << error;
    ASSERT_TRUE(host::copy_file(from, kept, &st, &error)) << error;
    EXPECT_EQ(support::read_file(plain), std::string(200000, 'x') + "end");
    EXPECT_EQ(support::read_file(kept), std::string(200000, 'x') + "end");
    struct stat a, b;
    ASSERT_EQ(stat(plain.c_str(), &a), 0);
    ASSERT_EQ(stat(kept.c_str(), &b), 0);
    EXPECT_EQ(a.st_mode & 07777, 0600u);
    EXPECT_EQ(b.st_mode & 07777, 0444u);
    EXPECT_EQ(b.st_mtim.tv_sec, 946684800);
}

TEST(CopyFile, NeverOverAFileOrThroughALinkAndTheFailingPathIsNamed) {
    support::TempDir tmp;
    std::string from = tmp.path() + "/FROM.TXT", there = tmp.path() + "/THERE.TXT", link = tmp.path() + "/LINK.TXT",
                aim = tmp.path() + "/AIM.TXT";
    support::write_file(from, "new");
    support::write_file(there, "old");
    // The link's target does not exist, so a copy that followed the link would create it and be
    // noticed at the end.
    ASSERT_EQ(symlink(aim.c_str(), link.c_str()), 0);
    struct Case {
        std::string from, to, named;
    } cases[] = {
        {from, there, there},
        {from, link, link},
        {tmp.path() + "/MISSING.TXT", tmp.path() + "/NEW.TXT", tmp.path() + "/MISSING.TXT"},
        {from, tmp.path() + "/NO/NEW.TXT", tmp.path() + "/NO/NEW.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        std::string error;
        EXPECT_FALSE(host::copy_file(c.from, c.to, nullptr, &error));
        // Compares the path and the ": " after it, hence the 2; the reason that follows is left
        // open.
        EXPECT_EQ(error.compare(0, c.named.size() + 2, c.named + ": "), 0) << error;
    }
    EXPECT_EQ(support::read_file(there), "old");
    EXPECT_FALSE(support::exists(aim));
}

}  // namespace
