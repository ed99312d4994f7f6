// A fresh DOS machine for each test: drives mapped with setenv, then reset.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/host.h"
#include "tests/support/support.h"

extern char** environ;

namespace dostest {

inline void clear_dos_environment() {
    std::vector<std::string> names;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (support::is_dos_variable(name)) names.push_back(name);
    }
    for (const std::string& n : names) unsetenv(n.c_str());
}

class Machine : public ::testing::Test {
protected:
    support::TempDir tmp;
    std::string c_root;  // drive C:
    std::string d_root;  // drive D:
    char saved_cwd[PATH_MAX] = {};
    std::string saved_path;

    void SetUp() override {
        ASSERT_NE(getcwd(saved_cwd, sizeof saved_cwd), nullptr);
        const char* p = std::getenv("PATH");
        saved_path = p ? p : "";
        clear_dos_environment();
        c_root = tmp / "c";
        d_root = tmp / "d";
        support::make_dirs(c_root);
        support::make_dirs(d_root);
        setenv("DOS_DRIVE_C", c_root.c_str(), 1);
        setenv("DOS_DRIVE_D", d_root.c_str(), 1);
        setenv("DOS_CWD", "C:\\", 1);
        host::reset_dos();
    }

    void TearDown() override {
        host::set_exit_hook(nullptr);
        clear_dos_environment();
        setenv("PATH", saved_path.c_str(), 1);
        if (chdir(saved_cwd) != 0) ADD_FAILURE() << "cannot return to " << saved_cwd;
        host::reset_dos();
    }

    // Maps the drives again after setenv.
    void remap() { host::reset_dos(); }

    static uint16_t attr_of(const std::string& dos_path) {
        uint16_t a = 0xFFFF;
        uint16_t err = dos_get_attr(dos_path.c_str(), &a);
        return err ? uint16_t(0x8000 | err) : a;
    }

    static std::string cwd_of(uint16_t drive) {
        char buf[64];
        std::memset(buf, 'x', sizeof buf);
        uint16_t err = dos_getcwd(drive, buf);
        return err ? "error " + std::to_string(err) : std::string(buf);
    }

    // Writes a whole file through the DOS services.
    static uint16_t dos_write_file(const std::string& dos_path, const std::string& content) {
        uint16_t h = 0, done = 0;
        if (uint16_t err = dos_create(dos_path.c_str(), DOSATTR_NORMAL, &h)) return err;
        uint16_t err = dos_write(h, content.data(), uint16_t(content.size()), &done);
        dos_close(h);
        return err;
    }

    static std::string dos_read_file(const std::string& dos_path) {
        uint16_t h = 0, done = 0;
        if (uint16_t err = dos_open(dos_path.c_str(), DOSOPEN_READ, &h)) return "error " + std::to_string(err);
        std::string out;
        char buf[256];
        while (dos_read(h, buf, sizeof buf, &done) == DOS_OK && done) out.append(buf, done);
        dos_close(h);
        return out;
    }

    static void make_read_only(const std::string& host_path) { chmod(host_path.c_str(), 0444); }
};

}  // namespace dostest
