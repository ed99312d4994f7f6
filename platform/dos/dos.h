// DOS services (INT 21h) of the host machine.
//
// Each call answers as DOS does: 0 when DOS clears the carry flag, otherwise
// the DOS error code it would leave in AX. Paths are DOS paths ("C:\TQ\X",
// "tq.cnf", "..\A"), resolved on the drives the machine maps.
#pragma once

#include <cstdint>
#include <cstdio>

// DOS error codes (the ones these services return).
enum : uint16_t {
    DOS_OK = 0,
    DOSERR_INVALID_FUNCTION = 1,
    DOSERR_FILE_NOT_FOUND = 2,
    DOSERR_PATH_NOT_FOUND = 3,
    DOSERR_TOO_MANY_OPEN = 4,
    DOSERR_ACCESS_DENIED = 5,
    DOSERR_INVALID_HANDLE = 6,
    DOSERR_INVALID_ACCESS = 12,  // an open mode other than 0, 1, 2
    DOSERR_INVALID_DRIVE = 15,
    DOSERR_CURRENT_DIRECTORY = 16,  // removing the current directory
    DOSERR_WRITE_PROTECT = 19,      // a write to a write-protected diskette
    DOSERR_CRC = 23,                // a read of a sector that could not be read (data error)
    DOSERR_SHARING_VIOLATION = 32,  // creating over a file that is open
};

// File attribute bits (4300h).
enum : uint16_t {
    DOSATTR_NORMAL = 0x00,
    DOSATTR_READONLY = 0x01,
    DOSATTR_HIDDEN = 0x02,
    DOSATTR_SYSTEM = 0x04,
    DOSATTR_DIRECTORY = 0x10,
    DOSATTR_ARCHIVE = 0x20,
};

// Open modes (3Dh, AL access bits).
enum : uint8_t {
    DOSOPEN_READ = 0,
    DOSOPEN_WRITE = 1,
    DOSOPEN_READWRITE = 2,
};

// 19h: current drive, 0 = A.
uint16_t dos_get_drive();
// 0Eh: select disk (0 = A). Returns the number of logical drives (LASTDRIVE, 26)
// as DOS does; an unmapped drive leaves the current drive unchanged.
uint16_t dos_select_disk(uint16_t drive);

// 3Bh, 39h, 3Ah: change, make, remove directory (one level).
uint16_t dos_chdir(const char* path);
uint16_t dos_mkdir(const char* path);
uint16_t dos_rmdir(const char* path);
// 47h: current directory of a drive (0 = default, 1 = A) without drive and
// leading backslash, into a 64-byte buffer.
uint16_t dos_getcwd(uint16_t drive, char* buffer64);

// 4300h: get file attributes; the programs' existence test.
uint16_t dos_get_attr(const char* path, uint16_t* attr);

// What tells one writing of a file from another: the file's identity on its
// disk and the moment it last changed, which no program can set (unlike the
// date 5701h sets). Callers keep it and hand it back to dos_written_since.
struct DosFileStamp {
    bool present;  // the path named a file when the stamp was taken
    uint64_t volume;
    uint64_t file;
    int64_t changed;
};
// Stamps the file a path names: DOS_OK, or the error dos_get_attr would give
// (2 or 3 when nothing is there); a directory or device is 5. present is
// false unless DOS_OK. Once it returns, any later writing of the file,
// however soon, gives another stamp.
uint16_t dos_file_stamp(const char* path, DosFileStamp* stamp);
// True when the path names a file now and that file was written, replaced
// or made after `before` was taken (any file counts when before had none).
bool dos_written_since(const char* path, const DosFileStamp* before);

// 3Ch, 3Dh, 3Fh, 40h, 3Eh, 41h.
uint16_t dos_create(const char* path, uint16_t attr, uint16_t* handle);
uint16_t dos_open(const char* path, uint8_t mode, uint16_t* handle);
uint16_t dos_read(uint16_t handle, void* buffer, uint16_t count, uint16_t* done);
// A full disk is not an error to DOS: the call succeeds with fewer bytes written.
uint16_t dos_write(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done);
uint16_t dos_close(uint16_t handle);
uint16_t dos_delete(const char* path);

// 5700h, 5701h: last-written date and time of an open file, as DOS words.
uint16_t dos_get_ftime(uint16_t handle, uint16_t* date, uint16_t* time);
uint16_t dos_set_ftime(uint16_t handle, uint16_t date, uint16_t time);

// 08h: console input without echo. Returns the byte read; an extended key reads
// as 0 and then its scan code. Ctrl-C, Ctrl-Break and the end of the input end
// the program as DOS's break handler does.
uint8_t dos_read_char();

// The C library's text-mode file stream over a DOS path: CR LF reads as "\n",
// Ctrl-Z ends the file. Null with errno set when it cannot be opened.
FILE* dos_fopen(const char* path, const char* mode);

// The C library's system(): runs the command line through the command
// processor (COMSPEC, else command.com along PATH) and waits. Returns the
// command's exit status, or -1 with errno set when no processor could start.
int dos_system(const char* command);

// 4Ch: end the program with an exit status (the C library's exit()).
[[noreturn]] void dos_exit(int status);

// The program's own entry point, called by the start-up code with the command
// tail split at blanks (argv[0] is the program's name).
int program_main(int argc, char** argv);

// A program's answer to a lone --help or --version, which the start-up code
// gives before the machine starts. --help prints the synopsis, the machine's
// settings, the example and the manual pages; --version the name and version.
struct ProgramUsage {
    const char* name;      // as --version names the program
    const char* synopsis;  // the first lines of --help
    const char* example;   // a command line with the machine it needs
    const char* pages;     // the manual pages to read
};
// Defined by a program that answers them, in the file of its program_main (the
// start-up code's reference is weak, so a library's copy would not be linked
// in); without it both words go to program_main like any other.
extern const ProgramUsage program_usage;
