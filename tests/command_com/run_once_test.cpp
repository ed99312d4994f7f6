// A DOS program is run exactly once: DOSBox is started again only when it
// ended before the batch file marked the program's start, never after.
// DOS_PROGRAM_TEST_CUT puts the start-up cut where the test needs it, and
// STARTS.COM counts its own starts in a file.
#include <gtest/gtest.h>

#include <string>

#include "tests/command_com/dos_program_fixture.h"
#include "tests/support/support.h"

namespace {

using dos_run::DosProgram;

// Ended before anything ran: started again, the program runs once.
TEST_F(DosProgram, ACutBeforeTheStartMarkerIsRepeated) {
    support::RunResult r = run("starts C:\\STARTS.TXT", {{"DOS_PROGRAM_TEST_CUT", "early"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(support::read_file(c_root + "/STARTS.TXT"), "S");
}

// Cut once the program runs: it is not run again, even though it removed
// the marker (it was seen made), and the run is reported as failed.
TEST_F(DosProgram, ACutAfterTheStartMarkerIsNeverRepeated) {
    support::RunResult r =
        run("starts C:\\STARTS.TXT Y:\\STARTED.TXT", {{"DOS_PROGRAM_TEST_CUT", "late"}, {"DOS_PROGRAM_TIMEOUT", "20"}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot run DOS program STARTS.COM: DOSBox ended before the program did\n");
    EXPECT_EQ(support::read_file(c_root + "/STARTS.TXT"), "S");
}

}  // namespace
