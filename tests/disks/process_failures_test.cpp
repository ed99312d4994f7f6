// The process room's failures: the reason as the C library's text, and for
// a child as its error number too (system() and the tool runs hand one on),
// whether no child could be made or the child could not run its program;
// a copy between descriptors says which failure it met.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "tests/support/support.h"

namespace {

host::Spawn spawn_of(const std::string& program) {
    host::Spawn how;
    how.argv = {program};
    how.fds[0] = how.fds[1] = how.fds[2] = host::NULL_DEVICE;
    return how;
}

TEST(ChildStart, AProgramThatRunsIsStartedAndTheReasonIsLeftAlone) {
    host::Child child;
    std::string error = "untouched";
    ASSERT_TRUE(host::spawn(spawn_of("/bin/true"), &child, &error));
    EXPECT_TRUE(host::started(&child, &error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(child.failure, 0);
    EXPECT_EQ(child.report_fd, -1);
    int ws = -1;
    ASSERT_TRUE(host::wait_child(child.pid, &ws));
    EXPECT_EQ(host::shell_status(ws), 0);
}

TEST(ChildStart, AProgramThatCannotRunSaysWhyAndEndsWith127) {
    support::TempDir tmp;
    std::string text = tmp.path() + "/NOTES.TXT";
    support::write_file(text, "#!/bin/sh\ntrue\n");
    ASSERT_EQ(chmod(text.c_str(), 0644), 0);  // no execute bit: refused even to root
    struct Case {
        std::string program;
        int failure;
    } cases[] = {
        {tmp.path() + "/MISSING", ENOENT},
        {text, EACCES},
        {tmp.path(), EACCES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        host::Child child;
        std::string error;
        ASSERT_TRUE(host::spawn(spawn_of(c.program), &child, &error)) << error;
        EXPECT_FALSE(host::started(&child, &error));
        EXPECT_EQ(error, std::strerror(c.failure));
        EXPECT_EQ(child.failure, c.failure);
        // Asked again, the same answer: the report is read once.
        std::string again;
        EXPECT_FALSE(host::started(&child, &again));
        EXPECT_EQ(again, error);
        int ws = -1;
        ASSERT_TRUE(host::wait_child(child.pid, &ws));
        EXPECT_EQ(host::shell_status(ws), 127);
    }
}

TEST(ChildStart, NoChildMadeSaysWhyAndStartedAgrees) {
    host::Child child;
    std::string error;
    host::Spawn none;
    EXPECT_FALSE(host::spawn(none, &child, &error));
    EXPECT_EQ(error, std::strerror(EINVAL));
    EXPECT_EQ(child.failure, EINVAL);
    EXPECT_EQ(child.pid, -1);
    std::string again;
    EXPECT_FALSE(host::started(&child, &again));
    EXPECT_EQ(again, error);
    // Without a place for the text, the number alone.
    EXPECT_FALSE(host::spawn(none, &child));
    EXPECT_EQ(child.failure, EINVAL);
}

// With no descriptor left for its report (in a child of the test, whose
// limit it lowers: root cannot pass it by), spawn makes no child and says so.
TEST(ChildStart, NoDescriptorForTheReportIsAFailureWithItsReason) {
    support::RunResult r = support::in_child_out_of_descriptors([] {
        host::Child child;
        std::string error;
        bool spawned = host::spawn(spawn_of("/bin/true"), &child, &error);
        return std::to_string(spawned) + " " + std::to_string(child.failure) + " " + error;
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0 " + std::to_string(EMFILE) + " " + std::strerror(EMFILE));
}

TEST(CopyAll, EverythingToTheEndOfTheInput) {
    support::TempDir tmp;
    std::string from = tmp.path() + "/FROM.TXT", to = tmp.path() + "/TO.TXT";
    std::string bytes = std::string(200000, 'x') + "end";
    support::write_file(from, bytes);
    int in = open(from.c_str(), O_RDONLY), out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    std::string error = "untouched";
    bool gone = true;
    EXPECT_TRUE(host::copy_all(in, out, &error, &gone));
    EXPECT_EQ(error, "untouched");
    EXPECT_FALSE(gone);
    close(in);
    close(out);
    EXPECT_EQ(support::read_file(to), bytes);
}

// A failed read, a full device, and a pipe whose reader has gone (with
// SIGPIPE ignored, as a caller may have it): each with its reason, and only
// the last one marked as the reader gone.
TEST(CopyAll, AFailureSaysWhichAndTellsAGoneReader) {
    support::TempDir tmp;
    std::string from = tmp.path() + "/FROM.TXT";
    support::write_file(from, "bytes");
    int gone_pipe[2];
    ASSERT_EQ(pipe(gone_pipe), 0);
    close(gone_pipe[0]);
    int folder = open(tmp.path().c_str(), O_RDONLY | O_DIRECTORY);
    int full = open("/dev/full", O_WRONLY);
    int sink = open("/dev/null", O_WRONLY);
    ASSERT_GE(folder, 0);
    ASSERT_GE(full, 0);
    ASSERT_GE(sink, 0);
    struct Case {
        const char* what;
        int from, to, failure;
        bool reader_gone;
    } cases[] = {
        {"read", folder, sink, EISDIR, false},
        {"full", -1, full, ENOSPC, false},
        {"gone", -1, gone_pipe[1], EPIPE, true},
    };
    void (*before)(int) = std::signal(SIGPIPE, SIG_IGN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int in = c.from >= 0 ? c.from : open(from.c_str(), O_RDONLY);
        ASSERT_GE(in, 0);
        std::string error;
        bool gone = !c.reader_gone;
        EXPECT_FALSE(host::copy_all(in, c.to, &error, &gone));
        EXPECT_EQ(error, std::strerror(c.failure));
        EXPECT_EQ(gone, c.reader_gone);
        if (in != c.from) close(in);
    }
    std::signal(SIGPIPE, before);
    for (int fd : {gone_pipe[1], folder, full, sink}) close(fd);
}

}  // namespace
