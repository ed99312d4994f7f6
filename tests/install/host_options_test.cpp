// What the programs do as Linux tools before the PC starts: the machine
// settings checked whether or not the screen is used, and no terminal to draw on.
#include <gtest/gtest.h>

#include "tests/install/installer.h"

using installer::Machine;

namespace {

TEST(HostOptions, FontinstWithNoTerminalToDrawOnSaysSoInOneLine) {
    // setsid: no controlling terminal, whatever the test runs under; standard
    // output is the test's pipe.
    support::TempDir disk;
    support::write_file(disk / "TQFIF.DOC", "Courier  COUR.FIF\r\n");
    support::RunOptions o;
    o.cwd = disk.path();
    support::RunResult r = support::run({"/usr/bin/setsid", "-w", support::bin("fontinst")}, o);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // no escape sequences
    EXPECT_EQ(r.err, "The screen needs a terminal: standard output is not one, and there is no controlling terminal\n");
}

TEST(HostOptions, TqinstalRefusesABadVideoOrMultitaskerSettingBeforeItStarts) {
    Machine m;
    struct Case {
        const char* variable;
        const char* value;
        const char* line;
    } cases[] = {
        {"DOS_VIDEO_MODE", "5", "DOS_VIDEO_MODE must be 3 (colour) or 7 (monochrome), not \"5\"\n"},
        {"DOS_MULTITASKER", "yes", "DOS_MULTITASKER must be 1 (present) or 0, not \"yes\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        support::RunOptions o;
        o.env[c.variable] = c.value;
        support::RunResult r = m.install({"C:\\TQ"}, "xxxx", o);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.line);
        EXPECT_FALSE(support::exists(m.c + "/TQ"));
    }
}

}  // namespace
