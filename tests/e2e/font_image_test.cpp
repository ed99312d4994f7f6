// fontinst in a real terminal (tmux, 80 x 25) from a font disk as a user with
// a genuine one has it: a FAT image whose unpacker is a DOS program.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/support.h"
#include "tests/support/tmux_session.h"

namespace {

bool on_path(const std::string& program) {
    return support::run({"/bin/sh", "-c", "command -v " + program + " >/dev/null"}).status == 0;
}

bool wait_row(const support::TmuxSession& t, int row, const std::string& text) {
    return t.wait_for([&](const support::ScreenGrid& g) { return g.row_text(row) == text; }, 120000);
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

    support::TerminalProgram p;
    p.argv = {support::bin("fontinst")};
    p.cwd = tmp.path();
    p.env = {
        {"DOS_DRIVE_A", image}, {"DOS_DRIVE_C", cdrive}, {"DOS_CWD", "A:\\"}, {"COMSPEC", support::bin("command.com")}};
    support::TmuxSession t(p);
    ASSERT_TRUE(t.wait_for_text("Press any key to continue...")) << t.capture().text();
    t.send(" ");
    ASSERT_TRUE(wait_row(t, 1, "Destination  Select  Quit")) << t.capture().text();
    t.send("d");
    ASSERT_TRUE(t.wait_for_text("Destination directory:")) << t.capture().text();
    t.send("C:\\FONTS\r");
    ASSERT_TRUE(wait_row(t, 2, "Specify destination directory for font information file")) << t.capture().text();
    t.send("s");
    ASSERT_TRUE(wait_row(t, 1, "Select file to retrieve")) << t.capture().text();
    t.send("\r");  // the first entry, Roman 10 point
    // The menu comes back once the font is in; the result line went with the
    // command.
    ASSERT_TRUE(wait_row(t, 1, "Destination  Select  Quit")) << t.capture().text();
    EXPECT_EQ(t.capture().row_text(5), "");
    EXPECT_TRUE(support::read_file(fonts + "/TQROM10.FIF") == expected);
    t.send("q");
    ASSERT_TRUE(t.wait_exit(60000)) << t.capture().text();
    EXPECT_EQ(t.exit_status(), 0);
    EXPECT_TRUE(support::read_file(image) == image_before) << "the font disk was changed";
}

}  // namespace
