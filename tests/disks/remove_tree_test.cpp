// Removing a folder tree: iterative, at any depth (past PATH_MAX too), and
// in bounded time whatever the tree holds, also a folder that is its own
// ancestor or one that cannot be removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "tests/support/support.h"

namespace {

// Makes `depth` nested folders named `name` below `top`, with a file at every
// tenth level, through descriptors: the path grows past PATH_MAX.
bool make_deep(const std::string& top, int depth, const std::string& name) {
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; fd >= 0 && i < depth; ++i) {
        if (i % 10 == 0) {
            int f = openat(fd, "F.TXT", O_WRONLY | O_CREAT, 0400);
            if (f < 0) return false;
            close(f);
        }
        if (mkdirat(fd, name.c_str(), 0700) != 0) return false;
        int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = sub;
    }
    if (fd < 0) return false;
    close(fd);
    return true;
}

// What remove_tree gave in a child, which `prepare` may set up first (in a
// mount namespace of its own): 0 true, 1 false, 2 when `prepare` failed, 3
// when no namespace may be made; -1 when it did not end within 60 seconds.
int removal_in_child(const std::string& path, bool (*prepare)(const std::string&) = nullptr) {
    pid_t pid = fork();
    if (pid == 0) {
        if (prepare) {
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(3);
            if (!prepare(path)) _exit(2);
        }
        _exit(host::remove_tree(path.c_str()) ? 0 : 1);
    }
    for (int waited = 0; waited < 6000; ++waited) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

TEST(RemoveTree, AnyDepthGoesPastPathMaxWithoutAHang) {
    support::TempDir tmp;
    // 3,000 levels of 12-character names: 39,000 characters of path.
    std::string top = tmp / "deep";
    support::make_dirs(top);
    ASSERT_TRUE(make_deep(top, 3000, "DEEPFOLDER.X"));
    ASSERT_TRUE(make_deep(top, 80, "D"));  // beside it, a tree of one-letter names
    EXPECT_EQ(removal_in_child(top), 0);
    EXPECT_FALSE(support::exists(top));
    // Nothing there, an empty path: nothing to do, and true.
    EXPECT_TRUE(host::remove_tree((tmp / "none").c_str()));
    EXPECT_TRUE(host::remove_tree(""));
}

bool bind_own_ancestor(const std::string& top) {
    // top/A/B/LOOP is top again, and top/A/MOUNTED a file system of its own:
    // neither a cycle nor a mount point that cannot go may hold the removal.
    support::write_file(top + "/A/B/F.TXT", "f");
    support::make_dirs(top + "/A/B/LOOP");
    support::make_dirs(top + "/A/MOUNTED");
    return mount(top.c_str(), (top + "/A/B/LOOP").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount("tmpfs", (top + "/A/MOUNTED").c_str(), "tmpfs", 0, "size=64k") == 0 &&
           (support::write_file(top + "/A/MOUNTED/IN.TXT", "in"), true);
}

TEST(RemoveTree, AFolderThatIsItsOwnAncestorOrCannotGoEndsTheRemoval) {
    support::TempDir tmp;
    std::string top = tmp / "cycle";
    support::make_dirs(top);
    int r = removal_in_child(top, bind_own_ancestor);
    if (r == 3) GTEST_SKIP() << "no mount namespace can be made here";
    ASSERT_NE(r, 2);
    // It ended, and said that something was left: the two mount points (and
    // the folders above them) stay, everything else went.
    EXPECT_EQ(r, 1);
    EXPECT_EQ(support::list_files(top), std::vector<std::string>{});
    EXPECT_TRUE(support::exists(top + "/A/B/LOOP"));
}

}  // namespace
