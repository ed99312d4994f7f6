// The diskette sequence: what is installed, how it is listed, and the
// failures met on the way.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include "tests/install/installer.h"
#include "tests/support/terminal_screen.h"

using installer::closing;
using installer::Expected;
using installer::instructions;
using installer::line;
using installer::lines;
using installer::Machine;
using installer::now_installing;
using installer::prompt;
using installer::simple;
using installer::transcript;

namespace {

// The eight files an installation without switches gives, in the order in which the installer
// lists them. Other tests build on this list and one compares its size, so a file added to the
// set's basic group belongs here too. The names are in lower case as in the listing; the files on
// drive C: are in capitals.
const std::vector<std::string> base_files = {"tq.exe", "tqsetup.exe", "tqprint.pcf", "tqprint3.pcf",
                                             "tq.cnf", "tqsetup.hfc", "tq.ovl",      "tq.hfc"};

// Takes its first list by value and appends to that copy, so `base_files` is never changed by the
// calls nested below. Duplicates are kept: a group named twice would make the expected file list
// too long.
std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Puts an expected list in the order in which `list_files` is compared with it. Sort after the
// names are in capitals, since the comparison is of whole vectors, element by element.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Each case installs on a fresh machine and is checked in three ways: the transcript, the exact
// list of files on C:, and their contents against a reference tree. /R and /T both bring in the
// `tqctr` files, which are installed and listed once when the two switches are given together. /C
// changes nothing here, as there is no earlier tq.cnf to keep.
TEST(Diskettes, SwitchesChooseTheGroupsInstalled) {
    struct Case {
        std::vector<std::string> switches;
        bool runtime, tutorial, two_disk;
        std::vector<std::string> files;
    } cases[] = {
        {{}, false, false, false, base_files},
        {{}, false, false, true, base_files},
        {{"/R"}, true, false, false, plus(plus(plus(base_files, installer::tqrt), {"tqunin.dbf"}), installer::tqctr)},
        {{"/t"}, false, true, true, plus(plus(base_files, installer::tqctr), installer::tqtut)},
        {{"/C", "/R", "/T"},
         true,
         true,
         false,
         plus(plus(plus(plus(base_files, installer::tqrt), {"tqunin.dbf"}), installer::tqctr), installer::tqtut)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.switches.size()) + (c.two_disk ? " two-disk" : " three-disk"));
        // Both arms name the vector type because a conditional expression cannot have bare braces
        // as its operands.
        Machine m(c.two_disk ? std::vector<std::string>{"--two-disk"} : std::vector<std::string>{});
        std::vector<std::string> args = plus({"c:\\tq"}, c.switches);
        // One key for the instructions, one for each diskette prompt.
        support::RunResult r = m.install_changing(args, c.two_disk ? std::vector<int>{2} : std::vector<int>{2, 3});
        Expected expected;
        expected.args = args;
        // The transcript repeats the destination as it was typed, in lower case, though the
        // directory on the host becomes TQ. `dest_path` is the same text with the closing
        // backslash that goes before each file name.
        expected.dest = "c:\\tq";
        expected.dest_path = "c:\\tq\\";
        expected.runtime = c.runtime;
        expected.tutorial = c.tutorial;
        expected.two_disk = c.two_disk;
        EXPECT_EQ(r.out, transcript(expected));
        EXPECT_EQ(r.status, 0) << r.err;

        support::TempDir ref;
        installer::reference_tree(m, ref.path());
        std::vector<std::string> in_tq;
        // "c:\tq" and every file in it are made in capitals, as DOS makes them.
        for (const auto& f : c.files) in_tq.push_back("TQ/" + support::dos_upper(f));
        // The whole of C: is listed, not just TQ, so a file put beside the directory or a group
        // installed without its switch fails here as well as a missing file.
        EXPECT_EQ(support::list_files(m.c), sorted(in_tq));
        installer::expect_same_files(ref.path(), m.c + "/TQ", c.files);
    }
}

// Counts the prompts in the output itself instead of relying on the full transcript, then checks
// that the last prompt and the closing text carry the number of the set's last disk: 2 or 3.
TEST(Diskettes, ThreeDiskSetPromptsTwiceAndTwoDiskSetOnce) {
    for (bool two : {false, true}) {
        SCOPED_TRACE(two ? "two-disk" : "three-disk");
        Machine m(two ? std::vector<std::string>{"--two-disk"} : std::vector<std::string>{});
        support::RunResult r = m.install_changing({"C:\\TQ"}, two ? std::vector<int>{2} : std::vector<int>{2, 3});
        EXPECT_EQ(r.status, 0);
        size_t prompts = 0;
        // The search goes on one character after the last match, or it would find the same prompt
        // for ever. The three-disk set gives two matches, for Disks 2 and 3, since Disk 1 is
        // already in the drive.
        for (size_t at = r.out.find("\nInsert Tabrix Disk"); at != std::string::npos;
             at = r.out.find("\nInsert Tabrix Disk", at + 1))
            prompts++;
        EXPECT_EQ(prompts, two ? 1u : 2u);
        EXPECT_NE(r.out.find(prompt(two ? 2 : 3) + now_installing(two ? 2 : 3, "C:\\TQ")), std::string::npos);
        EXPECT_NE(r.out.find(closing("C:\\TQ", two ? 2 : 3)), std::string::npos);
    }
}

// With the separator typed, `dest_path` equals `dest`: "C:\TQ\" gives "C:\TQ\tq.cnf" and not a
// doubled backslash. All files are installed, yet the program ends with 255, so this status does
// not mean that nothing was copied.
TEST(Diskettes, AClosingSeparatorGetsNoSecondAndTheFinalChangeOfDirectoryFails) {
    // DOS takes either separator, so none is added after one.
    for (const std::string dest : {"C:\\TQ\\", "C:\\TQ/"}) {
        SCOPED_TRACE(dest);
        Machine m;
        // The directory has to be there first: the installer cannot create a destination whose
        // name ends in a separator and would stop with "Cannot create".
        support::make_dirs(m.c + "/TQ");
        support::RunResult r = m.install_changing({dest, "/T"}, {2, 3});
        Expected expected;
        expected.args = {dest, "/T"};
        expected.dest = dest;
        expected.dest_path = dest;
        expected.tutorial = true;
        EXPECT_EQ(r.out, transcript(expected));
        EXPECT_EQ(r.status, 255);
        EXPECT_TRUE(support::exists(m.c + "/TQ/TQTUTOR.FIF"));
        EXPECT_TRUE(support::exists(m.c + "/TQ/TQ.CNF"));
    }
}

// /C matters only when a tq.cnf is already there. The first run of the loop has none and expects
// the set's file; the second has one and expects its contents and its date untouched.
TEST(Diskettes, KeepConfigKeepsAnExistingConfigurationFileOnly) {
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing tq.cnf" : "no tq.cnf");
        Machine m;
        if (existing) {
            support::write_file(m.c + "/TQ/TQ.CNF", "mine");
            // Set after the write, which would itself renew the date. A file copied onto itself or
            // rewritten with the same four bytes would then show by its time.
            support::set_mtime(m.c + "/TQ/TQ.CNF", 1000000000);
        }
        support::RunResult r = m.install_changing({"C:\\TQ", "/C"}, {2, 3});
        Expected expected;
        expected.args = {"C:\\TQ", "/C"};
        expected.dest = "C:\\TQ";
        expected.dest_path = "C:\\TQ\\";
        // A file that is kept is not listed either, so the transcript loses the tq.cnf line
        // exactly when the file existed before.
        expected.config = !existing;
        EXPECT_EQ(r.out, transcript(expected));
        EXPECT_EQ(r.status, 0);
        if (existing) {
            EXPECT_EQ(support::read_file(m.c + "/TQ/TQ.CNF"), "mine");
            EXPECT_EQ(support::mtime(m.c + "/TQ/TQ.CNF"), 1000000000);
        } else {
            EXPECT_EQ(support::read_file(m.c + "/TQ/TQ.CNF"), support::read_file(m.disk_file("tq.cnf")));
        }
    }
    // Without /C an existing one is replaced.
    Machine m;
    support::write_file(m.c + "/TQ/TQ.CNF", "mine");
    support::RunResult r = m.install_changing({"C:\\TQ"}, {2, 3});
    EXPECT_EQ(r.out, transcript(simple({"C:\\TQ"}, "C:\\TQ")));
    // The count stays at eight because the new file takes the place of the old one; a second
    // tq.cnf in other letter case would make nine.
    EXPECT_EQ(support::list_files(m.c + "/TQ").size(), base_files.size());
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQ.CNF"), support::read_file(m.disk_file("tq.cnf")));
}

// Unlike tq.cnf, this file is kept without any switch to ask for it: /R alone installs the
// runtime, and an existing TQUNIN.DBF is neither overwritten nor listed.
TEST(Diskettes, AnExistingRuntimeUserFileIsKept) {
    Machine m;
    support::write_file(m.c + "/TQ/TQUNIN.DBF", "user data");
    support::RunResult r = m.install_changing({"C:\\TQ", "/R"}, {2, 3});
    Expected expected;
    expected.args = {"C:\\TQ", "/R"};
    expected.dest = "C:\\TQ";
    expected.dest_path = "C:\\TQ\\";
    expected.runtime = true;
    // Takes the tqunin.dbf line out of the expected listing while the other runtime files stay in
    // it.
    expected.unin = false;
    EXPECT_EQ(r.out, transcript(expected));
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQUNIN.DBF"), "user data");
}

// Sizes at the edges of a copy made in blocks: 24576 bytes, exactly twice that (49152), and none
// at all. None of them leaves a partly filled last block of 24576, and the empty file must still
// be created and dated. tq.cnf goes along at its usual size.
TEST(Diskettes, FullBlockAndEmptyFilesAreCopiedWithTheirTimeStamps) {
    Machine m({"--size", "tq.hfc=24576", "--size", "tqunin.dbf=0", "--size", "tqsetup.hfc=49152"});
    support::RunResult r = m.install_changing({"C:\\TQ", "/R"}, {2, 3});
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* name : {"tq.hfc", "tqunin.dbf", "tqsetup.hfc", "tq.cnf"}) {
        SCOPED_TRACE(name);
        std::string from = m.disk_file(name);
        std::string to = m.c + "/TQ/" + support::dos_upper(name);
        // Compared inside EXPECT_TRUE, so a failure prints a short line instead of two copies of
        // up to 49152 bytes.
        EXPECT_TRUE(support::read_file(from) == support::read_file(to));
        EXPECT_EQ(support::mtime(from), support::mtime(to));
    }
    // Equal copies would not show whether the set was really built with the sizes asked for; these
    // two lines do.
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQ.HFC").size(), 24576u);
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQUNIN.DBF").size(), 0u);
}

// A plain file that cannot be written ends the program at once, unlike a packed file that fails,
// which is reported and passed over. tq.hfc is the first file of Disk 3, so everything from Disks
// 1 and 2 is already installed and stays there.
TEST(Diskettes, AReadOnlyTargetEndsTheInstallation) {
    Machine m;
    support::write_file(m.c + "/TQ/TQ.HFC", "old");
    chmod((m.c + "/TQ/TQ.HFC").c_str(), 0444);
    support::RunResult r = m.install_changing({"C:\\TQ", "/R"}, {2, 3});
    std::string dp = "C:\\TQ\\";
    // Put together piece by piece because the output breaks off in the middle: after the heading
    // for Disk 3 comes the error, with no listing line for tq.hfc, no runtime files and no closing
    // text.
    EXPECT_EQ(r.out, instructions({"C:\\TQ", "/R"}) + "\n" + now_installing(1, "C:\\TQ") + lines(installer::tqexe, dp) +
                         lines(installer::tqset, dp) + lines(installer::tqpcf, dp) + line("tq.cnf", dp + "tq.cnf") +
                         prompt(2) + now_installing(2, "C:\\TQ") + line("tqsetup.hfc", dp + "tqsetup.hfc") +
                         lines(installer::tqovl, dp) + prompt(3) + now_installing(3, "C:\\TQ") +
                         "\nCannot copy to C:\\TQ\\tq.hfc\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQ.HFC"), "old");
    EXPECT_TRUE(support::exists(m.c + "/TQ/TQ.OVL"));
}

// tqpcf.exe holds tqprint.pcf and tqprint3.pcf. Both are listed before the unpacking is tried, and
// then a single line names tqprint3.pcf, the last of them. Files left by an earlier installation
// must not hide the failure.
TEST(Diskettes, AMissingPackedFileIsReportedByItsLastMemberAndPassedOver) {
    // Alone, and with the files an earlier installation left: the same one
    // line either way, the installation goes on, and it does not end well.
    for (bool earlier : {false, true}) {
        SCOPED_TRACE(earlier ? "earlier installation" : "empty destination");
        Machine m;
        if (earlier) {
            for (const std::string& f : installer::tqpcf) support::write_file(m.c + "/TQ/" + f, "earlier");
        }
        ASSERT_EQ(remove(m.disk_file("tqpcf.exe").c_str()), 0);  // from Disk 1 of the set
        support::RunResult r = m.install_changing({"C:\\TQ"}, {2, 3});
        EXPECT_EQ(r.out,
                  installer::with_report(transcript(simple({"C:\\TQ"}, "C:\\TQ")), lines(installer::tqpcf, "C:\\TQ\\"),
                                         "\nCannot copy to C:\\TQ\\tqprint3.pcf\n", "C:\\TQ", 3));
        // command.com's own message goes where "> NUL" sends the command's output.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
        // The earlier files were written in lower case on the host and are neither removed nor
        // renamed; with an empty destination there must be none.
        EXPECT_EQ(support::exists(m.c + "/TQ/tqprint.pcf"), earlier);
        EXPECT_TRUE(support::exists(m.c + "/TQ/TQ.HFC"));
    }
}

// Without its execute permission the packed file can be read but not started. The report is the
// same as for a missing file, but here something is also said on standard error, and the earlier
// tq.ovl keeps its old contents.
TEST(Diskettes, APackedFileThatCannotBeRunIsReportedThoughEarlierFilesAreThere) {
    Machine m;
    for (const std::string& f : installer::tqovl) support::write_file(m.c + "/TQ/" + f, "earlier");
    ASSERT_EQ(chmod(m.disk_file("tqovl.exe").c_str(), 0644), 0);
    support::RunResult r = m.install_changing({"C:\\TQ"}, {2, 3});
    EXPECT_EQ(r.out,
              installer::with_report(transcript(simple({"C:\\TQ"}, "C:\\TQ")), lines(installer::tqovl, "C:\\TQ\\"),
                                     "\nCannot copy to C:\\TQ\\tq.ovl\n", "C:\\TQ", 3));
    EXPECT_NE(r.err, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(support::read_file(m.c + "/TQ/tq.ovl"), "earlier");
}

// The script writes four of the ten members straight into the host's directory and ends with
// status 0. Since tqstates.ndx, the last member, is among them, the single line for a failed
// unpack does not apply, and each of the six others gets a line of its own, in the order of the
// listing.
TEST(Diskettes, EveryMemberIsCheckedWhenTheLastOneIsThere) {
    // An unpacker that writes some members and ends well all the same.
    Machine m;
    std::string packed = m.disk_file("tqctr.exe");
    std::string script = "#!/bin/sh\n";
    for (const char* f : {"tqcust.dbf", "tqitems.ndx", "tqprices.dbf", "tqstates.ndx"})
        script += "echo data > '" + m.c + "/TQ/" + f + "'\n";
    support::write_file(packed, script);
    // The execute permission is needed for the script to run at all; without it the test would
    // meet the case of a packed file that cannot be started.
    chmod(packed.c_str(), 0755);
    support::RunResult r = m.install_changing({"C:\\TQ", "/T"}, {2, 3});
    std::string report;
    for (const char* f : {"tqcust.ndx", "tqitems.dbf", "tqorders.dbf", "tqorders.ndx", "tqprices.ndx", "tqstates.dbf"})
        report += std::string("\nCannot copy to C:\\TQ\\") + f + "\n";
    Expected expected = simple({"C:\\TQ", "/T"}, "C:\\TQ");
    expected.tutorial = true;
    EXPECT_EQ(r.out,
              installer::with_report(transcript(expected), lines(installer::tqctr, "C:\\TQ\\"), report, "C:\\TQ", 3));
    EXPECT_EQ(r.status, 1);
    // The next packed file still ran.
    EXPECT_TRUE(support::exists(m.c + "/TQ/TQTUTOR.FIF"));
}

// TQCTR.EXE of the set replaced by a script: `body` runs with "$@" as the
// packed file was given it, and `real` names the set's own packed file.
static void replace_tqctr(const Machine& m, const std::string& body) {
    std::string packed = m.disk_file("tqctr.exe");
    std::string real = m.tmp / "tqctr.real";
    // The set's own file is moved aside just once. A second call for the same machine finds it
    // there and replaces only the script; moving again would put the first script in place of the
    // real file.
    if (!support::exists(real)) {
        ASSERT_EQ(rename(packed.c_str(), real.c_str()), 0);
    }
    support::write_file(packed, "#!/bin/sh\nreal=" + support::shell_quote(real) + "\n" + body);
    // An ASSERT here returns from this helper alone, not from the test, which is why the callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(chmod(packed.c_str(), 0755), 0);
}

// An earlier installation's database files in C:\TQ, each "earlier".
static void earlier_tqctr(const Machine& m) {
    // Both the contents and the fixed old time tell these files from anything written during the
    // run.
    for (const std::string& f : installer::tqctr) {
        support::write_file(m.c + "/TQ/" + f, "earlier");
        support::set_mtime(m.c + "/TQ/" + f, 1000000000);
    }
}

// What counts is whether the members were written, not how the packed file ended. Three ways of
// ending badly, each into an empty directory and over an earlier installation, must give the
// ordinary transcript and status 0.
TEST(Diskettes, APackedFileThatWritesEveryMemberInstallsThemWhateverItsExitStatus) {
    const struct {
        const char* name;
        const char* end;
    } cases[] = {
        {"exit 1", "exit 1\n"},
        {"exit 255", "exit 255\n"},
        {"killed after its work", "kill -KILL $$\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool earlier : {false, true}) {
            SCOPED_TRACE(earlier ? "over an earlier installation" : "empty destination");
            Machine m;
            support::TempDir ref;
            // Made while tqctr.exe is still the set's own, before the script takes its place.
            installer::reference_tree(m, ref.path());
            if (earlier) earlier_tqctr(m);
            // The real unpacker does its work first, with the arguments it was given; the script
            // then ends as the case says. Should the unpacker itself fail, the script leaves with
            // 9, and the comparison with the reference tree shows it. `$$` is the script's own
            // process, so the kill leaves no exit code behind.
            ASSERT_NO_FATAL_FAILURE(replace_tqctr(m, "\"$real\" \"$@\" || exit 9\n" + std::string(c.end)));
            support::RunResult r = m.install_changing({"C:\\TQ", "/T"}, {2, 3});
            Expected expected = simple({"C:\\TQ", "/T"}, "C:\\TQ");
            expected.tutorial = true;
            EXPECT_EQ(r.out, transcript(expected));
            EXPECT_EQ(r.status, 0) << r.err;
            installer::expect_same_files(ref.path(), m.c + "/TQ", installer::tqctr);
        }
    }
}

// The members exist from the start, so their presence proves nothing: the installer has to tell
// which were written in this run. For "all but the last", nine are new and one line names
// tqstates.ndx; for "only the last", one is new and nine lines follow.
TEST(Diskettes, MembersOfAnEarlierInstallationThatThePackedFileDidNotWriteAreReported) {
    const std::string dp = "C:\\TQ\\";
    struct Case {
        const char* name;
        std::vector<std::string> written;
        std::vector<std::string> reported;
    } cases[] = {
        // The last member not written: the one line, whatever else is there.
        {"none", {}, {"tqstates.ndx"}},
        {"all but the last",
         std::vector<std::string>(installer::tqctr.begin(), installer::tqctr.end() - 1),
         {"tqstates.ndx"}},
        // The last member written: each other one that was not.
        {"some and the last",
         {"tqcust.dbf", "tqitems.ndx", "tqprices.dbf", "tqstates.ndx"},
         {"tqcust.ndx", "tqitems.dbf", "tqorders.dbf", "tqorders.ndx", "tqprices.ndx", "tqstates.dbf"}},
        {"only the last",
         {"tqstates.ndx"},
         std::vector<std::string>(installer::tqctr.begin(), installer::tqctr.end() - 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        earlier_tqctr(m);
        std::string body;
        // Each file is written under the same lower-case host name that `earlier_tqctr` used, so
        // it replaces the earlier one and does not stand beside it.
        for (const std::string& f : c.written) body += "echo new > " + support::shell_quote(m.c + "/TQ/" + f) + "\n";
        // The script reports success in every case, so the lines expected below cannot come from
        // its exit status.
        ASSERT_NO_FATAL_FAILURE(replace_tqctr(m, body + "exit 0\n"));
        support::RunResult r = m.install_changing({"C:\\TQ", "/T"}, {2, 3});
        std::string report;
        for (const std::string& f : c.reported) report += "\nCannot copy to " + dp + f + "\n";
        Expected expected = simple({"C:\\TQ", "/T"}, "C:\\TQ");
        expected.tutorial = true;
        EXPECT_EQ(r.out,
                  installer::with_report(transcript(expected), lines(installer::tqctr, dp), report, "C:\\TQ", 3));
        EXPECT_EQ(r.status, 1);
        // Nothing is removed or rolled back; the next packed file still ran.
        for (const std::string& f : installer::tqctr) {
            // The reported list cannot stand in for this check: with "none" it holds one name, yet
            // all ten files must still read "earlier".
            bool mine = std::find(c.written.begin(), c.written.end(), f) != c.written.end();
            EXPECT_EQ(support::read_file(m.c + "/TQ/" + f), mine ? "new\n" : "earlier") << f;
        }
        EXPECT_TRUE(support::exists(m.c + "/TQ/TQTUTOR.FIF"));
    }
}

// No command processor can be found: COMSPEC names a missing file, PATH holds one empty directory,
// and none lies beside the program. Each unpack then fails, but the installer goes on to the next
// file, copies the plain ones and ends with status 1.
TEST(Diskettes, WithoutACommandProcessorEveryUnpackIsReportedAndPlainFilesStillCopied) {
    // The merged set (a 2-disk set, tqovl.exe being there) runs from piped keys.
    Machine m({"--merged"});
    // A copy of the installer with no command.com beside it.
    std::string prog = m.tmp / "prog";
    std::string empty = m.tmp / "empty";
    support::make_dirs(empty);
    support::write_file(prog + "/tqinstal", support::read_file(support::bin("tqinstal")));
    // Writing the program's bytes to a new file does not carry over its execute permission.
    chmod((prog + "/tqinstal").c_str(), 0755);

    support::RunOptions o;
    o.env["DOS_DRIVE_A"] = m.drive_a;
    o.env["DOS_DRIVE_C"] = m.c;
    o.env["DOS_CWD"] = "A:\\";
    o.env["COMSPEC"] = m.tmp / "missing/command.com";
    o.env["PATH"] = empty;
    // Two keys are enough: one for the instruction screen and one for the Disk 2 prompt, the only
    // prompt of a two-disk set.
    o.input = "xy";
    support::RunResult r = support::run({prog + "/tqinstal", "C:\\TQ", "/T"}, o);

    const std::string dp = "C:\\TQ\\";
    // One line for each packed file, naming its last member and the reason. It differs from
    // "Cannot copy to", which is used when a command did run or was at least handed over.
    auto failed = [&](const std::string& member) {
        return "Cannot unpack to " + dp + member + ": No such file or directory\n";
    };
    // Each group is listed first and its failure follows. All six packed files fail, while tq.cnf,
    // tqsetup.hfc and tq.hfc are listed as usual; those three are the whole of the directory
    // afterwards.
    EXPECT_EQ(r.out, instructions({"C:\\TQ", "/T"}) + "\n" + now_installing(1, "C:\\TQ") + lines(installer::tqexe, dp) +
                         failed("tq.exe") + lines(installer::tqset, dp) + failed("tqsetup.exe") +
                         lines(installer::tqpcf, dp) + failed("tqprint3.pcf") + line("tq.cnf", dp + "tq.cnf") +
                         line("tqsetup.hfc", dp + "tqsetup.hfc") + lines(installer::tqovl, dp) + failed("tq.ovl") +
                         prompt(2) + now_installing(2, "C:\\TQ") + line("tq.hfc", dp + "tq.hfc") +
                         lines(installer::tqctr, dp) + failed("tqstates.ndx") + lines(installer::tqtut, dp) +
                         failed("tqtutor.fif") + installer::closing_incomplete("C:\\TQ", 2));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(support::list_files(m.c + "/TQ"), (std::vector<std::string>{"TQ.CNF", "TQ.HFC", "TQSETUP.HFC"}));
}

// All files of the set lie in one folder, so no disk has to be changed: "x" answers the
// instruction screen and "y" the Disk 2 prompt. The list of files is compared as well as their
// contents, so an extra file fails too.
TEST(Diskettes, AMergedSetAnswersEveryPromptAtOnce) {
    Machine m({"--merged"});
    const std::vector<std::string> args = {"C:\\TQ", "/R", "/T"};
    support::RunResult r = m.install(args, "xy");
    Expected expected;
    expected.args = args;
    expected.dest = "C:\\TQ";
    expected.dest_path = "C:\\TQ\\";
    expected.runtime = expected.tutorial = expected.two_disk = true;
    EXPECT_EQ(r.out, transcript(expected));
    EXPECT_EQ(r.status, 0) << r.err;
    support::TempDir ref;
    installer::reference_tree(m, ref.path());
    EXPECT_EQ(support::list_files(m.c + "/TQ"), support::list_files(ref.path()));
    installer::expect_same_files(ref.path(), m.c + "/TQ", support::list_files(ref.path()));
}

// The transcript of an unattended /R /T install of a set seen as 2 disks.
std::string unattended_transcript(const std::vector<std::string>& args) {
    Expected expected;
    expected.args = args;
    expected.dest = "C:\\TQ";
    expected.dest_path = "C:\\TQ\\";
    expected.runtime = expected.tutorial = expected.two_disk = true;
    return transcript(expected);
}

// A DOS_MACHINE left in the environment by some other program names another
// drive C:; it is ignored with one line, and the installation goes where
// DOS_DRIVE_C says (its packed files' command.com gets tqinstal's own).
TEST(Diskettes, AStrayDosMachineDoesNotMoveTheInstallation) {
    Machine m({"--merged"});
    std::string elsewhere = m.tmp / "elsewhere";
    support::make_dirs(elsewhere);
    // Writes a field as its length, a colon and its text: "C" becomes "1:C" and an empty field
    // "0:". The lengths are computed because the two paths differ from run to run.
    auto field = [](const std::string& f) { return std::to_string(f.size()) + ":" + f; };
    // Drive A: is the real one, and C: leads to the other directory. If the variable were obeyed,
    // the installation would still run but its files would turn up in `elsewhere`, which must stay
    // empty.
    std::string stray = field("2") + field("1") + field("1") + field("") + field("A") + field("A") + field("1") +
                        field("0") + field("1") + field(m.drive_a) + field("") + field("0") + field("C") + field("1") +
                        field("0") + field("1") + field(elsewhere) + field("") + field("0");
    support::RunOptions o;
    o.env["DOS_MACHINE"] = stray;
    const std::vector<std::string> args = {"C:\\TQ", "/R", "/T"};
    support::RunResult r = m.install(args, "xy", o);
    EXPECT_EQ(r.out, unattended_transcript(args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "DOS_MACHINE is ignored: it was not written by the program that started this one\n");
    EXPECT_EQ(support::list_files(elsewhere), std::vector<std::string>());
    support::TempDir ref;
    installer::reference_tree(m, ref.path());
    EXPECT_EQ(support::list_files(m.c + "/TQ"), support::list_files(ref.path()));
}

// The set as three diskette images joined with '+' into one drive: it
// installs unattended, keys piped, as a merged folder does (TQOVL.EXE is seen
// on Disk 1, so it goes as a 2-disk set), and the images stay as they were.
TEST(Diskettes, ThreeImagesJoinedInstallUnattended) {
    std::string missing = installer::dos_images_missing();
    if (!missing.empty()) GTEST_SKIP() << missing;
    Machine m;
    std::string joined;
    std::vector<std::string> images = installer::set_as_images(m), before;
    for (size_t d = 0; d < images.size(); ++d) {
        // Read before the installer starts, to be compared at the end: the images must come out
        // byte for byte as they went in.
        before.push_back(support::read_file(images[d]));
        // The plus goes between the names and not before the first, giving "one+two+three".
        joined += (d > 0 ? "+" : "") + images[d];
    }
    const std::vector<std::string> args = {"C:\\TQ", "/R", "/T"};
    support::RunOptions o;
    // As a user would type it: no DOS_CWD, started beside the images.
    o.env = {{"DOS_DRIVE_A", joined}, {"DOS_DRIVE_C", m.c}};
    o.cwd = m.tmp.path();
    // The run needs two of these keys, one for the instructions and one for the Disk 2 prompt; the
    // others are spare.
    o.input = "    ";
    std::vector<std::string> argv = {support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());
    support::RunResult r = support::run(argv, o);
    EXPECT_EQ(r.out, unattended_transcript(args));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    support::TempDir ref;
    installer::reference_tree(m, ref.path());
    EXPECT_EQ(support::list_files(m.c + "/TQ"), support::list_files(ref.path()));
    installer::expect_same_files(ref.path(), m.c + "/TQ", support::list_files(ref.path()));
    for (size_t i = 0; i < images.size(); ++i) EXPECT_TRUE(support::read_file(images[i]) == before[i]) << images[i];
}

TEST(Diskettes, AWrongDisketteIsAskedForAgainUntilTheRightOneIsIn) {
    const std::string dp = "C:\\TQ\\";
    struct Case {
        std::vector<int> inserted;
        std::string wrong_at;  // the listing line after which the retry appears
        std::string retry;
    } cases[] = {
        {{1, 2, 3}, now_installing(2, "C:\\TQ"), "Cannot open file tqsetup.hfc\n" + prompt(2) + "\n\n"},
        {{2, 2, 3}, now_installing(3, "C:\\TQ"), "Cannot open file tq.hfc\n" + prompt(3) + "\n\n"},
        {{2, 1, 1, 3},
         now_installing(3, "C:\\TQ"),
         "Cannot open file tq.hfc\n" + prompt(3) + "\n\n" + "Cannot open file tq.hfc\n" + prompt(3) + "\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.retry);
        Machine m;
        support::RunResult r = m.install_changing({"C:\\TQ"}, c.inserted);
        std::string expected = transcript(simple({"C:\\TQ"}, "C:\\TQ"));
        // The retries belong between the heading of the disk and its first listing line; the
        // heading itself is not printed again once the right disk is in.
        expected.insert(expected.find(c.wrong_at) + c.wrong_at.size(), c.retry);
        EXPECT_EQ(r.out, expected);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(support::read_file(m.c + "/TQ/TQ.HFC"), support::read_file(m.disk_file("tq.hfc")));
    }

    // With no key left the prompt is a break.
    Machine m;
    // Disk 1 stays in the drive throughout. "x" passes the instructions, "y" and "z" answer the
    // first two Disk 2 prompts, and the third finds the input at its end.
    support::RunResult r = m.install({"C:\\TQ"}, "xyz");
    std::string again = "Cannot open file tqsetup.hfc\n" + prompt(2);
    std::string expected = instructions({"C:\\TQ"}) + "\n" + now_installing(1, "C:\\TQ") + lines(installer::tqexe, dp) +
                           lines(installer::tqset, dp) + lines(installer::tqpcf, dp) + line("tq.cnf", dp + "tq.cnf") +
                           prompt(2) + now_installing(2, "C:\\TQ") + again + "\n\n" + again;
    // Only the beginning is compared, up to the prompt that gets no key; what a break may print
    // after it is left open.
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_EQ(r.out.find("tqsetup.hfc ->"), std::string::npos);
    // A break must be distinct both from success and from status 1, which the installer uses for
    // its own refusals and failures.
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.status, 1);
}

}  // namespace
