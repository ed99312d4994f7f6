// DATEREC.COM, the resident recorder of the dates DOS programs set, seen
// through command.com: it gives each call back as DOS does (the clock goes
// on), and the host files get the dates their programs set, whatever became
// of the files' names and handles afterwards.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>

#include <ostream>
#include <string>
#include <vector>

#include "tests/command_com/dos_program_fixture.h"
#include "tests/support/support.h"

namespace {

using dos_run::copy_file;
using dos_run::dos_program;
using dos_run::DosProgram;

// A program that creates and closes a file and then waits 2 s on the BIOS
// clock ends: the recorder leaves interrupts on after the calls it watches.
TEST_F(DosProgram, AProgramWaitingOnTheClockAfterFileCallsEnds) {
    copy_file(dos_program("TICKWAIT.COM"), programs + "/TICKWAIT.COM");
    support::RunResult r = run("tickwait", {{"DOS_PROGRAM_TIMEOUT", "20"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(support::exists(d_root + "/Work/TICKS.TXT"));
}

// What a file in D:\WORK is to hold after the run: a time, or none set by
// the run (its time the run's own).
struct Dated {
    std::string file;
    long long time;  // 0: a time of the run
};

struct DateCase {
    const char* name;
    const char* line;
    std::vector<Dated> files;
    std::vector<const char*> gone;
};

std::vector<Dated> forty_files() {
    std::vector<Dated> files;
    for (int n = 0; n < 40; n++) {
        char name[16];
        snprintf(name, sizeof name, "F%02d.TXT", n);
        files.push_back({name, support::local_time(1994, 1, 1, 10, n, 0)});
    }
    return files;
}

std::vector<DateCase> date_cases() {
    return {
        // A date follows its file through a rename, and through its folder's.
        {"RenameKeepsTheDate",
         "renamed",
         {{"B.TXT", support::local_time(1994, 1, 1, 0, 0, 2)},
          {"MOVED/C.TXT", support::local_time(1994, 1, 2, 0, 0, 4)}},
         {"A.TXT", "SUB"}},
        // A deleted file's date goes with it: a file renamed to its name, or
        // created under it again, keeps its own time.
        {"ANameReusedAfterADeleteGetsNoStaleDate", "reused", {{"A.TXT", 0}, {"C.TXT", 0}}, {"B.TXT"}},
        // More files open at once than the recorder had slots for.
        {"FortyOpenFilesAllGetTheirDates", "manyopen", forty_files(), {}},
        // A child's date on a handle it inherited from its parent.
        {"AChildsDateOnAnInheritedHandleIsKept",
         "inherit",
         {{"INHERIT.TXT", support::local_time(1994, 3, 15, 4, 0, 0)}},
         {}},
    };
}

void PrintTo(const DateCase& c, std::ostream* os) { *os << c.name; }

class RecordedDate : public DosProgram, public testing::WithParamInterface<DateCase> {};

TEST_P(RecordedDate, IsOnTheFileAfterTheRun) {
    const DateCase& c = GetParam();
    for (const char* p : {"RENAMED.COM", "REUSED.COM", "MANYOPEN.COM", "INHERIT.COM"})
        copy_file(dos_program(p), programs + "/" + p);
    copy_file(dos_program("DATEFIVE.COM"), c_root + "/Bin/DATEFIVE.COM");
    time_t start = time(nullptr);
    support::RunResult r = run(c.line);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const Dated& f : c.files) {
        SCOPED_TRACE(f.file);
        std::string path = d_root + "/Work/" + f.file;
        ASSERT_TRUE(support::exists(path));
        if (f.time)
            EXPECT_EQ(support::mtime(path), f.time);
        else
            EXPECT_GE(support::mtime(path), start - 2);
    }
    for (const char* f : c.gone) EXPECT_FALSE(support::exists(d_root + "/Work/" + f)) << f;
}

INSTANTIATE_TEST_SUITE_P(DateRecorder, RecordedDate, testing::ValuesIn(date_cases()),
                         [](const testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

}  // namespace
