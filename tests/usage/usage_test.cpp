// What the programs answer to a lone --help or --version as Linux tools,
// before the PC starts, and that a word beside the option makes it none.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/install/installer.h"

using installer::Machine;

namespace {

TEST(Usage, HelpAndVersionComeBeforeTheDisk1CheckAndTheScreen) {
    support::TempDir empty;  // no diskette here: tqinstal would refuse, fontinst would ask for a terminal
    for (const char* program : {"tqinstal", "fontinst"}) {
        SCOPED_TRACE(program);
        support::RunOptions o;
        o.cwd = empty.path();
        support::RunResult help = support::run({support::bin(program), "--help"}, o);
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.out.rfind(std::string("Usage: ") + program, 0), 0u) << help.out;
        EXPECT_NE(help.out.find("DOS_DRIVE_A"), std::string::npos);
        // The one setting that lets a file run on the host says it is unsafe.
        EXPECT_NE(help.out.find("  DOS_HOST_PROGRAMS 1: host programs (ELF, #!) on host folders run; unsafe\n"
                                "                    with diskettes you do not trust (an image's never run)\n"),
                  std::string::npos)
            << help.out;
        EXPECT_NE(help.out.find(std::string(program) + "(1)"), std::string::npos);
        EXPECT_EQ(help.out.find('\x1b'), std::string::npos);  // no terminal control
        EXPECT_EQ(help.err, "");
        support::RunResult version = support::run({support::bin(program), "--version"}, o);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, std::string(program) + " (Tabrix installation tools) " TABRIX_VERSION "\n");
    }
}

TEST(Usage, HelpNamesEverySettingOfTheMachineThatTheHostPageLists) {
    // The settings table of docs/host.md: its rows start with "| `DOS_".
    std::string page = support::read_file(support::source_dir() + "/docs/host.md");
    std::vector<std::string> settings;
    for (size_t at = page.find("\n| `DOS_"); at != std::string::npos; at = page.find("\n| `DOS_", at + 1)) {
        size_t begin = at + 4, end = page.find('`', begin);
        settings.push_back(page.substr(begin, end - begin));
    }
    ASSERT_FALSE(settings.empty()) << "no settings table in docs/host.md";
    for (const char* program : {"tqinstal", "fontinst"}) {
        std::string help = support::run({support::bin(program), "--help"}).out;
        for (const std::string& s : settings) EXPECT_NE(help.find(s), std::string::npos) << program << ": " << s;
    }
}

TEST(Usage, CommandComAnswersHelpAndVersionToo) {
    support::TempDir empty;
    support::RunOptions o;
    o.cwd = empty.path();
    support::RunResult help = support::run({support::bin("command.com"), "--help"}, o);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: command.com /c LINE\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("DOS_DRIVE_A"), std::string::npos);
    EXPECT_NE(help.out.find("DOS_HOST_PROGRAMS=1, never from a diskette image"), std::string::npos) << help.out;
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

TEST(Usage, TheAnswerIsTheProgramsWhateverItsFileIsCalled) {
    // A copy as on a diskette: the text belongs to the program, not to its file name.
    support::TempDir tmp;
    std::string copy = tmp / "TQINSTAL.EXE";
    support::write_file(copy, support::read_file(support::bin("tqinstal")));
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
    support::RunOptions o;
    o.cwd = tmp.path();
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        support::RunResult original = support::run({support::bin("tqinstal"), option}, o);
        support::RunResult renamed = support::run({copy, option}, o);
        EXPECT_EQ(renamed.status, 0);
        EXPECT_EQ(renamed.out, original.out);
        EXPECT_EQ(renamed.err, "");
    }
}

TEST(Usage, AnAnswerThatCannotBeWrittenIsStatus1) {
    for (const char* program : {"tqinstal", "fontinst", "command.com"}) {
        for (const char* option : {"--help", "--version"}) {
            SCOPED_TRACE(std::string(program) + " " + option);
            support::RunResult r =
                support::run({"/bin/sh", "-c", "exec \"$0\" \"$1\" >/dev/full", support::bin(program), option});
            EXPECT_EQ(r.status, 1);
        }
    }
}

TEST(Usage, AWordBesideTheOptionIsNoHostOption) {
    Machine m;
    support::RunResult r = m.install({"--help", "/R"}, "x");
    EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
    EXPECT_EQ(r.status, 1);
}

}  // namespace
