// The start: the Disk 1 check, the instruction screen, the destination and
// the switches, and what is refused before anything is created.
#include <gtest/gtest.h>

#include "tests/install/installer.h"

using installer::Expected;
using installer::instructions;
using installer::Machine;
using installer::simple;
using installer::transcript;

namespace {

TEST(CommandLine, NoArgumentsEchoesTheBareCommandAndNamesAnEmptyDestination) {
    Machine m;
    support::RunResult r = m.install({}, "x");
    EXPECT_EQ(r.out, instructions({}) + "\n" + "\n\nInvalid drive/directory: ");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(support::list_files(m.c).empty());
}

TEST(CommandLine, OutsideDisk1OnlyTheDisk1MessageIsPrinted) {
    Machine m;
    struct Case {
        const char* cwd;
        const char* drive_a;
    } cases[] = {
        {"C:\\", nullptr},  // the program started by a path while C: is current
        {"A:\\", "disk2"},  // the wrong diskette in the drive
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        support::RunOptions o;
        o.env["DOS_CWD"] = c.cwd;
        if (c.drive_a) o.env["DOS_DRIVE_A"] = m.disks + "/" + c.drive_a;
        support::RunResult r = m.install({"C:\\TQ"}, "x", o);
        EXPECT_EQ(r.out, "Installation must be executed from Tabrix Disk 1\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_FALSE(support::exists(m.c + "/TQ"));
    }
}

TEST(CommandLine, AnExtendedKeyAtTheWaitIsOneKeyPress) {
    // F1 reads as 0 and then its scan code; one key at each prompt follows.
    Machine m;
    support::RunResult r = m.install_changing({"C:\\TQ"}, {2, 3}, std::string("\0\x3b", 2));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, installer::transcript(simple({"C:\\TQ"}, "C:\\TQ")));
}

// Refusals, each with its message after the instruction screen and "\n".
struct Refusal {
    std::vector<std::string> args;
    std::string message;
    bool leaves_destination;  // C:\TQ exists afterwards (made before the refusal)
};

TEST(CommandLine, RefusalsEndWithTheirMessageAndStatus1) {
    const Refusal cases[] = {
        {{"/C", "C:\\TQ"}, "\n\nInvalid drive/directory: /C", false},
        {{"A:\\TQ"}, "\n\nInvalid drive/directory: A:\\TQ", false},
        {{"a:\\TQ"}, "\n\nInvalid drive/directory: a:\\TQ", false},
        {{"\\TQ"}, "\n\nInvalid drive/directory: \\TQ", false},
        {{"TQ"}, "\n\nInvalid drive/directory: TQ", false},
        {{"C:\\TQ", "/r", "/R"}, "\n\nDuplicate switch: /R", true},
        {{"C:\\TQ", "/c", "/T", "/C"}, "\n\nDuplicate switch: /C", true},
        {{"C:\\TQ", "/X"}, "\n\nInvalid switch: /X", true},
        {{"C:\\TQ", "/L"}, "\n\nInvalid switch: /L", true},
        {{"C:\\TQ", "/CR"}, "\n\nInvalid switch: /CR", true},
        {{"C:\\TQ", "-C"}, "\n\nInvalid switch: -C", true},
        {{"C:\\TQ", "/"}, "\n\nInvalid switch: /", true},
        {{"C:\\TQ", "/F:\\TQLINK/L"}, "\n\nInvalid switch: /F:\\TQLINK/L", true},
        {{"C:\\TQ", "/R", "F:\\TQLINK/X"}, "\n\nInvalid switch: F:\\TQLINK/X", true},
        {{"C:\\NO\\TQ"}, "Cannot create C:\\NO\\TQ\n", false},
        {{"C:\\TQ\\"}, "Cannot create C:\\TQ\\\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args.back() : ""));
        Machine m;
        support::RunResult r = m.install(c.args, "x");
        EXPECT_EQ(r.out, instructions(c.args) + "\n" + c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(support::exists(m.c + "/TQ"), c.leaves_destination);
        // A destination made before an invalid switch stays behind, empty.
        EXPECT_TRUE(support::list_files(m.c).empty());
    }
}

TEST(CommandLine, ADestinationThatWouldChangeTheUnpackCommandIsRefused) {
    const std::string cases[] = {"C:\\T Q",  "C:\\T>Q",    "C:\\T<Q",    "C:\\T|Q",    "C:\\T\tQ",
                                 "C:\\>NUL", "C:\\T\x7fQ", "C:\\T\x01Q", "C:\\TQ\\ |", "-:\\TQ"};
    for (const auto& dest : cases) {
        SCOPED_TRACE(dest);
        Machine m;
        support::RunResult r = m.install({dest}, "x");
        EXPECT_EQ(r.out, instructions({dest}) + "\n" + "\n\nInvalid drive/directory: " + dest);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(support::list_files(m.c).empty());
        EXPECT_TRUE(support::list_files(m.f).empty());
    }
}

// A merged set installed into C:\dir from piped keys, without a word on
// standard error: the full transcript and the eight files.
void expect_installed_into(const std::string& dir) {
    SCOPED_TRACE(dir);
    Machine m({"--merged"});
    const std::string dest = "C:\\" + dir;
    support::RunResult r = m.install({dest}, "xy");
    Expected expected = simple({dest}, dest);
    expected.two_disk = true;
    EXPECT_EQ(r.out, transcript(expected));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(support::list_files(m.c + "/" + dir).size(), 8u);
}

TEST(CommandLine, DestinationsDosTakesAreInstalledAndThoseItRefusesCannotBeCreated) {
    // % & ^ are name characters: the installation goes through.
    for (const std::string dir : {"100%", "A&B", "A^B"}) expect_installed_into(dir);
    // DOS refuses a comma, semicolon, equals sign or quote inside a name.
    for (const std::string dir : {"A,B", "A;B", "A=B", "A\"B"}) {
        SCOPED_TRACE(dir);
        Machine m({"--merged"});
        const std::string dest = "C:\\" + dir;
        support::RunResult r = m.install({dest}, "x");
        EXPECT_EQ(r.out, instructions({dest}) + "\n" + "Cannot create " + dest + "\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(support::list_files(m.c).empty());
    }
}

TEST(CommandLine, BytesAbove7FhThatDosProgramsReachAreInstalledRawAndTheOthersRefusedAtOnce) {
    // A0h, BDh, E5h, F6h and FFh: DOSBox makes and opens them, raw on the host.
    for (const std::string dir : {"\xE5T", "\xA0\xBD\xF6\xFF"}) expect_installed_into(dir);
    // Any other: nothing is made, not the directory either. The arguments
    // are the bytes the shell gave: \xC3\xA9 is an e acute typed as UTF-8.
    for (const std::string dir : {"\xC3\xA9T", "\x82T", "T\x80"}) {
        SCOPED_TRACE(dir);
        Machine m({"--merged"});
        const std::string dest = "C:\\" + dir;
        support::RunResult r = m.install({dest}, "x");
        EXPECT_EQ(r.out, instructions({dest}) + "\n" + "Cannot create " + dest + "\n");
        EXPECT_EQ(r.status, 1);
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(dir[dir[0] == 'T' ? 1 : 0]));
        EXPECT_EQ(r.err, dest + ": a DOS name here cannot hold the byte " + byte +
                             "h (DOS programs in DOSBox cannot reach it); of 80h-FFh only A0h, BDh, E5h, F6h and FFh "
                             "can be used\n");
        EXPECT_TRUE(support::list_files(m.c).empty());
        EXPECT_FALSE(support::exists(m.c + "/" + dir));
    }
}

TEST(CommandLine, OverLongArgumentsAreRefusedBeforeAnythingIsCreated) {
    // dest_path (with its backslash) may hold 80 characters: the unpack command
    // "tqexe.exe -o <dest_path> > NUL" then just fills its 100-byte buffer.
    const std::string dest80 = "C:\\" + std::string(76, 'D');  // 79 typed, 80 with the backslash
    const std::string dest81 = dest80 + "D";
    const std::string link92 = "F:\\" + std::string(89, 'L');  // + "\tq.cnf" = 99
    const std::string link93 = link92 + "L";
    const std::string long_switch = "/" + std::string(107, 'X');
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{dest81}, "\n\nInvalid drive/directory: " + dest81},
        {{dest81 + "\\"}, "\n\nInvalid drive/directory: " + dest81 + "\\"},
        {{"C:\\TQ", link93 + "/L"}, "\n\nInvalid drive/directory: " + link93},
        {{"C:\\TQ", link93 + "\\/L"}, "\n\nInvalid drive/directory: " + link93},
        {{"C:\\TQ", "/R", long_switch}, "\n\nInvalid switch: " + long_switch},
        {{"C:\\TQ", "/X", link93 + "/l"}, "\n\nInvalid drive/directory: " + link93},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 40));
        Machine m;
        support::RunResult r = m.install(c.args, "x");
        EXPECT_EQ(r.out, instructions(c.args) + "\n" + c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(support::list_files(m.c).empty());
        EXPECT_FALSE(support::exists(m.c + "/TQ"));
    }

    // At the limits the arguments pass on to the next checks.
    Machine m;
    support::RunResult r = m.install({dest80, "/X"}, "x");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("Invalid drive/directory"), std::string::npos) << r.out;
    r = m.install({"C:\\TQ", link92 + "/L", "/X"}, "x");
    EXPECT_EQ(r.out, instructions({"C:\\TQ", link92 + "/L", "/X"}) + "\n\n\nInvalid switch: /X");
}

TEST(CommandLine, BreakAtTheKeyWaitEndsBeforeAnythingIsCreated) {
    Machine m;
    support::RunResult r = m.install({"C:\\TQ", "/R"}, "");
    EXPECT_EQ(r.out, instructions({"C:\\TQ", "/R"}));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 1);
    EXPECT_FALSE(support::exists(m.c + "/TQ"));
}

}  // namespace
