// The image check and the extraction by 8.3 names on a 1.44 MB diskette of
// 30 files, against mcopy's own extraction of the same image; and the
// check's refusal of the hostile images. Prints the medians in the lines of
// scripts/bench.
//
//   bench_images WORK_DIR [TURNS]
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/disks/image_check.h"
#include "tests/support/fat_patch.h"
#include "tests/support/support.h"

namespace {

double now_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// The median wall time of `turns` runs of f, in milliseconds.
double median_ms(int turns, const std::function<void(int)>& f) {
    std::vector<double> times;
    for (int i = 0; i < turns; ++i) {
        double t0 = now_ms();
        f(i);
        times.push_back(now_ms() - t0);
    }
    std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
    return times[times.size() / 2];
}

void fail(const std::string& what) {
    std::fprintf(stderr, "bench_images: %s\n", what.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_images WORK_DIR [TURNS]\n");
        return 2;
    }
    std::string work = argv[1];
    int turns = argc > 2 ? std::atoi(argv[2]) : 21;
    // atoi turns text that is not a number into 0, and median_ms needs one run at least.
    if (turns < 1) turns = 1;

    // 30 files of about 40 KB in the root and three folders, five with long names.
    std::string files = work + "/files";
    for (int i = 0; i < 30; ++i) {
        // Files 0-9 go in the root, 10-19 in SUB1, 20-24 in SUB2, 25-29 in the long-named folder.
        // Every sixth (0, 6, 12, 18, 24) has a long name: 12 becomes "SUB1/Long name 12.dat".
        std::string dir = i < 10 ? "" : i < 20 ? "SUB1/" : i < 25 ? "SUB2/" : "Long Folder/";
        std::string name = i % 6 == 0 ? "Long name " + std::to_string(i) + ".dat" : "F" + std::to_string(i) + ".DAT";
        // Sizes run from 40,000 to 42,900 bytes, 1,243,500 in all, which leaves room on the
        // diskette for its tables and folders.
        support::write_file(files + "/" + dir + name, std::string(40000 + i * 100, 'x'));
    }
    std::string image = work + "/thirty.img";
    if (!support::make_fat_image(image, files)) fail("mtools cannot make " + image);

    std::string reason;
    // Gives each kind and turn its own folder, so no turn extracts over the files of an earlier
    // one. Both extractions call it inside the timed part, so both carry the cost of the mkdir.
    auto out = [&](const char* kind, int i) {
        std::string folder = work + "/" + kind + std::to_string(i);
        mkdir(folder.c_str(), 0700);
        return folder;
    };
    double check = median_ms(turns, [&](int) {
        if (!host::check_image(image, "thirty.img", &reason)) fail(reason);
    });
    double dos_names = median_ms(turns, [&](int i) {
        if (!host::extract_dos_names(image, "thirty.img", out("dos", i), &reason)) fail(reason);
    });
    double mcopy = median_ms(turns, [&](int i) {
        // The options take subfolders along, keep file times and overwrite without asking, so no
        // question can hold up the run. The time includes starting mcopy.
        host::ToolRun r = host::run_tool({"mcopy", "-s", "-m", "-n", "-i", image, "::*", out("mcopy", i) + "/"});
        if (r.status != 0) fail("mcopy: " + r.output);
    });
    // The columns are name, value, peer, unit, ratio, target and verdict. The verdict comes from
    // the fixed limit in milliseconds; the ratio to mcopy is only shown.
    const char* row = "%-46s %12.3f %12.3f %-6s %6.2f  %-16s %s\n";
    std::printf(row, "image check, 1.44 MB diskette of 30 files", check, mcopy, "ms", check / mcopy, "< 50 ms",
                check < 50 ? "meets" : "MISSES");
    std::printf(row, "extraction by 8.3 names (check included)", dos_names, mcopy, "ms", dos_names / mcopy, "< 100 ms",
                dos_names < 100 ? "meets" : "MISSES");

    struct Hostile {
        const char* name;
        std::function<bool(const std::string&, const std::string&)> make;
    };
    const Hostile hostile[] = {
        {"a directory cycle", fatpatch::make_directory_cycle},
        {"1,006 entries on one chain", fatpatch::make_shared_chain},
        {"a cross-linked FAT", fatpatch::make_cross_linked},
    };
    // Here a true result from check_image is the failure: an accepted image ends the bench. Each
    // image replaces the one before under the same path.
    for (const Hostile& h : hostile) {
        std::string img = work + "/hostile.img", scratch = out("scratch", 0);
        if (!h.make(img, scratch)) fail(std::string("cannot make ") + h.name);
        double t = median_ms(turns, [&](int) {
            if (host::check_image(img, "hostile.img", &reason)) fail(std::string("accepted ") + h.name);
        });
        std::printf("%-46s %12.3f %12s %-6s %6s  %-16s %s\n", ("image refused: " + std::string(h.name)).c_str(), t, "-",
                    "ms", "-", "< 50 ms", t < 50 ? "meets" : "MISSES");
    }
    return 0;
}
