// Helpers shared by the tests: temporary folders, files, and running the
// built programs with their input and output captured.
#pragma once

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
// The source tree (TABRIX_SOURCE).
std::string source_dir();

void write_file(const std::string& path, const std::string& content);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dirs(const std::string& path);
// Modification time in seconds since the epoch; -1 when missing.
long long mtime(const std::string& path);
void set_mtime(const std::string& path, long long seconds);
// Relative paths of every file below a folder, sorted.
std::vector<std::string> list_files(const std::string& root);

struct RunResult {
    int status = -1;      // exit status, or 128 + signal
    std::string out;
    std::string err;
};

struct RunOptions {
    std::string cwd;                            // host folder to start in; empty: inherit
    std::map<std::string, std::string> env;     // set (an empty value unsets)
    bool clear_dos_env = true;                  // drop DOS_* and COMSPEC inherited from the test
    std::string input;                          // standard input (a pipe)
    int timeout_seconds = 60;
};

RunResult run(const std::vector<std::string>& argv, const RunOptions& options = RunOptions());

}  // namespace support
