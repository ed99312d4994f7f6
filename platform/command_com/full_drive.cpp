// What the writable drives held before a DOS program's run, and what is
// removed, put back or kept on a full one afterwards.
#include "platform/command_com/full_drive.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace command_com {

namespace {

bool not_before(const timespec& t, const timespec& start) {
    return t.tv_sec > start.tv_sec || (t.tv_sec == start.tv_sec && t.tv_nsec >= start.tv_nsec);
}

bool same_time(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Opens a file to read without moving its access time where we may.
int open_to_read(int dir, const char* name) {
    int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int fd = openat(dir, name, flags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = openat(dir, name, flags);
    return fd;
}

// A 64-bit hash of contents, eight bytes at a time in four lanes (the
// rounds of xxHash64): some 10 GB/s, where a byte at a time made 1.
struct ContentsHash {
    static constexpr uint64_t P1 = 11400714785074694791ULL, P2 = 14029467366897019727ULL, P3 = 1609587929392839161ULL,
                              P4 = 9650029242287828579ULL, P5 = 2870177450012600261ULL;
    uint64_t lane[4] = {P1 + P2, P2, 0, 0 - P1};
    uint64_t total = 0;

    static uint64_t rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    static uint64_t word(const unsigned char* p) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static uint64_t round(uint64_t acc, uint64_t w) { return rotl(acc + w * P2, 31) * P1; }
    static uint64_t merge(uint64_t h, uint64_t acc) { return (h ^ round(0, acc)) * P1 + P4; }

    // Every call but the last takes a whole number of 32-byte stripes.
    void add(const unsigned char* p, size_t n) {
        total += n;
        for (; n >= 32; p += 32, n -= 32)
            for (int i = 0; i < 4; ++i) lane[i] = round(lane[i], word(p + 8 * i));
        tail = p;
        tail_size = n;
    }
    uint64_t finish() const {
        uint64_t h =
            total < 32 ? lane[2] + P5 : rotl(lane[0], 1) + rotl(lane[1], 7) + rotl(lane[2], 12) + rotl(lane[3], 18);
        if (total >= 32)
            for (uint64_t l : lane) h = merge(h, l);
        h += total;
        const unsigned char* p = tail;
        size_t n = tail_size;
        for (; n >= 8; p += 8, n -= 8) h = rotl(h ^ round(0, word(p)), 27) * P1 + P4;
        for (; n > 0; ++p, --n) h = rotl(h ^ (*p * P5), 11) * P1;
        h = (h ^ (h >> 33)) * P2;
        h = (h ^ (h >> 29)) * P3;
        return h ^ (h >> 32);
    }

    const unsigned char* tail = nullptr;
    size_t tail_size = 0;
};

// The hash of the first `size` bytes of the file at dir/name, which must be
// the regular file `id` and hold them; false when it cannot be read so.
bool hash_of(int dir, const char* name, const FileId& id, off_t size, uint64_t* hash) {
    int fd = open_to_read(dir, name);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == id.first && st.st_ino == id.second &&
              st.st_size >= size;
    ContentsHash h;
    off_t left = size;
    unsigned char buf[16384];  // a whole number of stripes
    while (ok && left > 0) {
        // The buffer filled whole, so that only the last part has a tail.
        size_t want = size_t(std::min<off_t>(left, off_t(sizeof buf))), got = 0;
        while (got < want) {
            ssize_t n = read(fd, buf + got, want - got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += size_t(n);
        }
        if (got < want) {
            ok = false;
            break;
        }
        h.add(buf, got);
        left -= off_t(got);
        if (left == 0) *hash = h.finish();  // before buf goes
    }
    if (ok && size == 0) *hash = h.finish();
    close(fd);
    return ok;
}

struct Noting {
    int entries_left = NOTED_ENTRIES_MAX;
    int hashes_left = HASHED_FILES_MAX;
    long long hash_left = HASHED_TOTAL_MAX;
};

// Notes the folder fd (which this closes) and below, on its file system,
// never through a link, down to the depth a DOS path reaches.
void note_tree(int fd, const std::string& prefix, dev_t dev, int depth, Noting* n, FolderBefore* out) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        out->complete = false;
        return;
    }
    std::vector<std::string> folders;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (n->entries_left <= 0) {
            out->complete = false;
            break;
        }
        --n->entries_left;
        struct stat st;
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) out->complete = false;
            continue;
        }
        if (st.st_dev != dev) continue;
        FileId id(st.st_dev, st.st_ino);
        if (S_ISDIR(st.st_mode)) {
            out->folders.insert(id);
            if (depth < DOS_DEPTH_MAX) folders.push_back(name);
            continue;
        }
        if (!S_ISREG(st.st_mode)) continue;
        FileBefore& f = out->files[id];
        f.paths.push_back(prefix + name);
        if (f.paths.size() > 1) continue;
        f.mode = st.st_mode;
        f.links = st.st_nlink;
        f.size = st.st_size;
        f.mtime = st.st_mtim;
        if (st.st_size <= HASHED_FILE_MAX && st.st_size <= n->hash_left && n->hashes_left > 0) {
            f.hashed = hash_of(dirfd(dir), name.c_str(), id, st.st_size, &f.hash);
            n->hash_left -= st.st_size;
            --n->hashes_left;
        }
    }
    for (const std::string& name : folders) {
        int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            note_tree(sub, prefix + name + "/", dev, depth + 1, n, out);
        } else if (errno != ENOENT) {
            out->complete = false;
        }
    }
    closedir(dir);
}

// A file as it is after the run.
struct FileNow {
    std::string path;
    FileId id;
    mode_t mode;
    nlink_t links;
    off_t size;
    timespec mtime, ctime, btime;
    bool born_known;  // the file system keeps birth times
};

timespec from_statx(const statx_timestamp& t) {
    timespec ts;
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
}

// Lists the regular files below the folder fd (which this closes) as note_tree
// walks; false in *all when more than `*left` entries were there.
void look_tree(int fd, const std::string& prefix, dev_t dev, int depth, long* left, std::vector<FileNow>* out,
               bool* all) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        *all = false;
        return;
    }
    std::vector<std::string> folders;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (*left <= 0) {
            *all = false;
            break;
        }
        --*left;
        struct statx sx;
        if (statx(dirfd(dir), name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
            if (errno != ENOENT) *all = false;
            continue;
        }
        if (makedev(sx.stx_dev_major, sx.stx_dev_minor) != dev) continue;
        if (S_ISDIR(sx.stx_mode)) {
            if (depth < DOS_DEPTH_MAX) folders.push_back(name);
            continue;
        }
        if (!S_ISREG(sx.stx_mode)) continue;
        FileNow f;
        f.path = prefix + name;
        f.id = FileId(dev, ino_t(sx.stx_ino));
        f.mode = sx.stx_mode;
        f.links = sx.stx_nlink;
        f.size = off_t(sx.stx_size);
        f.mtime = from_statx(sx.stx_mtime);
        f.ctime = from_statx(sx.stx_ctime);
        f.born_known = (sx.stx_mask & STATX_BTIME) != 0;
        f.btime = f.born_known ? from_statx(sx.stx_btime) : timespec{0, 0};
        out->push_back(f);
    }
    for (const std::string& name : folders) {
        int sub = openat(dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
            look_tree(sub, prefix + name + "/", dev, depth + 1, left, out, all);
        } else if (errno != ENOENT) {
            *all = false;
        }
    }
    closedir(dir);
}

// The folder that holds path (below root), opened without following a
// link; -1 when there is none. *leaf is the last name.
int open_parent(int root, const std::string& path, std::string* leaf) {
    int fd = fcntl(root, F_DUPFD_CLOEXEC, 0);
    size_t at = 0;
    for (size_t slash; fd >= 0 && (slash = path.find('/', at)) != std::string::npos; at = slash + 1) {
        int sub = openat(fd, path.substr(at, slash - at).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = sub;
    }
    *leaf = path.substr(at);
    return fd;
}

// The file at dir/leaf is still f as looked at.
bool still(int dir, const std::string& leaf, const FileNow& f) {
    struct stat st;
    return fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_dev == f.id.first && st.st_ino == f.id.second && st.st_size == f.size &&
           same_time(st.st_mtim, f.mtime);
}

bool remove_file(int root, const FileNow& f) {
    std::string leaf;
    int dir = open_parent(root, f.path, &leaf);
    if (dir < 0) return false;
    bool ok = still(dir, leaf, f) && unlinkat(dir, leaf.c_str(), 0) == 0;
    close(dir);
    return ok;
}

// f back under the name `old` when that is free.
bool rename_back(int root, const FileNow& f, const std::string& old) {
    std::string leaf, old_leaf;
    int dir = open_parent(root, f.path, &leaf);
    int old_dir = open_parent(root, old, &old_leaf);
    struct stat st;
    bool ok = dir >= 0 && old_dir >= 0 && still(dir, leaf, f) &&
              fstatat(old_dir, old_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
              renameat2(dir, leaf.c_str(), old_dir, old_leaf.c_str(), RENAME_NOREPLACE) == 0;
    if (dir >= 0) close(dir);
    if (old_dir >= 0) close(old_dir);
    return ok;
}

enum class Verdict { KEEP, REMOVE, CHANGED, RENAMED };

// What the run did to the file f (root: the folder, to hash it again).
Verdict judge(const FolderBefore& before, const timespec& taken, int root, const FileNow& f,
              const std::map<FileId, int>& names_now) {
    // (An inode number that a file removed during the run left to a new one
    // is judged as that file rewritten: a birth time cannot tell, as file
    // times may run ahead of the coarse clock that `taken` was read from.)
    auto it = before.files.find(f.id);
    if (it == before.files.end()) {
        bool born = f.born_known ? not_before(f.btime, taken) : before.complete;
        if (born && f.links == 1 && not_before(f.ctime, taken) && not_before(f.mtime, taken)) return Verdict::REMOVE;
        return not_before(f.mtime, taken) ? Verdict::CHANGED : Verdict::KEEP;
    }
    const FileBefore& b = it->second;
    bool same = f.size == b.size && same_time(f.mtime, b.mtime);
    bool grown = false;
    if (!same && b.hashed && f.size >= b.size) {
        // Its old contents are all still there: written again as they were, or appended to.
        std::string leaf;
        int dir = open_parent(root, f.path, &leaf);
        uint64_t h = 0;
        bool intact = dir >= 0 && hash_of(dir, leaf.c_str(), f.id, b.size, &h) && h == b.hash;
        if (dir >= 0) close(dir);
        if (intact) {
            same = f.size == b.size;
            grown = !same;
        }
    }
    if (same) {
        auto now = names_now.find(f.id);
        bool moved = b.paths.size() == 1 && b.paths[0] != f.path && now != names_now.end() && now->second == 1;
        return moved ? Verdict::RENAMED : Verdict::KEEP;
    }
    // Grown past contents it kept, changed in mode or links (a hand other
    // than DOSBox's), or larger with nothing to compare: not provably the
    // program's rewriting.
    if (grown || f.mode != b.mode || f.links != b.links || (!b.hashed && f.size >= b.size)) return Verdict::CHANGED;
    return Verdict::REMOVE;
}

std::string dos_form(char letter, const std::string& path) {
    std::string s = std::string(1, letter) + ":\\" + path;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The names, in order, up to about NAMED_MAX characters, then "and N more".
std::string some_of(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string text;
    size_t shown = 0;
    for (; shown < names.size(); ++shown) {
        std::string next = (shown ? ", " : "") + names[shown];
        if (shown > 0 && text.size() + next.size() > NAMED_MAX) break;
        text += next;
    }
    if (shown < names.size()) text += " and " + std::to_string(names.size() - shown) + " more";
    return text;
}

}  // namespace

DrivesBefore note_folders(const std::vector<std::string>& folders) {
    DrivesBefore d;
    clock_gettime(CLOCK_REALTIME_COARSE, &d.taken);
    Noting n;
    for (const std::string& folder : folders) {
        FolderBefore f;
        f.folder = folder;
        int fd = folder.empty() ? -1 : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (fd >= 0 && fstat(fd, &st) == 0) {
            f.complete = true;
            note_tree(fd, "", st.st_dev, 0, &n, &f);
        } else if (fd >= 0) {
            close(fd);
        }
        d.folders.push_back(std::move(f));
    }
    return d;
}

Settled settle_folder(const FolderBefore& before, const timespec& taken) {
    Settled s;
    int root = taken.tv_sec > 0 ? open(before.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    struct stat st;
    if (root < 0 || fstat(root, &st) != 0) {  // no folder, or no time of the note: nothing is proved
        if (root >= 0) close(root);
        s.looked_at_all = false;
        return s;
    }
    std::vector<FileNow> now;
    long left = 10L * NOTED_ENTRIES_MAX;  // a full drive is looked at further than the note goes
    int walk = fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (walk >= 0) {
        look_tree(walk, "", st.st_dev, 0, &left, &now, &s.looked_at_all);
    } else {
        s.looked_at_all = false;
    }
    std::map<FileId, int> names_now;
    for (const FileNow& f : now) ++names_now[f.id];
    std::vector<Verdict> verdicts;
    for (const FileNow& f : now) verdicts.push_back(judge(before, taken, root, f, names_now));
    for (size_t i = 0; i < now.size(); ++i) {
        if (verdicts[i] == Verdict::REMOVE) {
            (remove_file(root, now[i]) ? s.removed : s.kept_changed).push_back(now[i].path);
        } else if (verdicts[i] == Verdict::CHANGED) {
            s.kept_changed.push_back(now[i].path);
        }
    }
    // A run that is not trusted is undone as far as it can be: a user's file
    // that it only renamed (as installers keep the old one) gets its name back.
    if (!s.trusted()) {
        for (size_t i = 0; i < now.size(); ++i) {
            if (verdicts[i] != Verdict::RENAMED) continue;
            const std::string& old = before.files.at(now[i].id).paths[0];
            if (!rename_back(root, now[i], old)) s.left_renamed.push_back({old, now[i].path});
        }
    }
    close(root);
    return s;
}

std::string settled_line(char letter, const std::string& program_name, const Settled& settled) {
    if (settled.trusted()) return "";
    auto dos_names = [letter](const std::vector<std::string>& paths) {
        std::vector<std::string> names;
        for (const std::string& p : paths) names.push_back(dos_form(letter, p));
        return some_of(names);
    };
    std::string line = std::string("Drive ") + letter + ": is full: ";
    if (!settled.removed.empty()) {
        line += "the files " + program_name + " wrote there are removed: " + dos_names(settled.removed);
    } else {
        line += "what " + program_name + " wrote there cannot be checked";
    }
    if (!settled.left_renamed.empty()) {
        std::vector<std::string> pairs;
        for (const auto& r : settled.left_renamed)
            pairs.push_back(dos_form(letter, r.first) + " as " + dos_form(letter, r.second));
        line += "; left renamed: " + some_of(pairs);
    }
    if (!settled.kept_changed.empty()) line += "; changed during the run, kept: " + dos_names(settled.kept_changed);
    if (!settled.looked_at_all) line += "; not every file there was looked at";
    return line;
}

}  // namespace command_com
