// The sample diskette set, its packed files, and the sample font disk.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <set>
#include <sstream>

#include "tests/support/support.h"

namespace {

// The program path goes in front of the arguments, so callers pass just the options and DIR, and
// read status, out and err from the result.
support::RunResult tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {support::bin("tabrix-disks")};
    argv.insert(argv.end(), args.begin(), args.end());
    return support::run(argv);
}

// Local 1994-03-15, on an even second.
void expect_old_stamp(const std::string& path) {
    // The stamp is checked field by field in local time, as DOS keeps file times without a zone.
    // tm_year counts from 1900 and tm_mon from 0, hence the + 1900 and + 1 below.
    time_t t = static_cast<time_t>(support::mtime(path));
    struct tm tm;
    localtime_r(&t, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 1994) << path;
    EXPECT_EQ(tm.tm_mon + 1, 3) << path;
    EXPECT_EQ(tm.tm_mday, 15) << path;
    // DOS directories store seconds in units of two, so an odd second could not have come from a
    // diskette.
    EXPECT_EQ(tm.tm_sec % 2, 0) << path;
}

// What each diskette holds. In the two-disk set the first diskette takes disk1 and disk2_of_3
// together, and last_disk becomes diskette 2 instead of 3.
const std::vector<std::string> disk1 = {"TQ.CNF", "TQEADME", "TQEXE.EXE", "TQINSTAL.EXE", "TQPCF.EXE", "TQSET.EXE"};
const std::vector<std::string> disk2_of_3 = {"TQOVL.EXE", "TQSETUP.HFC"};
const std::vector<std::string> last_disk = {"TQ.HFC", "TQCTR.EXE", "TQRT.EXE", "TQTUT.EXE", "TQUNIN.DBF"};

// Takes the first list by value, so the shared constants stay as they are, and gives the joined
// names in the order the tests compare with list_files. Duplicates are kept.
std::vector<std::string> sorted(std::vector<std::string> a, const std::vector<std::string>& b = {}) {
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

// Each case is built twice from the same options: first as numbered diskette folders, then as one
// merged folder that must hold the same names.
TEST(SampleSet, LayoutOfThreeDiskTwoDiskAndMergedSets) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::vector<std::string>> disks;  // empty folder name: merged
    } cases[] = {
        {{}, {sorted(disk1), sorted(disk2_of_3), sorted(last_disk)}},
        {{"--two-disk"}, {sorted(disk1, disk2_of_3), sorted(last_disk)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "three-disk" : "two-disk");
        support::TempDir tmp;
        std::vector<std::string> args = c.options;
        args.push_back(tmp / "set");
        ASSERT_EQ(tool(args).status, 0);
        std::vector<std::string> all;
        for (size_t d = 0; d < c.disks.size(); d++) {
            std::string folder = tmp / ("set/disk" + std::to_string(d + 1));
            // The whole listing is compared, so a surplus file on a diskette fails as surely as an
            // absent one.
            EXPECT_EQ(support::list_files(folder), c.disks[d]);
            for (const auto& f : c.disks[d]) expect_old_stamp(folder + "/" + f);
            all.insert(all.end(), c.disks[d].begin(), c.disks[d].end());
        }
        // No folder follows the last diskette: for the two-disk case this looks for set/disk3.
        EXPECT_FALSE(support::exists(tmp / ("set/disk" + std::to_string(c.disks.size() + 1))));
        // EXPECT_TRUE on == instead of EXPECT_EQ, so that a mismatch does not print two whole
        // binaries.
        EXPECT_TRUE(support::read_file(tmp / "set/disk1/TQINSTAL.EXE") == support::read_file(support::bin("tqinstal")));

        args.insert(args.begin(), "--merged");
        // DIR is the last argument, so replacing back() sends the merged set to a new folder:
        // {"--two-disk", set} becomes {"--merged", "--two-disk", merged}.
        args.back() = tmp / "merged";
        ASSERT_EQ(tool(args).status, 0);
        EXPECT_EQ(support::list_files(tmp / "merged"), sorted(all));
    }
}

TEST(SampleSet, SizesCanBeChosenAndBadOptionsAreRefused) {
    support::TempDir tmp;
    // Names are given in small letters as well as capitals. tq.exe is not a file on a diskette but
    // a member of TQEXE.EXE, so its size shows only after that file has been unpacked below.
    ASSERT_EQ(tool({"--size", "tq.hfc=24576", "--size", "TQUNIN.DBF=0", "--size", "tq.exe=0", tmp / "set"}).status, 0);
    EXPECT_EQ(support::read_file(tmp / "set/disk3/TQ.HFC").size(), 24576u);
    EXPECT_EQ(support::read_file(tmp / "set/disk3/TQUNIN.DBF").size(), 0u);
    support::RunOptions o;
    // DOS_DRIVE_R makes the host folder drive R:, and DOS_CWD sets the current directory the
    // program starts in.
    o.env["DOS_DRIVE_R"] = tmp.path();
    o.env["DOS_CWD"] = "R:\\";
    support::make_dirs(tmp / "out");
    ASSERT_EQ(support::run({tmp / "set/disk1/TQEXE.EXE", "-o", "R:\\OUT\\"}, o).status, 0);
    EXPECT_TRUE(support::exists(tmp / "out/TQ.EXE"));
    EXPECT_EQ(support::read_file(tmp / "out/TQ.EXE").size(), 0u);

    // A mistaken command line: one line that names the mistake, status 2,
    // nothing written.
    struct Bad {
        std::vector<std::string> args;
        std::string line;
    };
    // Shared by the refused command lines. It must stay absent throughout, since each round ends
    // by checking that it was not made.
    const std::string x = tmp / "x";
    const std::string help = " (tabrix-disks --help shows the options)\n";
    for (const Bad& bad : std::vector<Bad>{
             {{"--size", "nothing.txt=3", x}, "--size nothing.txt=3: no file nothing.txt in the set"},
             {{"--size", "tq.hfc=big", x}, "--size tq.hfc=big: BYTES is a number up to 67108864"},
             {{"--size", "tq.hfc", x}, "--size takes NAME=BYTES, not tq.hfc"},
             {{"--size"}, "--size takes NAME=BYTES"},
             {{"--bogus", x}, "unknown option --bogus"},
             {{}, "no DIR given"},
             {{x, tmp / "y"}, "one DIR only, not " + x + " and " + std::string(tmp / "y")},
             {{"--font-disk", "--two-disk", x},
              "--font-disk and --two-disk do not go together: the font disk is one diskette"},
             {{"--merged", "--images", x}, "--merged and --images do not go together: a merged set is one folder"},
             {{"--realistic", "--two-disk", x},
              "--realistic and --two-disk do not go together: the realistic set has 3 diskettes"},
             {{"--with-tqovl", x}, "--with-tqovl goes with --font-disk only"},
             {{"--font-disk", "--images", x},
              "--font-disk --images needs --dos-programs: the host font unpacker does not fit on a diskette"}}) {
        SCOPED_TRACE(bad.line);
        support::RunResult r = tool(bad.args);
        EXPECT_EQ(r.status, 2);
        // The whole of the error output is compared, so a second line or a different ending fails
        // too.
        EXPECT_EQ(r.err, "tabrix-disks: " + bad.line + help);
        EXPECT_FALSE(support::exists(x));
    }
}

TEST(SampleSet, PackedFilesUnpackTheirMembersWithTimeStamps) {
    struct Case {
        std::string packed;
        std::vector<std::string> members;
    } cases[] = {
        {"disk1/TQEXE.EXE", {"tq.exe"}},
        {"disk1/TQSET.EXE", {"tqsetup.exe"}},
        {"disk1/TQPCF.EXE", {"tqprint.pcf", "tqprint3.pcf"}},
        {"disk2/TQOVL.EXE", {"tq.ovl"}},
        {"disk3/TQRT.EXE",
         {"tqun.exe", "tquntime.exe", "tqsample.prg", "tqsample.dbf", "tqsample.rp1", "tqeport.prg", "tqordate.ndx"}},
        {"disk3/TQCTR.EXE",
         {"tqcust.dbf", "tqcust.ndx", "tqitems.dbf", "tqitems.ndx", "tqorders.dbf", "tqorders.ndx", "tqprices.dbf",
          "tqprices.ndx", "tqstates.dbf", "tqstates.ndx"}},
        {"disk3/TQTUT.EXE", {"tqtutor.rp1", "tqtutor.fif"}},
    };
    support::TempDir tmp;
    ASSERT_EQ(tool({tmp / "set"}).status, 0);
    std::set<std::string> contents;
    std::set<long long> stamps;
    // The directory as DOS paths are typed: with and without the backslash,
    // relative to the current directory, with a slash.
    const char* dirs[] = {"R:\\OUT\\", "R:\\OUT", "OUT", "r:/out/"};
    // Seven packed files go round the four spellings, so the first three spellings are used twice
    // and r:/out/ once, for TQOVL.EXE.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packed);
        const std::string dos_dir = dirs[round++ % 4];
        // A new drive for each packed file, so the listing below shows the members of this one
        // alone.
        support::TempDir drive;
        support::make_dirs(drive / "OUT");
        support::RunOptions o;
        o.env["DOS_DRIVE_R"] = drive.path();
        o.env["DOS_CWD"] = "R:\\";
        support::RunResult r = support::run({tmp / ("set/" + c.packed), "-o", dos_dir}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        // Made through the DOS services: in capitals.
        std::vector<std::string> host_names;
        for (const auto& m : c.members) host_names.push_back(support::dos_upper(m));
        EXPECT_EQ(support::list_files(drive / "OUT"), sorted(host_names));
        for (const auto& m : c.members) {
            std::string path = drive / ("OUT/" + support::dos_upper(m));
            std::string data = support::read_file(path);
            // 21 is the 19 characters before the name plus the closing CR and LF; for tq.exe the
            // first 27 bytes are compared. What follows the heading is left open here.
            EXPECT_EQ(data.substr(0, 21 + m.size()), "Tabrix sample file " + m + "\r\n");
            // Both sets drop equal values, so their sizes after the loop tell whether two members
            // shared contents or a stamp.
            contents.insert(data);
            stamps.insert(support::mtime(path));
            expect_old_stamp(path);
        }
    }
    // 1 + 1 + 2 + 1 + 7 + 10 + 2 members in the table above; adding a member there changes both
    // counts.
    EXPECT_EQ(contents.size(), 24u);  // every member its own contents
    EXPECT_EQ(stamps.size(), 24u);    // and its own time stamp

    // A directory that does not exist: a failure and a message.
    support::TempDir drive;
    support::RunOptions o;
    o.env["DOS_DRIVE_R"] = drive.path();
    o.env["DOS_CWD"] = "R:\\";
    support::RunResult r = support::run({tmp / "set/disk1/TQPCF.EXE", "-o", "R:\\MISSING\\"}, o);
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.err.empty());
    EXPECT_TRUE(support::list_files(drive.path()).empty());
}

// The write callback for libarchive: client is the string given to archive_write_open. Returning
// the full length tells the library that everything was taken; a smaller number would mean a
// partial write.
la_ssize_t append_to_string(archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// A packed file of the host stub with members of the given names.
std::string host_packed_file(const std::vector<std::string>& names) {
    std::string tar;
    archive* a = archive_write_new();
    archive_write_set_format_ustar(a);
    archive_write_open(a, &tar, nullptr, append_to_string, nullptr);
    for (const auto& name : names) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // A tar header comes before its data and carries the size, so the size must be set before
        // archive_write_header.
        archive_entry_set_size(e, static_cast<la_int64_t>(name.size()));
        archive_write_header(a, e);
        // Each member contains its own full name, so a test can tell which member ended up in
        // which file.
        archive_write_data(a, name.data(), name.size());
        archive_entry_free(e);
    }
    // Closing writes the end of the archive and hands over what is still buffered, so tar is
    // complete only after this and must not be used earlier.
    archive_write_close(a);
    archive_write_free(a);
    std::string stub = support::read_file(support::bin("sfx-stub"));
    // The layout is stub, tar, an 8-byte mark, then 8 bytes with the offset at which the tar
    // starts, which is the size of the stub.
    std::string out = stub + tar + "TQSFXARC";
    // Lowest byte first: a stub of 0x12345 bytes gives 45 23 01 and five zero bytes.
    for (int i = 0; i < 8; i++) out.push_back(static_cast<char>((stub.size() >> (8 * i)) & 0xff));
    return out;
}

// The names climb with backslashes, climb with slashes, name another drive and name a subfolder.
// Just the last part of each may count.
TEST(SampleSet, PackedFileWritesEveryMemberIntoItsDirectory) {
    support::TempDir tmp;
    std::string packed = tmp / "EVIL.EXE";
    support::write_file(packed,
                        host_packed_file({"..\\..\\ROOT.TXT", "../../SLASH.TXT", "A:\\DRIVE.TXT", "sub\\IN.TXT"}));
    // The file is run as a program below, so it needs execute permission.
    ASSERT_EQ(chmod(packed.c_str(), 0755), 0);
    support::TempDir drive;
    // Two levels deep, so that ..\..\ROOT.TXT, if followed, would land in the root of this drive
    // and show in the listing.
    support::make_dirs(drive / "A/B");
    support::RunOptions o;
    o.env["DOS_DRIVE_R"] = drive.path();
    o.env["DOS_CWD"] = "R:\\";
    support::RunResult r = support::run({packed, "-o", "R:\\A\\B"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    // Lists the whole drive and not just A/B, to catch a member written elsewhere on it.
    EXPECT_EQ(support::list_files(drive.path()),
              (std::vector<std::string>{"A/B/DRIVE.TXT", "A/B/IN.TXT", "A/B/ROOT.TXT", "A/B/SLASH.TXT"}));
    EXPECT_EQ(support::read_file(drive / "A/B/ROOT.TXT"), "..\\..\\ROOT.TXT");
    // Progress lines give the bare names in archive order, unlike the sorted listing above.
    EXPECT_EQ(r.out, "  unpacking ROOT.TXT\n  unpacking SLASH.TXT\n  unpacking DRIVE.TXT\n  unpacking IN.TXT\n");
}

// Entry lines of the catalogue: those after the "----" line up to the empty one.
std::vector<std::string> catalogue_entries(const std::string& doc) {
    std::vector<std::string> entries;
    std::istringstream in(doc);
    std::string line;
    bool header = true;
    while (std::getline(in, line)) {
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.back(), '\r');
        // getline removes the LF but leaves the CR, so a line that looks empty in the document has
        // just the CR until this point.
        line.pop_back();
        if (header) {
            // The dashed line ends the heading and is itself skipped by the continue; entries
            // start on the line after it.
            header = line.find("----") == std::string::npos;
            continue;
        }
        if (line.empty()) break;
        entries.push_back(line);
    }
    // Still true if no dashed line was found, in which case there are no entries either.
    EXPECT_FALSE(header);
    return entries;
}

TEST(FontDisk, CatalogueUnpackerAndArchive) {
    support::TempDir tmp;
    ASSERT_EQ(tool({"--font-disk", tmp / "font"}).status, 0);
    EXPECT_EQ(support::list_files(tmp / "font"), (std::vector<std::string>{"TQFIF.DOC", "TQFIFPK.EXE", "TQFONTS.ARC"}));
    EXPECT_TRUE(support::read_file(tmp / "font/TQFIFPK.EXE") == support::read_file(support::bin("tqfifpk")));

    std::string doc = support::read_file(tmp / "font/TQFIF.DOC");
    std::vector<std::string> entries = catalogue_entries(doc);
    // Stops the test here if the catalogue is too short, before entries[0] is read.
    ASSERT_GE(entries.size(), 3u);
    EXPECT_EQ(entries[0], "   Roman 10 point          TQROM10.FIF   (screen and printer)");

    support::make_dirs(tmp / "c/FONTS");
    support::RunOptions o;
    // The font disk is drive A: and the current directory, as when working from the diskette; C:
    // receives the fonts.
    o.env["DOS_DRIVE_A"] = tmp / "font";
    o.env["DOS_DRIVE_C"] = tmp / "c";
    o.env["DOS_CWD"] = "A:\\";
    int n = 0;
    for (const auto& e : entries) {
        SCOPED_TRACE(e);
        EXPECT_EQ(e.substr(0, 3), "   ");
        size_t at = e.find("TQ");
        ASSERT_NE(at, std::string::npos);
        // The file name runs from TQ to the next space: the Roman 10 point entry gives
        // TQROM10.FIF.
        std::string name = e.substr(at, e.find(' ', at) - at);
        EXPECT_EQ(name.substr(name.size() - 4), ".FIF");
        // The destination exactly as typed, with or without its backslash.
        support::RunResult r =
            support::run({tmp / "font/TQFIFPK.EXE", "-o", n++ % 2 ? "C:\\FONTS" : "C:\\FONTS\\", name}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(support::exists(tmp / ("c/FONTS/" + name)));
        expect_old_stamp(tmp / ("c/FONTS/" + name));
    }
    // One file for each entry: a name listed twice, or an extra file left by the unpacker, would
    // upset the count.
    EXPECT_EQ(support::list_files(tmp / "c/FONTS").size(), entries.size());

    // A font that is not in the archive must fail and leave neither an empty file nor any other
    // new one.
    support::RunResult r = support::run({tmp / "font/TQFIFPK.EXE", "-o", "C:\\FONTS", "TQNONE.FIF"}, o);
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(support::exists(tmp / "c/FONTS/TQNONE.FIF"));
    EXPECT_EQ(support::list_files(tmp / "c/FONTS").size(), entries.size());

    // Built in a second folder, because the first was checked to hold exactly three files.
    ASSERT_EQ(tool({"--font-disk", tmp / "font2", "--with-tqovl"}).status, 0);
    EXPECT_TRUE(support::exists(tmp / "font2/TQOVL.EXE"));
}

}  // namespace
