// fontinst in a real terminal (tmux, 80 x 25) with a font unpacker that is a
// DOS program: a FAT image as a user with a genuine disk has it, and a folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/support/tmux_session.h"

namespace {

bool on_path(const std::string& program) {
    return support::run({"/bin/sh", "-c", "command -v " + program + " >/dev/null"}).status == 0;
}

bool wait_row(const support::TmuxSession& t, int row, const std::string& text) {
    return t.wait_for([&](const support::ScreenGrid& g) { return g.row_text(row) == text; }, 120000);
}

// fontinst started in folder, with the font disk in drive A: and cdrive as C:.
support::TerminalProgram fontinst_on(const std::string& folder, const std::string& font_disk,
                                     const std::string& cdrive) {
    support::TerminalProgram p;
    p.argv = {support::bin("fontinst")};
    p.cwd = folder;
    p.env = {{"DOS_DRIVE_A", font_disk},
             {"DOS_DRIVE_C", cdrive},
             {"DOS_CWD", "A:\\"},
             {"COMSPEC", support::bin("command.com")}};
    return p;
}

// Past the disk prompt, then the destination C:\FONTS accepted.
void to_main_menu_with_destination(support::TmuxSession& t) {
    ASSERT_TRUE(t.wait_for_text("Press any key to continue...")) << t.capture().text();
    t.send(" ");
    ASSERT_TRUE(wait_row(t, 1, "Destination  Select  Quit")) << t.capture().text();
    t.send("d");
    ASSERT_TRUE(t.wait_for_text("Destination directory:")) << t.capture().text();
    t.send("C:\\FONTS\r");
    ASSERT_TRUE(wait_row(t, 2, "Specify destination directory for font information file")) << t.capture().text();
}

TEST(FontImage, InstallsAFontThroughTheDosUnpacker) {
    for (const char* p : {"dosbox", "mformat", "mcopy"})
        if (!on_path(p)) GTEST_SKIP() << p << " is not installed";
    if (!support::exists(support::bin("dos-tqfifpk.exe"))) GTEST_SKIP() << "the DOS programs were not built";

    support::TempDir tmp;
    std::string cdrive = tmp / "c", fonts = cdrive + "/FONTS", image = tmp / "img/fontdisk.img";
    support::make_dirs(fonts);
    support::RunResult r =
        support::run({support::bin("tabrix-disks"), "--font-disk", "--dos-programs", "--images", tmp / "img"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string image_before = support::read_file(image);

    // What the host unpacker of the same font disk makes of the font.
    ASSERT_EQ(support::run({support::bin("tabrix-disks"), "--font-disk", tmp / "host"}).status, 0);
    support::make_dirs(tmp / "ref");
    support::RunOptions o;
    o.env = {{"DOS_DRIVE_A", tmp / "host"}, {"DOS_DRIVE_R", tmp / "ref"}, {"DOS_CWD", "A:\\"}};
    ASSERT_EQ(support::run({tmp / "host/TQFIFPK.EXE", "-o", "R:\\", "TQROM10.FIF"}, o).status, 0);
    std::string expected = support::read_file(tmp / "ref/TQROM10.FIF");
    ASSERT_FALSE(expected.empty());

    support::TmuxSession t(fontinst_on(tmp.path(), image, cdrive));
    ASSERT_NO_FATAL_FAILURE(to_main_menu_with_destination(t));
    t.send("s");
    ASSERT_TRUE(wait_row(t, 1, "Select file to retrieve")) << t.capture().text();
    t.send("\r");  // the first entry, Roman 10 point
    // The menu comes back once the font is in; the result line went with the
    // command.
    ASSERT_TRUE(wait_row(t, 1, "Destination  Select  Quit")) << t.capture().text();
    EXPECT_EQ(t.capture().row_text(5), "");
    EXPECT_TRUE(support::read_file(fonts + "/TQROM10.FIF") == expected);
    // With its archive date, which DOSBox drops and command.com applies.
    EXPECT_EQ(support::mtime(fonts + "/TQROM10.FIF"), support::mtime(tmp / "ref/TQROM10.FIF"));
    EXPECT_LT(support::mtime(tmp / "ref/TQROM10.FIF"), support::local_time(2000, 1, 1, 0, 0, 0));
    t.send("q");
    ASSERT_TRUE(t.wait_exit(60000)) << t.capture().text();
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_TRUE(support::read_file(image) == image_before) << "the font disk was changed";
}

// The image's sector (counted from 0) that holds the 512-byte sector `index`
// of the file, as mshowfat gives its clusters; -1 when there is none.
long long sector_of(const std::string& image, const std::string& file, long long index) {
    support::RunOptions o;
    o.env = {{"MTOOLSRC", "/dev/null"}, {"MTOOLS_SKIP_CHECK", "1"}};
    support::RunResult chain = support::run({support::find_in_path("mshowfat"), "-i", image, "::" + file}, o);
    std::string b = support::read_file(image);
    auto word = [&](size_t at) { return (long long)((unsigned char)b[at] | ((unsigned char)b[at + 1] << 8)); };
    long long per_cluster = (unsigned char)b[13];
    long long data = word(14) + (unsigned char)b[16] * word(22) + (word(17) * 32 + 511) / 512;
    long long want = index / per_cluster;
    // "::/TQFONTS.ARC <2-7> <12-13>"
    for (size_t at = chain.out.find('<'); at != std::string::npos; at = chain.out.find('<', at + 1)) {
        char* end = nullptr;
        long long first = std::strtoll(chain.out.c_str() + at + 1, &end, 10), last = first;
        if (*end == '-') last = std::strtoll(end + 1, &end, 10);
        if (want <= last - first) return data + (first + want - 2) * per_cluster + index % per_cluster;
        want -= last - first + 1;
    }
    return -1;
}

// A rescued font disk whose font archive lost its second sector, inside
// the first font's data. Without its mapfile the DOS unpacker installs the
// zeros; with it, the unpacker in DOSBox cannot open the archive, nothing is
// unpacked, and fontinst fails its copy as for any unpacker that writes
// nothing.
TEST(FontImage, AFontArchiveWithALostSectorIsNeverUnpackedFromZeros) {
    for (const char* p : {"dosbox", "mformat", "mcopy", "mshowfat"})
        if (!on_path(p)) GTEST_SKIP() << p << " is not installed";
    if (!support::exists(support::bin("dos-tqfifpk.exe"))) GTEST_SKIP() << "the DOS programs were not built";
    for (bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "with its mapfile" : "its zeros alone");
        support::TempDir tmp;
        std::string cdrive = tmp / "c", fonts = cdrive + "/FONTS", image = tmp / "img/fontdisk.img";
        support::make_dirs(fonts);
        support::RunResult r =
            support::run({support::bin("tabrix-disks"), "--font-disk", "--dos-programs", "--images", tmp / "img"});
        ASSERT_EQ(r.status, 0) << r.err;
        long long lost = sector_of(image, "TQFONTS.ARC", 1);
        ASSERT_GT(lost, 0);
        std::string bytes = support::read_file(image);
        bytes.replace(size_t(lost * 512), 512, std::string(512, '\0'));
        support::write_file(image, bytes);
        char map[512];
        std::snprintf(map, sizeof map,
                      "# Mapfile. Created by GNU ddrescue version 1.27\n0x00168000 + 1\n0x00000000 0x%08llX +\n"
                      "0x%08llX 0x00000200 -\n0x%08llX 0x%08llX +\n",
                      lost * 512, lost * 512, lost * 512 + 512, 1474560 - lost * 512 - 512);
        if (mapped) support::write_file(image + ".map", map);

        support::TmuxSession t(fontinst_on(tmp.path(), image, cdrive));
        ASSERT_NO_FATAL_FAILURE(to_main_menu_with_destination(t));
        t.send("s");
        ASSERT_TRUE(wait_row(t, 1, "Select file to retrieve")) << t.capture().text();
        t.send("\r");
        if (!mapped) {
            ASSERT_TRUE(wait_row(t, 1, "Destination  Select  Quit")) << t.capture().text();
            std::string font = support::read_file(fonts + "/TQROM10.FIF");
            EXPECT_NE(font.find(std::string(64, '\0')), std::string::npos) << "no zeros installed";
            t.send("q");
            ASSERT_TRUE(t.wait_exit(60000)) << t.capture().text();
            continue;
        }
        ASSERT_TRUE(t.wait_for_text("Cannot copy to TQROM10.FIF")) << t.capture().text();
        ASSERT_TRUE(t.wait_exit(60000)) << t.capture().text();
        EXPECT_EQ(t.exit_status(), 1);
        EXPECT_EQ(support::list_files(fonts), std::vector<std::string>{});
    }
}

// A font disk of the DOS unpacker whose names hold DOS punctuation: every
// one is installed, through the command processor and DOSBox.
TEST(FontImage, DosPunctuationInFontNamesThroughTheDosUnpacker) {
    if (!on_path("dosbox")) GTEST_SKIP() << "dosbox is not installed";
    if (!support::exists(support::bin("dos-tqfifpk.exe"))) GTEST_SKIP() << "the DOS programs were not built";

    const std::vector<std::string> names = {"TQ100%.FIF", "TQR&D.FIF", "TQA^B.FIF", "TQA'B.FIF", "TQ`1.FIF"};
    support::TempDir tmp;
    std::string disk = tmp / "disk", cdrive = tmp / "c", fonts = cdrive + "/FONTS";
    support::make_dirs(disk);
    support::make_dirs(fonts);
    std::string doc = "Fonts\r\n-----\r\n", archive;
    for (const std::string& name : names) {
        doc += "Font  " + name + "\r\n";
        // A member: the name in 12 bytes, the size (4 bytes), DOS date and
        // time (2 each), then the data.
        std::string data = "FONT " + name + "\r\n";
        std::string header = name;
        header.resize(12, '\0');
        for (int i = 0; i < 4; ++i) header += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
        header += std::string("\x6F\x1C\x00\x20", 4);  // 1994-03-15 04:00
        archive += header + data;
    }
    support::write_file(disk + "/TQFIF.DOC", doc);
    support::write_file(disk + "/TQFONTS.ARC", archive);
    support::write_file(disk + "/TQFIFPK.EXE", support::read_file(support::bin("dos-tqfifpk.exe")));

    support::TmuxSession t(fontinst_on(tmp.path(), disk, cdrive));
    ASSERT_NO_FATAL_FAILURE(to_main_menu_with_destination(t));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        t.send("s");
        ASSERT_TRUE(wait_row(t, 1, "Select file to retrieve")) << t.capture().text();
        std::string keys;
        for (size_t down = 0; down < i; ++down) keys += "\x1b[B";
        t.send(keys + "\r");
        ASSERT_TRUE(wait_row(t, 1, "Destination  Select  Quit")) << t.capture().text();
        EXPECT_EQ(support::read_file(fonts + "/" + names[i]), "FONT " + names[i] + "\r\n");
        EXPECT_EQ(support::mtime(fonts + "/" + names[i]), support::local_time(1994, 3, 15, 4, 0, 0));
    }
    EXPECT_EQ(support::list_files(fonts).size(), names.size());
    t.send("q");
    ASSERT_TRUE(t.wait_exit(60000)) << t.capture().text();
    EXPECT_EQ(t.exit_status(), 0);
}

}  // namespace
