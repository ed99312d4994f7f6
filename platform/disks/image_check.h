// Diskette images judged before they are read, and read by their DOS names.
// Old images are often damaged and some are hostile: a cross-linked FAT or a
// cyclic chain makes mtools write the same clusters again and again, a
// directory cycle makes it nest folders until the host path is too long, and a
// truncated image gives short files with exit status 0. The Debian tools
// (fsck.fat -n, minfo, mdir) judge the image as children with a deadline and
// bounded output; nothing here reads FAT structures itself.
#pragma once

#include <signal.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/disks/rescue.h"

namespace host {

// How long one tool may take, and how much of its output is kept.
constexpr int IMAGE_TOOL_DEADLINE_MS = 5000;
constexpr size_t IMAGE_TOOL_OUTPUT_MAX = 8u << 20;

// One run of a tool.
struct ToolRun {
    bool started = false;    // false: it could not be executed (why says why)
    std::string why;         // a failed start's reason, in words
    bool timed_out = false;  // ended with SIGKILL at the deadline
    bool cut = false;        // output beyond the limit was read and dropped
    int status = -1;         // exit status, or 128 + the signal that ended it
    std::string output;      // standard output and error together
};

// A program along PATH, then in the system folders where fsck.fat lives;
// a name with a '/' as it is; "" when there is none.
std::string program_path(const std::string& name);

// Runs argv[0] (looked for along PATH, then /usr/sbin and /sbin) with the
// arguments as they are, no shell, standard input from /dev/null, and an
// environment of its own: PATH, TZ, LC_ALL=C, and no mtools configuration but
// MTOOLS_SKIP_CHECK=1 (a user's settings cannot change what it does). It is
// killed at the deadline and when this process dies. Keeps at most `limit`
// bytes of its output. child_mask: the child's signal mask (null: ours).
ToolRun run_tool(const std::vector<std::string>& argv, int deadline_ms = IMAGE_TOOL_DEADLINE_MS,
                 size_t limit = IMAGE_TOOL_OUTPUT_MAX, const sigset_t* child_mask = nullptr);

// Runs the tools side by side, each as run_tool runs one (its own deadline
// from its start, bounded output, the same environment), and returns their
// runs in the order given. When one has ended, `ended` (when given) is told
// which, with the runs so far, and names the others no longer needed: they
// are killed (and read as timed out), and it is not told of them.
std::vector<ToolRun> run_tools(
    const std::vector<std::vector<std::string>>& tools, int deadline_ms = IMAGE_TOOL_DEADLINE_MS,
    size_t limit = IMAGE_TOOL_OUTPUT_MAX, const sigset_t* child_mask = nullptr,
    const std::function<std::vector<size_t>(size_t ended, const std::vector<ToolRun>& runs)>& ended = nullptr);

// While fd (an eventfd, or -1 for none) reads ready, every tool running is
// killed and none is started: how the images read side by side are stopped
// when an ending signal is taken. It must stay open while it is set.
void set_tool_stop(int fd);
// The signal mask of the tools this thread starts when their caller names
// none (null: the thread's own): a thread that holds every signal gives its
// tools the mask of the thread that started it. Returns the one before.
const sigset_t* set_thread_tool_mask(const sigset_t* mask);

// The size of the image file or block device at path, in *size. True when it
// is one and holds no more than a 2.88 MB diskette; otherwise false with
// *reason one line beginning with `name`. check_image does this first; a
// caller that checks a copy of a device checks the device itself with it.
bool diskette_size(const std::string& path, const std::string& name, long long* size, std::string* reason);

// Decides whether the image (a FAT image file or a block device) at path may
// be read. True when it may. Otherwise false, and *reason is one line that
// begins with `name` (how the user gave the image; path may be a private copy
// of it, so that what is checked is what is read):
//   "NAME: damaged image (WHY)" for an image that is larger than a diskette,
//   shorter than the file system it declares, or has a directory cycle,
//   cross-linked clusters, a cyclic cluster chain, a file longer than its
//   clusters, two entries of one name in a folder, a name no DOS file can
//   have (control characters, '/', ':' ...), or files, folders or a
//   folder depth beyond what its clusters can hold; or which package to
//   install when a tool is missing.
bool check_image(const std::string& path, const std::string& name, std::string* reason);

// An image at path (a private copy) shorter than the file system its boot
// sector declares: when every cluster in use (by a file or folder, as
// mshowfat tells from the FAT) lies before the cut, the copy is padded with
// zeros to its full size, which is then the image as it was, and a notice
// says so. Otherwise false, and *reason is "NAME: damaged image (truncated:
// SIZE of TOTAL bytes)", as check_image says.
bool pad_cut_image(const std::string& path, const std::string& name, std::string* reason);

// Extracts every file and folder of the image at path into `folder` (an
// existing empty folder) under its 8.3 name in capitals, as DOS sees it,
// whatever long name it also carries; dates as the image holds them; a
// read-only file loses its write bits. An image that check_image refuses is
// refused the same way before anything is written, so that what is written is
// bounded by the image (the listing the check judged is the one extracted:
// the image is listed once); iterative, whatever the folder depth. True when
// everything was written;
// otherwise false with *reason one line beginning with `name`, and what was
// written stays in `folder` for the caller to remove.
// The files of the image at path that hold lost bytes (rescue.h), found
// through mtools (minfo's layout, mshowfat's clusters of each file), with the
// lost bytes of each, counted in the file; bytes past a file's end, in free
// clusters or in no file are no one's. False with *reason one line beginning
// with `name` when a folder's sector is lost or mtools cannot list it.
bool files_on_lost_bytes(const std::string& path, const std::string& name, const std::vector<LostBytes>& lost,
                         std::vector<LostFile>* files, std::string* reason);

bool extract_dos_names(const std::string& path, const std::string& name, const std::string& folder,
                       std::string* reason);

}  // namespace host
