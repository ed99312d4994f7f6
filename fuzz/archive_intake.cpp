// The archive intake on any bytes: it never crashes, and what it gives is
// bounded: at most ARCHIVE_MEMBERS_MAX members, each at most a diskette,
// ARCHIVE_BYTES_MAX in all, every path inside the archive (no absolute path,
// no "..", no empty part), its images in natural order and its files only
// when it has no image; a refusal is one line naming the archive. An
// archive of files written as a folder disk stays inside its folder (no
// link, nothing executable) and is removed without a trace.
//
// Input: the archive's bytes (zip, 7z, gzip, xz, tar, or anything else).
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/disks/intake.h"
#include "platform/process.h"

namespace {

void check_path(const std::string& path) {
    FUZZ_CHECK(!path.empty() && path[0] != '/' && path.back() != '/', "a member's path leaves the archive: " + path);
    size_t at = 0;
    while (at <= path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(at, end - at);
        FUZZ_CHECK(!part.empty() && part != "." && part != "..", "a member's path leaves the archive: " + path);
        at = end + 1;
    }
}

// Every entry under `folder`: a folder or a plain file, never executable.
void check_tree(const std::string& folder, int depth) {
    FUZZ_CHECK(depth < 200, "a folder disk deeper than its paths");
    DIR* dir = opendir(folder.c_str());
    FUZZ_CHECK(dir, "a folder of the folder disk cannot be read: " + folder);
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string path = folder + "/" + name;
        struct stat st;
        FUZZ_CHECK(lstat(path.c_str(), &st) == 0, "an entry vanished: " + path);
        FUZZ_CHECK(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode), "a folder disk holds a link or device: " + path);
        if (S_ISREG(st.st_mode)) FUZZ_CHECK((st.st_mode & 0111) == 0, "a file from an archive is executable: " + path);
        if (S_ISDIR(st.st_mode)) check_tree(path, depth + 1);
    }
    closedir(dir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    host::ArchiveRead read;
    std::string error;
    if (!host::unpack_archive(data, size, "set.zip", &read, &error)) {
        FUZZ_CHECK(error.rfind("set.zip", 0) == 0, "a refusal that does not name the archive: " + error);
        FUZZ_CHECK(error.find('\n') == std::string::npos, "a refusal of more than one line: " + error);
        FUZZ_CHECK(error.size() < 600, "a refusal too long for one line: " + error);
        return 0;
    }
    FUZZ_CHECK(read.images.empty() || read.files.empty(), "images and a folder disk at once");
    FUZZ_CHECK(!read.images.empty() || !read.files.empty(), "an archive taken that holds no disk");
    FUZZ_CHECK(read.images.size() + read.files.size() <= host::ARCHIVE_MEMBERS_MAX, "more members than the bound");
    unsigned long long total = 0;
    for (const std::vector<host::ArchiveMember>* list : {&read.images, &read.files})
        for (const host::ArchiveMember& m : *list) {
            check_path(m.path);
            FUZZ_CHECK(m.bytes.size() <= size_t(host::IMAGE_MAX_BYTES), "a member larger than a diskette: " + m.path);
            FUZZ_CHECK(!m.folder || m.bytes.empty(), "a folder with bytes: " + m.path);
            total += m.bytes.size();
        }
    FUZZ_CHECK(total <= host::ARCHIVE_BYTES_MAX, "more bytes than the bound");
    for (size_t i = 1; i < read.images.size(); ++i)
        FUZZ_CHECK(!host::natural_less(read.images[i].path, read.images[i - 1].path), "images out of natural order");
    if (read.files.empty()) return 0;

    std::string folder = fuzz::scratch() + "/disk";
    FUZZ_CHECK(mkdir(folder.c_str(), 0700) == 0, "the scratch folder cannot be made");
    bool written = host::write_folder_disk(read, folder, "set.zip", &error);
    if (written) check_tree(folder, 0);
    FUZZ_CHECK(written || error.rfind("set.zip", 0) == 0, "a failure that does not name the archive: " + error);
    FUZZ_CHECK(host::remove_tree(folder.c_str()), "the folder disk cannot be removed");
    struct stat st;
    FUZZ_CHECK(lstat(folder.c_str(), &st) != 0, "the folder disk left something behind");
    return 0;
}
