// A fresh DOS machine for each test, on the drive fixture.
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
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace dostest {

// C: and D: in fresh folders, C:\ current.
class Machine : public ::testing::Test {
protected:
    support::TempDir tmp;
    support::DriveFixture drives;  // after tmp: back out of it before it goes
    std::string c_root;            // drive C:
    std::string d_root;            // drive D:

    void SetUp() override {
        c_root = tmp / "c";
        d_root = tmp / "d";
        support::make_dirs(c_root);
        support::make_dirs(d_root);
        drives.drive('C', c_root).drive('D', d_root).cwd("C:\\").start();
    }

    void TearDown() override { host::set_exit_hook(nullptr); }

    // Maps the drives again after a change of the settings.
    void remap() { drives.start(); }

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
