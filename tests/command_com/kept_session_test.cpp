// The DOSBox session kept between the DOS programs of one process: the first
// command.com that runs one stays as its keeper, the later ones hand their
// programs to it. dos_system runs in this process, so that it is the
// parent that hands the session on; the DOS programs come from a PATH folder
// on no drive (CLOCK.COM and the fixture's), or from the drive itself.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "tests/command_com/dos_program_fixture.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace {

using dos_run::copy_file;
using dos_run::dos_program;
using dos_run::entries;
using dos_run::processes_mentioning;

const char folder_prefix[] = "tabrix-dosbox-";

// A process's arguments, from /proc; empty once it is gone.
std::vector<std::string> arguments(pid_t pid) {
    std::string text = support::read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return args;
}

// Gone, or ended and not yet waited for by whoever took it over.
bool ended(pid_t pid) {
    std::string stat = support::read_file("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close, 4, ") Z ") == 0;
}

// The DOSBox processes (not the bwrap around them) whose command line
// mentions text.
std::vector<pid_t> dosbox_processes(const std::string& text) {
    std::vector<pid_t> found;
    for (const std::string& p : processes_mentioning(text)) {
        pid_t pid = pid_t(std::stol(p));
        std::vector<std::string> args = arguments(pid);
        if (!args.empty() && args[0].size() >= 7 && args[0].compare(args[0].size() - 7, 7, "/dosbox") == 0)
            found.push_back(pid);
    }
    return found;
}

// Polls until done() holds, for up to 20 seconds.
bool eventually(const std::function<bool()>& done) {
    for (long long t0 = support::now_ms(); support::now_ms() - t0 < 20000; support::pause_ms(10))
        if (done()) return true;
    return done();
}

std::vector<std::string> sorted_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class KeptDosSession : public testing::Test {
protected:
    support::TempDir tmp;
    support::DriveFixture drives;
    std::string c_root, d_root, programs, home, tmpdir;

    void SetUp() override {
        c_root = tmp / "c";
        d_root = tmp / "d";
        programs = tmp / "programs";
        home = tmp / "home";
        tmpdir = tmp / "tmpdir";
        for (const std::string& f : {c_root + "/Bin", d_root, programs, home, tmpdir}) support::make_dirs(f);
        for (const char* p : {"EXITCODE.COM", "COPYIN.COM", "LOOP.COM", "STARTS.COM", "CLOCK.COM"})
            copy_file(dos_program(p), programs + "/" + p);
        copy_file(dos_program("WRITE.COM"), c_root + "/Bin/write.com");
        drives.drive('C', c_root).drive('D', d_root).cwd("C:\\").comspec(support::bin("command.com"));
        drives.set("PATH", programs + ":/usr/bin:/bin").set("HOME", home).set("TMPDIR", tmpdir);
        drives.unset("DOS_PROGRAM_TIMEOUT").unset("DOS_PROGRAM_UNCONFINED").unset("DOS_PROGRAM_TEST_CUT");
        drives.start();
    }
    // Ended as at our end: nothing of it is left.
    void TearDown() override {
        host::end_dos_session();
        EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
        EXPECT_EQ(processes_mentioning(tmp.path()), std::vector<std::string>());
        EXPECT_EQ(support::children_of(getpid()), std::vector<pid_t>());
    }
    // The session's private folders in TMPDIR.
    std::vector<std::string> session_folders() const {
        std::vector<std::string> found;
        for (const std::string& e : entries(tmpdir))
            if (e.compare(0, sizeof folder_prefix - 1, folder_prefix) == 0) found.push_back(e);
        return found;
    }
    // The one private folder's keeper, named in it; 0 when there is not one.
    pid_t keeper() const {
        std::vector<std::string> folders = session_folders();
        if (folders.size() != 1) return 0;
        return pid_t(std::atol(folders[0].c_str() + sizeof folder_prefix - 1));
    }
    std::vector<pid_t> dosbox_now() const { return dosbox_processes(tmpdir); }
};

// One DOSBox for them all: the first command.com stays as the keeper of its
// session, a child of ours, and every later program runs in the same DOSBox
// on the same private folder. Ended, it leaves nothing.
TEST_F(KeptDosSession, LaterProgramsRunInTheFirstOnesDosBox) {
    EXPECT_EQ(dos_system("EXITCODE 3"), 3);
    std::vector<std::string> folders = session_folders();
    ASSERT_EQ(folders.size(), 1u);
    pid_t kept = keeper();
    EXPECT_EQ(support::children_of(getpid()), std::vector<pid_t>{kept});
    EXPECT_EQ(arguments(kept), (std::vector<std::string>{support::bin("command.com"), "/c", "EXITCODE 3"}));
    std::vector<pid_t> dosbox = dosbox_processes(tmpdir + "/" + folders[0]);
    ASSERT_EQ(dosbox.size(), 1u);

    EXPECT_EQ(dos_system("STARTS C:\\ONE.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/ONE.TXT"), "S");
    EXPECT_EQ(session_folders(), folders);
    EXPECT_EQ(dosbox_now(), dosbox);
    EXPECT_EQ(dos_system("EXITCODE 5"), 5);
    EXPECT_EQ(session_folders(), folders);
    EXPECT_EQ(dosbox_now(), dosbox);
    EXPECT_EQ(support::children_of(getpid()), std::vector<pid_t>{kept});

    host::end_dos_session();
    EXPECT_EQ(entries(tmpdir), std::vector<std::string>());
    EXPECT_EQ(processes_mentioning(tmp.path()), std::vector<std::string>());
    EXPECT_EQ(support::children_of(getpid()), std::vector<pid_t>());
    EXPECT_TRUE(ended(kept));
    EXPECT_TRUE(eventually([&] { return ended(dosbox[0]); }));  // it dies with the sandbox around it
}

// Between two programs the host creates, removes and rewrites files of a
// writable drive: the second program's directory search and reads see the
// files as they are now, and a program the host put there is found. The
// programs are on the drive, so that all of them share the same mounts.
TEST_F(KeptDosSession, TheNextProgramSeesWhatTheHostChangedMeanwhile) {
    std::string data = c_root + "/Data";
    support::make_dirs(data);
    copy_file(dos_program("SHOWDIR.COM"), c_root + "/Bin/SHOWDIR.COM");
    support::write_file(data + "/KEEP.TXT", "old");
    support::write_file(data + "/GONE.TXT", "bye");
    ASSERT_EQ(dos_chdir("C:\\DATA"), DOS_OK);
    EXPECT_EQ(dos_system("C:\\BIN\\SHOWDIR > D:\\FIRST.TXT"), 0);
    EXPECT_EQ(sorted_lines(support::read_file(d_root + "/FIRST.TXT")),
              (std::vector<std::string>{"GONE.TXT=bye\r", "KEEP.TXT=old\r"}));
    std::vector<std::string> folders = session_folders();
    ASSERT_EQ(folders.size(), 1u);

    ASSERT_EQ(unlink((data + "/GONE.TXT").c_str()), 0);
    support::write_file(data + "/NEW.TXT", "new");
    support::write_file(data + "/KEEP.TXT", "rewritten, longer");
    EXPECT_EQ(dos_system("C:\\BIN\\SHOWDIR > D:\\SECOND.TXT"), 0);
    EXPECT_EQ(sorted_lines(support::read_file(d_root + "/SECOND.TXT")),
              (std::vector<std::string>{"KEEP.TXT=rewritten, longer\r", "NEW.TXT=new\r"}));

    copy_file(dos_program("EXITCODE.COM"), data + "/LATER.COM");
    EXPECT_EQ(dos_system("C:\\DATA\\LATER 7"), 7);
    EXPECT_EQ(session_folders(), folders);
}

// Other drives need another DOSBox: the keeper starts a session on them in
// a folder of its own, and the program sees the new drive, not the old one.
TEST_F(KeptDosSession, OtherDrivesStartAnotherSession) {
    EXPECT_EQ(dos_system("STARTS C:\\STARTS.TXT"), 0);
    std::vector<std::string> first = session_folders();
    ASSERT_EQ(first.size(), 1u);
    pid_t kept = keeper();
    std::vector<pid_t> first_dosbox = dosbox_now();
    ASSERT_EQ(first_dosbox.size(), 1u);

    std::string other = tmp / "other";
    support::make_dirs(other);
    support::write_file(other + "/STARTS.TXT", "X");
    drives.drive('C', other).start();
    EXPECT_EQ(dos_system("STARTS C:\\STARTS.TXT"), 0);
    EXPECT_EQ(support::read_file(c_root + "/STARTS.TXT"), "S");
    EXPECT_EQ(support::read_file(other + "/STARTS.TXT"), "XS");
    std::vector<std::string> second = session_folders();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second, first);
    EXPECT_EQ(keeper(), kept);
    EXPECT_TRUE(ended(first_dosbox[0]));
    EXPECT_EQ(dosbox_processes(tmpdir + "/" + second[0]).size(), 1u);
}

// DOSBox's clock stands still while it waits for a job; each job sets it to
// the host's local time, so a program after a wait gets the time of day.
TEST_F(KeptDosSession, AProgramAfterAWaitGetsTheHostsTime) {
    EXPECT_EQ(dos_system("EXITCODE 0"), 0);
    support::pause_ms(4000);
    time_t before = time(nullptr);
    EXPECT_EQ(dos_system("CLOCK > D:\\CLOCK.TXT"), 0);
    time_t after = time(nullptr);
    struct tm first, last;
    localtime_r(&before, &first);
    localtime_r(&after, &last);
    if (first.tm_yday != last.tm_yday) {
        GTEST_SKIP() << "midnight came during the run";
    }
    std::string text = support::read_file(d_root + "/CLOCK.TXT");
    struct tm dos = {};
    ASSERT_EQ(std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &dos.tm_year, &dos.tm_mon, &dos.tm_mday, &dos.tm_hour,
                          &dos.tm_min, &dos.tm_sec),
              6)
        << text;
    ASSERT_EQ(text.size(), 21u) << text;  // YYYY-MM-DD HH:MM:SS CR LF
    dos.tm_year -= 1900;
    dos.tm_mon -= 1;
    dos.tm_isdst = -1;
    time_t dos_time = mktime(&dos);
    EXPECT_GE(dos_time, before - 2) << text;
    EXPECT_LE(dos_time, after + 2) << text;
}

// Standard input redirected from a file reaches the program in the kept
// session byte for byte.
TEST_F(KeptDosSession, RedirectedInputReachesAProgramInTheKeptSession) {
    std::string every_byte;
    for (int i = 0; i < 70000; ++i) every_byte += char(i % 256);
    for (const std::string& input : {std::string("first line\r\nsecond line\r\n"), std::string(), every_byte}) {
        SCOPED_TRACE(input.size());
        EXPECT_EQ(dos_system("EXITCODE 0"), 0);
        support::write_file(c_root + "/IN.TXT", input);
        EXPECT_EQ(dos_system("COPYIN < C:\\IN.TXT > D:\\COPY.TXT"), 0);
        EXPECT_TRUE(support::read_file(d_root + "/COPY.TXT") == input);
        EXPECT_EQ(support::read_file(d_root + "/COPY.TXT").size(), input.size());
    }
}

}  // namespace
