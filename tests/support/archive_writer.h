// Archives as people download them, written through libarchive for the
// tests: zip, 7z, a gzip or xz of one file, members of any kind and name.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace archives {

struct Entry {
    enum Type { FILE, FOLDER, SYMLINK, HARDLINK, FIFO };
    std::string path;  // as stored, even "../x" or "/abs"
    std::string data;  // a file's bytes; a link's target
    time_t mtime = 0;
    Type type = FILE;
    int perm = 0644;
};

// "zip", "zip-stored", "7z", "tar", "tar.gz", "gz" or "xz" (one file, no name kept
// but the compressor's own). A passphrase encrypts a zip (PKWARE's
// traditional encryption). Fails the test when libarchive cannot.
std::string write_archive(const std::string& format, const std::vector<Entry>& entries,
                          const std::string& passphrase = "");

// A stored zip that says its members are packed with Deflate64 (method 9).
std::string deflate64_zip(const std::vector<Entry>& entries);

}  // namespace archives
