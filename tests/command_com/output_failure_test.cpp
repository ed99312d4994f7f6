// A DOS program's output that cannot be passed on: a full standard output is
// named with its reason; a pipe whose reader has gone (SIGPIPE ignored, as a
// caller may have it) is no news to anyone, and only the status says so.
#include <gtest/gtest.h>

#include <string>

#include "tests/command_com/dos_program_fixture.h"

using dos_run::DosProgram;

TEST_F(DosProgram, OutputThatCannotBePassedOnEndsWithStatus1) {
    support::RunOptions options;
    options.env = machine();
    options.cwd = start;
    std::string command = "'" + support::bin("command.com") + "' /c hello";
    support::RunResult r = support::run({"/bin/sh", "-c", "trap '' PIPE; exec " + command + " > /dev/full"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Cannot write the output of HELLO.COM: No space left on device\n");

    // The reader ends at once; command.com writes only once DOSBox is done.
    r = support::run({"/bin/bash", "-c", "trap '' PIPE; " + command + " | true; exit ${PIPESTATUS[0]}"}, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
}
