// What the programs answer as Linux tools, before the PC starts: help,
// version, and the machine settings checked whether or not the screen is used.
#include <gtest/gtest.h>

#include "tests/install/installer.h"

using installer::Machine;

namespace {

TEST(HostOptions, HelpAndVersionComeBeforeTheDisk1CheckAndTheScreen) {
    support::TempDir empty;  // no diskette here: tqinstal would refuse, fontinst would ask for a terminal
    for (const char* program : {"tqinstal", "fontinst"}) {
        SCOPED_TRACE(program);
        support::RunOptions o;
        o.cwd = empty.path();
        support::RunResult help = support::run({support::bin(program), "--help"}, o);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("DOS_DRIVE_A"), std::string::npos);
        EXPECT_NE(help.out.find(std::string(program) + "(1)"), std::string::npos);
        EXPECT_EQ(help.out.find('\x1b'), std::string::npos);  // no terminal control
        EXPECT_EQ(help.err, "");
        support::RunResult version = support::run({support::bin(program), "--version"}, o);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(program) + " (Tabrix installation tools) " TABRIX_VERSION "\n");
    }
}

TEST(HostOptions, CommandComAnswersHelpAndVersionToo) {
    support::TempDir empty;
    support::RunOptions o;
    o.cwd = empty.path();
    support::RunResult help = support::run({support::bin("command.com"), "--help"}, o);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: command.com /c LINE\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("DOS_DRIVE_A"), std::string::npos);
    EXPECT_NE(help.out.find("tabrix-machine(7)"), std::string::npos);
    EXPECT_EQ(help.err, "");
    support::RunResult version = support::run({support::bin("command.com"), "--version"}, o);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "command.com (Tabrix installation tools) " TABRIX_VERSION "\n");
    // As a command line it is still a program to look for.
    support::RunResult line = support::run({support::bin("command.com"), "/c", "--help"}, o);
    EXPECT_EQ(line.status, 1);
    EXPECT_EQ(line.err, "Bad command or file name\n");
}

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

TEST(HostOptions, AWordBesideTheOptionIsNoHostOption) {
    Machine m;
    support::RunResult r = m.install({"--help", "/R"}, "x");
    EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
    EXPECT_EQ(r.status, 1);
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
