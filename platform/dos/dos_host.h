// Inside the host layer: the DOS room's state and the path resolution that
// command.com shares. Nothing above platform/ includes this.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

constexpr int DRIVE_COUNT = 26;
// DOS's default FILES=20: handles 0-4 are the standard devices.
constexpr int HANDLE_COUNT = 20;
constexpr int FIRST_FILE_HANDLE = 5;
// 47h hands the directory out in 64 bytes with its terminator.
constexpr size_t CWD_MAX = 63;

struct DosDrive {
    std::vector<std::string> disks;        // host folders; empty: not mapped
    size_t disk = 0;                       // the one in the drive
    std::vector<std::string> cwd;          // components below the root, host spellings
    bool warned = false;                   // the "is not set" line was written
};

struct DosHandle {
    bool open = false;
    int fd = -1;
    uint8_t access = 0;                    // DOSOPEN_*
    bool owned = false;                    // fd is closed with the handle
};

struct DosState {
    bool ready = false;
    DosDrive drives[DRIVE_COUNT];
    int current = 0;
    DosHandle handles[HANDLE_COUNT];
};

// Reads the settings on first use when reset_dos() was not called.
DosState& dos_state();

bool drive_mapped(int drive);
// The root of the disk in the drive.
std::string drive_root(int drive);
// True when the disk in the drive takes no writes (a diskette image).
bool drive_write_protected(int drive);
// Writes the one line about an unmapped drive, once per drive.
void warn_unmapped(int drive);
// Host folder of a list of components below a drive's root; false when one of
// them is missing or not a folder. spelled, when given, gets each component
// as the host spells it.
bool host_folder(int drive, const std::vector<std::string>& components, std::string* folder,
                 std::vector<std::string>* spelled = nullptr);
// A host folder and a name in it.
std::string join(const std::string& folder, const std::string& name);
// Length of components written as a DOS path below the root (A\B\C).
size_t joined_length(const std::vector<std::string>& parts);

// A DOS path resolved on the host.
struct DosPath {
    int drive = 0;
    std::vector<std::string> components;   // below the root; the folders in host spelling
    std::string dir;                       // host folder that holds it (the root itself for the root)
    std::string host;                      // host path of the entry (the match, else dir/name)
    bool root = false;                     // names the drive's root
    bool trailing = false;                 // written with a separator at the end
    bool nul = false;                      // the null device
    bool exists = false;
    bool is_dir = false;
    bool read_only = false;                // no write permission bit on the host
};

// Resolves a DOS path: 0, or DOSERR_INVALID_DRIVE (unmapped drive) or
// DOSERR_PATH_NOT_FOUND (a refused name, a folder on the way missing).
uint16_t resolve_dos_path(const char* path, DosPath* out);

// The entry of a host folder whose name matches without regard to letter case:
// the exact spelling when present, else the lowest in byte order.
bool find_host_name(const std::string& folder, const std::string& name, std::string* match);

// True for a name that DOS takes as a component.
bool valid_dos_name(const std::string& name);

// The host file descriptor behind a DOS handle, -1 when not open.
int dos_handle_fd(uint16_t handle);
// Opens a file for appending with the given DOS access, creating it when
// missing; the file pointer is at its end.
uint16_t dos_open_append(const char* path, uint8_t access, uint16_t* handle);

// The host folder of the current directory of the current drive.
std::string current_host_folder();
// "C:\TQ" for the current drive and directory.
std::string current_dos_directory();
// The DOS_DRIVE_* settings as the caller has them now (the disk in each drive
// first), for a child process.
std::vector<std::pair<std::string, std::string>> drive_environment();

// Maps a DOS error to the C library's errno.
int errno_for_dos_error(uint16_t error);

// Removes the private temporary folders this run made. Called on the way out
// of a signal handler too: system calls only, no heap, no locks.
void discard_private_folders();

}  // namespace host
