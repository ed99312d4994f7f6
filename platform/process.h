// The process room: starting host programs and waiting for them, the steady
// clock, and the temporary folders. The DOS services' system(), the disks'
// mtools and command.com's DOSBox all start their children here.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

struct stat;

namespace host {

// Milliseconds of a steady clock (CLOCK_MONOTONIC).
long long monotonic_ms();

// The folder for temporary files: TMPDIR when it is an absolute path, else /tmp.
std::string temp_folder();
// What to say of a temporary folder that is full: "TMPDIR (/path) is full",
// or "/tmp is full (TMPDIR is not set)".
std::string temp_full_text();
// True when the file system that holds the folder refuses a write of ours
// for want of room: a file made there (unnamed where it can be) takes one
// block, synced where sync_judges_room says, or is refused its block or its
// inode.
bool write_refused(const std::string& folder);
// Whether the probe's block must be synced before its room is known: on a
// file system of that type (statfs's f_type) with that much free for a
// writer without privileges. ext4, XFS and tmpfs refuse a write for want
// of room (or quota) when it is made, so with ample room a written block is
// proof enough; elsewhere the refusal may come only when the block goes to
// disk (btrfs, NFS, FUSE, an overlay).
constexpr unsigned long long PROBE_SYNC_FREE_MIN = 64ULL << 20;
bool sync_judges_room(long fs_type, unsigned long long free_bytes);
// True when a write to the folder fails for want of room: write_refused, or
// a file system that counts its blocks (or inodes) has none left for a
// writer without privileges (root's own probe may use a reserve that a
// sandboxed program cannot). One that counts nothing (ramfs, a tmpfs without
// a size, which show no free block while they have room) is judged by the
// probe alone.
bool folder_full(const std::string& folder);
// Makes a new folder (mode 0700) named prefix followed by six random
// characters inside `in`, and returns its real path; empty with *error (when
// given) set to the reason when it cannot be made.
std::string make_private_folder(const std::string& in, const std::string& prefix, std::string* error = nullptr);
// Removes a folder and everything in it, never following a link, with system
// calls only: async-signal-safe, iterative, one descriptor open at a time, at
// any depth (past PATH_MAX too), and in bounded time: a folder that cannot be
// emptied is left after one try, a folder that is its own ancestor (a bind
// mount) is not entered, and at most a few million entries are looked at.
// True when the folder is gone (or was never there, or the path is empty);
// false when something is left. One removal at a time: a signal handler may
// interrupt one only when the process ends after it.
bool remove_tree(const char* path);

// A host folder and a name in it.
std::string join(const std::string& folder, const std::string& name);
// True when a real host path is the given root or lies below it.
bool inside_root(const std::string& root, const std::string& real_path);
// The entry of a host folder whose name matches without regard to letter
// case (as DOS compares names): the exact spelling when present, else the
// lowest in byte order.
bool find_host_name(const std::string& folder, const std::string& name, std::string* match);

// Writes all the bytes to fd, through EINTR: the number written, less after
// an error (errno then says which). Async-signal-safe, which is why its
// reason stays in errno: such a routine cannot build a text.
size_t write_all(int fd, const void* data, size_t size);

// Copies everything from one descriptor to another until the end of the
// input. False on an error, with *error its reason (the C library's text);
// *reader_gone (when given) says whether that was a write to a pipe that no
// one reads any more (EPIPE), which a caller may pass over in silence.
bool copy_all(int from, int to, std::string* error, bool* reader_gone = nullptr);
// Copies the file `from` into a new file `to` (never over an existing one,
// nor through a link; a FIFO never stalls the open), mode 0600, or with the
// mode and times of *keep when given. False with *error ("PATH: reason",
// the path the one that failed).
bool copy_file(const std::string& from, const std::string& to, const struct stat* keep, std::string* error);
// A program's file of this installation: `name` beside the running program
// (the build tree, or lib/tabrix for command.com), else in the
// installation's lib/tabrix (bin/../lib/tabrix). A regular file, executable
// when asked; empty when there is none.
std::string beside_own_program(const std::string& name, bool executable);
// One packet on a Unix packet socket with the descriptors in fds (at most
// PACKET_FDS_MAX) passed along; false on an error (never SIGPIPE).
constexpr size_t PACKET_FDS_MAX = 4;
bool send_packet(int socket, const std::string& packet, const std::vector<int>& fds = {});
// One packet of at most max bytes, and the descriptors passed along with it
// in *fds (close-on-exec, in the order sent). False at the end of the
// stream, on an error, or for a longer packet (nothing kept then: the
// descriptors that came are closed).
bool receive_packet(int socket, std::string* packet, std::vector<int>* fds, size_t max = 65536);
// Closes each descriptor of *fds that is not -1, and empties it.
void close_all(std::vector<int>* fds);
// The environment of this process without the variables whose "NAME=" text
// starts with one of the prefixes ("HOME=" for one variable, "DOS_DRIVE_" for
// a family).
std::vector<std::string> environment_except(std::initializer_list<const char*> prefixes);
// The null-terminated array of C strings of a list, for exec; valid while the
// list lives unchanged.
std::vector<char*> c_strings(std::vector<std::string>& list);

// How a child is started.
struct Spawn {
    std::vector<std::string> argv;  // argv[0] is the program: a path, or a name looked for along PATH
    std::vector<std::string> env;   // its whole environment
    std::string folder;             // its working folder; empty: ours
    bool search_path = false;       // look argv[0] up along our PATH
    // Descriptors for its standard input, output and error: -1 keeps ours,
    // NULL_DEVICE gives it /dev/null.
    int fds[3] = {-1, -1, -1};
    std::vector<int> keep_fds;     // more descriptors it keeps under their numbers (not closed on exec)
    bool die_with_parent = false;  // sent parent_death_signal when we end (checked after the fork)
    int parent_death_signal = SIGKILL;
    bool reset_caught_signals = true;            // what we catch goes back to the default; ignored stays ignored
    std::vector<int> default_signals;            // these go to the default action even when ignored
    const sigset_t* mask = nullptr;              // its signal mask; null: the one we had before spawn
    mode_t umask_bits = mode_t(-1);              // its umask; -1 keeps ours
    unsigned long long address_space_limit = 0;  // RLIMIT_AS in bytes; 0 keeps ours
};
constexpr int NULL_DEVICE = -2;

// A started child. report_fd is where it says why it could not run its
// program. failure is the C library's error number of a start that failed
// (in spawn or in started), 0 while none is known: the reason as a number,
// for the callers whose own contract hands a number on (system(), the disks'
// tool runs); everyone else takes the text.
struct Child {
    pid_t pid = -1;
    int report_fd = -1;
    int failure = 0;
};

// Forks and execs with every signal blocked in between, so that no handler
// of ours runs in the child. False with *error (when given: the C library's
// text, as strerror) when no child could be made; a child that cannot exec
// ends with status 127 and says why through started().
bool spawn(const Spawn& how, Child* child, std::string* error = nullptr);
// Waits until the child has exec'd or failed to, and closes the report:
// true when it runs its program; false with *error (when given: the C
// library's text) when it could not, or when spawn made no child.
bool started(Child* child, std::string* error = nullptr);

// Waits for a child to end, through EINTR; its wait status in *status.
// False on an error of waitpid.
bool wait_child(pid_t pid, int* status);
// Waits until the deadline (monotonic_ms) at most: true when it ended (its
// status in *status), false when it still runs. The end is seen at once
// (through a pidfd where the kernel has them).
bool wait_child_until(pid_t pid, int* status, long long deadline_ms);
// Kills the child (SIGKILL) and reaps it.
void kill_child(pid_t pid, int* status);
// The exit status a shell gives a child: its code, or 128 + its signal.
int shell_status(int wait_status);

// The bubblewrap arguments every sandbox of ours starts with: all namespaces
// new, no capabilities (even as root), ended with its parent, in a session of
// its own; /usr read-only with the links (or folders) of the root that lead
// into it (/bin, /lib, /lib64 ...), /dev, and an empty /tmp of tmp_bytes at
// most (a memory file system of the host's). What a sandbox shows besides is
// added after these.
std::vector<std::string> sandbox_system_args(unsigned long long tmp_bytes);

}  // namespace host
