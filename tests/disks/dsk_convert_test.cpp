// ImageDisk, TeleDisk and CopyQM images converted by tabrix-dsk in its
// sandbox: byte-exact raw images, the map of unreadable sectors, one line for
// each damaged file (libdsk crashes on many), nothing left behind, and a
// reader that can write neither its input nor anything outside its folder.
#include "platform/disks/dsk_convert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/disks/image_check.h"
#include "platform/disks/intake.h"
#include "platform/disks/kinds.h"
#include "platform/process.h"
#include "sample/tools/disk_formats.h"
#include "tests/support/support.h"

namespace {

using disk_formats::DiskGeometry;

bool have_tools() {
    return support::have_mtools() && !support::find_in_path("bwrap").empty() &&
           !host::run_tool({"fsck.fat", "--help"}).output.empty();
}

// What a conversion gave.
struct Converted {
    bool ok = false;
    std::string raw;    // the raw image's bytes
    std::string map;    // the map's text
    std::string error;  // else the text after "PATH: "
    std::string raw_path, map_path;
};

class DskConvert : public ::testing::Test {
protected:
    support::TempDir tmp;
    std::string out;   // the folder conversions are made in
    std::string temp;  // our TMPDIR while the test runs
    std::string saved_tmpdir;
    bool had_tmpdir = false;

    void SetUp() override {
        if (!have_tools()) GTEST_SKIP() << "mtools, dosfstools or bubblewrap is not installed";
        out = tmp / "out";
        temp = tmp / "temp";
        support::make_dirs(out);
        support::make_dirs(temp);
        const char* t = std::getenv("TMPDIR");
        had_tmpdir = t != nullptr;
        if (t) saved_tmpdir = t;
        setenv("TMPDIR", temp.c_str(), 1);
    }
    void TearDown() override {
        host::set_disk_reader_deadline_for_tests(0);
        host::set_disk_reader_for_tests("");
        if (had_tmpdir)
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

    // A FAT image of size_kb with a few files, as bytes.
    std::string fat_image(int size_kb, const std::string& name = "fat") {
        std::string files = tmp / (name + "-files");
        support::make_dirs(files + "/SUB");
        std::string text;
        for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " of the readme\r\n";
        support::write_file(files + "/README.TXT", text);
        std::mt19937 random{unsigned(size_kb)};
        std::string noise(30000, '\0');
        for (char& c : noise) c = char(random());
        support::write_file(files + "/SUB/FRAG.DAT", noise);
        long long stamp = support::local_time(1994, 3, 15, 4, 0, 0);
        for (const char* f : {"/README.TXT", "/SUB/FRAG.DAT", "/SUB"}) support::set_mtime(files + f, stamp);
        std::string image = tmp / (name + ".img");
        EXPECT_TRUE(support::make_fat_image(image, files, {}, size_kb));
        // mformat draws the volume serial number at random: a fixed one, so
        // that the damaged copies made from the image are the same each run.
        std::string bytes = support::read_file(image);
        if (bytes.size() > 43) bytes.replace(39, 4, "\x19\x94\x03\x15", 4);
        return bytes;
    }

    std::string put(const std::string& name, const std::string& bytes) {
        std::string path = tmp / name;
        support::write_file(path, bytes);
        return path;
    }

    Converted convert(const std::string& path) {
        Converted c;
        c.error = "untouched";
        c.ok = host::convert_disk_image(path, out, &c.raw_path, &c.map_path, &c.error);
        if (c.ok) {
            EXPECT_EQ(c.error, "untouched");
            c.raw = support::read_file(c.raw_path);
            c.map = support::read_file(c.map_path);
        } else {
            EXPECT_EQ(c.error.find('\n'), std::string::npos) << c.error;
            EXPECT_EQ(support::list_dir(out), std::vector<std::string>{}) << "left behind after " << c.error;
        }
        EXPECT_EQ(support::list_dir(temp), std::vector<std::string>{}) << "TMPDIR touched";
        return c;
    }

    // Runs libdsk's own dsktrans in a sandbox of its own (libdsk never runs
    // unconfined, not even on our own good images): raw image to `type`.
    std::string dsktrans(const std::string& raw, const std::string& type) {
        if (support::find_in_path("dsktrans").empty()) return "";
        std::string dir = tmp / ("dsktrans-" + type);
        support::make_dirs(dir);
        support::write_file(dir + "/in.img", raw);
        std::vector<std::string> args = {"bwrap"};
        for (const std::string& a : host::sandbox_system_args(16u << 20)) args.push_back(a);
        args.insert(args.end(), {"--bind", dir, "/work", "--chdir", "/work", "--setenv", "HOME", "/work", "--setenv",
                                 "TMPDIR", "/work", "dsktrans", "-itype", "raw", "-otype", type, "in.img", "out"});
        host::ToolRun run = host::run_tool(args, 20000);
        EXPECT_EQ(run.status, 0) << run.output.substr(run.output.size() > 500 ? run.output.size() - 500 : 0);
        std::string made = support::read_file(dir + "/out");
        // CopyQM records when it was made: a fixed time, with the header's
        // checksum (its 133 bytes add up to 0) made again to match.
        if (type == "copyqm" && made.size() > 133) {
            made.replace(0x6b, 4, "\x00\x20\x6f\x1c", 4);
            unsigned char sum = 0;
            for (size_t i = 0; i < 0x84; ++i) sum = (unsigned char)(sum + (unsigned char)made[i]);
            made[0x84] = char((unsigned char)(0x100 - sum));
        }
        return made;
    }
};

// Every form of each diskette size converts to the same bytes, with a map
// that names no sector, in a folder of its own inside the caller's.
TEST_F(DskConvert, EveryFormConvertsByteExact) {
    for (int kb : {360, 720, 1200, 1440, 2880}) {
        std::string raw = fat_image(kb, "fat" + std::to_string(kb));
        DiskGeometry g;
        ASSERT_TRUE(disk_formats::geometry_of(raw.size(), &g));
        struct Form {
            const char* name;
            std::string bytes;
        };
        std::vector<Form> forms = {{"IMD", disk_formats::imd_image(raw, g)},
                                   {"TD0", disk_formats::td0_image(raw, g)},
                                   {"TD0 advanced", disk_formats::td0_image(raw, g, true)}};
        // libdsk's writers where it is installed: CopyQM, and TeleDisk and
        // ImageDisk as libdsk writes them (RLE sectors, other track order).
        for (const char* type : {"copyqm", "tele", "imd"}) {
            std::string made = dsktrans(raw, type);
            if (!made.empty()) forms.push_back({type, made});
        }
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(f.name) + " " + std::to_string(kb) + " KB");
            std::string input = put("image", f.bytes);
            Converted c = convert(input);
            ASSERT_TRUE(c.ok) << c.error;
            EXPECT_TRUE(c.raw == raw) << "raw image differs";
            EXPECT_EQ(c.map, "sector-size 512\n");
            EXPECT_EQ(c.raw_path.compare(0, out.size() + 1, out + "/"), 0) << c.raw_path;
            std::string work = c.raw_path.substr(0, c.raw_path.rfind('/'));
            EXPECT_EQ(c.map_path, work + "/bad-sectors");
            EXPECT_EQ(support::list_dir(work), (std::vector<std::string>{"bad-sectors", "image.raw"}));
            EXPECT_EQ(support::read_file(input), f.bytes) << "the input changed";
            std::string reason;
            EXPECT_TRUE(host::check_image(c.raw_path, "DOS_DRIVE_A: image", &reason)) << reason;
            support::remove_tree(work);
        }
    }
}

// A rescued diskette: the sectors IMD marks unreadable read as zeros and are
// named in the map, runs of them as FIRST-LAST; the image checks take it.
TEST_F(DskConvert, ImdMarksMakeTheBadSectorMap) {
    std::string raw = fat_image(1440);
    DiskGeometry g;
    ASSERT_TRUE(disk_formats::geometry_of(raw.size(), &g));
    struct Case {
        std::set<long> bad;
        disk_formats::ImdBad how;
        const char* map;
    };
    const Case cases[] = {
        {{5, 6, 7, 100}, disk_formats::ImdBad::DATA_ERROR, "sector-size 512\n5-7\n100\n"},
        {{40, 2879}, disk_formats::ImdBad::UNAVAILABLE, "sector-size 512\n40\n2879\n"},
        {{33, 34}, disk_formats::ImdBad::DATA_ERROR, "sector-size 512\n33-34\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.map);
        Converted c = convert(put("rescued.imd", disk_formats::imd_image(raw, g, k.bad, k.how)));
        ASSERT_TRUE(c.ok) << c.error;
        EXPECT_EQ(c.map, k.map);
        std::string expected = raw;
        for (long lba : k.bad) expected.replace(size_t(lba) * 512, 512, 512, '\0');
        EXPECT_TRUE(c.raw == expected);
        int size = 0;
        std::vector<host::BadSectors> runs;
        std::string why;
        ASSERT_TRUE(host::read_bad_sector_map(c.map_path, &size, &runs, &why)) << why;
        EXPECT_EQ(size, 512);
        std::set<long> listed;
        for (const host::BadSectors& r : runs)
            for (long long s = r.first; s <= r.last; ++s) listed.insert(long(s));
        EXPECT_EQ(listed, k.bad);
        support::remove_tree(c.raw_path.substr(0, c.raw_path.rfind('/')));
    }
}

// The map's reader takes what tabrix-dsk writes and refuses anything else.
TEST_F(DskConvert, BadSectorMapReader) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::pair<long long, long long>> runs;
    };
    const Case cases[] = {
        {"sector-size 512\n", true, {}},
        {"sector-size 256\n0\n3-9\n11\n", true, {{0, 0}, {3, 9}, {11, 11}}},
        {"", false, {}},
        {"sector-size 500\n", false, {}},
        {"sector-size 512\n5\n5\n", false, {}},
        {"sector-size 512\n9-3\n", false, {}},
        {"sector-size 512\n4-\n", false, {}},
        {"sector-size 512\n-4\n", false, {}},
        {"sector-size 512\n7", false, {}},
        {"sector-size 512\n 7\n", false, {}},
        {"sector-size 512 \n", false, {}},
        {"sector-size 512\n1234567890123456\n", false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        std::string path = put("map", k.text);
        int size = 0;
        std::vector<host::BadSectors> runs;
        std::string why;
        EXPECT_EQ(host::read_bad_sector_map(path, &size, &runs, &why), k.ok) << why;
        std::vector<std::pair<long long, long long>> got;
        for (const host::BadSectors& r : runs) got.push_back({r.first, r.last});
        EXPECT_EQ(got, k.runs);
        if (!k.ok) {
            EXPECT_EQ(why.compare(0, 21, "not a bad-sector map "), 0) << why;
        }
    }
}

// A layout that is no PC diskette's converts, and the image checks refuse
// it; one that no diskette can have is refused by the reader.
TEST_F(DskConvert, ForeignAndImpossibleGeometries) {
    std::mt19937 random(7);
    std::string cpm(40 * 16 * 256, '\0');
    for (char& c : cpm) c = char(random());
    DiskGeometry foreign{40, 1, 16, 256};
    Converted c = convert(put("foreign.imd", disk_formats::imd_image(cpm, foreign)));
    ASSERT_TRUE(c.ok) << c.error;
    EXPECT_TRUE(c.raw == cpm);
    EXPECT_EQ(c.map, "sector-size 256\n");
    std::string reason;
    EXPECT_FALSE(host::check_image(c.raw_path, "DOS_DRIVE_A: foreign.imd", &reason));
    EXPECT_EQ(reason.compare(0, 25, "DOS_DRIVE_A: foreign.imd "), 0) << reason;
    EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
    support::remove_tree(c.raw_path.substr(0, c.raw_path.rfind('/')));

    struct Case {
        DiskGeometry g;
        const char* error;
    };
    const Case cases[] = {
        {{100, 1, 1, 512}, "damaged image (impossible geometry: 100 cylinders, 1 heads, 1 sectors of 512 bytes)"},
        {{80, 2, 40, 512}, "damaged image (impossible geometry: 80 cylinders, 2 heads, 40 sectors of 512 bytes)"},
    };
    for (const Case& k : cases) {
        std::string bytes(size_t(k.g.cylinders) * k.g.heads * k.g.sectors * k.g.sector_size, 'x');
        Converted bad = convert(put("impossible.imd", disk_formats::imd_image(bytes, k.g)));
        EXPECT_FALSE(bad.ok);
        EXPECT_EQ(bad.error, k.error);
    }
}

// What is no image of these formats is refused before any reader runs.
TEST_F(DskConvert, RefusedBeforeTheReader) {
    mkfifo((tmp / "fifo").c_str(), 0600);
    support::make_dirs(tmp / "folder");
    std::string big = tmp / "big.td0";
    support::write_file(big, "TD");
    ASSERT_EQ(truncate(big.c_str(), 9 << 20), 0);
    struct Case {
        std::string path;
        const char* error;
    };
    const Case cases[] = {
        {tmp / "missing.imd", "cannot be read: No such file or directory"},
        {tmp / "fifo", "cannot be read: not a regular file"},
        {tmp / "folder", "cannot be read: not a regular file"},
        {put("plain.img", std::string(368640, '\0')), "damaged image (not an ImageDisk, TeleDisk or CopyQM image)"},
        {put("empty.imd", ""), "damaged image (not an ImageDisk, TeleDisk or CopyQM image)"},
        {big, "damaged image (9437184 bytes, larger than any diskette image)"},
        {put("header.imd", "IMD 1.18: garbage"), "damaged image (no disk geometry: Bad format)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path);
        Converted c = convert(k.path);
        EXPECT_FALSE(c.ok);
        if (std::string(k.error).find("no disk geometry") != std::string::npos) {
            EXPECT_EQ(c.error.compare(0, 15, "damaged image ("), 0) << c.error;
        } else {
            EXPECT_EQ(c.error, k.error);
        }
    }
}

// The reader's deadline: a reader past it is killed, with one line and
// nothing left behind.
TEST_F(DskConvert, ReaderPastItsDeadline) {
    std::string raw = fat_image(360);
    DiskGeometry g;
    ASSERT_TRUE(disk_formats::geometry_of(raw.size(), &g));
    std::string input = put("slow.td0", disk_formats::td0_image(raw, g));
    host::set_disk_reader_deadline_for_tests(1);
    Converted c = convert(input);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, "damaged image (the reader took too long)");

    // A reader that never ends on its own.
    std::string sleeper = put("sleeper", "#!/bin/sh\nmkdir /tmp/kept\nprintf x > /out/image.raw\nexec sleep 60\n");
    chmod(sleeper.c_str(), 0755);
    host::set_disk_reader_for_tests(sleeper);
    host::set_disk_reader_deadline_for_tests(300);
    long long start = support::now_ms();
    c = convert(input);
    EXPECT_LT(support::now_ms() - start, 20000);
    EXPECT_FALSE(c.ok);
    EXPECT_EQ(c.error, "damaged image (the reader took too long)");
}

// A reader that crashes, and one that writes what is no raw image.
TEST_F(DskConvert, ReaderThatCrashesOrLies) {
    std::string raw = fat_image(360);
    DiskGeometry g;
    ASSERT_TRUE(disk_formats::geometry_of(raw.size(), &g));
    std::string input = put("disk.td0", disk_formats::td0_image(raw, g));
    struct Case {
        const char* script;
        const char* error;
    };
    const Case cases[] = {
        {"kill -SEGV $$\n", "damaged image (the reader crashed)"},
        {"kill -ABRT $$\n", "damaged image (the reader crashed)"},
        {"echo '*** stack smashing detected ***' >&2; exit 134\n", "damaged image (the reader crashed)"},
        {"exit 0\n", "damaged image (the reader crashed)"},
        {"printf 'x' > \"$3\"; printf 'sector-size 512\\n' > \"$4\"\n", "damaged image (the reader crashed)"},
        {"head -c 512 /dev/zero > \"$3\"; printf 'sector-size 512\\n1\\n' > \"$4\"\n",
         "damaged image (the reader crashed)"},
        {"ln -s /etc/passwd \"$3\"; printf 'sector-size 512\\n' > \"$4\"\n", "damaged image (the reader crashed)"},
        {"echo 'tabrix-dsk: cannot write /out/image.raw: Input/output error'; exit 1\n",
         "cannot be converted: cannot write /out/image.raw: Input/output error"},
        {"echo 'libdsk says this'; echo 'tabrix-dsk: cannot write /out/image.raw: Input/output error'; exit 1\n",
         "cannot be converted: cannot write /out/image.raw: Input/output error"},
        {"echo 'libdsk says this'; exit 1\n", "damaged image (the reader crashed)"},
        {"echo 'impossible geometry: 1 cylinders' > \"$4\"; exit 3\n",
         "damaged image (impossible geometry: 1 cylinders)"},
        {"echo 'refused on standard output'; exit 3\n", "damaged image (the reader crashed)"},
        {"ln -s /etc/passwd \"$4\"; exit 3\n", "damaged image (the reader crashed)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.script);
        std::string reader = put("reader", std::string("#!/bin/sh\n") + k.script);
        chmod(reader.c_str(), 0755);
        host::set_disk_reader_for_tests(reader);
        Converted c = convert(input);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.error, k.error);
    }
}

// libdsk 1.5.9 itself crashing: a CopyQM file whose first run of track data
// is changed (the byte after the 133-byte header) makes its reader write past
// a buffer, for every value tried.
TEST_F(DskConvert, LibdskCrashingIsOneLine) {
    std::string raw = fat_image(720);
    std::string good = dsktrans(raw, "copyqm");
    if (good.empty()) GTEST_SKIP() << "dsktrans (Debian package libdsk-utils) writes the CopyQM files";
    ASSERT_GT(good.size(), 140u);
    for (int value : {0x00, 0x80, 0xff}) {
        SCOPED_TRACE(value);
        std::string bad = good;
        bad[133] = char(value);
        std::string input = put("crash.cqm", bad);
        Converted c = convert(input);
        EXPECT_FALSE(c.ok);
        EXPECT_EQ(c.error, "damaged image (the reader crashed)");
        EXPECT_EQ(support::read_file(input), bad);
    }
}

// The sandbox: a reader can write neither its input (not even as root) nor
// anything of ours but its two result files, sees none of our files, and
// what it writes is limited in size (its HOME and TMPDIR are in a small
// memory file system of the sandbox's own).
TEST_F(DskConvert, TheReadersSandbox) {
    std::string raw = fat_image(360);
    DiskGeometry g;
    ASSERT_TRUE(disk_formats::geometry_of(raw.size(), &g));
    std::string bytes = disk_formats::td0_image(raw, g);
    std::string input = put("disk.td0", bytes);
    std::string outside = tmp / "outside";
    support::make_dirs(outside);
    // Each attempt that succeeds is named; the reader then refuses the image
    // with the list as its reason.
    std::string script =
        "#!/bin/sh\nw=''\n"
        "try() { if sh -c \"$2\" 2>/dev/null; then w=\"$w $1\"; fi; }\n"
        "try input 'printf x >> /in/image'\n"
        "try input-chmod 'chmod 666 /in/image'\n"
        "try reader 'printf x >> /reader'\n"
        "try usr 'printf x > /usr/tabrix-dsk-was-here'\n"
        "try tmp-host 'printf x > " +
        temp +
        "/x'\n"
        "try outside 'printf x > " +
        outside +
        "/x'\n"
        "try sees-input-path 'test -e " +
        input +
        "'\n"
        "try sees-outside 'test -e " +
        outside +
        "'\n"
        "try big 'head -c 3100000 /dev/zero > /out/image.raw'\n"
        "try out 'printf x > /out/other'\n"
        "try root 'mkdir /new'\n"
        "try memory 'dd if=/dev/zero of=/dev/null bs=700M count=1'\n"
        "try home 'test \"$HOME\" = /tmp/home && printf x > $HOME/.libdskrc'\n"
        "try tmpdir 'test \"$TMPDIR\" = /tmp && printf x > $TMPDIR/t'\n"
        // Last, as it fills the memory file system.
        "try tmp-fill 'for i in 1 2 3 4 5 6 7; do head -c 2900000 /dev/zero > /tmp/f$i || exit 1; done'\n"
        "echo \"written:$w\" > \"$4\"\nexit 3\n";
    std::string reader = put("reader", script);
    chmod(reader.c_str(), 0755);
    host::set_disk_reader_for_tests(reader);
    Converted c = convert(input);
    EXPECT_FALSE(c.ok);
#if defined(__SANITIZE_ADDRESS__)
    // Its memory is not limited where AddressSanitizer needs terabytes.
    EXPECT_EQ(c.error, "damaged image (written: memory home tmpdir)");
#else
    EXPECT_EQ(c.error, "damaged image (written: home tmpdir)");
#endif
    EXPECT_EQ(support::read_file(input), bytes);
    struct stat st;
    ASSERT_EQ(stat(input.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(support::list_dir(outside), std::vector<std::string>{});
    EXPECT_FALSE(support::exists("/usr/tabrix-dsk-was-here"));
}

// Damaged files, made from good ones by changing a few bytes (a fixed seed):
// each gives one line or a clean conversion, in bounded time, and nothing is
// left behind, whatever libdsk does with it.
class DamagedCorpus : public DskConvert, public ::testing::WithParamInterface<const char*> {};

TEST_P(DamagedCorpus, OneLineOrACleanConversion) {
    std::string form = GetParam();
    std::string raw = fat_image(360);
    DiskGeometry g;
    ASSERT_TRUE(disk_formats::geometry_of(raw.size(), &g));
    std::string good;
    if (form == "td0")
        good = disk_formats::td0_image(raw, g);
    else if (form == "td0-advanced")
        good = disk_formats::td0_image(raw, g, true);
    else if (form == "imd")
        good = disk_formats::imd_image(raw, g, {3, 4});
    else
        good = dsktrans(raw, "copyqm");
    if (good.empty()) GTEST_SKIP() << "dsktrans (Debian package libdsk-utils) writes the CopyQM files";

    std::mt19937 random(30);
    std::map<std::string, int> outcomes;
    for (int n = 0; n < 100; ++n) {
        std::string bad = good;
        // Mostly in the headers, where a reader decides how much to read.
        int changes = 1 + int(random() % 8);
        for (int k = 0; k < changes; ++k) {
            size_t at = random() % 2 ? random() % std::min<size_t>(bad.size(), 1024) : random() % bad.size();
            bad[at] = char(random());
        }
        if (n % 10 == 9) bad.resize(random() % bad.size());
        // The magic stays, so that the reader gets every one of them.
        bad.replace(0, 2, good, 0, 2);
        SCOPED_TRACE(form + " damaged copy " + std::to_string(n));
        std::string input = put("damaged", bad);
        Converted c = convert(input);
        EXPECT_EQ(support::read_file(input), bad) << "the input changed";
        if (c.ok) {
            EXPECT_TRUE(c.raw.size() % 128 == 0 && !c.raw.empty());
            support::remove_tree(c.raw_path.substr(0, c.raw_path.rfind('/')));
            ++outcomes["converted"];
        } else {
            EXPECT_EQ(c.error.compare(0, 15, "damaged image ("), 0) << c.error;
            EXPECT_EQ(c.error.back(), ')') << c.error;
            ++outcomes[c.error.substr(0, c.error.find(':'))];
        }
    }
    unsigned sum = disk_formats::td0_crc(reinterpret_cast<const unsigned char*>(good.data()), good.size());
    for (const auto& o : outcomes) std::printf("%s (%04x): %d x %s\n", form.c_str(), sum, o.second, o.first.c_str());
}

INSTANTIATE_TEST_SUITE_P(Forms, DamagedCorpus, ::testing::Values("td0", "td0-advanced", "imd", "copyqm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace

namespace {

// The reader that a drive's setting starts ahead serves the file only as it
// was then: unchanged, its image is taken; rewritten since, the file is
// converted afresh. Nothing of either is left in the private folder.
TEST_F(DskConvert, AReaderStartedAheadServesTheFileOnlyAsItWas) {
    std::string first = fat_image(1440, "first"), second = fat_image(720, "second");
    DiskGeometry g1, g2;
    ASSERT_TRUE(disk_formats::geometry_of(first.size(), &g1));
    ASSERT_TRUE(disk_formats::geometry_of(second.size(), &g2));
    std::string path = put("disk.td0", disk_formats::td0_image(first, g1));
    host::DosDisk disk;
    disk.given = path;
    auto take = [&](std::string* image) {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        host::DiskIntake in;
        std::string error;
        bool ok = fd >= 0 && fstat(fd, &st) == 0 && host::take_in_disk_file(fd, st, path, "", &in, &error);
        if (fd >= 0) close(fd);
        EXPECT_TRUE(ok) << error;
        *image = in.image;
    };
    for (bool rewritten : {false, true}) {
        SCOPED_TRACE(rewritten ? "rewritten" : "unchanged");
        std::vector<host::DosDisk> disks;
        std::string error;
        ASSERT_TRUE(host::disks_of_file(disk, &disks, &error)) << error;
        ASSERT_EQ(disks.size(), 1u);
        if (rewritten) {
            usleep(20000);  // a later time stamp for certain
            support::write_file(path, disk_formats::td0_image(second, g2));
        }
        std::string image;
        take(&image);
        EXPECT_EQ(image, rewritten ? second : first);
        const char* top = host::private_folder(&error);
        ASSERT_NE(top, nullptr) << error;
        EXPECT_EQ(support::list_dir(top), std::vector<std::string>{});
    }
}

// tabrix-disks writes the kit as ImageDisk and TeleDisk files: each converts
// to an image that holds the same files, with the same dates, as the kit's
// raw images. The DOS programs, since host ones built with the sanitizers do
// not fit on a diskette.
TEST_F(DskConvert, TabrixDisksWritesTheKitInEachForm) {
    std::string raw_kit = tmp / "raw-kit";
    support::RunResult r = support::run({support::bin("tabrix-disks"), "--dos-programs", "--images", raw_kit});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* option : {"--imd", "--td0", "--td0-advanced"}) {
        SCOPED_TRACE(option);
        std::string kit = tmp / (std::string("kit") + option);
        r = support::run({support::bin("tabrix-disks"), "--dos-programs", option, kit});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string ext = std::string(option) == "--imd" ? ".imd" : ".td0";
        EXPECT_EQ(support::list_dir(kit), (std::vector<std::string>{"disk1" + ext, "disk2" + ext, "disk3" + ext}));
        for (int d = 1; d <= 3; ++d) {
            std::string name = "disk" + std::to_string(d);
            Converted c = convert(kit + "/" + name + ext);
            ASSERT_TRUE(c.ok) << c.error;
            EXPECT_EQ(c.map, "sector-size 512\n");
            std::string want = tmp / ("want-" + name), got = tmp / (std::string("got") + option + name);
            support::make_dirs(want);
            support::make_dirs(got);
            std::string reason;
            ASSERT_TRUE(host::extract_dos_names(raw_kit + "/" + name + ".img", name, want, &reason)) << reason;
            ASSERT_TRUE(host::extract_dos_names(c.raw_path, name, got, &reason)) << reason;
            std::vector<std::string> files = support::list_files(want);
            EXPECT_FALSE(files.empty());
            EXPECT_EQ(support::list_files(got), files);
            for (const std::string& f : files) {
                EXPECT_EQ(support::read_file(got + "/" + f), support::read_file(want + "/" + f)) << f;
                EXPECT_EQ(support::mtime(got + "/" + f), support::mtime(want + "/" + f)) << f;
            }
            support::remove_tree(want);
            support::remove_tree(c.raw_path.substr(0, c.raw_path.rfind('/')));
        }
    }
    // The font disk too, and a mistaken pair of options is refused.
    std::string fonts = tmp / "fonts";
    r = support::run({support::bin("tabrix-disks"), "--font-disk", fonts, "--dos-programs", "--td0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(support::list_dir(fonts), std::vector<std::string>{"fontdisk.td0"});
    EXPECT_TRUE(convert(fonts + "/fontdisk.td0").ok);
    r = support::run({support::bin("tabrix-disks"), "--merged", "--imd", tmp / "merged"});
    EXPECT_EQ(r.status, 2);
}

}  // namespace

namespace {

// tabrix-disks --imd --bad-sector-in: a rescued kit, whose named files lose
// their first sector. The map names that sector, the sector is where the
// file's data lies on the kit's raw image, and the converted image holds
// every other file unchanged.
TEST_F(DskConvert, TabrixDisksWritesARescuedKit) {
    std::string raw_kit = tmp / "raw-kit", kit = tmp / "rescued";
    support::RunResult r = support::run({support::bin("tabrix-disks"), "--dos-programs", "--images", raw_kit});
    ASSERT_EQ(r.status, 0) << r.err;
    r = support::run({support::bin("tabrix-disks"), "--dos-programs", "--imd", "--bad-sector-in", "TQ.CNF",
                      "--bad-sector-in", "TQSETUP.HFC", kit});
    ASSERT_EQ(r.status, 0) << r.err;
    struct Case {
        int disk;
        const char* file;
    };
    for (const Case& k : {Case{1, "TQ.CNF"}, Case{2, "TQSETUP.HFC"}, Case{3, ""}}) {
        SCOPED_TRACE(k.disk);
        std::string name = "disk" + std::to_string(k.disk);
        Converted c = convert(kit + "/" + name + ".imd");
        ASSERT_TRUE(c.ok) << c.error;
        std::string want = tmp / ("want-" + name), got = tmp / ("got-" + name);
        support::make_dirs(want);
        support::make_dirs(got);
        std::string reason;
        std::string raw_image = raw_kit + "/" + name + ".img";
        ASSERT_TRUE(host::extract_dos_names(raw_image, name, want, &reason)) << reason;
        ASSERT_TRUE(host::extract_dos_names(c.raw_path, name, got, &reason)) << reason;
        std::vector<std::string> files = support::list_files(want);
        ASSERT_EQ(support::list_files(got), files);
        if (!*k.file) {
            EXPECT_EQ(c.map, "sector-size 512\n");
        } else {
            int size = 0;
            std::vector<host::BadSectors> runs;
            ASSERT_TRUE(host::read_bad_sector_map(c.map_path, &size, &runs, &reason)) << reason;
            ASSERT_EQ(runs.size(), 1u) << c.map;
            ASSERT_EQ(runs[0].first, runs[0].last);
            std::string data = support::read_file(want + "/" + k.file);
            std::string head = data.substr(0, 512);
            EXPECT_EQ(support::read_file(raw_image).substr(size_t(runs[0].first) * 512, head.size()), head);
            std::string lost = data;
            lost.replace(0, head.size(), head.size(), '\0');
            EXPECT_TRUE(support::read_file(got + "/" + k.file) == lost);
        }
        for (const std::string& f : files) {
            if (f == k.file) continue;
            EXPECT_EQ(support::read_file(got + "/" + f), support::read_file(want + "/" + f)) << f;
        }
        support::remove_tree(c.raw_path.substr(0, c.raw_path.rfind('/')));
    }

    // A file on no disk, and marks in a form that has none.
    r = support::run(
        {support::bin("tabrix-disks"), "--dos-programs", "--imd", "--bad-sector-in", "NOSUCH.TXT", tmp / "nosuch"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tabrix-disks: no disk holds NOSUCH.TXT\n");
    r = support::run({support::bin("tabrix-disks"), "--td0", "--bad-sector-in", "TQ.CNF", tmp / "td0"});
    EXPECT_EQ(r.status, 2);
}

}  // namespace
