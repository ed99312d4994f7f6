// The start marker's watch: the marker once created counts as seen, other
// names do not, and a watch that cannot be set up says why.
#include "platform/dosbox/start_watch.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "tests/support/support.h"

namespace {

TEST(StartWatch, TheMarkerOnceCreatedIsSeenAndNoOtherName) {
    support::TempDir tmp;
    dosbox::StartWatch watch;
    std::string error = "untouched";
    ASSERT_TRUE(watch.watch(tmp.path(), "START.TXT", &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_GE(watch.fd(), 0);
    support::write_file(tmp.path() + "/OTHER.TXT", "1");
    EXPECT_FALSE(watch.seen());
    support::write_file(tmp.path() + "/START.TXT", "1");
    ASSERT_EQ(unlink((tmp.path() + "/START.TXT").c_str()), 0);
    EXPECT_TRUE(watch.seen());
    EXPECT_TRUE(watch.seen());
}

TEST(StartWatch, AFolderThatIsNotThereIsRefusedWithItsReason) {
    support::TempDir tmp;
    dosbox::StartWatch watch;
    std::string error;
    EXPECT_FALSE(watch.watch(tmp.path() + "/GONE", "START.TXT", &error));
    EXPECT_EQ(error, std::strerror(ENOENT));
    EXPECT_EQ(watch.fd(), -1);
    EXPECT_FALSE(watch.seen());
}

// With no descriptor left (in a child of the test, whose limit it lowers:
// root cannot pass it by), the watch cannot even begin.
TEST(StartWatch, NoDescriptorForTheWatchIsRefusedWithItsReason) {
    support::TempDir tmp;
    support::RunResult r = support::in_child_out_of_descriptors([&] {
        std::string error;
        dosbox::StartWatch watch;
        return std::to_string(watch.watch(tmp.path(), "START.TXT", &error)) + " " + error;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("0 ") + std::strerror(EMFILE));
}

}  // namespace
