// The installer's shared state and the routines its modules call on each other.
#pragma once

#include <cstddef>

enum { PATH_SIZE = 100, LINK_SIZE = 108 };

// The configuration file, and the link file that names its directory.
constexpr char CONFIG_FILE_NAME[] = "tq.cnf";
constexpr char LINK_FILE_NAME[] = "tqlink.dir";

struct InstallOptions {
    const char* dest_typed;     // argument 1 as typed ("" when missing)
    char dest_path[PATH_SIZE];  // argument 1 ending in a backslash
    int keep_config;            // /C
    int install_runtime;        // /R
    int install_tutorial;       // /T
    int use_link;               // a link argument was given
    char link_path[LINK_SIZE];  // its directory; a backslash is added later
    int source_drive;           // 'A' + current drive at start
    int disk_number;            // diskette expected in the source drive
};

extern InstallOptions options;

// Prints the message and ends the program with status 1; nothing is undone.
[[noreturn]] void abort_install(const char* format, const char* argument);
// One key from the console; both halves of an extended key are taken.
void wait_for_key();

// Path helpers (paths.cpp).
// Joins a directory (ending in a separator) and a name into out.
// False when the result would not fit.
bool join_path(char* out, size_t size, const char* dir, const char* name);
// DOS takes / as well as \ between names: either one closes a directory
// name, so that no name gets a second separator.
bool ends_in_separator(const char* path);
// Adds the closing backslash to a directory name that has no separator at its end.
void close_directory(char* dir, size_t size);
// A path that names a drive, and not the source drive.
bool on_other_drive(const char* path);
// The DOS attribute query, the installer's existence test.
bool path_exists(const char* path);

// Arguments that would overflow a buffer or change the unpack command are
// refused before anything is created.
bool destination_acceptable(const char* dest);
// The longest dest_path the file table allows.
size_t dest_path_limit();
void check_argument_lengths(int argc, char** argv);
// One argument from the second on; ends the program when it is refused.
void parse_switch(const char* s);

// The link directory, its link file, and where TQ.CNF goes.
void check_link_directory();

// The diskettes, the file table and the closing messages. False when a file
// of the installation is missing at the end.
bool install_diskettes();
