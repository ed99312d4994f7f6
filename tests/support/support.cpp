/*
 * Gives tests their temporary folders and files, and runs programs as child processes whose
 * output, errors and exit status are collected in a RunResult. The centre is run: it builds the
 * environment with child_environment, forks, ends the child's side in exec_or_exit, and feeds and
 * drains three pipes in one poll loop until both outputs close or the deadline passes. The tmpfs
 * and diskette image helpers are built on it, handing it command lines whose programs find_in_path
 * has turned into full paths, because execve does not search PATH. The descriptor test forks by
 * itself, since it calls a function instead of a program.
 */
#include "tests/support/support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// POSIX has the program declare this itself; child_environment walks it up to its null end.
extern char** environ;

namespace support {

namespace fs = std::filesystem;

// mkdtemp replaces the X's in place, so the template goes into a writable buffer with its own
// terminating zero, and the name is read back from there.
TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tabrix-test-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() { remove_tree(path_); }

std::string TempDir::operator/(const std::string& relative) const { return path_ + "/" + relative; }

std::string bin_dir() {
    const char* b = std::getenv("TABRIX_BIN");
    return b ? b : "build/bin";
}

std::string bin(const std::string& program) { return bin_dir() + "/" + program; }

// An empty TABRIX_SOURCE counts as unset and falls back to the folder compiled in.
std::string source_dir() {
    const char* s = std::getenv("TABRIX_SOURCE");
    return s && *s ? s : TABRIX_SOURCE_DIR;
}

// Creates the parent folders as needed and replaces an existing file; binary mode keeps the bytes
// exactly as given.
void write_file(const std::string& path, const std::string& content) {
    fs::path p(path);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) throw std::runtime_error("cannot write " + path);
    f << content;
}

// A file that cannot be opened reads as empty, so a caller that must tell a missing file from an
// empty one asks exists as well.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::string();
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// lstat looks at the entry itself, so a symbolic link counts as existing even when its target is
// gone.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { fs::create_directories(path); }

void remove_tree(const std::string& path) {
    // Errors go into codes instead of exceptions, since ~TempDir calls this and a destructor must
    // not throw; a missing path simply leaves nothing to do.
    std::error_code ec;
    // Give back write permission first so that read-only test files go too;
    // never through a link, whose target is outside.
    auto open_up = [](const fs::path& p) {
        std::error_code e;
        if (fs::symlink_status(p, e).type() != fs::file_type::symlink)
            fs::permissions(p, fs::perms::owner_all, fs::perm_options::add, e);
    };
    // The top folder is opened up before the iterator is made, because listing it already needs
    // its permissions.
    if (fs::symlink_status(path, ec).type() == fs::file_type::directory) open_up(path);
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // The iterator enters a folder only on the next increment, so giving a folder its
        // permissions here comes just in time for its contents to be read.
        open_up(it->path());
    }
    fs::remove_all(path, ec);
}

std::vector<std::string> list_dir(const std::string& path) {
    std::vector<std::string> names;
    DIR* d = opendir(path.c_str());
    if (!d) return names;
    while (struct dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    closedir(d);
    // readdir gives names in no set order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Follows symbolic links, and drops the fraction of a second.
long long mtime(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtime);
}

// Sets the access time to the same second as the modification time, with no fraction, so that
// mtime gives back the number passed in.
void set_mtime(const std::string& path, long long seconds) {
    struct timespec times[2];
    times[0].tv_sec = seconds;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Folders are walked but not listed, so an empty one leaves no trace in the result. A link to a
// regular file is listed, since is_regular_file follows links.
std::vector<std::string> list_files(const std::string& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file()) out.push_back(fs::relative(it->path(), root).string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Works on bytes and ignores the locale: "ab1.txt" becomes "AB1.TXT", while bytes outside a-z,
// accented letters among them, stay as they are.
std::string dos_upper(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return name;
}

const char timed_out_marker[] = "\n[timed out]";

std::vector<std::string> child_environment(const std::map<std::string, std::string>& set, bool clear_dos_env,
                                           const std::vector<std::string>& drop) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        // A name in set is left out here even when its new value is empty; that is how an empty
        // value unsets a variable, as the loop below adds only values that are not empty.
        if (set.count(name) || std::find(drop.begin(), drop.end(), name) != drop.end()) continue;
        if (clear_dos_env && is_dos_variable(name)) continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : set)
        if (!value.empty()) env.push_back(name + "=" + value);
    // The tests' disks are host folders with host programs of our own.
    if (clear_dos_env && !set.count(host_programs_variable)) env.push_back(std::string(host_programs_variable) + "=1");
    return env;
}

// The pointer arrays borrow the strings' storage, so argv and env must live until execve. No PATH
// search is made: argv[0] has to be a path. An empty argv ends in 127 too. _exit keeps the forked
// copy from running the test's exit handlers or flushing its buffered output a second time.
void exec_or_exit(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (args[0]) execve(args[0], args.data(), envp.data());
    _exit(127);
}

std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    DIR* d = opendir("/proc");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long p = strtol(e->d_name, &end, 10);
        // Only entries that are a positive number throughout are processes; names such as "self"
        // are passed over.
        if (!end || *end != '\0' || p <= 0) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string line;
        // A process may end between the listing and this read, so a stat file that gives no line
        // is skipped.
        if (!std::getline(stat, line)) continue;
        size_t close = line.rfind(')');  // the name may hold anything
        if (close == std::string::npos) continue;
        char state;
        long parent = 0;
        // After the last ')' come the state and then the parent: from "42 (a) b) S 7" this reads
        // 'S' and 7, though the name itself holds a bracket.
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) == 2 && parent == pid)
            out.push_back(static_cast<pid_t>(p));
    }
    closedir(d);
    return out;
}

// The monotonic clock does not jump when the system time is set, so differences hold; the value
// itself is no date.
long long now_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// 1500 ms becomes 1 s and 500000000 ns, as the nanoseconds must stay below one second. A signal
// can end the pause early.
void pause_ms(int ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

namespace {
// The arguments are type, mount options, folder, seed, "fill" or nothing, and result; the command
// follows. Status 125 marks a failed mount or seed copy. cat is meant to fail once the space is
// gone, so its errors are dropped. The folder and result are kept in d and r because shift 6
// discards them, and the command's status in s because the copy back would overwrite it.
const char mounted_script[] =
    "mount -t \"$1\" -o \"$2\" \"$1\" \"$3\" || exit 125\n"
    "cp -a \"$4\"/. \"$3\"/ || exit 125\n"
    "if [ \"$5\" = fill ]; then cat /dev/zero >\"$3\"/FILL 2>/dev/null; fi\n"
    "d=$3 r=$6\n"
    "shift 6\n"
    "\"$@\"\n"
    "s=$?\n"
    "cp -a \"$d\"/. \"$r\"/\n"
    "exit $s\n";
}  // namespace

RunResult run_on_mounted(const std::string& type, const std::string& mount_options, const std::string& folder,
                         const std::string& seed, bool fill, const std::string& result,
                         const std::vector<std::string>& argv, const RunOptions& options) {
    // The second "sh" becomes the script's $0, so that type lands in $1. Private propagation keeps
    // the mount from showing outside the namespace, and it goes away with the namespace's last
    // process.
    std::vector<std::string> all = {
        "unshare", "-m", "--propagation",    "private", "sh", "-c", mounted_script, "sh", type, mount_options,
        folder,    seed, fill ? "fill" : "", result};
    all.insert(all.end(), argv.begin(), argv.end());
    all[0] = find_in_path("unshare");
    return run(all, options);
}

RunResult run_on_small_tmpfs(const std::string& folder, int kilobytes, const std::string& seed, bool fill,
                             const std::string& result, const std::vector<std::string>& argv,
                             const RunOptions& options) {
    return run_on_mounted("tmpfs", "size=" + std::to_string(kilobytes) + "k", folder, seed, fill, result, argv,
                          options);
}

// Tries the real thing on a 16 KB tmpfs: status 0 together with a FILL that came back shows that
// the namespace, the mount, the filling and the copy to result all work here.
bool small_tmpfs_allowed() {
    if (find_in_path("unshare").empty()) return false;
    TempDir t;
    make_dirs(t / "mnt");
    make_dirs(t / "seed");
    make_dirs(t / "result");
    return run_on_small_tmpfs(t / "mnt", 16, t / "seed", true, t / "result", {"true"}).status == 0 &&
           exists(t / "result/FILL");
}

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");

    // Built before the fork, so the child has only descriptors and its folder to arrange before
    // exec.
    std::vector<std::string> env = child_environment(options.env, options.clear_dos_env);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must drop its copy of the write end of its own standard input, or it would
        // never see the end of it.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        setsid();  // no controlling terminal, as under CI
        // Status 126 tells a folder that could not be entered from 127, a program that could not
        // be started. A relative argv[0] is looked up from this folder, as exec comes after it.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        exec_or_exit(argv, env);
    }
    // The parent gives up the child's ends; while it held the write ends, the reads below would
    // never reach end of file.
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Writing to a child that has closed its input then fails with an error, noted as input_lost,
    // instead of killing the test. The setting stays for the whole process.
    signal(SIGPIPE, SIG_IGN);

    RunResult result;
    std::string input = options.input;
    size_t written = 0;
    bool more_to_come = static_cast<bool>(options.on_output);  // the hook may add input
    int in_fd = in_pipe[1];
    // With nothing to send and no hook, the child sees end of input at once.
    if (input.empty() && !more_to_come) {
        close(in_fd);
        in_fd = -1;
    } else {
        // A blocking write of a large input could wait on a child that is itself waiting for its
        // output to be read; non-blocking writes take what fits and let the loop go on draining.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    // Closes standard input once everything is written and the hook can add no more; called after
    // each event that may make this true.
    auto input_done = [&] {
        if (in_fd >= 0 && written >= input.size() && !more_to_come) {
            close(in_fd);
            in_fd = -1;
        }
    };
    int open_fds = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
    bool timed_out = false;
    // Runs until both outputs have closed and no input is pending, so output written just before
    // the program ends is still collected.
    while (open_fds > 0 || (in_fd >= 0 && written < input.size())) {
        struct pollfd fds[3];
        int n = 0;
        int out_i = -1, err_i = -1, in_i = -1;
        if (out_pipe[0] >= 0) {
            fds[n] = {out_pipe[0], POLLIN, 0};
            out_i = n++;
        }
        if (err_pipe[0] >= 0) {
            fds[n] = {err_pipe[0], POLLIN, 0};
            err_i = n++;
        }
        // Polled only while bytes are waiting: an idle pipe with room is always writable and would
        // turn the loop into a busy one.
        if (in_fd >= 0 && written < input.size()) {
            fds[n] = {in_fd, POLLOUT, 0};
            in_i = n++;
        }
        if (n == 0) break;
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            timed_out = true;
            break;
        }
        // After an interrupting signal the revents are still the zeros set above, so nothing is
        // read or written and the loop polls again with the time that is left.
        if (poll(fds, n, left) < 0 && errno != EINTR) break;
        char buf[4096];
        auto drain = [&](int idx, int& fd, std::string& into) {
            // A closed pipe may report POLLHUP without POLLIN; it has to be read as well, to reach
            // the end of file that lowers open_fds.
            if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return false;
            ssize_t r = read(fd, buf, sizeof buf);
            if (r > 0)
                into.append(buf, static_cast<size_t>(r));
            else {
                close(fd);
                fd = -1;
                --open_fds;
            }
            return r > 0;
        };
        // The hook runs only when new output arrived and the input is still open. What it appends
        // to input is polled for in the next round, or goes with the write below if one was
        // already due.
        if (drain(out_i, out_pipe[0], result.out) && more_to_come && in_fd >= 0) {
            bool end_input = false;
            options.on_output(result.out, &input, &end_input);
            if (end_input) more_to_come = false;
            input_done();
        }
        drain(err_i, err_pipe[0], result.err);
        // POLLERR means the reader is gone; the write is made all the same, so that its failure
        // sets input_lost.
        if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<size_t>(w);
            if (w < 0) {
                result.input_lost = true;
                close(in_fd);
                in_fd = -1;
            }
            input_done();
        }
    }
    // The kill comes before waitpid, which would otherwise wait for the program to end by itself;
    // the status is then normally 128 + 9 = 137.
    if (timed_out) kill(pid, SIGKILL);
    for (int fd : {out_pipe[0], err_pipe[0], in_fd})
        if (fd >= 0) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    if (timed_out) result.err += timed_out_marker;
    return result;
}

std::string find_in_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // For "/usr/bin:/bin" start goes 0, 9, 14 and passes the length, 13. Empty entries are
    // skipped, not taken as the current folder.
    while (start <= list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        std::string dir = list.substr(start, colon - start);
        start = colon + 1;
        if (dir.empty()) continue;
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

// struct tm counts years from 1900 and months from 0, so March 1991 is 91 and 2. The -1 lets
// mktime work out whether daylight saving applies.
long long local_time(int year, int month, int day, int hour, int minute, int second) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return (long long)mktime(&tm);
}

bool have_mtools() {
    return !find_in_path("mformat").empty() && !find_in_path("mcopy").empty() && !find_in_path("mattrib").empty();
}

bool make_fat_image(const std::string& image, const std::string& folder, const std::vector<std::string>& read_only,
                    int size_kb) {
    RunOptions o;
    // The user's own mtools configuration must not influence the image.
    o.env["MTOOLS_SKIP_CHECK"] = "1";
    o.env["MTOOLSRC"] = "/dev/null";
    RunResult r = run({find_in_path("mformat"), "-C", "-f", std::to_string(size_kb), "-i", image, "::"}, o);
    if (r.status != 0) return false;
    std::vector<std::string> args = {find_in_path("mcopy"), "-s", "-m", "-i", image};
    if (DIR* d = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) args.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    // The first five arguments are the program, its options and the image; more than five means
    // that the folder held something. An empty folder skips mcopy, which would have no source, and
    // leaves an empty image.
    if (args.size() > 5) {
        args.push_back("::");
        if (run(args, o).status != 0) return false;
    }
    for (const std::string& name : read_only)
        if (run({find_in_path("mattrib"), "-i", image, "+r", "::/" + name}, o).status != 0) return false;
    return true;
}

// When the pipe or the fork fails the result keeps its initial status of -1.
RunResult in_child_out_of_descriptors(const std::function<std::string()>& what) {
    RunResult result;
    int out[2];
    if (pipe(out) != 0) return result;
    pid_t pid = fork();
    if (pid < 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    if (pid == 0) {
        close(out[0]);
        // dup returns the lowest free number, which becomes the limit. With 0 to 2 open and the
        // pipe on 3 and 4, closing 3 makes it 3: every number below is taken, so no new one can be
        // had, while 4, already open, still carries the text back.
        int lowest = dup(0);
        if (lowest >= 0) close(lowest);
        struct rlimit l = {rlim_t(lowest), rlim_t(lowest)};
        if (lowest < 0 || setrlimit(RLIMIT_NOFILE, &l) != 0) _exit(2);
        std::string said = what();
        // A pipe may take only part of a long text, so the rest is sent in further rounds; status
        // 3 means that it could not be delivered.
        for (size_t at = 0; at < said.size();) {
            ssize_t n = write(out[1], said.data() + at, said.size() - at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(3);
            at += size_t(n);
        }
        _exit(0);
    }
    // Without this the read loop would never see end of file, as the parent itself would hold the
    // pipe open.
    close(out[1]);
    char buf[256];
    // Reads to the end before waiting: a child with more text than the pipe holds could not exit
    // until it is drained.
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        result.out.append(buf, size_t(n));
    }
    close(out[0]);
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    return result;
}

}  // namespace support
