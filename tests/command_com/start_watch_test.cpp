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
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        int lowest = dup(0);
        if (lowest >= 0) close(lowest);
        struct rlimit l = {rlim_t(lowest), rlim_t(lowest)};
        if (lowest < 0 || setrlimit(RLIMIT_NOFILE, &l) != 0) _exit(2);
        std::string error;
        std::string said;
        {
            dosbox::StartWatch watch;
            said = std::to_string(watch.watch(tmp.path(), "START.TXT", &error)) + " " + error;
        }
        _exit(host::write_all(out[1], said.data(), said.size()) == said.size() ? 0 : 3);
    }
    close(out[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    close(out[0]);
    int ws = -1;
    ASSERT_TRUE(host::wait_child(pid, &ws));
    EXPECT_EQ(host::shell_status(ws), 0);
    EXPECT_EQ(said, std::string("0 ") + std::strerror(EMFILE));
}

}  // namespace
