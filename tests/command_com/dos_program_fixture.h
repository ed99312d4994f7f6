// The DOS-program fixture of the command.com tests: a machine with folder
// drives C: and D:, a PATH folder on no drive holding the test DOS programs
// (built with nasm from dos_programs/*.asm), and a check at the end that
// DOSBox left nothing behind.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace dos_run {

inline std::string dos_program(const std::string& name) { return support::bin_dir() + "/../dos_programs/" + name; }

inline void copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    ASSERT_TRUE(in) << from;
    support::write_file(to, std::string(std::istreambuf_iterator<char>(in), {}));
}

// Every entry of a folder, hidden ones included.
inline std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Processes whose command line mentions text.
inline std::vector<std::string> processes_mentioning(const std::string& text) {
    std::vector<std::string> found;
    for (const std::string& pid : entries("/proc")) {
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // The process may end while it is read (ESRCH): then it mentions nothing.
        std::string cmdline;
        int fd = open(("/proc/" + pid + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) cmdline.append(buf, size_t(n));
        close(fd);
        if (cmdline.find(text) != std::string::npos) found.push_back(pid + ": " + cmdline);
    }
    return found;
}

class DosProgram : public testing::Test {
protected:
    support::TempDir tmp;
    std::string c_root, d_root, programs, home, tmpdir, start;

    void SetUp() override {
        c_root = tmp / "c";
        d_root = tmp / "d";
        programs = tmp / "programs";  // a PATH folder on no drive
        home = tmp / "home";
        tmpdir = tmp / "tmpdir";
        start = tmp / "start";
        for (const std::string& f : {c_root + "/Tq", d_root + "/Work", programs, home, tmpdir, start})
            support::make_dirs(f);
        for (const char* p :
             {"HELLO.COM", "EXITCODE.COM", "TAIL.COM", "COPYIN.COM", "LOOP.COM", "ESCAPE.COM", "STARTS.COM"})
            copy_file(dos_program(p), programs + "/" + p);
        support::make_dirs(c_root + "/Bin");
        copy_file(dos_program("WRITE.COM"), c_root + "/Bin/write.com");
    }
    // DOSBox leaves nothing behind: not in HOME, the start folder or TMPDIR.
    void TearDown() override {
        EXPECT_EQ(entries(home), std::vector<std::string>());
        EXPECT_EQ(entries(start), std::vector<std::string>());
        EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
        EXPECT_EQ(processes_mentioning(tmpdir), std::vector<std::string>());
    }
    std::map<std::string, std::string> machine() const {
        return {{"DOS_DRIVE_C", c_root}, {"DOS_DRIVE_D", d_root},
                {"DOS_CWD", "D:\\WORK"}, {"PATH", programs + ":/usr/bin:/bin"},
                {"HOME", home},          {"TMPDIR", tmpdir}};
    }
    // command.com /c line, after the words of before (say a sandbox of its own).
    support::RunResult run(const std::string& line, std::map<std::string, std::string> env = {},
                           std::vector<std::string> before = {}) {
        support::RunOptions options;
        options.env = machine();
        for (const auto& [name, value] : env) options.env[name] = value;
        options.cwd = start;
        for (const std::string& w : {support::bin("command.com"), std::string("/c"), line}) before.push_back(w);
        return support::run(before, options);
    }
};

}  // namespace dos_run
