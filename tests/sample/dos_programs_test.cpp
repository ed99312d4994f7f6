// The DOS-program sample disks, run in DOSBox, and the diskette images.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>

#include "platform/command_com/date_log.h"
#include "sample/pack/lzss.h"
#include "tests/support/support.h"

namespace {

// The program's path along PATH; empty when it is not there.
std::string on_path(const std::string& program) {
    // An unset PATH counts as an empty one: the loop then runs once, finds an empty entry, and the
    // empty string comes back.
    const char* path = getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The comparison is `<=` so that the piece after the last colon is looked at too. With
    // "/bin:/usr/bin" (13 characters) the first entry ends at 4 and the next starts at 5; that one
    // ends at 13, start becomes 14 and the loop stops.
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
        start = end + 1;
    }
    return std::string();
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper and the test would go on. One stub stands for all the
// programs nasm builds.
#define REQUIRE_DOS_PROGRAMS() \
    if (!support::exists(support::bin("dos-sfx-stub.exe"))) GTEST_SKIP() << "the DOS programs were not built (nasm)"
// Goes through the names in turn and skips the test at the first one that PATH does not give.
// Tests call this before they use on_path() to build a command line, since an empty path could not
// be run.
#define REQUIRE_PROGRAMS(...)                                             \
    for (const char* p : {__VA_ARGS__})                                   \
        if (on_path(p).empty()) GTEST_SKIP() << p << " is not installed"; \
    REQUIRE_DOS_PROGRAMS()

// Runs the built tabrix-disks with the given arguments. It checks nothing itself: each caller
// tests the status, as some calls are meant to fail.
support::RunResult tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {support::bin("tabrix-disks")};
    argv.insert(argv.end(), args.begin(), args.end());
    return support::run(argv);
}

// Changes only the ASCII letters a to z, whatever the locale, so that names from the host can be
// compared with DOS names.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The files below a folder by upper-case name, with their contents.
std::map<std::string, std::string> files_by_name(const std::string& folder) {
    // The key is the whole path below the folder, so a file in a subfolder appears as
    // "B/ROOT.TXT". Two host names that differ only in case would fall together into one entry,
    // the later one winning.
    std::map<std::string, std::string> out;
    for (const auto& f : support::list_files(folder)) out[upper(f)] = support::read_file(folder + "/" + f);
    return out;
}

// One DOSBox start, headless, with FOLDER as drive C: and C:\ current: each
// command runs with its output in C:\OUTn.TXT; the exit codes come back.
// `before` runs first (say, an IMGMOUNT); `fast` gives DOSBox its dynamic
// core and a fixed million cycles, for work that takes long at its default.
struct DosRun {
    // Entry i of both lists belongs to command i. An exit code above 2 is reported as 2, since
    // only the levels 1 and 2 are asked for.
    std::vector<std::string> out;
    std::vector<int> exit_codes;
};

// The commands become one batch file, RUN.BAT, whose output and exit codes land in files on drive
// C:; these are read back once DOSBox has ended and then deleted, so that a later listing of the
// folder holds only what the programs made. The caller must have checked that dosbox is on PATH.
DosRun dosbox(const std::string& folder, const std::vector<std::string>& commands,
              const std::vector<std::string>& before = {}, bool fast = false) {
    support::TempDir home;
    // A batch file: DOSBox's start-up commands hold only so much.
    std::string batch;
    // All commands run in one shell, one after another, so a CD or a program that stays resident
    // holds for the commands after it. The date recorder tests depend on this.
    for (size_t i = 0; i < commands.size(); i++) {
        std::string n = std::to_string(i);
        // The exit code is asked for straight after the command, before another program can
        // replace it. IF ERRORLEVEL n is true for n and above, so a program ending with 2 writes
        // text to both RC files, one ending with 1 only to the first.
        batch += commands[i] + " > C:\\OUT" + n + ".TXT\r\n";
        // Its shell creates the redirection target even when IF is false:
        // one file for each level.
        for (const char* code : {"1", "2"})
            batch += std::string("IF ERRORLEVEL ") + code + " ECHO " + code + " > C:\\RC" + n + "_" + code + ".TXT\r\n";
    }
    support::write_file(folder + "/RUN.BAT", batch);
    std::vector<std::string> argv = {on_path("dosbox"), "-noconsole"};
    // The settings file lies in the temporary home and not in the folder, so that it does not turn
    // up on drive C:.
    if (fast) {
        support::write_file(home / "fast.conf", "[cpu]\ncore=dynamic\ncycles=fixed 1000000\n");
        argv.insert(argv.end(), {"-conf", home / "fast.conf"});
    }
    // Drive C: is mounted before the caller's own commands, and both come before the batch file,
    // which may already use a drive that `before` mounts.
    std::vector<std::string> commands_first = {"mount c \"" + folder + "\""};
    commands_first.insert(commands_first.end(), before.begin(), before.end());
    for (const std::string& command : commands_first) argv.insert(argv.end(), {"-c", command});
    // CALL brings control back after the batch file, so that the `exit` behind it is reached and
    // DOSBox closes; without that, the run would not end by itself.
    for (std::string command : {std::string("c:"), std::string("CALL RUN.BAT"), std::string("exit")})
        argv.insert(argv.end(), {"-c", command});
    // A fresh HOME keeps the user's own DOSBox settings out of the run, and SDL's dummy drivers
    // let it start with no display and no sound device.
    support::RunOptions o;
    o.cwd = home.path();
    o.env["HOME"] = home.path();
    o.env["SDL_VIDEODRIVER"] = "dummy";
    o.env["SDL_AUDIODRIVER"] = "dummy";
    support::RunResult r = support::run(argv, o);
    // EXPECT and not ASSERT, since gtest's fatal checks can only stand in functions that return
    // void. The results are still collected after a failure.
    EXPECT_EQ(r.status, 0) << r.err;
    DosRun run;
    for (size_t i = 0; i < commands.size(); i++) {
        std::string n = std::to_string(i);
        run.out.push_back(support::read_file(folder + "/OUT" + n + ".TXT"));
        int code = 0;
        // The levels go upwards so that the higher one wins: after an exit code of 2 the first
        // pass sets 1 and the second sets 2. A level that was not reached leaves an empty file,
        // which changes nothing.
        for (const char* level : {"1", "2"}) {
            std::string file = folder + "/RC" + n + "_" + level + ".TXT";
            if (!support::read_file(file).empty()) code = atoi(level);
            unlink(file.c_str());
        }
        run.exit_codes.push_back(code);
        unlink((folder + "/OUT" + n + ".TXT").c_str());
    }
    unlink((folder + "/RUN.BAT").c_str());
    return run;
}

// Writes the low byte first: the value 0x1c6f in 2 bytes gives 6f, then 1c. `bytes` may be at most
// 4, the width of the value.
void put_le(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Reads from the highest byte down, the reverse of put_le. The cast keeps bytes from 0x80 up from
// being extended with their sign, and at() throws when the field runs past the end of the string,
// so a damaged file ends the test instead of giving stray bytes.
uint32_t get_le(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | static_cast<unsigned char>(s.at(at + i));
    return v;
}

// A member of the DOS programs' archives: the name padded to 12 bytes, the
// size, the DOS date and time, the data.
std::string dos_member(const std::string& name, const std::string& data, uint16_t date = 0x1c6f,
                       uint16_t time = 0x2000) {
    // The header is 12 + 4 + 2 + 2 = 20 bytes. resize() also cuts a longer name to 12 characters,
    // and a name of exactly 12 fills the field with no zero behind it. Paths are put in as given,
    // which lets a test build members such as "..\\ROOT.TXT".
    std::string out = name;
    out.resize(12, '\0');
    put_le(out, static_cast<uint32_t>(data.size()), 4);
    put_le(out, date, 2);
    put_le(out, time, 2);
    return out + data;
}

// A stub, the archive, and the trailer: the magic and the archive's offset.
std::string dos_packed_file(const std::string& archive, const char* stub_name = "dos-sfx-stub.exe",
                            const char* magic = "TQDOSARC") {
    // The archive follows the stub directly, so its offset is the stub's size. The trailer is 16
    // bytes: 8 of magic, 4 of offset and 4 zero bytes; archive_start() checks and reads the same
    // layout.
    std::string stub = support::read_file(support::bin(stub_name));
    std::string out = stub + archive + magic;
    put_le(out, static_cast<uint32_t>(stub.size()), 4);
    put_le(out, 0, 4);
    return out;
}

// One member of an uncompressed archive, with its date and time still as DOS words; expect_stamp()
// compares them with a host time.
struct Member {
    std::string name;
    std::string data;
    uint16_t date, time;
};

// Where the archive of a DOS packed file begins, by its trailer; *end is
// where the trailer begins.
size_t archive_start(const std::string& packed, const char* magic, size_t* end) {
    *end = 0;
    // A failed EXPECT does not stop the function, hence the test after it: for a file too short
    // for a trailer, both the start and *end are 0 and the callers' loops find no members.
    EXPECT_GE(packed.size(), 16u);
    if (packed.size() < 16) return 0;
    *end = packed.size() - 16;
    EXPECT_EQ(packed.substr(*end, 8), magic);
    EXPECT_EQ(get_le(packed, *end + 12, 4), 0u);
    return get_le(packed, *end + 8, 4);
}

// The members of a DOS packed file, read by the format.
std::vector<Member> members_of(const std::string& packed) {
    // Walks the archive from header to header, each step being 20 bytes plus the size of the data.
    // Nothing but these sizes tells where a member begins, so one wrong size throws off all that
    // follow.
    std::vector<Member> out;
    size_t end;
    size_t at = archive_start(packed, "TQDOSARC", &end);
    while (at < end) {
        Member m;
        // Going through c_str() ends the name at its first zero byte and so drops the padding. A
        // name that fills all 12 bytes stays whole, as substr() gives a string of its own.
        m.name = packed.substr(at, 12).c_str();
        uint32_t size = get_le(packed, at + 12, 4);
        m.date = static_cast<uint16_t>(get_le(packed, at + 16, 2));
        m.time = static_cast<uint16_t>(get_le(packed, at + 18, 2));
        m.data = packed.substr(at + 20, size);
        at += 20 + size;
        out.push_back(m);
    }
    // The last member must end exactly where the trailer begins; a size that is too large carries
    // `at` past it.
    EXPECT_EQ(at, end);
    return out;
}

// Packs local time into the two DOS words: years since 1980, month and day in one, and hour,
// minute and half the seconds in the other. 13:45:31 gives 13 << 11 | 45 << 5 | 15, which is
// 0x6daf. Years before 1980 have no place in the format.
void dos_words(long long t, uint16_t* date, uint16_t* time) {
    time_t tt = static_cast<time_t>(t);
    struct tm tm;
    localtime_r(&tt, &tm);
    *date = static_cast<uint16_t>(((tm.tm_year + 1900 - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// The DOS date and time words are those of the host time stamp.
void expect_stamp(uint16_t date, uint16_t time, long long stamp) {
    // Both sides are compared as DOS words, so an odd second on the host agrees with the even one
    // below it.
    uint16_t d, t;
    dos_words(stamp, &d, &t);
    EXPECT_EQ(date, d);
    EXPECT_EQ(time, t);
}

// The order matters: PackedFilesUnpackInDosBox runs its first seven commands in this order and
// finds the results by index. The slash at position 5 matters too, as the realistic test replaces
// it to make a DOS path.
const char* const packed_files[] = {"disk1/TQEXE.EXE", "disk1/TQSET.EXE", "disk1/TQPCF.EXE", "disk2/TQOVL.EXE",
                                    "disk3/TQRT.EXE",  "disk3/TQCTR.EXE", "disk3/TQTUT.EXE"};

// The members as the host set's packed files write them, with their stamps.
std::map<std::string, std::pair<std::string, long long>> host_members(const std::string& set, const std::string& into) {
    // Runs the seven host packed files one after another into the same folder, which they see as
    // drive R:. The result is what the DOS archives are measured against: name in upper case,
    // contents, and the time stamp the unpacked file was given.
    std::map<std::string, std::pair<std::string, long long>> out;
    support::make_dirs(into);
    support::RunOptions o;
    o.env["DOS_DRIVE_R"] = into;
    o.env["DOS_CWD"] = "R:\\";
    for (const char* p : packed_files) {
        support::RunResult r = support::run({set + "/" + p, "-o", "R:\\"}, o);
        EXPECT_EQ(r.status, 0) << p << r.err;
    }
    for (const auto& f : support::list_files(into))
        out[upper(f)] = {support::read_file(into + "/" + f), support::mtime(into + "/" + f)};
    return out;
}

// Makes the same set twice, once with DOS programs and once with host programs, and reads the DOS
// archives directly by their format. No DOSBox is needed for this.
TEST(DosProgramSet, ArchivesHoldTheHostSetsMembersAndDates) {
    REQUIRE_DOS_PROGRAMS();
    support::TempDir tmp;
    ASSERT_EQ(tool({"--dos-programs", tmp / "dos"}).status, 0);
    ASSERT_EQ(tool({tmp / "host"}).status, 0);
    auto expected = host_members(tmp / "host", tmp / "unpacked");
    ASSERT_EQ(expected.size(), 24u);
    size_t seen = 0;
    for (const char* p : packed_files) {
        SCOPED_TRACE(p);
        std::string packed = support::read_file(tmp / ("dos/" + std::string(p)));
        EXPECT_EQ(packed.substr(0, 2), "MZ");
        for (const Member& m : members_of(packed)) {
            SCOPED_TRACE(m.name);
            auto it = expected.find(m.name);
            // Fatal, because the lines after it use the iterator, which must not be the end.
            ASSERT_NE(it, expected.end());
            // EXPECT_TRUE on a comparison, and not EXPECT_EQ, keeps a failure from printing whole
            // binary files.
            EXPECT_TRUE(m.data == it->second.first);
            expect_stamp(m.date, m.time, it->second.second);
            seen++;
        }
    }
    // The loop only shows that each member in the archives is expected; the count brings out
    // members that the archives lack.
    EXPECT_EQ(seen, expected.size());
}

TEST(DosProgramSet, PackedFilesUnpackInDosBox) {
    REQUIRE_PROGRAMS("dosbox");
    support::TempDir tmp;
    // Both sets get the same size for TQ.EXE, or their contents could not agree.
    ASSERT_EQ(tool({"--dos-programs", "--size", "tq.exe=40000", tmp / "c"}).status, 0);
    ASSERT_EQ(tool({"--size", "tq.exe=40000", tmp / "host"}).status, 0);
    auto expected = host_members(tmp / "host", tmp / "unpacked");
    for (const char* d : {"OUT1", "OUT2", "OUT3", "OUT4", "OUT5", "OUT6", "OUT7", "A/B"})
        support::make_dirs(tmp / ("c/" + std::string(d)));
    // A member named with a path lands in the directory all the same; an
    // archive cut short is refused.
    support::write_file(tmp / "c/EVIL.EXE",
                        dos_packed_file(dos_member("..\\ROOT.TXT", "r") + dos_member("C:TWO.TXT", "2")));
    // The archive is a 20-byte header and 100 bytes of data. The last 50 of these are taken out
    // just before the 16-byte trailer, so the trailer still points to the archive while the header
    // promises more data than there is.
    std::string cut = dos_packed_file(dos_member("CUT.TXT", std::string(100, 'c')));
    cut.erase(cut.size() - 16 - 50, 50);
    support::write_file(tmp / "c/CUT.EXE", cut);

    // The directory as it may be typed: with and without the backslash,
    // relative, with slashes.
    DosRun run = dosbox(tmp / "c",
                        {"C:\\DISK1\\TQEXE -o C:\\OUT1\\", "DISK1\\TQSET.EXE -o C:\\OUT2", "C:\\DISK1\\TQPCF -o OUT3",
                         "C:\\DISK2\\TQOVL -o c:/out4/", "C:\\DISK3\\TQRT -o C:\\OUT5", "C:\\DISK3\\TQCTR -o C:\\OUT6",
                         "C:\\DISK3\\TQTUT -O C:\\OUT7", "C:\\DISK1\\TQEXE -o C:\\MISSING", "C:\\DISK1\\TQEXE",
                         "EVIL -o C:\\A\\B", "CUT -o C:\\A", "DISK1\\TQINSTAL"});
    ASSERT_EQ(run.out.size(), 12u);
    std::map<std::string, std::string> unpacked;
    // Command i unpacks packed_files[i] into OUT(i + 1), so the members the program lists can be
    // compared with those in its own archive, in the same order.
    for (int i = 0; i < 7; i++) {
        SCOPED_TRACE(packed_files[i]);
        EXPECT_EQ(run.exit_codes[i], 0) << run.out[i];
        std::string listing;
        for (const Member& m : members_of(support::read_file(tmp / ("c/" + std::string(packed_files[i])))))
            listing += "  unpacking " + m.name + "\r\n";
        EXPECT_EQ(run.out[i], listing);
        for (const auto& f : files_by_name(tmp / ("c/OUT" + std::to_string(i + 1)))) unpacked.insert(f);
    }
    ASSERT_EQ(unpacked.size(), expected.size());
    for (const auto& e : expected) {
        SCOPED_TRACE(e.first);
        // Looked up with count() first, since operator[] would add an empty entry for a missing
        // name.
        ASSERT_TRUE(unpacked.count(e.first));
        EXPECT_TRUE(unpacked[e.first] == e.second.first);
    }
    EXPECT_EQ(unpacked["TQ.EXE"].size(), 40000u);

    // The unpacker does not make the directory it is given: it names the member, then fails to
    // create it and stops.
    EXPECT_EQ(run.exit_codes[7], 1);
    EXPECT_EQ(run.out[7], "  unpacking TQ.EXE\r\ncannot create C:\\MISSING\\TQ.EXE\r\n");
    EXPECT_EQ(run.exit_codes[8], 1);
    EXPECT_EQ(run.out[8], "usage: packed-file -o DIR\r\n");
    EXPECT_EQ(run.exit_codes[9], 0) << run.out[9];
    EXPECT_EQ(run.out[9], "  unpacking ROOT.TXT\r\n  unpacking TWO.TXT\r\n");
    // One listing settles two commands: both members with a path in their names are in A\B under
    // their bare names, and the damaged archive, unpacked to A, left nothing there.
    EXPECT_EQ(files_by_name(tmp / "c/A"),
              (std::map<std::string, std::string>{{"B/ROOT.TXT", "r"}, {"B/TWO.TXT", "2"}}));
    EXPECT_FALSE(support::exists(tmp / "c/ROOT.TXT"));
    EXPECT_EQ(run.exit_codes[10], 1);
    EXPECT_EQ(run.out[10], "damaged archive\r\n");
    EXPECT_FALSE(support::exists(tmp / "c/A/CUT.TXT"));
    // The DOS TQINSTAL ends with 1 even when started properly: it only tells the user which host
    // command to run.
    EXPECT_EQ(run.exit_codes[11], 1);
    EXPECT_NE(run.out[11].find("tqinstal C:\\TQ"), std::string::npos) << run.out[11];
}

// Unpacks the same two fonts with the DOS program in DOSBox and with the host program, then
// compares the folders. The other three commands are each meant to fail in a different way.
TEST(DosProgramSet, FontUnpackerInDosBox) {
    REQUIRE_PROGRAMS("dosbox");
    support::TempDir tmp;
    support::make_dirs(tmp / "c");
    ASSERT_EQ(tool({"--font-disk", "--dos-programs", tmp / "c/font"}).status, 0);
    ASSERT_EQ(tool({"--font-disk", tmp / "host"}).status, 0);
    support::make_dirs(tmp / "c/FONTS");
    support::make_dirs(tmp / "hostfonts");
    support::RunOptions o;
    // The host unpacker takes DOS paths, so the font disk becomes its drive A:, also the current
    // one, and the folder for the results its drive C:.
    o.env["DOS_DRIVE_A"] = tmp / "host";
    o.env["DOS_DRIVE_C"] = tmp / "hostfonts";
    o.env["DOS_CWD"] = "A:\\";
    for (const char* f : {"TQROM10.FIF", "TQHEL14B.FIF"})
        ASSERT_EQ(support::run({tmp / "host/TQFIFPK.EXE", "-o", "C:\\", f}, o).status, 0);

    DosRun run =
        dosbox(tmp / "c", {"C:\\FONT\\TQFIFPK -o C:\\FONTS TQROM10.FIF", "FONT\\TQFIFPK -o C:\\FONTS\\ tqhel14b.fif",
                           "C:\\FONT\\TQFIFPK -o C:\\FONTS TQNONE.FIF", "C:\\FONT\\TQFIFPK -o C:\\FONTS",
                           "C:\\FONT\\TQFIFPK -o C:\\MISSING TQROM12.FIF"});
    ASSERT_EQ(run.out.size(), 5u);
    EXPECT_EQ(run.exit_codes[0], 0);
    EXPECT_EQ(run.out[0], "TQROM10.FIF unpacked\r\n");
    EXPECT_EQ(run.exit_codes[1], 0);
    // The message repeats the name as it was typed, in lower case here; files_by_name() evens out
    // the case of the file itself.
    EXPECT_EQ(run.out[1], "tqhel14b.fif unpacked\r\n");
    EXPECT_EQ(files_by_name(tmp / "c/FONTS"), files_by_name(tmp / "hostfonts"));
    EXPECT_EQ(run.exit_codes[2], 1);
    EXPECT_EQ(run.out[2], "TQNONE.FIF is not in TQFONTS.ARC\r\n");
    // Wrong usage gives 2 here, while a font that is missing or cannot be written gives 1.
    EXPECT_EQ(run.exit_codes[3], 2);
    EXPECT_EQ(run.out[3], "usage: TQFIFPK -o DIR NAME\r\n");
    EXPECT_EQ(run.exit_codes[4], 1);
    EXPECT_EQ(run.out[4], "cannot create C:\\MISSING\\TQROM12.FIF\r\n");
    // Still only the two fonts: none of the failed commands left a file behind.
    EXPECT_EQ(support::list_files(tmp / "c/FONTS").size(), 2u);
}

// The files of an image, copied out with their dates.
std::string copy_out(const std::string& image, const std::string& into) {
    // mcopy takes the whole tree (-s), keeps the dates (-m) and does not ask before it overwrites
    // (-n). MTOOLSRC keeps the user's own mtools settings out. The folder is returned so that a
    // call can stand directly inside a comparison.
    support::make_dirs(into);
    support::RunOptions o;
    o.env["MTOOLS_SKIP_CHECK"] = "1";
    o.env["MTOOLSRC"] = "/dev/null";
    support::RunResult r = support::run({on_path("mcopy"), "-s", "-m", "-n", "-i", image, "::*", into + "/"}, o);
    EXPECT_EQ(r.status, 0) << r.err;
    return into;
}

// Compares names, contents and times one by one. A FAT directory keeps seconds in steps of two, so
// the exact comparison of times holds only while the files of a set have even seconds.
void expect_same_files(const std::string& folder, const std::string& copied) {
    std::vector<std::string> names = support::list_files(folder);
    EXPECT_EQ(support::list_files(copied), names);
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(support::read_file(folder + "/" + n) == support::read_file(copied + "/" + n));
        EXPECT_EQ(support::mtime(copied + "/" + n), support::mtime(folder + "/" + n));
    }
}

TEST(DiskImages, HoldEachDisketteWithItsDates) {
    REQUIRE_PROGRAMS("mcopy", "mformat");
    support::TempDir tmp;
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> images;
    } cases[] = {
        {{"--dos-programs"}, {"disk1", "disk2", "disk3"}},
        {{"--dos-programs", "--two-disk"}, {"disk1", "disk2"}},
        {{"--font-disk", "--dos-programs", "--with-tqovl"}, {"fontdisk"}},
        // Host programs (a megabyte and more each) do not fit a diskette.
        {{"--font-disk", "--dos-programs"}, {"fontdisk"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string label = std::to_string(n++);
        SCOPED_TRACE(label);
        // The options are used twice: first to write plain folders, then, with --images in front
        // and another target at the end, to write images. The folders then serve as the expected
        // contents of the images.
        std::vector<std::string> args = c.options;
        args.push_back(tmp / ("folders" + label));
        ASSERT_EQ(tool(args).status, 0);
        args.back() = tmp / ("images" + label);
        args.insert(args.begin(), "--images");
        support::RunResult r = tool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> written;
        for (const auto& f : support::list_files(tmp / ("images" + label))) written.push_back(f);
        std::vector<std::string> expected;
        for (const auto& i : c.images) expected.push_back(i + ".img");
        EXPECT_EQ(written, expected);
        for (const auto& i : c.images) {
            SCOPED_TRACE(i);
            std::string image = tmp / ("images" + label + "/" + i + ".img");
            // The size of a 1.44 MB diskette: 2 sides, 80 tracks and 18 sectors of 512 bytes make
            // 1,474,560 bytes, however little the files fill.
            EXPECT_EQ(support::read_file(image).size(), 1474560u);
            std::string folder = tmp / ("folders" + label);
            // A set of several diskettes has a folder for each; a single diskette has its files
            // directly in the target folder.
            if (c.images.size() > 1) folder += "/" + i;
            expect_same_files(folder, copy_out(image, tmp / ("out" + label + "/" + i)));
        }
    }
    // Without mtools: one line that names the package, and nothing left.
    support::RunOptions o;
    // A PATH that holds no programs hides mtools from tabrix-disks, which is itself started by its
    // place in the build folder.
    o.env["PATH"] = tmp / "nothing";
    support::RunResult r = support::run({support::bin("tabrix-disks"), "--images", tmp / "none"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("install the Debian package mtools"), std::string::npos) << r.err;
    EXPECT_TRUE(support::list_files(tmp / "none").empty());

    // Images of the host-program set: the packed files as they are, and
    // TQINSTAL.EXE the DOS program that names the host command. Disk 1 holds
    // three packed files, each with the host stub: a sanitizer build's stub
    // is too big for a diskette three times over.
    if (3 * support::read_file(support::bin("sfx-stub")).size() > 1300000) return;
    ASSERT_EQ(tool({"--images", tmp / "host"}).status, 0);
    std::string out = copy_out(tmp / "host/disk1.img", tmp / "hostout");
    EXPECT_TRUE(support::read_file(out + "/TQINSTAL.EXE") == support::read_file(support::bin("dos-tqinstal.exe")));
    // An ELF file starts with the byte 7f and then these three letters, so the comparison begins
    // at the second byte. It shows that the host program was packed and not the DOS one.
    EXPECT_EQ(support::read_file(out + "/TQEXE.EXE").substr(1, 3), "ELF");
}

// --zip and --7z: the images also as one archive, each member byte for byte
// the image beside it, named and dated as its file.
TEST(DiskImages, ZipAnd7zHoldTheImagesAsTheirFiles) {
    // Reads the archives back with libarchive and compares each member with the .img file in the
    // same folder.
    REQUIRE_PROGRAMS("mcopy", "mformat");
    support::TempDir tmp;
    ASSERT_EQ(tool({"--dos-programs", "--zip", "--7z", tmp / "set"}).status, 0);
    ASSERT_EQ(tool({"--font-disk", "--dos-programs", "--zip", tmp / "font"}).status, 0);
    EXPECT_EQ(support::list_files(tmp / "set"),
              (std::vector<std::string>{"disk1.img", "disk2.img", "disk3.img", "disks.7z", "disks.zip"}));
    EXPECT_EQ(support::list_files(tmp / "font"), (std::vector<std::string>{"fontdisk.img", "fontdisk.zip"}));
    struct Case {
        std::string archive;
        std::vector<std::string> images;
    } cases[] = {
        {tmp / "set/disks.zip", {"disk1.img", "disk2.img", "disk3.img"}},
        {tmp / "set/disks.7z", {"disk1.img", "disk2.img", "disk3.img"}},
        {tmp / "font/fontdisk.zip", {"fontdisk.img"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        std::string folder = c.archive.substr(0, c.archive.rfind('/'));
        archive* a = archive_read_new();
        // Both formats are switched on for each archive; libarchive recognises from the contents
        // which one it has.
        archive_read_support_format_zip(a);
        archive_read_support_format_7zip(a);
        ASSERT_EQ(archive_read_open_filename(a, c.archive.c_str(), 65536), ARCHIVE_OK) << archive_error_string(a);
        std::vector<std::string> names;
        archive_entry* e = nullptr;
        // The loop ends at the end of the archive and also at an error; the comparison of names
        // after it shows whether members were lost on the way.
        while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
            std::string name = archive_entry_pathname(e), bytes;
            names.push_back(name);
            char buf[65536];
            la_ssize_t n;
            while ((n = archive_read_data(a, buf, sizeof buf)) > 0) bytes.append(buf, size_t(n));
            // archive_read_data gives 0 at the end of a member and a negative number on an error,
            // so anything but 0 here means that the data broke off.
            EXPECT_EQ(n, 0) << archive_error_string(a);
            EXPECT_TRUE(bytes == support::read_file(folder + "/" + name)) << name;
            EXPECT_EQ((long long)archive_entry_mtime(e), support::mtime(folder + "/" + name)) << name;
        }
        archive_read_free(a);
        EXPECT_EQ(names, c.images);
    }
}

}  // namespace

// The realistic set: compressed packed files with the genuine sizes.
namespace realistic {

// Asks for the stub of the compressed files, which REQUIRE_DOS_PROGRAMS does not look for.
#define REQUIRE_LZSFX() \
    if (!support::exists(support::bin("dos-lzsfx.exe"))) GTEST_SKIP() << "the DOS programs were not built (nasm)"

// The fixed part before each member: name 12, packed size 4, date 2, time 2, unpacked size 4 and
// CRC 4 make 28 bytes.
constexpr size_t HEADER = 28;

// `packed` holds the data still compressed, while `size` and `crc` are those of the data once
// unpacked. The damage test changes them separately to make them disagree.
struct PackedMember {
    std::string name;
    std::string packed;
    uint16_t date, time;
    uint32_t size, crc;
};

// The members of a compressed packed file, read by the format.
std::vector<PackedMember> members_of(const std::string& file) {
    // Inside this namespace the function hides the one of the same name for uncompressed archives,
    // whose headers are 20 bytes long.
    std::vector<PackedMember> out;
    size_t end;
    size_t at = archive_start(file, "TQLZSARC", &end);
    // A header is read only when it fits before the trailer. Fewer than 28 bytes left over end the
    // loop, and the check after it reports them.
    while (at + HEADER <= end) {
        PackedMember m;
        m.name = file.substr(at, 12).c_str();
        uint32_t packed = get_le(file, at + 12, 4);
        m.date = static_cast<uint16_t>(get_le(file, at + 16, 2));
        m.time = static_cast<uint16_t>(get_le(file, at + 18, 2));
        m.size = get_le(file, at + 20, 4);
        m.crc = get_le(file, at + 24, 4);
        m.packed = file.substr(at + HEADER, packed);
        at += HEADER + packed;
        out.push_back(m);
    }
    EXPECT_EQ(at, end);
    return out;
}

// The inverse of what members_of() reads. The packed size is taken from the data itself, so a
// member whose data was shortened still has a fitting length in its header; `size` and `crc` are
// written as they stand, right or wrong.
std::string header_of(const PackedMember& m) {
    std::string out = m.name;
    out.resize(12, '\0');
    put_le(out, static_cast<uint32_t>(m.packed.size()), 4);
    put_le(out, m.date, 2);
    put_le(out, m.time, 2);
    put_le(out, m.size, 4);
    put_le(out, m.crc, 4);
    return out;
}

// Builds a file that DOS can run out of members that may have been altered, with the same stub and
// magic as the real ones.
std::string packed_file(const std::vector<PackedMember>& members) {
    std::string archive;
    for (const PackedMember& m : members) archive += header_of(m) + m.packed;
    return dos_packed_file(archive, "dos-lzsfx.exe", "TQLZSARC");
}

std::string listing_of(const std::vector<PackedMember>& members) {
    std::string out;
    for (const PackedMember& m : members) out += "  unpacking " + m.name + "\r\n";
    return out;
}

// Unpacks each member on the host with the sample's own LZSS code and compares it with what the
// host set gives, then checks that sizes and compression are as intended.
TEST(RealisticSet, CompressedArchivesHoldTheHostSetsMembersWithDatesAndCrcs) {
    REQUIRE_LZSFX();
    support::TempDir tmp;
    ASSERT_EQ(tool({"--realistic", "--dos-programs", tmp / "dos"}).status, 0);
    ASSERT_EQ(tool({"--realistic", tmp / "host"}).status, 0);
    auto expected = host_members(tmp / "host", tmp / "unpacked");
    ASSERT_EQ(expected.size(), 24u);
    size_t seen = 0, largest = 0, all_members = 0, all_packed = 0;
    for (const char* p : packed_files) {
        SCOPED_TRACE(p);
        std::string file = support::read_file(tmp / ("dos/" + std::string(p)));
        EXPECT_EQ(file.substr(0, 2), "MZ");
        for (const PackedMember& m : members_of(file)) {
            SCOPED_TRACE(m.name);
            auto it = expected.find(m.name);
            ASSERT_NE(it, expected.end());
            std::string data;
            // Fatal, as contents and CRC mean nothing when the data could not be unpacked.
            ASSERT_TRUE(sample::lzss_unpack(m.packed, m.size, &data));
            EXPECT_TRUE(data == it->second.first);
            EXPECT_EQ(m.crc, sample::crc32_of(data));
            expect_stamp(m.date, m.time, it->second.second);
            largest = std::max<size_t>(largest, m.size);
            all_members += m.size;
            all_packed += m.packed.size();
            seen++;
        }
    }
    EXPECT_EQ(seen, expected.size());
    // Members of up to a few hundred KB, packed to less than three quarters
    // (program code compresses least).
    EXPECT_GE(largest, 300000u);
    EXPECT_LE(largest, 700000u);
    // Less than three quarters, in whole numbers: 749 bytes packed from 1,000 pass, as 2,996 is
    // below 3,000, and 750 do not.
    EXPECT_LT(all_packed * 4, all_members * 3);
    // Each diskette nearly full: about 1.4 MB of the 1,457,664 bytes a
    // 1.44 MB diskette holds in files.
    for (const char* disk : {"disk1", "disk2", "disk3"}) {
        SCOPED_TRACE(disk);
        // Counts the bytes of the files alone, without the room lost at the end of clusters or
        // taken by directories.
        size_t total = 0;
        for (const auto& f : support::list_files(tmp / ("dos/" + std::string(disk))))
            total += support::read_file(tmp / ("dos/" + std::string(disk) + "/" + f)).size();
        EXPECT_GE(total, 1350000u);
        EXPECT_LE(total, 1430000u);
    }
    // Not with the 2-disk layout or the font disk: usage, status 2.
    EXPECT_EQ(tool({"--realistic", "--two-disk", tmp / "two"}).status, 2);
    EXPECT_EQ(tool({"--realistic", "--font-disk", tmp / "font"}).status, 2);
}

TEST(RealisticSet, PackedFilesUnpackInDosBox) {
    REQUIRE_PROGRAMS("dosbox");
    REQUIRE_LZSFX();
    support::TempDir tmp;
    ASSERT_EQ(tool({"--realistic", "--dos-programs", tmp / "c"}).status, 0);
    ASSERT_EQ(tool({"--realistic", tmp / "host"}).status, 0);
    auto expected = host_members(tmp / "host", tmp / "unpacked");
    support::make_dirs(tmp / "c/OUT");
    std::vector<std::string> commands;
    for (const char* p : packed_files) {
        std::string dos = p;
        // Turns "disk1/TQEXE.EXE" into a path DOS takes; the command becomes C:\DISK1\TQEXE.EXE -o
        // C:\OUT.
        dos[5] = '\\';
        commands.push_back("C:\\" + upper(dos) + " -o C:\\OUT");
    }
    // The fast setting is used because hundreds of kilobytes have to be unpacked by emulated code.
    DosRun run = dosbox(tmp / "c", commands, {}, true);
    ASSERT_EQ(run.out.size(), 7u);
    for (size_t i = 0; i < 7; i++) {
        SCOPED_TRACE(packed_files[i]);
        EXPECT_EQ(run.exit_codes[i], 0) << run.out[i];
        EXPECT_EQ(run.out[i], listing_of(members_of(support::read_file(tmp / ("c/" + std::string(packed_files[i]))))));
    }
    std::map<std::string, std::string> unpacked = files_by_name(tmp / "c/OUT");
    ASSERT_EQ(unpacked.size(), expected.size());
    for (const auto& e : expected) {
        SCOPED_TRACE(e.first);
        EXPECT_TRUE(unpacked[e.first] == e.second.first);
    }
}

// Takes the two members of a real archive, damages one at a time, and builds a new packed file for
// each kind of damage. The program must stop at the damaged member, remove what it wrote of it,
// and keep a first member that was already complete.
TEST(RealisticSet, DamagedArchivesFailAndLeaveNoMemberUnfinished) {
    REQUIRE_PROGRAMS("dosbox");
    REQUIRE_LZSFX();
    support::TempDir tmp;
    ASSERT_EQ(tool({"--realistic", "--dos-programs", tmp / "set"}).status, 0);
    std::vector<PackedMember> good = members_of(support::read_file(tmp / "set/disk3/TQTUT.EXE"));
    ASSERT_EQ(good.size(), 2u);
    std::string first, second;
    ASSERT_TRUE(sample::lzss_unpack(good[0].packed, good[0].size, &first));
    ASSERT_TRUE(sample::lzss_unpack(good[1].packed, good[1].size, &second));

    struct Case {
        const char* label;
        std::vector<PackedMember> members;
        bool first_kept;  // the first member unpacked before the damage
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good members, so damage does not add up. With
    // `which` 1 the second member is hit, and the first must then survive.
    auto edited = [&](const char* label, size_t which, const std::function<void(PackedMember*)>& edit) {
        Case c = {label, good, which == 1};
        edit(&c.members[which]);
        cases.push_back(c);
    };
    edited("a byte of the data changed", 1, [](PackedMember* m) { m->packed[m->packed.size() / 2] ^= 0x55; });
    edited("the last byte changed", 1, [](PackedMember* m) { m->packed.back() ^= 0x01; });
    // The data stays good and unpacks in full here, so only the comparison of the CRC can show the
    // damage.
    edited("the CRC changed", 0, [](PackedMember* m) { m->crc ^= 0x80000000u; });
    edited("the size too large", 0, [](PackedMember* m) { m->size++; });
    edited("the size too small", 1, [](PackedMember* m) { m->size--; });
    // The length is given because the text is made of zero bytes: without it the string would end
    // before the first one and be empty. Size and CRC stay those of the real member.
    edited("a match before the start", 0, [](PackedMember* m) { m->packed = std::string("\x00\x00\x00", 3); });
    // header_of() writes the shortened length, so the archive's layout still holds and the fault
    // shows only when the member is unpacked.
    edited("data cut short", 1, [](PackedMember* m) { m->packed.resize(m->packed.size() - 1); });

    std::vector<std::string> commands;
    for (size_t i = 0; i < cases.size(); i++) {
        std::string n = std::to_string(i);
        support::make_dirs(tmp / ("c/D" + n));
        support::write_file(tmp / ("c/BAD" + n + ".EXE"), packed_file(cases[i].members));
        commands.push_back("BAD" + n + " -o C:\\D" + n);
    }
    DosRun run = dosbox(tmp / "c", commands, {}, true);
    ASSERT_EQ(run.out.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(cases[i].label);
        std::string dir = "C:\\D" + std::to_string(i) + "\\";
        // A damaged first member ends the run before the second is named; with a damaged second
        // one, both names appear before the message.
        const PackedMember& bad = cases[i].first_kept ? good[1] : good[0];
        std::string said = "  unpacking " + good[0].name + "\r\n";
        if (cases[i].first_kept) said += "  unpacking " + good[1].name + "\r\n";
        said += "damaged archive, cannot write " + dir + bad.name + "\r\n";
        EXPECT_EQ(run.exit_codes[i], 1);
        EXPECT_EQ(run.out[i], said);
        std::map<std::string, std::string> left = files_by_name(tmp / ("c/D" + std::to_string(i)));
        // The folder must hold the first member with its right contents and nothing else, so an
        // unfinished second file counts as a failure.
        if (cases[i].first_kept)
            EXPECT_TRUE(left == (std::map<std::string, std::string>{{good[0].name, first}}));
        else
            EXPECT_TRUE(left.empty());
    }
}

// The files of an image, by upper-case name.
std::map<std::string, std::string> files_of_image(const std::string& image, const std::string& into) {
    // copy_out() hands back its target folder, which files_by_name() then reads.
    return files_by_name(copy_out(image, into));
}

TEST(RealisticSet, AFullDiskIsAFailure) {
    REQUIRE_PROGRAMS("dosbox", "mformat", "mcopy");
    REQUIRE_LZSFX();
    support::TempDir tmp;
    ASSERT_EQ(tool({"--realistic", "--dos-programs", tmp / "c"}).status, 0);
    ASSERT_EQ(tool({"--realistic", tmp / "host"}).status, 0);
    auto expected = host_members(tmp / "host", tmp / "unpacked");
    // A 360 KB diskette: TQ.EXE does not fit; of TQPCF.EXE the first member
    // fits and the second does not.
    std::string image = tmp / "small.img";
    support::RunOptions o;
    o.env["MTOOLS_SKIP_CHECK"] = "1";
    o.env["MTOOLSRC"] = "/dev/null";
    // -C makes the image file itself and -f gives its size in kilobytes.
    ASSERT_EQ(support::run({on_path("mformat"), "-C", "-f", "360", "-i", image, "::"}, o).status, 0);
    // Both commands write to the same diskette. The second can store its first member only if the
    // failed TQ.EXE was removed and its room given back.
    DosRun run = dosbox(tmp / "c", {"DISK1\\TQEXE -o D:\\", "DISK1\\TQPCF -o D:\\"},
                        {"imgmount d \"" + image + "\" -t floppy"}, true);
    ASSERT_EQ(run.out.size(), 2u);
    EXPECT_EQ(run.exit_codes[0], 1);
    // The file could be created but not filled, hence "cannot write" and not the "cannot create"
    // of a missing directory.
    EXPECT_EQ(run.out[0], "  unpacking TQ.EXE\r\ncannot write D:\\TQ.EXE\r\n");
    EXPECT_EQ(run.exit_codes[1], 1);
    EXPECT_EQ(run.out[1], "  unpacking TQPRINT.PCF\r\n  unpacking TQPRINT3.PCF\r\ncannot write D:\\TQPRINT3.PCF\r\n");
    std::map<std::string, std::string> left = files_of_image(image, tmp / "out");
    // Of three members tried only the one that fitted is left: neither TQ.EXE nor TQPRINT3.PCF
    // stays behind in part.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left["TQPRINT.PCF"] == expected["TQPRINT.PCF"].first);
}

// DATEREC.COM, resident, records each date a program sets against the full
// name DOS made of the path the program opened (upper case, no ".."): our
// test program's opens of every kind, the
// compressed packed files' members with their archive dates, through
// relative and absolute directories, and a parent's file after a child it
// ran opened files of its own. (DOSBox keeps none of these dates on
// the host files: command.com applies the recorded ones.)
TEST(RealisticSet, DateRecorderLogsEveryDateSet) {
    // Starts the recorder first, then programs that set dates from different current directories,
    // and compares the log with a list in the exact order of the calls.
    REQUIRE_PROGRAMS("dosbox");
    REQUIRE_LZSFX();
    std::string tests = support::bin_dir() + "/../dos_programs/";
    std::vector<std::string> programs = {support::bin("DATEREC.COM"), tests + "SETDATES.COM", tests + "PARENT.COM"};
    for (const std::string& p : programs)
        if (!support::exists(p)) GTEST_SKIP() << p << " was not built";
    support::TempDir tmp;
    ASSERT_EQ(tool({"--realistic", "--dos-programs", tmp / "c"}).status, 0);
    // The programs are copied to the root of drive C: under their bare names, which is where the
    // commands look for them.
    for (const std::string& p : programs)
        support::write_file(tmp / ("c/" + p.substr(p.rfind('/') + 1)), support::read_file(p));
    for (const char* d : {"c/SUB", "c/SUB2", "c/OUT"}) support::make_dirs(tmp / d);
    // The CD lines are part of the test: SETDATES runs in C:\SUB and PARENT in C:\SUB2, so names
    // opened relative to them must be logged with these directories. DATEREC has to come first, as
    // it records only what happens once it is resident.
    DosRun run = dosbox(tmp / "c",
                        {"C:\\DATEREC C:\\DATES.TXT", "CD SUB", "C:\\SETDATES", "..\\DISK3\\TQTUT -o ..\\OUT",
                         "C:\\DISK1\\TQPCF -o C:\\OUT", "CD \\SUB2", "C:\\PARENT", "CD \\"},
                        {}, true);
    ASSERT_EQ(run.exit_codes, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0}));

    // One entry for each date set, not for each file: C:\ABS.TXT and REL.TXT come twice, each time
    // with a different date.
    std::vector<command_com::DateRecord> expected = {{"C:\\SUB\\REL.TXT", 0x1c61, 1},
                                                     {"C:\\SUB\\NEW.TXT", 0x1c62, 2},
                                                     {"C:\\ABS.TXT", 0x1c63, 3},
                                                     {"C:\\ABS.TXT", 0x1c64, 4},
                                                     {"C:\\SUB\\REL.TXT", 0x1c65, 5}};
    // The archives themselves give the expected dates, in the order in which their members are
    // unpacked.
    for (const PackedMember& m : members_of(support::read_file(tmp / "c/disk3/TQTUT.EXE")))
        expected.push_back({"C:\\OUT\\" + m.name, m.date, m.time});
    for (const PackedMember& m : members_of(support::read_file(tmp / "c/disk1/TQPCF.EXE")))
        expected.push_back({"C:\\OUT\\" + m.name, m.date, m.time});
    // The first five records come once more, from the directory SUB2. "C:\SUB" is 6 characters, so
    // C:\SUB\REL.TXT becomes C:\SUB2\REL.TXT, while C:\ABS.TXT stays as it is. The record is
    // copied before push_back, which may move the list.
    for (int i = 0; i < 5; i++) {
        command_com::DateRecord r = expected[i];
        if (r.path.find("SUB") != std::string::npos) r.path.replace(0, 6, "C:\\SUB2");
        expected.push_back(r);
    }
    // The parent's own file comes last, after the records of its child.
    expected.push_back({"C:\\SUB2\\PARENT.TXT", 0x1c70, 8});
    std::vector<command_com::DateRecord> records;
    std::string error;
    ASSERT_TRUE(command_com::read_date_log(tmp / "c/DATES.TXT", &records, &error)) << error;
    // Fatal, because the loop takes both lists by the same index.
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        SCOPED_TRACE(expected[i].path);
        EXPECT_EQ(records[i].path, expected[i].path);
        EXPECT_EQ(records[i].date, expected[i].date);
        EXPECT_EQ(records[i].time, expected[i].time);
    }
    // The programs' own work is as without the recorder.
    EXPECT_EQ(files_by_name(tmp / "c/OUT").size(), 4u);
    EXPECT_EQ(support::read_file(tmp / "c/SUB/REL.TXT"), "");
}

// The recorder follows a handle duplicated (45h) or forced onto another
// (46h), whatever direction flag the program leaves, and forgets the files
// of a program that ends by INT 20h: the next program's handle of the same
// number is not one of them.
TEST(RealisticSet, DateRecorderFollowsDuplicatesAndForgetsEndedPrograms) {
    REQUIRE_PROGRAMS("dosbox");
    std::string tests = support::bin_dir() + "/../dos_programs/";
    std::vector<std::string> programs = {support::bin("DATEREC.COM"), tests + "DUPDATES.COM", tests + "LASTDATE.COM"};
    for (const std::string& p : programs)
        if (!support::exists(p)) GTEST_SKIP() << p << " was not built";
    support::TempDir tmp;
    support::make_dirs(tmp / "c");
    for (const std::string& p : programs)
        support::write_file(tmp / ("c/" + p.substr(p.rfind('/') + 1)), support::read_file(p));
    // The recorder stays resident over both programs, so LASTDATE runs while anything kept from
    // DUPDATES could still be mistaken for its own.
    DosRun run = dosbox(tmp / "c", {"C:\\DATEREC C:\\DATES.TXT", "C:\\DUPDATES", "C:\\LASTDATE"}, {}, true);
    ASSERT_EQ(run.exit_codes, (std::vector<int>{0, 0, 0}));
    std::vector<command_com::DateRecord> records;
    std::string error;
    ASSERT_TRUE(command_com::read_date_log(tmp / "c/DATES.TXT", &records, &error)) << error;
    // Exactly two records: a date logged for a handle of a program that had ended would make a
    // third.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, "C:\\DUP.TXT");
    EXPECT_EQ(records[0].date, 0x1c71);
    EXPECT_EQ(records[1].path, "C:\\FORCE.TXT");
    EXPECT_EQ(records[1].date, 0x1c72);
    // LEFT.TXT was made and yet has no entry in the log.
    EXPECT_TRUE(support::exists(tmp / "c/LEFT.TXT"));
}

// DATEREC.COM gives every call it watches back as DOS does: the caller's
// interrupt and direction flags as they were (interrupts left off would
// stop the clock), the zero and carry flags as DOS returns them, a refused
// call's carry set; the same without it and with it, whatever flags the
// caller had.
TEST(RealisticSet, DateRecorderReturnsTheFlagsDosReturns) {
    REQUIRE_PROGRAMS("dosbox");
    std::string tests = support::bin_dir() + "/../dos_programs/";
    std::vector<std::string> programs = {support::bin("DATEREC.COM"), tests + "FLAGS.COM"};
    for (const std::string& p : programs)
        if (!support::exists(p)) GTEST_SKIP() << p << " was not built";
    support::TempDir tmp;
    support::make_dirs(tmp / "c");
    for (const std::string& p : programs)
        support::write_file(tmp / ("c/" + p.substr(p.rfind('/') + 1)), support::read_file(p));
    // A DOS function number as FLAGS.COM prints it, and the carry expected after the call. Several
    // functions appear with both 0 and 1: once for a call that succeeds and once for one that DOS
    // refuses.
    struct Call {
        const char* function;
        char carry;
    } calls[] = {{"30", '0'}, {"3C", '0'}, {"57", '0'}, {"45", '0'}, {"46", '0'}, {"3E", '0'},
                 {"3E", '0'}, {"3E", '1'}, {"3D", '0'}, {"3D", '1'}, {"5B", '1'}, {"6C", '0'},
                 {"56", '0'}, {"56", '1'}, {"41", '0'}, {"41", '1'}};
    // Each line is the function, three flag digits and the carry: the first is "30 1 0 1 0". The
    // second round repeats the 16 calls with the three digits inverted, which makes 32 lines; the
    // carry stays the same in both.
    std::string expected;
    for (const char* round : {" 1 0 1 ", " 0 1 0 "})
        for (const Call& c : calls) expected += c.function + std::string(round) + c.carry + "\r\n";
    // The run without the recorder shows that the expected text is what DOS itself gives; the run
    // with it must then match the same text.
    for (bool recorder : {false, true}) {
        SCOPED_TRACE(recorder ? "with DATEREC" : "without DATEREC");
        std::vector<std::string> commands = {"C:\\FLAGS"};
        if (recorder) commands.insert(commands.begin(), "C:\\DATEREC C:\\DATES.TXT");
        DosRun run = dosbox(tmp / "c", commands, {}, true);
        // FLAGS is the last command with or without the recorder in front, so back() picks its
        // result in both runs.
        EXPECT_EQ(run.exit_codes.back(), 0);
        EXPECT_EQ(run.out.back(), expected);
    }
}

}  // namespace realistic
