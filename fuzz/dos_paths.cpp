// DOS path resolution with any text: the host path of a resolved name is
// always the drive's folder or below it (or the null device), never above
// it, whatever `..`, separators, drive letters or odd characters the path
// holds; changing and making directories stays inside too, and the current
// directory keeps within DOS's 63 characters.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace {

// Set on the first input and kept for the life of the process, like the static machine mapped to
// them; an empty root_c marks that first input.
std::string root_c, root_d, outside;

// Compares text only and never touches the disk. The slash added to the root keeps a sibling out:
// with root "/s/c", "/s/cx/f" fails at the "x".
bool inside(const std::string& host, const std::string& root) {
    if (host == root) return true;
    if (host.compare(0, root.size() + 1, root + "/") != 0) return false;
    // No component may climb back out.
    std::string rest = host.substr(root.size());
    // The rest begins with a slash, so each component has one before it. A closing ".." has none
    // after it and needs its own test: "/TQ/.." holds no "/../" but ends in "/..".
    return rest.find("/../") == std::string::npos && rest.find("/./") == std::string::npos &&
           (rest.size() < 3 || rest.compare(rest.size() - 3, 3, "/..") != 0);
}

// Catches what the text comparison cannot, a symbolic link leading elsewhere. The root must itself
// be a resolved path, since realpath's answer is compared with it as text.
bool real_inside(const std::string& host, const std::string& root) {
    char buf[PATH_MAX];
    if (!realpath(host.c_str(), buf)) return true;  // not there: nothing to follow
    return inside(buf, root);
}

// Rebuilds both drives from nothing, so that directories made by one input cannot change what the
// next one finds.
void base_layout() {
    for (const std::string& r : {root_c, root_d}) {
        support::remove_tree(r);
        support::make_dirs(r);
        support::make_dirs(r + "/TQ");
        support::make_dirs(r + "/TQ/Fonts");
        support::write_file(r + "/TQ/tq.cnf", "x");
        support::write_file(r + "/README.TXT", "x");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static support::DriveFixture machine;
    if (root_c.empty()) {
        root_c = fuzz::scratch() + "/c";
        root_d = fuzz::scratch() + "/d";
        outside = fuzz::scratch() + "/outside";
        support::make_dirs(outside);
        support::write_file(outside + "/secret", "s");
        base_layout();
        machine.drive('C', root_c).drive('D', root_d).cwd("C:\\TQ").start();
    }
    base_layout();
    // Drives count from A as 0, so 2 is C. Each drive has its own current directory; both are put
    // back, or a relative path would resolve according to the previous input.
    dos_select_disk(2);
    dos_chdir("C:\\TQ");
    dos_chdir("D:\\");

    fuzz::Input in{data, size};
    while (!in.empty()) {
        uint8_t op = in.byte();
        std::string path = in.text(120, '\n');
        // The calls below take C strings and stop at the first NUL; cutting here makes the failure
        // messages show the text they saw.
        path = path.substr(0, path.find('\0'));
        host::DosPath p;
        uint16_t err = host::resolve_dos_path(path.c_str(), &p);
        if (err == DOS_OK) {
            const std::string& root = p.drive == 2 ? root_c : root_d;
            FUZZ_CHECK(p.drive == 2 || p.drive == 3, "resolved on a drive that is not mapped: " + path);
            if (p.nul) {
                FUZZ_CHECK(p.host == "/dev/null", "NUL is not the null device");
            } else {
                FUZZ_CHECK(inside(p.host, root), "host path outside the drive: " + path + " -> " + p.host);
                FUZZ_CHECK(inside(p.dir, root), "folder outside the drive: " + path + " -> " + p.dir);
                FUZZ_CHECK(real_inside(p.host, root), "host path leads outside the drive: " + p.host);
                for (const std::string& c : p.components)
                    FUZZ_CHECK(host::valid_dos_name(c) || c == "NUL", "a component DOS refuses: " + c);
            }
        } else {
            FUZZ_CHECK(err == DOSERR_PATH_NOT_FOUND || err == DOSERR_INVALID_DRIVE,
                       "resolution error that DOS does not give");
        }
        // Results are ignored because a refusal is as good as a success. What counts is the
        // current directory checked below and the folders listed at the end. A remainder of 0 only
        // resolves the path.
        switch (op % 4) {
            case 1: dos_chdir(path.c_str()); break;
            case 2: dos_mkdir(path.c_str()); break;
            case 3: {
                uint16_t attr;
                dos_get_attr(path.c_str(), &attr);
                break;
            }
        }
        char cwd[64];
        // The filler is not zero, so a terminator found afterwards was written by dos_getcwd: at
        // most 63 characters and the NUL.
        memset(cwd, 0x55, sizeof cwd);
        FUZZ_CHECK(dos_getcwd(0, cwd) == DOS_OK, "no current directory");
        FUZZ_CHECK(memchr(cwd, 0, sizeof cwd) != nullptr, "current directory overruns 64 bytes");
        std::string here = host::current_host_folder();
        FUZZ_CHECK(inside(here, root_c) || inside(here, root_d), "current folder outside the drives: " + here);
    }
    // Nothing appeared beside the drives, nothing changed outside them.
    std::vector<std::string> top = support::list_dir(fuzz::scratch());
    // Checked once after the loop, as anything made by an earlier operation would still be there.
    for (const std::string& name : top)
        FUZZ_CHECK(name == "c" || name == "d" || name == "outside", "something made beside the drives: " + name);
    FUZZ_CHECK(support::list_dir(outside) == std::vector<std::string>{"secret"}, "the folder outside changed");
    return 0;
}
