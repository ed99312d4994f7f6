// A DOSBox that is there but cannot be run: one line names it and the
// reason, and nothing is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/command_com/dos_program_fixture.h"

using dos_run::DosProgram;

TEST_F(DosProgram, ADosBoxThatCannotBeRunIsNamedWithTheReason) {
    std::string fake = tmp / "fake";
    support::make_dirs(fake);
    support::write_file(fake + "/dosbox", "neither ELF nor a #! line\n");
    ASSERT_EQ(chmod((fake + "/dosbox").c_str(), 0755), 0);
    support::RunResult r = run("hello", {{"PATH", programs + ":" + fake}, {"DOS_PROGRAM_UNCONFINED", "1"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot run DOS program HELLO.COM: cannot start " + fake + "/dosbox: Exec format error\n");
}
