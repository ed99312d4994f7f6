// Helpers shared by the tests: temporary folders, files, and running the
// built programs with their input and output captured. They need no
// GoogleTest, so the fuzz targets use them too.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace support {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    // path() + "/" + relative
    std::string operator/(const std::string& relative) const;

private:
    std::string path_;
};

// The folder of the built programs (TABRIX_BIN) and one program in it.
std::string bin_dir();
std::string bin(const std::string& program);
// The source tree (TABRIX_SOURCE, else the one the tests were built from).
std::string source_dir();

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
// Removes a file or a folder with everything in it, read-only entries too;
// nothing when it is missing.
void remove_tree(const std::string& path);
// Names in a folder, sorted; empty when it is missing.
std::vector<std::string> list_dir(const std::string& path);
// Modification time in seconds since the epoch; -1 when missing.
long long mtime(const std::string& path);
void set_mtime(const std::string& path, long long seconds);
// A local date and time (daylight saving as the zone has it) in seconds since the epoch.
long long local_time(int year, int month, int day, int hour, int minute, int second);
// Relative paths of every file below a folder, sorted.
std::vector<std::string> list_files(const std::string& root);
// A name as DOS writes a new one into a directory: a-z in capitals.
std::string dos_upper(std::string name);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
    bool input_lost = false;  // writing standard input failed before all of it was taken
};

struct RunOptions {
    std::string cwd;                         // host folder to start in; empty: inherit
    std::map<std::string, std::string> env;  // set (an empty value unsets)
    bool clear_dos_env = true;               // drop DOS_* and COMSPEC inherited from the test
    std::string input;                       // standard input (a pipe)
    int timeout_seconds = 60;
    // Called after each read of standard output with all of it so far, to
    // answer what the program asks: bytes appended to *more_input are written
    // next. While it is set, standard input stays open until it sets
    // *end_input (it is not called after that).
    std::function<void(const std::string& out_so_far, std::string* more_input, bool* end_input)> on_output;
};

// On a timeout the program is killed and err ends with this.
extern const char timed_out_marker[];

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = RunOptions());

// Runs what() in a forked child of the test whose limit of descriptors is
// lowered to its lowest free one, so that it can open no more (root cannot
// pass that by): status is the child's (2 when the limit could not be set),
// out the text what() gave back.
RunResult in_child_out_of_descriptors(const std::function<std::string()>& what);

// A full disk that root cannot write past: argv runs in a private mount
// namespace with a tmpfs of `kilobytes` KB mounted on `folder` (an empty
// folder), the files of `seed` copied into it first and, with fill, the rest
// of it taken by a file FILL; afterwards everything it holds is copied,
// times kept, into `result`. The status is argv's.
RunResult run_on_small_tmpfs(const std::string& folder, int kilobytes, const std::string& seed, bool fill,
                             const std::string& result, const std::vector<std::string>& argv,
                             const RunOptions& options = RunOptions());
// The same with a file system of the given type and mount options (ramfs,
// a tmpfs of no size), which may show no free block while it has room.
RunResult run_on_mounted(const std::string& type, const std::string& mount_options, const std::string& folder,
                         const std::string& seed, bool fill, const std::string& result,
                         const std::vector<std::string>& argv, const RunOptions& options = RunOptions());
// False when no such namespace can be made here (the test then skips).
bool small_tmpfs_allowed();

// DOS_* and COMSPEC: what the DOS layer reads from the environment (kept
// with the drive fixture, which the fuzz targets build too).
bool is_dos_variable(const std::string& name);

// DOS_HOST_PROGRAMS: the tests' own host programs on folder disks run only
// with it, so the helpers set it to 1 unless a test says otherwise.
constexpr char host_programs_variable[] = "DOS_HOST_PROGRAMS";

// The test's environment for a child: every variable but those named in set
// or in drop (and the DOS ones when clear_dos_env), then set's non-empty values;
// when clear_dos_env, DOS_HOST_PROGRAMS=1 unless set names it (an empty value
// leaves it unset).
std::vector<std::string> child_environment(const std::map<std::string, std::string>& set, bool clear_dos_env,
                                           const std::vector<std::string>& drop = {});

// In a forked child: replaces it with argv[0] given env; exit status 127
// when that fails.
[[noreturn]] void exec_or_exit(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Processes whose parent is pid, from /proc.
std::vector<pid_t> children_of(pid_t pid);

// A program found along PATH; empty when there is none.
std::string find_in_path(const std::string& name);
// True when mtools is installed (mformat, mcopy, mattrib).
bool have_mtools();
// Writes a FAT diskette image of the given size in KB (mformat -f) holding
// every file and folder below `folder` with its dates; the names in
// read_only (paths below folder, '/'-separated) get the read-only attribute.
// False when mtools fails.
bool make_fat_image(const std::string& image, const std::string& folder, const std::vector<std::string>& read_only = {},
                    int size_kb = 1440);

// A steady clock in milliseconds, and a pause, for polling loops.
long long now_ms();
void pause_ms(int ms);

}  // namespace support
