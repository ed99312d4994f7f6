// The link directory: TQLINK.DIR in the primary directory and TQ.CNF in the
// link directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/install/installer.h"

using installer::Expected;
using installer::instructions;
using installer::Machine;
using installer::simple;
using installer::transcript;

namespace {

Expected linked(const std::vector<std::string>& args, const std::string& config_target) {
    Expected r;
    r.args = args;
    r.dest = "C:\\TQ";
    r.dest_path = "C:\\TQ\\";
    r.config_target = config_target;
    return r;
}

TEST(LinkDirectory, FirstAndSecondInstallation) {
    Machine m;
    const std::vector<std::string> args = {"C:\\TQ", "F:\\TQLINK/L"};
    // Disk 2 goes in at the first diskette prompt and Disk 3 at the second; the opening prompt
    // gets the default key "x".
    support::RunResult r = m.install_changing(args, {2, 3});
    EXPECT_EQ(r.out, transcript(linked(args, "F:\\TQLINK\\tq.cnf")));
    EXPECT_EQ(r.status, 0) << r.err;
    // The whole content is compared: the name has neither a closing backslash nor a line end.
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQLINK.DIR"), "F:\\TQLINK");
    EXPECT_FALSE(support::exists(m.c + "/TQ/TQ.CNF"));
    EXPECT_EQ(support::read_file(m.f + "/TQLINK/TQ.CNF"), support::read_file(m.disk_file("tq.cnf")));
    EXPECT_EQ(support::mtime(m.f + "/TQLINK/TQ.CNF"), support::mtime(m.disk_file("tq.cnf")));

    // The second one passes and leaves the link file as it was.
    support::set_mtime(m.c + "/TQ/TQLINK.DIR", 1000000000);
    // This text differs from the diskette's file, so the check after the run shows that an
    // installation without /C replaces it.
    support::write_file(m.f + "/TQLINK/TQ.CNF", "set up");
    r = m.install_changing(args, {2, 3});
    EXPECT_EQ(r.out, transcript(linked(args, "F:\\TQLINK\\tq.cnf")));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQLINK.DIR"), "F:\\TQLINK");
    // The old time stamp proves that the file was not written again. Its content could not, as a
    // rewrite would put the same name back.
    EXPECT_EQ(support::mtime(m.c + "/TQ/TQLINK.DIR"), 1000000000);
    EXPECT_EQ(support::read_file(m.f + "/TQLINK/TQ.CNF"), support::read_file(m.disk_file("tq.cnf")));

    // With /C the configuration file set up in the link directory is kept.
    support::write_file(m.f + "/TQLINK/TQ.CNF", "set up");
    const std::vector<std::string> keep = {"C:\\TQ", "/C", "F:\\TQLINK/L"};
    // The tq.cnf line is left out of the expected listing, so no target is given for it.
    Expected expected = linked(keep, "");
    expected.config = false;
    r = m.install_changing(keep, {2, 3});
    EXPECT_EQ(r.out, transcript(expected));
    EXPECT_EQ(support::read_file(m.f + "/TQLINK/TQ.CNF"), "set up");
}

TEST(LinkDirectory, TheLastLinkArgumentAndATrailingBackslash) {
    Machine m;
    // A trailing backslash names the same directory; the lower-case l counts.
    const std::vector<std::string> args = {"C:\\TQ", "F:\\FIRST/L", "F:\\TQLINK\\/l"};
    support::RunResult r = m.install_changing(args, {2, 3});
    EXPECT_EQ(r.out, transcript(linked(args, "F:\\TQLINK\\tq.cnf")));
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQLINK.DIR"), "F:\\TQLINK");
    // The earlier /L argument is dropped altogether: not even its directory is made.
    EXPECT_FALSE(support::exists(m.f + "/FIRST"));
    // And it matches the name without it.
    r = m.install_changing({"C:\\TQ", "F:\\TQLINK/L"}, {2, 3});
    EXPECT_EQ(r.status, 0);
    // A drive's root keeps its backslash.
    Machine root;
    // This needs a drive of its own, because the TQLINK.DIR on the first one names F:\TQLINK and
    // any other name would conflict with it.
    r = root.install_changing({"C:\\TQ", "F:\\/L"}, {2, 3});
    EXPECT_EQ(r.out, transcript(linked({"C:\\TQ", "F:\\/L"}, "F:\\tq.cnf")));
    EXPECT_EQ(support::read_file(root.c + "/TQ/TQLINK.DIR"), "F:\\");
}

// The names C:\TQ and F:\TQ differ in their drive letter, so comparing names cannot show that they
// are one directory. The refusal has to rest on the folders behind the letters.
TEST(LinkDirectory, ThePrimaryDirectoryUnderAnotherDriveLetterIsRefused) {
    Machine m;
    support::RunOptions o;
    o.env["DOS_DRIVE_F"] = m.c;  // F: and C: are one folder
    support::RunResult r = m.install({"C:\\TQ", "F:\\TQ/L"}, "x", o);
    // One line end follows the instructions and two more open the message, which itself ends
    // without one. The table of refusals below splits the text in the same way.
    EXPECT_EQ(r.out, instructions({"C:\\TQ", "F:\\TQ/L"}) + "\n\n\nInvalid drive/directory: F:\\TQ");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(support::list_files(m.c).empty());
    // Nothing stands in the way of a proper installation afterwards.
    r = m.install_changing({"C:\\TQ", "F:\\TQLINK/L"}, {2, 3});
    EXPECT_EQ(r.status, 0) << r.out;
}

TEST(LinkDirectory, AClosingSlashCountsLikeABackslash) {
    Machine m;
    // The first slash belongs to the path and the second opens the switch: F:\TQLINK/ and then /L.
    const std::vector<std::string> args = {"C:\\TQ", "F:\\TQLINK//L"};
    support::RunResult r = m.install_changing(args, {2, 3});
    EXPECT_EQ(r.out, transcript(linked(args, "F:\\TQLINK\\tq.cnf")));
    EXPECT_EQ(r.status, 0);
    // The name is stored without its closing slash, which is why the two other spellings below
    // match it.
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQLINK.DIR"), "F:\\TQLINK");
    // The same directory written either way matches.
    r = m.install_changing({"C:\\TQ", "F:\\TQLINK\\/L"}, {2, 3});
    EXPECT_EQ(r.status, 0) << r.out;
    r = m.install_changing({"C:\\TQ", "F:\\TQLINK/L"}, {2, 3});
    EXPECT_EQ(r.status, 0) << r.out;
}

// The name is compared with TQLINK.DIR letter by letter: f:\tqlink leads to the same folder as
// F:\TQLINK and still conflicts, because the letter case differs.
TEST(LinkDirectory, AConflictingNameIsRefusedAndAnEmptyNewLinkDirectoryRemoved) {
    struct Case {
        std::string second;    // link directory of the second installation
        std::string host_dir;  // its folder on F:
        bool stays;            // the folder is still there afterwards
    } cases[] = {
        {"f:\\tqlink", "TQLINK", true},  // the same directory, not empty: not removed
        {"F:\\OTHER", "OTHER", false},   // made for this run, empty: removed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        Machine m;
        ASSERT_EQ(m.install_changing({"C:\\TQ", "F:\\TQLINK/L"}, {2, 3}).status, 0);
        std::vector<std::string> args = {"C:\\TQ", c.second + "/L"};
        support::RunResult r = m.install(args, "x");
        // The message gives the new name as typed and the old one as it stands in the link file.
        EXPECT_EQ(r.out, instructions(args) + "\n" + "Link directory name " + c.second +
                             " on the command line conflicts\n"
                             "with the link directory name F:\\TQLINK specified in TQLINK.DIR\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(support::exists(m.f + "/" + c.host_dir), c.stays);
        // Whichever name was refused, the first installation keeps its configuration and its link
        // file.
        EXPECT_TRUE(support::exists(m.f + "/TQLINK/TQ.CNF"));
        EXPECT_EQ(support::read_file(m.c + "/TQ/TQLINK.DIR"), "F:\\TQLINK");
    }
}

TEST(LinkDirectory, ALinkFileEndingInALineEndStillMatches) {
    // The tails start with a carriage return, a blank, Ctrl-Z and a line feed. The stored name has
    // to end at the first of these, so "F:\TQLINK remark" is read as F:\TQLINK.
    for (const std::string tail : {"\r\n", " remark", "\x1a", "\n\nmore"}) {
        Machine m;
        support::write_file(m.c + "/TQ/TQLINK.DIR", "F:\\TQLINK" + tail);
        const std::vector<std::string> args = {"C:\\TQ", "F:\\TQLINK/L"};
        support::RunResult r = m.install_changing(args, {2, 3});
        EXPECT_EQ(r.out, transcript(linked(args, "F:\\TQLINK\\tq.cnf")));
        // The tail is still there: a matching link file is not rewritten in a tidier form.
        EXPECT_EQ(support::read_file(m.c + "/TQ/TQLINK.DIR"), "F:\\TQLINK" + tail);
    }
}

TEST(LinkDirectory, RefusalsBeforeAnythingIsCopied) {
    struct Case {
        std::string name;
        std::string primary_file;  // put into C:\TQ before the run
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"link file without link argument",
         "tqlink.dir",
         {"C:\\TQ"},
         "Link file TQLINK.DIR exists in the Tabrix directory\n"},
        {"link file, destination closed by a slash",
         "tqlink.dir",
         {"C:\\TQ/"},
         "Link file TQLINK.DIR exists in the Tabrix directory\n"},
        {"tq.cnf in the primary directory",
         "TQ.CNF",
         {"C:\\TQ", "F:\\TQLINK/L"},
         "File TQ.CNF exists in the Tabrix directory\n"},
        {"tq.cnf, destination closed by a slash",
         "tq.cnf",
         {"C:/TQ/", "F:\\TQLINK/L"},
         "File TQ.CNF exists in the Tabrix directory\n"},
        {"tq.udf in the primary directory",
         "tq.udf",
         {"C:\\TQ", "F:\\TQLINK/L"},
         "File TQ.UDF exists in the Tabrix directory\n"},
        {"link on the source drive", "", {"C:\\TQ", "a:\\TQLINK/L"}, "\n\nInvalid drive/directory: a:\\TQLINK"},
        {"link without a drive", "", {"C:\\TQ", "\\TQLINK/L"}, "\n\nInvalid drive/directory: \\TQLINK"},
        {"link directory that cannot be made", "", {"C:\\TQ", "F:\\NO\\TQLINK/L"}, "Cannot create F:\\NO\\TQLINK\n"},
        // The primary directory itself, however it is spelt.
        {"link is the primary directory", "", {"C:\\TQ", "C:\\TQ/L"}, "\n\nInvalid drive/directory: C:\\TQ"},
        {"primary in other letter case", "", {"C:\\TQ", "c:\\tq/l"}, "\n\nInvalid drive/directory: c:\\tq"},
        {"primary with a closing backslash", "", {"C:\\TQ\\", "C:\\TQ\\/L"}, "\n\nInvalid drive/directory: C:\\TQ"},
        {"primary with closing slashes", "", {"C:/TQ/", "c:/Tq//L"}, "\n\nInvalid drive/directory: c:/Tq"},
        {"primary through a dot", "", {"C:\\TQ", "C:\\TQ\\./L"}, "\n\nInvalid drive/directory: C:\\TQ\\."},
        {"primary through its parent",
         "",
         {"C:\\TQ", "C:\\TQ\\..\\TQ/L"},
         "\n\nInvalid drive/directory: C:\\TQ\\..\\TQ"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        // The directory exists before the run in all the cases, so the count at the end tells what
        // the run added: 0 files where none was put in, 1 where primary_file was.
        support::make_dirs(m.c + "/TQ");
        if (!c.primary_file.empty()) support::write_file(m.c + "/TQ/" + c.primary_file, "F:\\TQLINK");
        // Diskettes are at hand for a full installation, but the expected text holds no prompt for
        // them: the refusal has to come first.
        support::RunResult r = m.install_changing(c.args, {2, 3});
        // A closing slash or backslash is gone from the name in the message (c:/Tq//L gives
        // c:/Tq), while steps inside the path stay as typed (C:\TQ\.).
        EXPECT_EQ(r.out, instructions(c.args) + "\n" + c.message);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(support::list_files(m.c + "/TQ").size(), c.primary_file.empty() ? 0u : 1u);
        EXPECT_TRUE(support::list_files(m.f).empty());
    }
}

TEST(LinkDirectory, InstallingWithoutTheLinkAfterOneWithItIsRefused) {
    Machine m;
    ASSERT_EQ(m.install_changing({"C:\\TQ", "F:\\TQLINK/L"}, {2, 3}).status, 0);
    // The listing is taken between the runs, so that the refused one can be shown to add and
    // remove no files.
    std::vector<std::string> before = support::list_files(m.c);
    support::RunResult r = m.install_changing({"C:\\TQ", "/R"}, {2, 3});
    EXPECT_EQ(r.out, instructions({"C:\\TQ", "/R"}) + "\nLink file TQLINK.DIR exists in the Tabrix directory\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(support::list_files(m.c), before);
}

TEST(LinkDirectory, APlainInstallationLeavesTQCNFThatStopsALinkedOne) {
    Machine m;
    // A run without /L puts TQ.CNF into C:\TQ, and that file is what the linked run then trips
    // over.
    ASSERT_EQ(m.install_changing({"C:\\TQ"}, {2, 3}).status, 0);
    support::RunResult r = m.install_changing({"C:\\TQ", "F:\\TQLINK/L"}, {2, 3});
    EXPECT_EQ(r.out, instructions({"C:\\TQ", "F:\\TQLINK/L"}) + "\nFile TQ.CNF exists in the Tabrix directory\n");
    EXPECT_EQ(r.status, 1);
    // The refusal comes before the link file is written and before the link directory is made.
    EXPECT_FALSE(support::exists(m.c + "/TQ/TQLINK.DIR"));
    EXPECT_FALSE(support::exists(m.f + "/TQLINK"));
}

TEST(LinkDirectory, AFailedCopyWithALinkDeletesTqlinkDirOnTheSourceDrive) {
    Machine m;
    // A stray tqlink.dir in the source drive's current directory.
    support::write_file(m.disks + "/disk3/tqlink.dir", "stray");
    support::write_file(m.c + "/TQ/TQ.HFC", "old");
    chmod((m.c + "/TQ/TQ.HFC").c_str(), 0444);
    // TQ.HFC comes from Disk 3, so the read-only copy on C: stops the run late, when TQLINK.DIR
    // has already been written.
    support::RunResult r = m.install_changing({"C:\\TQ", "F:\\TQLINK/L"}, {2, 3});
    EXPECT_EQ(r.status, 1);
    const std::string message = "\nCannot copy to C:\\TQ\\tq.hfc\n";
    // Without this check a shorter output would make the subtraction below wrap round, and substr
    // would throw.
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message);
    // Deleted from the diskette in the drive, Disk 3.
    EXPECT_FALSE(support::exists(m.tmp / "a/tqlink.dir"));
    // This file shows that Disk 3 is the diskette in the drive, so the missing tqlink.dir was
    // deleted and not merely on another diskette.
    EXPECT_TRUE(support::exists(m.tmp / "a/TQ.HFC"));
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQLINK.DIR"), "F:\\TQLINK");
}

}  // namespace
