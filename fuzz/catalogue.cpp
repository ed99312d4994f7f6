// The font catalogue TQFIF.DOC as any file at all: the loader keeps at most
// 100 entries, each a line of the file within its 80-byte block, or ends
// with "Cannot read file TQFIF.DOC"; every font name taken from an entry is
// one word that names a file in the destination, or the entry is a format
// error.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fontinst/catalogue.h"
#include "fontinst/fonts.h"
#include "fuzz/support.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/support.h"

namespace {

// One word of the unpacker's command that names one file in the destination:
// no blank, control, redirection, pipe, quote or wildcard, no drive or
// directory. What else DOS refuses is left for DOS to refuse.
bool name_in_the_destination(const std::string& name) {
    if (name.empty() || name[0] == '.') return false;
    if (name.find("..") != std::string::npos) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c == 0x7F) return false;
        if (std::strchr("\"*:<>?|\\/", c)) return false;
    }
    return true;
}

void check_name(const char* entry, size_t size) {
    // A buffer of exactly size bytes, so that a write past it is caught.
    char* name = static_cast<char*>(std::malloc(size ? size : 1));
    FontNameResult r = font_file_name(entry, name, size);
    std::string e = entry;
    switch (r) {
        case FONT_NAME_OK: {
            std::string n = name;
            FUZZ_CHECK(n.size() < size, "name does not fit its buffer");
            FUZZ_CHECK(name_in_the_destination(n), "extracted name is not one file in the destination: " + n);
            FUZZ_CHECK(n.compare(0, 2, "TQ") == 0, "name does not begin with TQ: " + n);
            FUZZ_CHECK(e.find(n) != std::string::npos, "name is not part of the entry");
            break;
        }
        case FONT_NAME_NO_FIF:
            FUZZ_CHECK(e.find(".FIF") == std::string::npos, "entry with .FIF called a format error");
            break;
        case FONT_NAME_NO_TQ:
            FUZZ_CHECK(e.find("TQ") == std::string::npos, "entry with TQ called a format error");
            break;
        case FONT_NAME_UNSAFE: break;
        default: fuzz::fail(__FILE__, __LINE__, "unknown result");
    }
    std::free(name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string drive;
    static support::DriveFixture machine;
    if (drive.empty()) {
        drive = fuzz::scratch() + "/a";
        support::make_dirs(drive);
        machine.drive('A', drive).cwd("A:\\").start();
    }
    std::string content(reinterpret_cast<const char*>(data), size);
    support::write_file(drive + "/TQFIF.DOC", content);
    fuzz::fresh_toolkit();
    forget_catalogue();

    bool ended = false;
    try {
        load_catalogue();
    } catch (const vconsole::ProgramExit& e) {
        ended = true;
        FUZZ_CHECK(e.status == 1, "fatal end with a status other than 1");
        FUZZ_CHECK(vconsole::line(0) == "Cannot read file TQFIF.DOC", "unexpected fatal line: " + vconsole::line(0));
    }
    // A header end that fits a read is always found.
    if (content.find("----") != std::string::npos && content.find("----") < 70 &&
        content.find_first_of(std::string("\n\x1A\0", 3)) > content.find("----"))
        FUZZ_CHECK(!ended, "header end not found");
    if (!ended) {
        FUZZ_CHECK(catalogue_loaded == 1, "catalogue not marked loaded");
        int n = 0;
        while (n < 101 && font_catalogue[n]) {
            const char* entry = font_catalogue[n];
            size_t len = std::strlen(entry);
            FUZZ_CHECK(len < 80, "entry outside its block");
            FUZZ_CHECK(entry[0] != ' ', "leading blank kept");
            FUZZ_CHECK(std::strpbrk(entry, "\r\n") == nullptr, "line end kept in an entry");
            FUZZ_CHECK(content.find(std::string(entry, len)) != std::string::npos, "entry is not text of the file");
            check_name(entry, 80);
            ++n;
        }
        FUZZ_CHECK(n <= 100, "more than 100 entries");
    }
    // The extraction alone, on the raw text and any buffer size.
    std::string raw = content.substr(0, std::min<size_t>(content.size(), 200));
    check_name(raw.c_str(), size ? data[0] % 90 : 80);
    forget_catalogue();
    return 0;
}
