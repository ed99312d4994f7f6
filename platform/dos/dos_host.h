// Inside the host layer: the DOS room's state and the path resolution that
// command.com shares. Nothing above platform/ includes this.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"  // join, inside_root, find_host_name

namespace host {

constexpr int DRIVE_COUNT = 26;
// DOS's default FILES=20: handles 0-4 are the standard devices.
constexpr int HANDLE_COUNT = 20;
constexpr int FIRST_FILE_HANDLE = 5;
// 47h hands the directory out in 64 bytes with its terminator.
constexpr size_t CWD_MAX = 63;

// The current drive (0 = A:), reading the settings on first use.
int current_drive();
// A drive's current directory: its components below the root, host
// spellings; empty for the root or an unmapped drive.
const std::vector<std::string>& drive_directory(int drive);
// The mapped drive whose root holds a real host path (the deepest root when
// several do; with writable_only, only drives that take writes), or -1. Its
// components below that root go to *below.
int drive_of_host_path(const std::string& real_path, std::vector<std::string>* below, bool writable_only = false);

bool drive_mapped(int drive);
// The root of the disk in the drive. For disks joined with '+' it is the
// last one's root, the one whose files win; drive_roots has them all.
std::string drive_root(int drive);
// The roots of the disk in the drive in the order its names are looked up
// in: the last one first. One root unless disks are joined with '+'.
std::vector<std::string> drive_roots(int drive);
// True when the disk in the drive takes no writes (a diskette image, disks
// joined with '+').
bool drive_write_protected(int drive);
// Ends the DOSBox session that a command processor keeps for our DOS
// programs, and waits for its private folder to go; done at exit too.
void end_dos_session();
// True when every disk in the drive is an image's (or a device's) files as
// they were read: a private folder that nothing changes while it is used.
bool drive_is_fixed(int drive);
// True when the disk in the drive is host folders as given, joined or not:
// no diskette image, device or other disk whose files were put into a
// private folder for it, and no stand-in. Only such a drive may hold host
// programs that the user put there as such.
bool drive_is_host_folder(int drive);
// True when a real host path lies among the files of a disk now in a drive
// that is no host folder (an image's extracted files, those of any part of
// disks joined with '+'): for a folder that no DOS path names, such as one
// of PATH.
bool inside_disk_files(const std::string& real_path);
// Writes the one line about an unmapped drive, once per drive.
void warn_unmapped(int drive);
// Host folder of a list of components below a drive's root; false when one of
// them is missing or not a folder (*error DOSERR_PATH_NOT_FOUND), or is a
// link that leads off the drive (*error DOSERR_ACCESS_DENIED). spelled, when
// given, gets each component as the host spells it.
bool host_folder(int drive, const std::vector<std::string>& components, std::string* folder,
                 std::vector<std::string>* spelled = nullptr, uint16_t* error = nullptr);
// The same below one root of the drive.
bool folder_below(const std::string& root, const std::vector<std::string>& components, std::string* folder,
                  std::vector<std::string>* spelled = nullptr, uint16_t* error = nullptr);
// Length of components written as a DOS path below the root (A\B\C).
size_t joined_length(const std::vector<std::string>& parts);

// A DOS path resolved on the host.
struct DosPath {
    int drive = 0;
    std::vector<std::string> components;  // below the root; the folders in host spelling
    std::string dir;                      // host folder that holds it (the root itself for the root)
    std::string host;                     // host path of the entry (the match, else dir/name; a link's end)
    std::string entry;                    // host path of the name itself (a link, not where it leads)
    bool root = false;                    // names the drive's root
    bool trailing = false;                // written with a separator at the end
    bool nul = false;                     // the null device
    bool exists = false;
    bool is_dir = false;
    bool read_only = false;  // no write permission bit on the host
    bool special = false;    // neither a regular file nor a folder (a FIFO, a device)
};

// Resolves a DOS path: 0, or DOSERR_INVALID_DRIVE (unmapped drive),
// DOSERR_PATH_NOT_FOUND (a refused name, a folder on the way missing) or
// DOSERR_ACCESS_DENIED (a symbolic link that dangles or leads off the drive).
// Each name is cut to 8.3 as DOS cuts it; host is the real path of what a
// link inside the drive leads to.
uint16_t resolve_dos_path(const char* path, DosPath* out);

// True for a name that DOS takes as a component. Bytes 80h-FFh are spelled
// raw on the host, as DOSBox spells them; since DOSBox 0.74 opens and makes
// no name with one of them but A0h, BDh, E5h, F6h and FFh, the others are
// refused here too, so that no name is made that a DOS program cannot reach.
bool valid_dos_name(const std::string& name);
// At start-up of a program (not of command.com): a command-line argument
// such as C:TQSUB (a drive, then no separator) is most likely a path whose
// backslash the shell took: one line on standard error says so, for the
// first such argument. Also arms the line about a drive A: taken from a
// working folder that holds no DOS program, given at the first file that
// is not found there. Nothing for a child on its parent's machine.
void startup_hints(int argc, char** argv);
// After a name could not be made: when the path holds a byte that
// valid_dos_name refuses, one line on standard error says so (once a run).
void warn_unreachable_name(const char* path);
// The name as DOS stores it: at most 8 characters, then an extension of at
// most 3; a trailing dot means no extension. Empty for a name with two dots.
std::string dos_short_name(const std::string& name);

// The host file descriptor behind a DOS handle, -1 when not open.
int dos_handle_fd(uint16_t handle);
// True when the handle is open on a disk that takes no writes.
bool dos_handle_write_protected(uint16_t handle);
// Opens a file for appending with the given DOS access, creating it when
// missing; the file pointer is at its end.
uint16_t dos_open_append(const char* path, uint8_t access, uint16_t* handle);

// The host folder of the current directory of the current drive.
std::string current_host_folder();
// "C:\TQ" for the current drive and directory.
std::string current_dos_directory();
// The caller's machine for a child process: DOS_MACHINE (this process as its
// writer, every drive's disks as given with the images' extracted files, the
// disk in it and its directory, the current drive, in a form that survives
// any host path), and DOS_DRIVE_* (the disk in each drive first)
// and DOS_CWD wherever those can express it, for host programs of others.
std::vector<std::pair<std::string, std::string>> drive_environment();

// The environment of a child: this process's without its machine settings,
// then drive_environment().
std::vector<std::string> child_environment();

// The private folder, handed to a child in DOS_MACHINE when a drive holds an
// image: the child makes its own inside it, so that what a child leaves
// goes when this program ends, and it uses the images' files extracted here
// while the images match. Empty when no drive needs one.
std::string private_folder_for_children();

// A host path taken from the working folder, made absolute, so that a child
// started in another folder names the same file; empty when the working
// folder cannot be read (an absolute or empty path comes back as it is).
std::string absolute_path(const std::string& path);
// The first regular, executable file of that name in a folder of PATH (an
// empty entry is the working folder), made absolute, so that a child
// started elsewhere runs the same file; empty when there is none.
std::string find_on_path(const std::string& name);

// Maps a DOS error to the C library's errno.
int errno_for_dos_error(uint16_t error);

}  // namespace host
