// Writing archive members to DOS paths, for the sample disks' unpackers.
#pragma once

#include <string>

struct archive;
struct archive_entry;

namespace sample {

// The host path of the running program (/proc/self/exe).
std::string own_executable();
// A DOS directory as the user typed it, with or without its closing
// backslash, followed by a file name.
std::string dos_join(const std::string& dir, const std::string& name);
// Writes the data of the entry just read to a DOS path, through the DOS
// services, and gives it the entry's time stamp. Empty on success, else what
// went wrong; a file left half written is deleted.
std::string write_entry(archive* a, archive_entry* entry, const std::string& dos_path);
// The base name of an archive entry's path: what follows its last '/', '\\'
// or ':', so that no member is written outside the directory.
std::string entry_name(archive_entry* entry);

}  // namespace sample
