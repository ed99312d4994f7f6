// The font unpacker of the sample font disk: "TQFIFPK -o DIR NAME" writes the
// font file NAME from the font archive beside this program into the DOS
// directory DIR (typed with or without its closing backslash).
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "sample/common/extract.h"

static const char archive_name[] = "TQFONTS.ARC";

// The archive in the program's own folder, found without regard to case.
static std::string find_archive() {
    std::string self = sample::own_executable();
    size_t slash = self.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : self.substr(0, slash);
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (strcasecmp(e->d_name, archive_name) == 0 && (found.empty() || strcmp(e->d_name, found.c_str()) < 0))
                found = e->d_name;
        }
        closedir(d);
    }
    return found.empty() ? std::string() : folder + "/" + found;
}

int program_main(int argc, char** argv) {
    if (argc != 4 || strcmp(argv[1], "-o") != 0) {
        fprintf(stderr, "usage: TQFIFPK -o DIR NAME\n");
        return 2;
    }
    std::string dir = argv[2], name = argv[3];
    std::string path = find_archive();
    if (path.empty()) {
        fprintf(stderr, "%s not found\n", archive_name);
        return 1;
    }
    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_filename(a, path.c_str(), 16384) != ARCHIVE_OK) {
        fprintf(stderr, "%s: %s\n", archive_name, archive_error_string(a));
        archive_read_free(a);
        return 1;
    }
    int status = 1;
    bool found = false;
    archive_entry* entry;
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        std::string member = sample::entry_name(entry);
        if (strcasecmp(member.c_str(), name.c_str()) != 0) continue;
        found = true;
        std::string failure = sample::write_entry(a, entry, sample::dos_join(dir, name));
        if (failure.empty()) {
            printf("%s unpacked\n", name.c_str());
            status = 0;
        } else {
            fprintf(stderr, "%s\n", failure.c_str());
        }
        break;
    }
    if (!found) fprintf(stderr, "%s is not in %s\n", name.c_str(), archive_name);
    archive_read_free(a);
    return status;
}
