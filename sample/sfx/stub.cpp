// The stub of a self-unpacking packed file: "NAME -o DIR" writes the members
// of the archive appended to this program into the DOS directory DIR.
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "sample/common/extract.h"
#include "sample/sfx/sfx_format.h"

// Returns the exit status 1, so callers can report and leave in one statement.
static int fail(const std::string& message) {
    fprintf(stderr, "%s\n", message.c_str());
    return 1;
}

int program_main(int argc, char** argv) {
    if (argc != 3 || strcmp(argv[1], "-o") != 0) return fail("usage: packed-file -o DIR");
    std::string dir = argv[2];

    std::ifstream in(sample::own_executable(), std::ios::binary);
    // The whole program is held in memory. libarchive reads straight from this buffer, so it must
    // outlive the archive handle.
    std::vector<char> self((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (self.size() < sample::SFX_TRAILER_SIZE) return fail("no archive in this file");
    const char* trailer = self.data() + self.size() - sample::SFX_TRAILER_SIZE;
    if (memcmp(trailer, sample::SFX_MAGIC, sizeof sample::SFX_MAGIC) != 0) return fail("no archive in this file");
    uint64_t offset = 0;
    // Goes from the highest byte down, as the number is stored least significant first: bytes 00
    // 50 01 and five zeros give 15000h.
    for (int i = 7; i >= 0; i--) offset = (offset << 8) | static_cast<unsigned char>(trailer[8 + i]);
    size_t end = self.size() - sample::SFX_TRAILER_SIZE;
    // Keeps end - offset below from wrapping around.
    if (offset > end) return fail("damaged archive");

    archive* a = archive_read_new();
    archive_read_support_format_all(a);
    archive_read_support_filter_all(a);
    if (archive_read_open_memory(a, self.data() + offset, end - offset) != ARCHIVE_OK)
        return fail(std::string("archive: ") + archive_error_string(a));
    int status = 0;
    archive_entry* entry;
    int r;
    // Moving to the next header skips whatever data write_entry() left unread, so one failed
    // member does not stop the others; status remembers the failure.
    while ((r = archive_read_next_header(a, &entry)) == ARCHIVE_OK) {
        if (archive_entry_filetype(entry) != AE_IFREG) continue;
        std::string name = sample::entry_name(entry);
        std::string target = sample::dos_join(dir, name);
        printf("  unpacking %s\n", name.c_str());
        std::string failure = sample::write_entry(a, entry, target);
        if (!failure.empty()) {
            fprintf(stderr, "%s\n", failure.c_str());
            status = 1;
        }
    }
    // Only ARCHIVE_EOF is a normal end. Any other result sets the exit status to 1, but members
    // already written stay on the disk.
    if (r != ARCHIVE_EOF) status = fail(std::string("archive: ") + archive_error_string(a));
    archive_read_free(a);
    return status;
}
