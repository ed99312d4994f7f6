// IMD, TD0 and CQM images to raw images: tabrix-dsk in a sandbox (see
// dsk_convert.h). The work folder made inside the caller's folder holds
//   input        a copy of the image, which the sandbox shows read-only
//   image.raw    made empty here, and the only files of ours that the
//   bad-sectors  sandbox may write (each bound on its own, of bounded size)
// and nothing of it survives a failure. Made inside the caller's private
// folder, it also goes with that folder when an ending signal interrupts us.
// The reader's HOME and TMPDIR lie in a small memory file system of the
// sandbox's own, which goes with it whatever the reader leaves there.
#include "platform/disks/dsk_convert.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/disks/image_check.h"
#include "platform/process.h"

namespace host {

namespace {

int test_deadline_ms = 0;
std::string test_reader;

// What the reader may write (a 2.88 MB diskette and a little more) and the
// memory it may take. AddressSanitizer's builds reserve terabytes of address
// space: there the memory goes unlimited.
constexpr long long FILE_LIMIT = 2949120 + 65536;
#if defined(__SANITIZE_ADDRESS__)
constexpr long long MEMORY_LIMIT = 0;
#else
constexpr long long MEMORY_LIMIT = 512ll << 20;
#endif
// The sandbox's /tmp, which holds the reader's HOME and TMPDIR: libdsk
// unpacks a compressed image into a temporary file there.
constexpr long long TMP_LIMIT = 16ll << 20;

// The largest raw image tabrix-dsk writes (a 2.88 MB diskette).
constexpr long long RAW_MAX = 2949120;
// How long a failed removal is tried again: a killed reader may still be
// finishing a write inside the folder for a moment after bwrap has gone.
constexpr int REMOVE_TRIES = 200;

// tabrix-dsk beside this program (the build tree, or lib/tabrix for
// command.com), else in the installation's lib/tabrix.
std::string reader_path() {
    if (!test_reader.empty()) return test_reader;
    std::string place = beside_own_program("tabrix-dsk", true);
    char real[PATH_MAX];
    return !place.empty() && realpath(place.c_str(), real) ? real : "";
}

// Removes the work folder, again for a moment if something was still
// being written into it.
void remove_work(const std::string& work) {
    for (int i = 0; i < REMOVE_TRIES && !remove_tree(work.c_str()); ++i) usleep(10000);
}

// Copies the open input into path (created new, mode 0600), at most
// DISK_READER_INPUT_MAX bytes; false with errno set (EFBIG for a file that
// grew past that since it was measured).
bool copy_input(int from, const std::string& path) {
    int to = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (to < 0) return false;
    char buf[65536];
    long long total = 0;
    bool ok = true;
    while (ok) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        total += n;
        if (total > DISK_READER_INPUT_MAX) {
            errno = EFBIG;
            ok = false;
        } else {
            ok = write_all(to, buf, size_t(n)) == size_t(n);
        }
    }
    int saved = errno;
    if (close(to) != 0 && ok) return false;
    errno = saved;
    return ok;
}

// An empty file (mode 0600) made new; false with errno set.
bool make_empty(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    return fd >= 0 && close(fd) == 0;
}

// A regular file that is no link, at most max bytes; its size in *size.
bool plain_file(const std::string& path, long long max, long long* size) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > max) return false;
    *size = st.st_size;
    return true;
}

// A small file's bytes ("" when it cannot be read).
std::string small_file(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return text;
    char buf[4096];
    size_t n = std::fread(buf, 1, sizeof buf, f);
    text.assign(buf, n);
    std::fclose(f);
    return text;
}

// The first line of the reader's output, cut to a sensible length.
std::string first_line(const std::string& text, const char* prefix) {
    std::string line = text.substr(0, text.find('\n'));
    if (prefix && line.compare(0, std::strlen(prefix), prefix) == 0) line.erase(0, std::strlen(prefix));
    if (line.size() > 200) line.resize(200);
    for (char& c : line)
        if ((unsigned char)c < 0x20 || c == 0x7f) c = '?';
    return line;
}

// The reader's own line about a fault of ours (it cannot write its output),
// after whatever libdsk printed; "" when there is none.
std::string own_line(const std::string& output) {
    size_t at = output.compare(0, 12, "tabrix-dsk: ") == 0 ? 0 : output.rfind("\ntabrix-dsk: ");
    if (at == std::string::npos) return "";
    return output.substr(at == 0 ? 0 : at + 1);
}

// The reader's reason for a refusal, from the file it wrote it into.
std::string refusal(const std::string& path) {
    long long size = 0;
    if (!plain_file(path, 4096, &size)) return "the reader crashed";
    std::string line = first_line(small_file(path), nullptr);
    return line.empty() ? "the reader crashed" : line;
}

}  // namespace

const char* disk_image_driver(const unsigned char* head, size_t size) {
    if (size >= 4 && std::memcmp(head, "IMD ", 4) == 0) return "imd";
    if (size >= 2 && (std::memcmp(head, "TD", 2) == 0 || std::memcmp(head, "td", 2) == 0)) return "tele";
    if (size >= 3 && head[0] == 'C' && head[1] == 'Q' && head[2] == 0x14) return "copyqm";
    return nullptr;
}

void set_disk_reader_deadline_for_tests(int ms) { test_deadline_ms = ms; }
void set_disk_reader_for_tests(const std::string& path) { test_reader = path; }

bool prepare_disk_image(const std::string& input_path, const std::string& out_folder, DiskImageRun* job,
                        std::string* error) {
    *job = DiskImageRun();
    int in = open(input_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (in < 0) {
        *error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(in);
        *error = "cannot be read: not a regular file";
        return false;
    }
    if (st.st_size > DISK_READER_INPUT_MAX) {
        close(in);
        *error = "damaged image (" + std::to_string((long long)st.st_size) + " bytes, larger than any diskette image)";
        return false;
    }
    unsigned char head[4] = {0, 0, 0, 0};
    ssize_t got = pread(in, head, sizeof head, 0);
    const char* driver = got > 0 ? disk_image_driver(head, size_t(got)) : nullptr;
    if (!driver) {
        close(in);
        *error = "damaged image (not an ImageDisk, TeleDisk or CopyQM image)";
        return false;
    }
    std::string reader = reader_path();
    if (reader.empty()) {
        close(in);
        *error = "cannot be converted: tabrix-dsk, its reader, is not installed beside this program";
        return false;
    }
    if (program_path("prlimit").empty()) {
        close(in);
        *error = "cannot be converted: prlimit is missing (install the Debian package util-linux)";
        return false;
    }
    if (program_path("bwrap").empty()) {
        close(in);
        *error =
            "cannot be converted: no sandbox can be made (bwrap is missing: install the Debian package bubblewrap)";
        return false;
    }

    std::string why;
    std::string work = make_private_folder(out_folder, "disk-image-", &why);
    if (work.empty()) {
        close(in);
        *error = "cannot be converted: " + why;
        return false;
    }
    std::string input = work + "/input", raw = work + "/image.raw", map = work + "/bad-sectors";
    bool made = copy_input(in, input) && make_empty(raw) && make_empty(map);
    int saved = errno;
    close(in);
    if (!made) {
        remove_work(work);
        *error = std::string("cannot be converted: ") +
                 (folder_full(out_folder) ? out_folder + " is full" : out_folder + ": " + std::strerror(saved));
        return false;
    }

    // Inside: the system read-only, the input read-only at /in/image, the
    // reader at /reader, the two result files writable in /out, HOME and
    // TMPDIR in a small /tmp of its own, and nothing of our environment.
    std::vector<std::string> args = {"bwrap"};
    for (const std::string& a : sandbox_system_args(TMP_LIMIT)) args.push_back(a);
    args.insert(args.end(), {"--dir", "/tmp/home"});
    args.insert(args.end(), {"--proc", "/proc", "--ro-bind", input, "/in/image", "--ro-bind", reader, "/reader"});
    args.insert(args.end(), {"--bind", raw, "/out/image.raw", "--bind", map, "/out/bad-sectors"});
    // bwrap's own root is a memory file system too, writable and unbounded.
    args.insert(args.end(), {"--remount-ro", "/"});
    args.insert(args.end(), {"--chdir", "/tmp", "--clearenv", "--setenv", "HOME", "/tmp/home"});
    args.insert(args.end(),
                {"--setenv", "TMPDIR", "/tmp", "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "LC_ALL", "C", "--"});
    args.insert(args.end(), {program_path("prlimit"), "--fsize=" + std::to_string(FILE_LIMIT), "--core=0"});
    if (MEMORY_LIMIT > 0) args.push_back("--as=" + std::to_string(MEMORY_LIMIT));
    args.insert(args.end(), {"/reader", driver, "/in/image", "/out/image.raw", "/out/bad-sectors"});
    job->out_folder = out_folder;
    job->work = work;
    job->input = input;
    job->raw = raw;
    job->map = map;
    job->args = args;
    job->deadline_ms = test_deadline_ms > 0 ? test_deadline_ms : DISK_READER_DEADLINE_MS;
    return true;
}

void run_disk_image(DiskImageRun* job, const sigset_t* child_mask) {
    const std::string &raw = job->raw, &map = job->map;
    ToolRun run = run_tool(job->args, job->deadline_ms, 65536, child_mask);

    std::string fault;
    if (!run.started)
        fault = "cannot be converted: bwrap cannot be started: " + run.why;
    else if (run.timed_out)
        fault = "damaged image (the reader took too long)";
    else if (run.status == 3)
        fault = "damaged image (" + refusal(map) + ")";
    else if (run.status == 1 && run.output.compare(0, 7, "bwrap: ") == 0)
        fault = "cannot be converted: no sandbox can be made (" + first_line(run.output, nullptr) + ")";
    else if (run.status == 1 && !own_line(run.output).empty())
        // Whether the folder is full is told in finish_disk_image: its probe
        // makes a file.
        job->full_or = "cannot be converted: " + first_line(own_line(run.output), "tabrix-dsk: ");
    else if (run.status != 0)
        fault = "damaged image (the reader crashed)";

    // What the reader wrote is checked before it is used: a raw image of
    // whole sectors and a map that reads.
    if (fault.empty() && job->full_or.empty()) {
        long long raw_size = 0, map_size = 0;
        int sector_size = 0;
        std::vector<BadSectors> runs;
        std::string bad;
        if (!plain_file(raw, RAW_MAX, &raw_size) || !plain_file(map, 1 << 20, &map_size) ||
            !read_bad_sector_map(map, &sector_size, &runs, &bad) || raw_size == 0 || raw_size % sector_size != 0 ||
            (!runs.empty() && runs.back().last >= raw_size / sector_size))
            fault = "damaged image (the reader crashed)";
    }
    job->fault = fault;
}

bool finish_disk_image(const DiskImageRun& job, std::string* raw_image_path, std::string* bad_sector_map_path,
                       std::string* error) {
    std::string fault = job.fault;
    if (!job.full_or.empty())
        fault = folder_full(job.out_folder) ? "cannot be converted: " + job.out_folder + " is full" : job.full_or;
    if (!fault.empty()) {
        if (!job.work.empty()) remove_work(job.work);
        *error = fault;
        return false;
    }
    unlink(job.input.c_str());
    *raw_image_path = job.raw;
    *bad_sector_map_path = job.map;
    return true;
}

bool convert_disk_image(const std::string& input_path, const std::string& out_folder, std::string* raw_image_path,
                        std::string* bad_sector_map_path, std::string* error) {
    DiskImageRun job;
    if (!prepare_disk_image(input_path, out_folder, &job, error)) return false;
    run_disk_image(&job);
    return finish_disk_image(job, raw_image_path, bad_sector_map_path, error);
}

namespace {

// The map's first line, "sector-size N": N a power of two from 128 to 8192.
bool read_sector_size_line(const char* line, int* sector_size) {
    int size = 0;
    char tail = 0;
    *sector_size = size;
    if (std::sscanf(line, "sector-size %d%c", &size, &tail) != 1 || size < 128 || size > 8192 || (size & (size - 1)))
        return false;
    *sector_size = size;
    return std::strcmp(line, ("sector-size " + std::to_string(size)).c_str()) == 0;
}

// A later line: FIRST or FIRST-LAST, plain decimal digits, after the runs so far.
bool read_run_line(const char* line, std::vector<BadSectors>* runs) {
    BadSectors r;
    long long* into = &r.first;
    int digits = 0;
    for (const char* p = line; *p; ++p) {
        if (*p >= '0' && *p <= '9' && digits < 12) {
            *into = *into * 10 + (*p - '0');
            ++digits;
        } else if (*p == '-' && into == &r.first && digits > 0) {
            into = &r.last;
            digits = 0;
        } else {
            return false;
        }
    }
    if (digits == 0) return false;
    if (into == &r.first) r.last = r.first;
    if (r.last < r.first || (!runs->empty() && r.first <= runs->back().last)) return false;
    runs->push_back(r);
    return true;
}

}  // namespace

bool read_bad_sector_map(const std::string& path, int* sector_size, std::vector<BadSectors>* runs, std::string* error) {
    runs->clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    char line[128];
    int number = 0;
    bool ok = true;
    *error = "";
    while (ok && std::fgets(line, sizeof line, f)) {
        ++number;
        size_t len = std::strlen(line);
        if (len == 0 || line[len - 1] != '\n') {
            ok = false;
            break;
        }
        line[len - 1] = 0;
        ok = number == 1 ? read_sector_size_line(line, sector_size) : read_run_line(line, runs);
    }
    bool read_error = std::ferror(f);
    std::fclose(f);
    if (ok && number == 0) ok = false;
    if (!ok || read_error) {
        *error = "not a bad-sector map (line " + std::to_string(number) + ")";
        runs->clear();
        return false;
    }
    return true;
}

}  // namespace host
