// tqinstal's command line, run in-process up to the first diskette prompt:
// whatever the arguments, the program either refuses them with one of its
// messages naming what was typed (status 1), or has accepted a destination
// with a colon on another drive and only /C, /R, /T (each once) and link
// arguments, and then stops at the prompt (the key input ends: status 130).
// Nothing is made outside the destination and link directories, the source
// diskette is never written, and a link file, once there, is read by the
// rule: every byte up to the first blank or control character.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "install/tqinstal.h"
#include "platform/dos/dos_host.h"
#include "platform/host.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace {

struct Exit {
    int status;
};
void throw_exit(int status) { throw Exit{status}; }

std::string top, drive_a, drive_c, drive_f, out_path, err_path, keys_path;

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Made on first use, so that it goes before the DOS layer's own state.
support::DriveFixture& machine() {
    static support::DriveFixture m;
    return m;
}

void setup_once() {
    top = fuzz::scratch();
    drive_a = top + "/a";
    drive_c = top + "/c";
    drive_f = top + "/f";
    out_path = top + "/out";
    err_path = top + "/err";
    keys_path = top + "/keys";
    support::make_dirs(drive_a);
    support::write_file(drive_a + "/tqinstal.exe", "MZ");
    support::write_file(keys_path, "k");
    machine().drive('A', drive_a).drive('C', drive_c).drive('F', drive_f).cwd("A:\\");
    // No command processor: the unpack steps fail at once and the run goes on.
    machine().comspec(top + "/none/command.com").set("PATH", top + "/none");
    host::set_exit_hook(throw_exit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (top.empty()) setup_once();
    fuzz::Input in{data, size};
    uint8_t state = in.byte();
    support::remove_tree(drive_c);
    support::remove_tree(drive_f);
    support::make_dirs(drive_c);
    support::make_dirs(drive_f);
    std::string stored_link;
    if (state & 7) support::make_dirs(drive_c + "/TQ");
    if (state & 1) {
        stored_link = in.text(110, '\n');
        support::write_file(drive_c + "/TQ/tqlink.dir", stored_link);
    }
    if (state & 2) support::write_file(drive_c + "/TQ/tq.cnf", "cnf");
    if (state & 4) support::write_file(drive_c + "/TQ/tq.udf", "udf");

    // The start-up splits the command tail at blanks.
    std::vector<std::string> args{"TQINSTAL"};
    std::string word;
    while (!in.empty() && args.size() < 10) {
        char c = static_cast<char>(in.byte());
        if (c == '\0') break;
        if (c == ' ' || c == '\n' || c == '\t') {
            if (!word.empty()) args.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty() && args.size() < 10) args.push_back(word);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    machine().start();
    std::fflush(stdout);
    std::fflush(stderr);
    int saved_out = dup(1), saved_err = dup(2), saved_in = dup(0);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int keys = open(keys_path.c_str(), O_RDONLY);
    dup2(out, 1);
    dup2(err, 2);
    dup2(keys, 0);
    close(out);
    close(err);
    close(keys);
    int status = -1;
    try {
        tqinstal_main(static_cast<int>(args.size()), argv.data());
    } catch (const Exit& e) {
        status = e.status;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    dup2(saved_in, 0);
    close(saved_out);
    close(saved_err);
    close(saved_in);
    std::string output = support::read_file(out_path);

    // The command is echoed word for word.
    std::string echo = "      tqinstal";
    for (size_t i = 1; i < args.size(); ++i) echo += " " + args[i];
    FUZZ_CHECK(output.find(echo + "\n\nPlease compare") != std::string::npos, "command not echoed as typed");

    std::string dest = args.size() > 1 ? args[1] : "";
    FUZZ_CHECK(status == 1 || status == 130, "exit status " + std::to_string(status));
    if (status == 130) {
        FUZZ_CHECK(dest.size() >= 2 && dest[1] == ':' && toupper(static_cast<unsigned char>(dest[0])) != 'A',
                   "destination accepted without a drive or on the source drive: " + dest);
        FUZZ_CHECK(output.find("Now installing Tabrix Disk 1 in " + dest + "\n") != std::string::npos,
                   "installation did not start in the destination");
        bool seen[3] = {false, false, false};
        std::string link;
        for (size_t i = 2; i < args.size(); ++i) {
            std::string u = upper(args[i]);
            if (u == "/C" || u == "/R" || u == "/T") {
                int k = u[1] == 'C' ? 0 : u[1] == 'R' ? 1 : 2;
                FUZZ_CHECK(!seen[k], "duplicate switch accepted: " + args[i]);
                seen[k] = true;
            } else {
                FUZZ_CHECK(u.size() >= 3 && u[0] != '/' && ends_with(u, "/L"), "invalid switch accepted: " + args[i]);
                link = args[i].substr(0, args[i].size() - 2);
            }
        }
        host::DosPath where;
        FUZZ_CHECK(host::resolve_dos_path(dest.c_str(), &where) == 0 && where.exists && where.is_dir,
                   "destination is not a directory after the checks: " + dest);
        bool primary_is_tq = where.host == drive_c + "/TQ";
        if (!link.empty()) {
            std::string name = link;
            if (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
            FUZZ_CHECK(toupper(static_cast<unsigned char>(name[0])) != 'A' && name[1] == ':',
                       "link directory on the source drive or without a drive");
            if ((state & 1) && primary_is_tq) {
                std::string rule = stored_link.substr(0, 100);
                for (size_t k = 0; k < rule.size(); ++k)
                    if (static_cast<unsigned char>(rule[k]) <= ' ') {
                        rule.resize(k);
                        break;
                    }
                FUZZ_CHECK(rule == name, "link file not read by the rule");
            }
        } else {
            FUZZ_CHECK(!((state & 1) && primary_is_tq), "installed although a link file is there");
        }
    } else {
        static const char* const endings[] = {"\n\nInvalid drive/directory: ",
                                              "Cannot create ",
                                              "\n\nInvalid switch: ",
                                              "\n\nDuplicate switch: ",
                                              "Link file TQLINK.DIR exists in the Tabrix directory\n",
                                              "File TQ.CNF exists in the Tabrix directory\n",
                                              "File TQ.UDF exists in the Tabrix directory\n",
                                              "Cannot open file ",
                                              "Cannot read file ",
                                              "specified in TQLINK.DIR\n"};
        bool known = false;
        size_t after = output.find("To proceed, press any key...");
        FUZZ_CHECK(after != std::string::npos, "ended before the key wait");
        std::string tail = output.substr(after + 29);
        for (const char* e : endings)
            if (tail.find(e) != std::string::npos) known = true;
        FUZZ_CHECK(known, "refused without a known message: " + tail);
    }
    // The source diskette is only read; nothing appears beside the drives.
    FUZZ_CHECK(support::list_dir(drive_a) == std::vector<std::string>{"tqinstal.exe"}, "the source diskette changed");
    for (const std::string& name : support::list_dir(top))
        FUZZ_CHECK(name == "a" || name == "c" || name == "f" || name == "out" || name == "err" || name == "keys",
                   "something made beside the drives: " + name);
    return 0;
}
