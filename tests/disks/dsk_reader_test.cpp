// tabrix-dsk on its own (in a sandbox of the test's: libdsk never runs
// unconfined): its status and the one line it leaves, in the map for a
// refused image, on standard error for a file it cannot write.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/disks/image_check.h"
#include "platform/process.h"
#include "sample/tools/disk_formats.h"
#include "tests/support/support.h"

namespace {

// Every test starts from the same folder: a 360 KB FAT image, those bytes wrapped as in.imd, and
// 4096 'x' bytes as not.imd. run() binds that folder into the sandbox as /work, so a test gives
// the reader /work paths but reads the results back through work.
class DskReader : public ::testing::Test {
protected:
    support::TempDir tmp;
    std::string work, reader, imd;

    void SetUp() override {
        if (!support::have_mtools() || support::find_in_path("bwrap").empty())
            GTEST_SKIP() << "mtools or bubblewrap is not installed";
        reader = host::beside_own_program("tabrix-dsk", true);
        // A missing reader fails the test, where missing mtools or bubblewrap only skips it.
        ASSERT_FALSE(reader.empty());
        work = tmp / "work";
        support::make_dirs(work);
        std::string files = tmp / "files";
        support::make_dirs(files);
        support::write_file(files + "/README.TXT", "read me\r\n");
        // Kept beside work, not in it: the reader is never handed this path, and the first test
        // compares its output with it.
        std::string image = tmp / "fat.img";
        ASSERT_TRUE(support::make_fat_image(image, files, {}, 360));
        std::string raw = support::read_file(image);
        disk_formats::DiskGeometry g;
        ASSERT_TRUE(disk_formats::geometry_of(raw.size(), &g));
        support::write_file(work + "/in.imd", disk_formats::imd_image(raw, g));
        support::write_file(work + "/not.imd", std::string(4096, 'x'));
    }

    // tabrix-dsk imd INPUT RAW MAP with the test's folder as /work.
    host::ToolRun run(const std::string& input, const std::string& raw, const std::string& map) {
        std::vector<std::string> args = {"bwrap"};
        for (const std::string& a : host::sandbox_system_args(16u << 20)) args.push_back(a);
        // Order matters: bwrap takes its own options up to the first plain word, /reader, which it
        // runs with all that follows as arguments.
        args.insert(args.end(), {"--proc", "/proc", "--ro-bind", reader, "/reader", "--bind", work, "/work", "--chdir",
                                 "/work", "/reader", "imd", input, raw, map});
        return host::run_tool(args, 20000);
    }
};

TEST_F(DskReader, AConvertedImageAndItsMap) {
    host::ToolRun r = run("/work/in.imd", "/work/image.raw", "/work/map");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(support::read_file(work + "/image.raw"), support::read_file(tmp / "fat.img"));
    EXPECT_EQ(support::read_file(work + "/map"), "sector-size 512\n");
}

TEST_F(DskReader, ARefusalIsTheMapsOneLineWithStatus3Or1WhenItCannotBeWritten) {
    host::ToolRun r = run("/work/not.imd", "/work/image.raw", "/work/map");
    EXPECT_EQ(r.status, 3) << r.output;
    std::string map = support::read_file(work + "/map");
    const std::string said = "not a valid ImageDisk image: ";
    EXPECT_EQ(map.compare(0, said.size(), said), 0) << map;
    // The first newline is the last character, so there is exactly one line. An empty map would
    // pass here, since npos equals size_t(0) - 1, but it has already failed the check above.
    EXPECT_EQ(map.find('\n'), map.size() - 1) << map;

    // The same refused image, but the map's folder does not exist, so the refusal has nowhere to
    // go and the status turns from 3 to 1.
    r = run("/work/not.imd", "/work/image.raw", "/work/none/map");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_FALSE(support::exists(work + "/none"));
}

TEST_F(DskReader, AFileItCannotWriteIsNamedOnStandardErrorWithStatus1) {
    struct Case {
        std::string raw, map, named;
    } cases[] = {
        {"/work/none/image.raw", "/work/map", "/work/none/image.raw"},
        {"/work/image.raw", "/work/none/map", "/work/none/map"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        host::ToolRun r = run("/work/in.imd", c.raw, c.map);
        EXPECT_EQ(r.status, 1);
        // libdsk may print its own lines on standard output first.
        std::string line = "tabrix-dsk: cannot write " + c.named + ": No such file or directory\n";
        // Without this the unsigned subtraction below would wrap on a short output and substr
        // would throw.
        ASSERT_GE(r.output.size(), line.size()) << r.output;
        EXPECT_EQ(r.output.substr(r.output.size() - line.size()), line);
    }
}

}  // namespace
