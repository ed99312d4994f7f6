#include "platform/disks/image_check.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/disks/disk.h"
#include "platform/disks/intake.h"
#include "platform/disks/rescue.h"
#include "platform/process.h"

namespace host {

// A program along PATH, then in the system folders where fsck.fat lives.
std::string program_path(const std::string& name) {
    // A name with a slash is taken as a path and returned untested; a bad one shows up when the
    // start fails.
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string list = std::string(path && *path ? path : "/usr/bin:/bin") + ":/usr/sbin:/sbin";
    for (size_t start = 0; start <= list.size();) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        std::string dir = list.substr(start, colon - start);
        start = colon + 1;
        // Empty and relative PATH elements would mean the current directory or something below it,
        // so a program lying there is not picked up through them.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // run_tool turns the empty result into ENOENT, as if the start itself had failed.
    return "";
}

namespace {

// An image path as a tool argument: never taken for an option.
std::string as_argument(const std::string& path) { return path.empty() || path[0] == '/' ? path : "./" + path; }

// Line ends at the tail go first, since otherwise the text after the last '\n' would be empty.
// "a\nb\n" gives "b", and text without a line end comes back whole.
std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// The number after `key` in minfo's output ("sector size: 512 bytes"); 0 when absent.
unsigned long long field(const std::string& text, const std::string& key) {
    size_t at = 0;
    while ((at = text.find(key, at)) != std::string::npos) {
        // The key counts at the start of a line, so the same words inside a longer label are
        // passed over. strtoull stops at the first character that is no digit: "512 bytes" gives
        // 512.
        if (at == 0 || text[at - 1] == '\n') return std::strtoull(text.c_str() + at + key.size(), nullptr, 10);
        at += key.size();
    }
    return 0;
}

// The layout minfo reports.
struct Layout {
    unsigned long long sector = 0, cluster = 0, total = 0, data = 0, root_slots = 0;
};

// Fills *l from minfo's text. A false return can leave *l partly filled, so the caller must not
// use it then.
bool read_layout(const std::string& info, Layout* l) {
    l->sector = field(info, "sector size: ");
    unsigned long long per_cluster = field(info, "cluster size: "), reserved = field(info, "reserved (boot) sectors: ");
    unsigned long long fats = field(info, "fats: "), per_fat = field(info, "sectors per fat: ");
    unsigned long long sectors = field(info, "small size: ");
    // FAT keeps the sector count in a 16-bit field, or sets that to 0 and uses a 32-bit one; minfo
    // prints the two as small and big size.
    if (sectors == 0) sectors = field(info, "big size: ");
    l->root_slots = field(info, "max available root directory slots: ");
    // Besides rejecting nonsense, this keeps cluster above zero, which check_image relies on when
    // it divides by it.
    if (l->sector < 128 || l->sector > 4096 || per_cluster == 0 || sectors == 0) return false;
    l->cluster = l->sector * per_cluster;
    l->total = sectors * l->sector;
    // What lies before the data area: reserved sectors, the FATs, and 32 bytes for each root slot.
    // With 512-byte sectors, 1 reserved, 2 FATs of 9 and 224 slots, that is 19 * 512 + 7168 =
    // 16896 bytes; of 2880 sectors (1474560 bytes), 1457664 are left for data.
    unsigned long long head = (reserved + fats * per_fat) * l->sector + l->root_slots * 32;
    // The values are unsigned, so a head larger than the disk would wrap to a huge data area; 0
    // makes the later capacity checks refuse any file that has content.
    l->data = l->total > head ? l->total - head : 0;
    return true;
}

// An entry of mdir's listing: "NAME     EXT    SIZE DATE  TIME  LONG NAME".
struct Entry {
    std::string shown;      // 8.3 name as mdir shows it ("TQ.CNF")
    std::string long_name;  // empty when it has none
    bool dir = false;
    // Stays 0 for a folder, so folders add nothing to the sum of file sizes in check_image.
    unsigned long long size = 0;
};

struct Folder {
    std::string path;  // as mdir names it after "::" ("/", "/SUB")
    std::vector<Entry> entries;
};

// A tool's output line by line, without line ends.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        // A last line without a line end still counts, while a line end at the very end of the
        // text adds no empty line.
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(at, nl - at));
        if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
        at = nl + 1;
    }
    return lines;
}

std::string trimmed(const std::string& s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// The next blank-separated word of line from *at on.
std::string word(const std::string& line, size_t* at) {
    while (*at < line.size() && line[*at] == ' ') ++*at;
    size_t start = *at;
    while (*at < line.size() && line[*at] != ' ') ++*at;
    return line.substr(start, *at - start);
}

// Tells entry lines from the headings, volume lines and totals around them by their shape; false
// means the line is no entry. The name is in columns 0 to 7 and the extension in 9 to 11, cut by
// position because a short name is padded with blanks. Size, date and time follow as words.
bool parse_entry(const std::string& line, Entry* e) {
    if (line.size() < 40 || line[0] == ' ' || line[8] != ' ') return false;
    std::string name = trimmed(line.substr(0, 8)), ext = trimmed(line.substr(9, 3));
    size_t at = 12;
    std::string size = word(line, &at), date = word(line, &at), time = word(line, &at);
    // The date must look like 1994-05-01: ten characters with '-' at index 4.
    if (date.size() != 10 || date[4] != '-' || time.find(':') == std::string::npos) return false;
    e->dir = size == "<DIR>";
    if (!e->dir) {
        if (size.empty() || size.find_first_not_of("0123456789") != std::string::npos) return false;
        e->size = std::strtoull(size.c_str(), nullptr, 10);
    }
    e->shown = ext.empty() ? name : name + "." + ext;
    // Two blanks part the time from the long name. The rest of the line is taken whole, because a
    // long name may itself contain blanks.
    e->long_name = at + 2 < line.size() ? line.substr(at + 2) : "";
    return true;
}

// Reads `mdir -/ -a` into its folders, each after its parent.
bool parse_listing(const std::string& text, std::vector<Folder>* folders) {
    // Each heading opens a folder and the entries after it belong to that folder. Lines that are
    // neither heading nor entry are skipped. Folders are appended to what *folders already holds,
    // so callers pass an empty vector.
    const std::string heading = "Directory for ::";
    for (const std::string& line : lines_of(text)) {
        if (line.compare(0, heading.size(), heading) == 0) {
            folders->push_back(Folder{line.substr(heading.size()), {}});
            continue;
        }
        Entry e;
        if (folders->empty() || !parse_entry(line, &e)) continue;
        // "." and ".." point back to folders listed elsewhere; kept, they would be counted and
        // renamed as if they were entries of their own.
        if (e.shown != "." && e.shown != "..") folders->back().entries.push_back(e);
    }
    // A listing that does not begin with the root is refused, since extraction resolves every
    // other folder starting from "/".
    return !folders->empty() && folders->front().path == "/";
}

// A name that stays one entry of its folder as a host path.
bool one_entry(const std::string& n) { return n.find('/') == std::string::npos && n != "." && n != ".."; }

// The root already ends in a slash, so "/" and "SUB" give "/SUB", and "/SUB" and "A" give
// "/SUB/A". The result must match mdir's headings and mattrib's paths exactly, as it becomes a
// lookup key.
std::string child_path(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Changes ASCII letters alone, so bytes above 127 in a name stay as they are and the locale plays
// no part.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// What fsck.fat -n said, as the reason to refuse; empty when nothing it said
// stops a reading. Lost clusters and the like do not: they change no file.
std::string fsck_reason(const std::string& out) {
    // The order of the tests decides which reason wins when several apply. Truncation and cycles
    // come first because check_image must stop on them before it asks for a recursive listing.
    if (out.find("Failed to read sector") != std::string::npos) return "truncated";
    if (out.find("Start does point to containing directory") != std::string::npos ||
        out.find("Start does point to root directory") != std::string::npos)
        return "directory cycle";
    std::string found;
    // "/A  and\n/B\n  share clusters.": a folder sharing with one inside it is a cycle.
    for (size_t at = 0; (at = out.find("\n  share clusters.", at)) != std::string::npos; ++at) {
        // Here at is the line end after the second path. Searching backwards finds the line end
        // before that path, and then the one before the first path.
        size_t second = out.rfind('\n', at - 1), first_end = second == std::string::npos ? 0 : second;
        size_t first = first_end ? out.rfind('\n', first_end - 1) : std::string::npos;
        if (second == std::string::npos || first == std::string::npos) continue;
        std::string a = out.substr(first + 1, first_end - first - 1), b = out.substr(second + 1, at - second - 1);
        if (a.size() > 5 && a.compare(a.size() - 5, 5, "  and") == 0) a.resize(a.size() - 5);
        // With a = "/A" and b = "/A/B", b begins with "/A/" and lies inside a. The added slash
        // keeps "/AB" from passing as a child of "/A".
        if (b.compare(0, a.size() + 1, a + "/") == 0) return "directory cycle";
        // Noted rather than returned, because a later pair in the same output may still prove to
        // be a cycle, which is the graver reason.
        found = "cross-linked clusters";
    }
    if (!found.empty()) return found;
    if (out.find("Circular cluster chain") != std::string::npos) return "cyclic cluster chain";
    // Control characters, '/', '\\', ':' and the like: mcopy writes '/' as '\\'.
    if (out.find("Bad short file name") != std::string::npos) return "a name no DOS file can have";
    // mcopy writes the second over the first; DOS opens the first.
    if (out.find("Duplicate directory entry") != std::string::npos) return "two entries of one name";
    const std::string size = "File size is ";
    for (size_t at = 0; (at = out.find(size, at)) != std::string::npos; ++at) {
        char* end = nullptr;
        unsigned long long listed = std::strtoull(out.c_str() + at + size.size(), &end, 10);
        const char* chain = std::strstr(end, "cluster chain length is ");
        if (chain && std::strtoull(chain + 24, nullptr, 10) < listed) return "a file longer than its clusters";
    }
    return "";
}

std::string mtools_listing_error(const std::string& name, const ToolRun& r) {
    if (!r.started) return name + " is a diskette image, and reading one needs mtools (Debian package mtools)";
    // A status above 128 means that a signal ended the tool. That is reported like a timeout or an
    // overlong output: as a listing without an end.
    if (r.timed_out || r.cut || r.status > 128) return name + ": damaged image (its folders do not end)";
    std::string why = last_line(r.output);
    return name + " is not a FAT diskette image" + (why.empty() ? "" : " (mtools: " + why + ")");
}

// mshowfat's chains of the paths ("::/SUB/A.BIN <2-7> <12-13>"), 64 paths a
// run: every line of its output in *lines; false with the run that failed
// in *failed.
bool cluster_chains(const std::string& image, const std::vector<std::string>& paths, std::vector<std::string>* lines,
                    ToolRun* failed) {
    for (size_t at = 0; at < paths.size(); at += 64) {
        std::vector<std::string> argv = {"mshowfat", "-i", image};
        for (size_t i = at; i < paths.size() && i < at + 64; ++i) argv.push_back(paths[i]);
        ToolRun chains = run_tool(argv);
        if (!chains.started || chains.timed_out || chains.cut || chains.status != 0) {
            *failed = chains;
            return false;
        }
        for (std::string& line : lines_of(chains.output)) lines->push_back(std::move(line));
    }
    return true;
}

// The image's folders, from the run of `mdir -/ -a` (which fails on an empty
// disk: a plain listing tells that apart).
bool listing_of(const std::string& image, const std::string& name, const ToolRun& list, std::vector<Folder>* folders,
                std::string* reason) {
    if (list.started && !list.timed_out && list.status == 1) {
        ToolRun root = run_tool({"mdir", "-a", "-i", image, "::"});
        if (root.started && !root.timed_out && !root.cut && root.status == 0 &&
            root.output.find("\nNo files\n") != std::string::npos && parse_listing(root.output, folders))
            return true;
    }
    if (!list.started || list.timed_out || list.cut || list.status != 0 || !parse_listing(list.output, folders)) {
        *reason = mtools_listing_error(name, list);
        return false;
    }
    return true;
}

std::vector<std::string> listing_tool(const std::string& image) { return {"mdir", "-/", "-a", "-i", image, "::"}; }

bool list_image(const std::string& image, const std::string& name, std::vector<Folder>* folders, std::string* reason) {
    return listing_of(image, name, run_tool(listing_tool(image)), folders, reason);
}

}  // namespace

// The tool's Spawn: a fixed environment, its output and errors to out_fd,
// the signal mask child_mask (when given).
Spawn tool_spawn(const std::vector<std::string>& args, int out_fd, const sigset_t* child_mask) {
    Spawn how;
    how.argv = args;
    how.argv.at(0) = program_path(args[0]);
    how.env = {"LC_ALL=C", "HOME=/dev/null", "MTOOLSRC=/dev/null", "MTOOLS_SKIP_CHECK=1", "MTOOLS_LOWER_CASE=0"};
    const char* path = std::getenv("PATH");
    how.env.push_back(std::string("PATH=") + (path && *path ? path : "/usr/bin:/bin"));
    if (const char* tz = std::getenv("TZ")) how.env.push_back(std::string("TZ=") + tz);
    how.fds[0] = NULL_DEVICE;
    how.fds[1] = how.fds[2] = out_fd;
    how.die_with_parent = true;
    how.mask = child_mask;
    return how;
}

namespace {

// Set while the tools are to stop (an ending signal is being taken): a
// descriptor that reads ready, polled beside each tool's output.
std::atomic<int> stop_fd{-1};
// The mask a tool started on this thread gets when its caller names none: a
// thread that reads images side by side holds every signal itself.
thread_local const sigset_t* thread_tool_mask = nullptr;

bool stopping() {
    int fd = stop_fd.load();
    struct pollfd p = {fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, 0) == 1;
}

// One tool of run_tools as it runs.
struct Running {
    Child child;
    int out = -1;    // its output, until the end of it
    int pidfd = -1;  // its end, once its output has ended (-1: looked at in steps)
    long long end = 0;
    bool done = false;
};

// Its end: reaped with its status, or killed at the deadline.
void finish_run(Running* run, ToolRun* result, bool kill_it) {
    if (run->out >= 0) close(run->out);
    if (run->pidfd >= 0) close(run->pidfd);
    run->out = run->pidfd = -1;
    int ws = 255 << 8;  // a wait that fails reads as a failure
    if (kill_it || !wait_child_until(run->child.pid, &ws, run->end)) {
        kill_child(run->child.pid, &ws);
        result->timed_out = true;
    }
    result->status = shell_status(ws);
    run->done = true;
}

// A chunk of the tool's output into result (at most limit bytes kept); false
// at its end.
bool read_some(int fd, size_t limit, ToolRun* result) {
    char buf[16384];
    ssize_t r;
    do r = read(fd, buf, sizeof buf);
    while (r < 0 && errno == EINTR);
    if (r < 0 && errno == EAGAIN) return true;
    if (r <= 0) return false;
    size_t room = limit - result->output.size();
    result->output.append(buf, size_t(r) < room ? size_t(r) : room);
    if (size_t(r) > room) result->cut = true;
    return true;
}

}  // namespace

void set_tool_stop(int fd) { stop_fd.store(fd); }

const sigset_t* set_thread_tool_mask(const sigset_t* mask) {
    const sigset_t* was = thread_tool_mask;
    thread_tool_mask = mask;
    return was;
}

std::vector<ToolRun> run_tools(const std::vector<std::vector<std::string>>& tools, int deadline_ms, size_t limit,
                               const sigset_t* child_mask,
                               const std::function<std::vector<size_t>(size_t, const std::vector<ToolRun>&)>& ended) {
    std::vector<ToolRun> results(tools.size());
    std::vector<Running> runs(tools.size());
    if (!child_mask) child_mask = thread_tool_mask;
    for (size_t i = 0; i < tools.size(); ++i) {
        ToolRun& result = results[i];
        Running& run = runs[i];
        run.done = true;
        if (stopping()) {
            result.why = std::strerror(ECANCELED);
            continue;
        }
        if (program_path(tools[i].at(0)).empty()) {
            result.why = std::strerror(ENOENT);
            continue;
        }
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            result.why = std::strerror(errno);
            continue;
        }
        bool spawned = spawn(tool_spawn(tools[i], out[1], child_mask), &run.child, &result.why);
        close(out[1]);
        if (!spawned) {
            close(out[0]);
            continue;
        }
        result.started = started(&run.child, &result.why);
        run.out = out[0];
        run.end = monotonic_ms() + deadline_ms;
        run.done = false;
    }
    // The tools that are no longer needed once one has ended are killed.
    auto settle = [&](size_t i) {
        if (!ended) return;
        for (size_t drop : ended(i, results))
            if (drop < runs.size() && !runs[drop].done) finish_run(&runs[drop], &results[drop], true);
    };
    while (true) {
        std::vector<struct pollfd> polled;
        std::vector<size_t> whose;
        long long now = monotonic_ms(), timeout = -1;
        bool stepping = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            Running& run = runs[i];
            if (run.done) continue;
            if (now >= run.end) {
                finish_run(&run, &results[i], true);
                settle(i);
                continue;
            }
            if (timeout < 0 || run.end - now < timeout) timeout = run.end - now;
            int fd = run.out >= 0 ? run.out : run.pidfd;
            if (fd < 0) {
                stepping = true;
                continue;
            }
            polled.push_back({fd, POLLIN, 0});
            whose.push_back(i);
        }
        if (timeout < 0) break;  // every tool has ended
        if (stepping && timeout > 10) timeout = 10;
        int stop = stop_fd.load();
        if (stop >= 0) polled.push_back({stop, POLLIN, 0});
        int n = poll(polled.data(), nfds_t(polled.size()), int(timeout));
        if (n < 0 && errno != EINTR) break;
        if (stop >= 0 && (polled.back().revents & POLLIN)) {
            for (size_t i = 0; i < runs.size(); ++i)
                if (!runs[i].done) finish_run(&runs[i], &results[i], true);
            break;
        }
        for (size_t k = 0; k < whose.size(); ++k) {
            size_t i = whose[k];
            Running& run = runs[i];
            if (run.done) continue;
            if (run.out >= 0) {
                if (!polled[k].revents || read_some(run.out, limit, &results[i])) continue;
                // Its output has ended: its end is waited for beside the others.
                close(run.out);
                run.out = -1;
                run.pidfd = int(syscall(SYS_pidfd_open, run.child.pid, 0));
            }
            int ws = 0;
            pid_t r = waitpid(run.child.pid, &ws, WNOHANG);
            if (r == 0) continue;
            if (run.pidfd >= 0) close(run.pidfd);
            run.pidfd = -1;
            run.done = true;
            results[i].status = r == run.child.pid ? shell_status(ws) : shell_status(255 << 8);
            settle(i);
        }
        // The ones looked at in steps.
        for (size_t i = 0; i < runs.size(); ++i) {
            Running& run = runs[i];
            if (run.done || run.out >= 0 || run.pidfd >= 0) continue;
            int ws = 0;
            pid_t r = waitpid(run.child.pid, &ws, WNOHANG);
            if (r == 0) continue;
            run.done = true;
            results[i].status = r == run.child.pid ? shell_status(ws) : shell_status(255 << 8);
            settle(i);
        }
    }
    for (size_t i = 0; i < runs.size(); ++i)
        if (!runs[i].done) finish_run(&runs[i], &results[i], true);
    return results;
}

ToolRun run_tool(const std::vector<std::string>& args, int deadline_ms, size_t limit, const sigset_t* child_mask) {
    return run_tools({args}, deadline_ms, limit, child_mask).front();
}

bool diskette_size(const std::string& path, const std::string& name, long long* size, std::string* reason) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the type test below
    // then turns the FIFO away.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *reason = name + " cannot be read: " + std::strerror(errno);
        return false;
    }
    struct stat st;
    unsigned long long device = 0;
    bool known = fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
    // st_size says nothing about the capacity of a block device, so the kernel is asked for it.
    if (known && S_ISBLK(st.st_mode)) known = ioctl(fd, BLKGETSIZE64, &device) == 0;
    int e = errno;
    close(fd);
    if (!known) {
        *reason = S_ISBLK(st.st_mode) ? name + " cannot be read: " + std::strerror(e)
                                      : name + " is neither a diskette image nor a diskette drive";
        return false;
    }
    *size = S_ISBLK(st.st_mode) ? (long long)device : (long long)st.st_size;
    if (*size > IMAGE_MAX_BYTES) {
        *reason = name + ": damaged image (" + std::to_string(*size) + " bytes, larger than a diskette)";
        return false;
    }
    return true;
}

// What the listing holds must fit in the image's clusters; else the reason.
std::string listing_misfit(const std::vector<Folder>& folders, const Layout& layout) {
    unsigned long long bytes = 0, entries = 0, clusters = layout.data / layout.cluster;
    size_t depth_max = 0;
    for (const Folder& f : folders) {
        size_t depth = 0;
        for (char c : f.path) depth += c == '/';
        if (depth > depth_max) depth_max = depth;
        for (const Entry& e : f.entries) {
            ++entries;
            bytes += (e.size + layout.cluster - 1) / layout.cluster * layout.cluster;
        }
    }
    if (bytes > layout.data)
        return "its files add up to " + std::to_string(bytes) + " bytes; it holds " + std::to_string(layout.data);
    if (entries * 32 > layout.data + layout.root_slots * 32 || depth_max > clusters)
        return "more folders and entries than it can hold";
    return "";
}

// minfo's layout of the image (from its run), checked against its size.
bool layout_of(const ToolRun& info, const std::string& name, long long size, Layout* layout, std::string* reason) {
    const std::string damaged = name + ": damaged image (";
    if (!info.started || info.timed_out || info.status != 0 || !read_layout(info.output, layout)) {
        *reason = mtools_listing_error(name, info);
        return false;
    }
    if ((unsigned long long)size < layout->total) {
        *reason = damaged + "truncated: " + std::to_string(size) + " of " + std::to_string(layout->total) + " bytes)";
        return false;
    }
    if (layout->total > (unsigned long long)IMAGE_MAX_BYTES) {
        *reason = damaged + "a file system of " + std::to_string(layout->total) + " bytes, larger than a diskette)";
        return false;
    }
    return true;
}

// fsck.fat's judgement (from its run): false with the reason when the image
// cannot be listed safely, else what it found wrong in *why (empty when
// nothing).
bool fsck_verdict(const ToolRun& fsck, const std::string& name, std::string* why, std::string* reason) {
    const std::string damaged = name + ": damaged image (";
    if (!fsck.started) {
        *reason = name + " is a diskette image, and checking one needs fsck.fat (Debian package dosfstools)";
        return false;
    }
    if (fsck.timed_out) {
        *reason = damaged + "checking it did not end)";
        return false;
    }
    *why = fsck.status == 0 ? "" : fsck_reason(fsck.output);
    if (fsck.status != 0 && fsck.status != 1 && why->empty()) *why = "fsck.fat: " + last_line(fsck.output);
    if (*why == "directory cycle" || *why == "truncated") {
        *reason = damaged + *why + ")";
        return false;
    }
    return true;
}

// The checks of check_image; the listing they judged goes to *folders, so
// that an extraction lists the image once. minfo, fsck.fat and mdir read the
// image side by side; their verdicts are taken in that order, so that the
// first that refuses is the one told. A listing is only trusted when fsck.fat
// found no cycle: once minfo or fsck.fat refuses, what is still running of
// the others is no longer needed.
bool check_and_list(const std::string& path, const std::string& name, std::vector<Folder>* folders,
                    std::string* reason) {
    long long size = 0;
    if (!diskette_size(path, name, &size, reason)) return false;
    std::string image = as_argument(path);
    enum : size_t { INFO, FSCK, LIST };
    auto ended = [&](size_t i, const std::vector<ToolRun>& done) -> std::vector<size_t> {
        Layout l;
        std::string why, said;
        if (i == INFO && !layout_of(done[INFO], name, size, &l, &said)) return {FSCK, LIST};
        if (i == FSCK && !fsck_verdict(done[FSCK], name, &why, &said)) return {LIST};
        return {};
    };
    std::vector<ToolRun> runs =
        run_tools({{"minfo", "-i", image, "::"}, {"fsck.fat", "-n", image}, listing_tool(image)},
                  IMAGE_TOOL_DEADLINE_MS, IMAGE_TOOL_OUTPUT_MAX, nullptr, ended);
    Layout layout;
    if (!layout_of(runs[INFO], name, size, &layout, reason)) return false;
    std::string why;
    if (!fsck_verdict(runs[FSCK], name, &why, reason)) return false;
    // No cycle: the listing ends. What it lists must fit in the clusters.
    if (!listing_of(image, name, runs[LIST], folders, reason)) return false;
    std::string misfit = listing_misfit(*folders, layout);
    if (!misfit.empty()) why = misfit;
    if (!why.empty()) {
        *reason = name + ": damaged image (" + why + ")";
        return false;
    }
    return true;
}

bool check_image(const std::string& path, const std::string& name, std::string* reason) {
    std::vector<Folder> folders;
    return check_and_list(path, name, &folders, reason);
}

bool pad_cut_image(const std::string& path, const std::string& name, std::string* reason) {
    long long size = 0;
    if (!diskette_size(path, name, &size, reason)) return false;
    std::string image = as_argument(path);
    ToolRun info = run_tool({"minfo", "-i", image, "::"});
    Layout layout;
    if (!info.started || info.timed_out || info.status != 0 || !read_layout(info.output, &layout)) {
        *reason = mtools_listing_error(name, info);
        return false;
    }
    if ((unsigned long long)size >= layout.total || layout.total > (unsigned long long)IMAGE_MAX_BYTES) return true;
    const std::string truncated = name + ": damaged image (truncated: " + std::to_string(size) + " of " +
                                  std::to_string(layout.total) + " bytes)";
    unsigned long long head = layout.total - layout.data;
    std::vector<Folder> folders;
    std::string why;
    if ((unsigned long long)size < head || !list_image(image, name, &folders, &why)) {
        *reason = truncated;
        return false;
    }
    // The clusters of every file and folder, as mshowfat reads them from the
    // FAT ("::/A.BIN <2-60>"), a bounded number of paths a run.
    std::vector<std::string> paths;
    for (const Folder& f : folders)
        for (const Entry& e : f.entries) paths.push_back("::" + child_path(f.path, e.shown));
    unsigned long long last = 1;  // the last cluster in use; the data's first is 2
    std::vector<std::string> chain_lines;
    ToolRun failed;
    if (!cluster_chains(image, paths, &chain_lines, &failed)) {
        *reason = failed.started ? truncated : mtools_listing_error(name, failed);
        return false;
    }
    for (const std::string& line : chain_lines) {
        size_t open = line.find(" <");
        for (size_t i = open == std::string::npos ? line.size() : open; i < line.size(); ++i) {
            if (line[i] < '0' || line[i] > '9') continue;
            char* end = nullptr;
            unsigned long long n = std::strtoull(line.c_str() + i, &end, 10);
            if (n > last) last = n;
            i = size_t(end - line.c_str());
        }
    }
    if ((unsigned long long)size < head + (last - 1) * layout.cluster) {
        *reason = truncated;
        return false;
    }
    if (truncate(path.c_str(), off_t(layout.total)) != 0) {
        *reason = name + " cannot be read: " + std::strerror(errno);
        return false;
    }
    add_disk_notice(name + ": an image cut short after its last used cluster (" + std::to_string(size) + " of " +
                    std::to_string(layout.total) + " bytes): padded with zeros");
    return true;
}

bool files_on_lost_bytes(const std::string& path, const std::string& name, const std::vector<LostBytes>& lost,
                         std::vector<LostFile>* files, std::string* reason) {
    files->clear();
    if (lost.empty()) return true;
    std::string image = as_argument(path);
    // The layout and the listing side by side; the listing is not needed
    // without a layout.
    auto unread = [](const ToolRun& info, Layout* layout) {
        return !info.started || info.timed_out || info.status != 0 || !read_layout(info.output, layout);
    };
    auto ended = [&](size_t i, const std::vector<ToolRun>& runs) -> std::vector<size_t> {
        Layout l;
        return i == 0 && unread(runs[0], &l) ? std::vector<size_t>{1} : std::vector<size_t>{};
    };
    std::vector<ToolRun> runs = run_tools({{"minfo", "-i", image, "::"}, listing_tool(image)}, IMAGE_TOOL_DEADLINE_MS,
                                          IMAGE_TOOL_OUTPUT_MAX, nullptr, ended);
    Layout layout;
    if (unread(runs[0], &layout)) {
        *reason = mtools_listing_error(name, runs[0]);
        return false;
    }
    const unsigned long long head = layout.total - layout.data;
    std::vector<Folder> folders;
    if (!listing_of(image, name, runs[1], &folders, reason)) return false;
    // Each entry by its image path (as mshowfat names it back), with the
    // path the extraction gives it (8.3 names in capitals).
    struct Known {
        std::string host;
        bool dir = false;
        unsigned long long size = 0;
    };
    std::map<std::string, std::string> host_of = {{"/", ""}};
    std::map<std::string, Known> known;
    std::vector<std::string> paths;
    for (const Folder& f : folders) {
        auto at = host_of.find(f.path);
        if (at == host_of.end()) continue;
        for (const Entry& e : f.entries) {
            std::string shown = child_path(f.path, e.shown);
            std::string host = (at->second.empty() ? "" : at->second + "/") + upper(e.shown);
            host_of[child_path(f.path, e.long_name.empty() ? e.shown : e.long_name)] = host;
            known["::" + shown] = {host, e.dir, e.size};
            paths.push_back("::" + shown);
        }
    }
    std::map<std::string, size_t> listed;  // a file's place in *files
    std::vector<std::string> chain_lines;
    ToolRun failed;
    if (!cluster_chains(image, paths, &chain_lines, &failed)) {
        *reason = mtools_listing_error(name, failed);
        return false;
    }
    for (const std::string& line : chain_lines) {
        // "::/SUB/A.BIN <2-7> <12-13>": the file's clusters in order.
        size_t open = line.find(" <");
        if (open == std::string::npos) continue;
        auto entry = known.find(line.substr(0, open));
        if (entry == known.end()) continue;
        unsigned long long index = 0;  // the cluster's place in the file
        const char* p = line.c_str() + open;
        while ((p = std::strchr(p, '<')) != nullptr) {
            char* end = nullptr;
            unsigned long long first = std::strtoull(p + 1, &end, 10), last = first;
            if (end && *end == '-') last = std::strtoull(end + 1, &end, 10);
            p = end ? end : p + 1;
            if (last < first || first < 2) break;
            for (unsigned long long c = first; c <= last; ++c, ++index) {
                long long start = (long long)(head + (c - 2) * layout.cluster);
                long long stop = start + (long long)layout.cluster - 1;
                for (const LostBytes& l : lost) {
                    if (l.last < start || l.first > stop) continue;
                    if (entry->second.dir) {
                        *reason = name + ": damaged image (a sector of the folder \\" + entry->second.host +
                                  " could not be read)";
                        std::replace(reason->begin(), reason->end(), '/', '\\');
                        return false;
                    }
                    long long from = std::max(l.first, start) - start + (long long)(index * layout.cluster);
                    long long to = std::min(l.last, stop) - start + (long long)(index * layout.cluster);
                    long long size = (long long)entry->second.size;
                    if (from >= size) continue;  // past the file's end
                    if (to >= size) to = size - 1;
                    auto place = listed.find(entry->second.host);
                    if (place == listed.end()) {
                        place = listed.emplace(entry->second.host, files->size()).first;
                        files->push_back({entry->second.host, {}});
                    }
                    std::vector<LostBytes>& bytes = (*files)[place->second].bytes;
                    if (!bytes.empty() && from <= bytes.back().last + 1)
                        bytes.back().last = std::max(bytes.back().last, to);
                    else
                        bytes.push_back({from, to});
                }
            }
        }
    }
    for (LostFile& f : *files)
        std::sort(f.bytes.begin(), f.bytes.end(),
                  [](const LostBytes& a, const LostBytes& b) { return a.first < b.first; });
    return true;
}

bool extract_dos_names(const std::string& path, const std::string& name, const std::string& folder,
                       std::string* reason) {
    std::vector<Folder> folders;
    if (!check_and_list(path, name, &folders, reason)) return false;
    std::string image = as_argument(path);
    bool any = false;
    for (const Folder& f : folders) any = any || !f.entries.empty();
    // mcopy and mattrib read the checked image side by side; the attributes
    // are applied once the files have their names.
    ToolRun attrs;
    if (any) {
        std::vector<ToolRun> runs = run_tools(
            {{"mcopy", "-s", "-m", "-n", "-i", image, "::*", folder + "/"}, {"mattrib", "-/", "-i", image, "::"}});
        const ToolRun& copy = runs[0];
        attrs = runs[1];
        if (!copy.started || copy.status != 0) {
            std::string why = copy.timed_out ? "it did not end" : last_line(copy.output);
            *reason = name + " cannot be read" + (why.empty() ? "" : " (mtools: " + why + ")");
            return false;
        }
    }

    // mcopy wrote the long names: each folder's entries go to their 8.3
    // names, through names no entry can have (':' is no FAT character), so
    // that one entry's 8.3 name never lands on another's long name.
    std::map<std::string, std::string> host_of = {{"/", folder}};  // an image path: where it is now
    for (const Folder& f : folders) {
        auto at = host_of.find(f.path);
        if (at == host_of.end()) {
            *reason = name + " cannot be read (its listing names " + f.path + " before its folder)";
            return false;
        }
        std::string dir = at->second;
        struct stat dir_st;
        bool dated = stat(dir.c_str(), &dir_st) == 0;
        std::vector<std::string> parked;
        for (size_t i = 0; i < f.entries.size(); ++i) {
            const Entry& e = f.entries[i];
            // Each name stays one entry of this folder, whatever the listing holds.
            if (e.shown.empty() || !one_entry(e.shown) || !one_entry(e.long_name)) {
                *reason = name + ": damaged image (a name no DOS file can have)";
                return false;
            }
            std::string written = dir + "/" + (e.long_name.empty() ? e.shown : e.long_name);
            std::string park = dir + "/:" + std::to_string(i);
            if (renameat2(AT_FDCWD, written.c_str(), AT_FDCWD, park.c_str(), RENAME_NOREPLACE) != 0) {
                *reason = name + " cannot be read (" + written + ": " + std::strerror(errno) + ")";
                return false;
            }
            parked.push_back(park);
        }
        for (size_t i = 0; i < f.entries.size(); ++i) {
            const Entry& e = f.entries[i];
            std::string target = dir + "/" + upper(e.shown);
            if (renameat2(AT_FDCWD, parked[i].c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
                *reason = name + " cannot be read (" + target + ": " + std::strerror(errno) + ")";
                return false;
            }
            std::string image_path = child_path(f.path, e.long_name.empty() ? e.shown : e.long_name);
            host_of[image_path] = target;
            struct stat st;
            if (!e.dir &&
                (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (unsigned long long)st.st_size != e.size)) {
                *reason = name + " cannot be read (" + target + " came out short)";
                return false;
            }
        }
        // The renames dated the folder anew: it gets the image's date back.
        if (dated) {
            struct timespec times[2] = {dir_st.st_atim, dir_st.st_mtim};
            utimensat(AT_FDCWD, dir.c_str(), times, 0);
        }
    }

    // mcopy keeps no attributes: read-only is the missing write bits.
    if (!any) return true;
    if (!attrs.started || attrs.timed_out || attrs.cut || attrs.status != 0) {
        *reason = mtools_listing_error(name, attrs);
        return false;
    }
    for (const std::string& line : lines_of(attrs.output)) {
        size_t image_path = line.find("::/");
        if (image_path == std::string::npos || line.substr(0, image_path).find('R') == std::string::npos) continue;
        auto found = host_of.find(line.substr(image_path + 2));
        struct stat st;
        if (found != host_of.end() && lstat(found->second.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            chmod(found->second.c_str(), st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    }
    return true;
}

}  // namespace host
