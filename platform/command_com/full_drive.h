// DOSBox 0.74 reports a write that a full host disk refused as done and
// leaves the file empty or short. So what the writable drives hold is noted
// before a DOS program's run, and afterwards, on a drive whose file system
// refuses a write of ours, what the program wrote there, and only that, is
// removed: a file is judged by its identity (device and inode) and by its
// contents (size, modification time, a hash of a small one), never by its
// change time alone, which a rename, chmod, link or `touch -a` moves too.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace command_com {

// How much is noted before each run, at most: the entries (files and
// folders) of all the writable drives together (a walk of 20,000 takes
// some 65 ms), the size of a file whose contents are hashed, the files
// hashed and the bytes hashed in all (2,000 files of 2 KB some 15 ms).
constexpr int NOTED_ENTRIES_MAX = 20000;
constexpr off_t HASHED_FILE_MAX = 64 * 1024;
constexpr int HASHED_FILES_MAX = 2000;
constexpr long long HASHED_TOTAL_MAX = 4LL * 1024 * 1024;
// A DOS path holds at most 63 characters below the root, so a DOS program
// reaches no deeper than this many folders.
constexpr int DOS_DEPTH_MAX = 32;

typedef std::pair<dev_t, ino_t> FileId;

// A regular file as it was before the run.
struct FileBefore {
    std::vector<std::string> paths;  // below the drive's folder, '/' between names; several for hard links
    mode_t mode = 0;
    nlink_t links = 0;
    off_t size = 0;
    timespec mtime = {0, 0};
    bool hashed = false;  // small enough: hash is a 64-bit hash of its contents
    uint64_t hash = 0;
};

// A writable drive's folder before the run.
struct FolderBefore {
    std::string folder;
    // Every file a DOS path reaches was noted: one not noted is new. When
    // the bound cut the walk short, only a birth time proves a file new.
    bool complete = false;
    std::map<FileId, FileBefore> files;
    std::set<FileId> folders;
};

struct DrivesBefore {
    timespec taken = {0,
                      0};  // the coarse clock file times are set from, before the walk: no later file time is behind it
    std::vector<FolderBefore> folders;
};

// Notes the folders (empty ones stand for drives that are not looked at)
// within the bounds above, shared among them in their order.
DrivesBefore note_folders(const std::vector<std::string>& folders);

// What was done on a full drive after the run.
struct Settled {
    std::vector<std::string> removed;                               // what the program wrote
    std::vector<std::pair<std::string, std::string>> left_renamed;  // a file renamed during the run (old, new)
                                                                    // whose old name is taken
    std::vector<std::string> kept_changed;  // changed during the run, not provably by the program (or not removable)
    bool looked_at_all = true;              // false: more than the bound to look at
    bool trusted() const { return removed.empty() && kept_changed.empty() && looked_at_all; }
};

// After the run, on a folder whose file system refuses writes: removes each
// regular file that the run created (not noted before, born during the run,
// one link) or whose contents it rewrote (noted, now different and not
// merely grown by an append, its mode and links as they were); puts a noted
// file renamed during the run back under its old name when that is free;
// keeps and lists what changed otherwise. Renames are put back only when the
// folder's run is not trusted. All paths are below the folder, with '/'.
Settled settle_folder(const FolderBefore& before, const timespec& taken);

// The line that tells what settle_folder did on drive `letter`, naming the
// files (in DOS form, C:\PATH) in lists of about NAMED_MAX characters each,
// "and N more" after; empty when the run there is trusted.
constexpr size_t NAMED_MAX = 160;
std::string settled_line(char letter, const std::string& program_name, const Settled& settled);

}  // namespace command_com
