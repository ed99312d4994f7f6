// screen-pictures: the pictures of the programs' screens in docs/screens/.
//
//   screen-pictures write DIR   renders every screen afresh into DIR
//   screen-pictures check DIR   fails when a file in DIR is not what the
//                               screens give now, or is not well-formed XML
//
// scripts/screens runs `write` on docs/screens; the CTest screen_pictures
// runs `check`.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/pictures/picture.h"
#include "tests/pictures/sessions.h"
#include "tests/support/support.h"

namespace {

const char REFRESH[] =
    "scripts/screens (or: cmake --build " SCREEN_PICTURES_BUILD_DIR " --target screen_pictures_refresh)";

std::map<std::string, std::string> render_all() {
    std::map<std::string, std::string> made;
    for (auto* session : {pictures::fontinst_screens, pictures::tqinstal_screens})
        for (const pictures::Shot& shot : session()) made[shot.file] = pictures::to_svg(shot.screen, shot.title);
    return made;
}

// xmllint reads each file as any XML reader would.
std::string badly_formed(const std::string& folder, const std::map<std::string, std::string>& made) {
    std::string xmllint = support::find_in_path("xmllint");
    if (xmllint.empty())
        return "xmllint is not installed (Debian package libxml2-utils; scripts/deps test installs it)\n";
    std::string report;
    for (const auto& entry : made) {
        std::string path = folder + "/" + entry.first;
        if (!support::exists(path)) continue;
        support::RunResult r = support::run({xmllint, "--noout", path});
        if (r.status != 0) report += path + " is not well-formed XML:\n" + r.err;
    }
    return report;
}

int usage() {
    std::fprintf(stderr, "usage: screen-pictures write|check DIR\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return usage();
    std::string command = argv[1];
    std::string folder = argv[2];
    if (command != "write" && command != "check") return usage();
    // The built programs the sessions start, unless the caller names others.
    setenv("TABRIX_BIN", SCREEN_PICTURES_BIN_DIR, 0);
    std::map<std::string, std::string> made;
    try {
        made = render_all();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "screen-pictures: %s\n", e.what());
        return 1;
    }
    if (command == "write") {
        support::make_dirs(folder);
        for (const auto& [name, svg] : made) support::write_file(folder + "/" + name, svg);
        // A picture of a screen no longer shown goes.
        for (const std::string& name : pictures::svg_files(folder))
            if (!made.count(name)) std::remove((folder + "/" + name).c_str());
        std::printf("%zu pictures written to %s\n", made.size(), folder.c_str());
        return 0;
    }
    std::string report = pictures::compare_with_folder(made, folder, REFRESH) + badly_formed(folder, made);
    if (!report.empty()) {
        std::fprintf(stderr, "%s", report.c_str());
        return 1;
    }
    std::printf("%zu pictures in %s agree with the screens\n", made.size(), folder.c_str());
    return 0;
}
