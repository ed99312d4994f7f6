// dos_system when the command processor cannot run: -1 with the C library's
// number for why, whether its exec failed or no child could be made.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

using ProcessorStart = Machine;

TEST_F(ProcessorStart, AProcessorThatCannotRunGivesMinusOneAndItsErrno) {
    struct Case {
        const char* text;
        mode_t mode;
        int failure;
    } cases[] = {
        {"neither ELF nor a #! line\n", 0755, ENOEXEC},
        {"#!/nonexistent/sh\n", 0755, ENOENT},
    };
    std::string shell = tmp / "shell";
    drives.comspec(shell);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        support::write_file(shell, c.text);
        ASSERT_EQ(chmod(shell.c_str(), c.mode), 0);
        errno = 0;
        EXPECT_EQ(dos_system("anything"), -1);
        EXPECT_EQ(errno, c.failure);
    }
}

// With no descriptor left (in a child of the test, whose limit it lowers:
// root cannot pass it by), no child is made and errno says why.
TEST_F(ProcessorStart, NoChildMadeGivesMinusOneAndItsErrno) {
    std::string shell = tmp / "shell";
    support::write_file(shell, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(chmod(shell.c_str(), 0755), 0);
    drives.comspec(shell);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        int lowest = dup(0);
        if (lowest >= 0) close(lowest);
        struct rlimit l = {rlim_t(lowest), rlim_t(lowest)};
        if (lowest < 0 || setrlimit(RLIMIT_NOFILE, &l) != 0) _exit(2);
        errno = 0;
        int status = dos_system("anything");
        _exit(status == -1 && errno == EMFILE ? 0 : 3);
    }
    int ws = -1;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
}

}  // namespace
