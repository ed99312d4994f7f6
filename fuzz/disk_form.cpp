// The recogniser of a disk file's form, on any bytes: it looks at the first
// FORM_BYTES only (more bytes never change the form), reads nothing beyond
// what it is given, gives the same form each time, and names every form.
// Whether an archive member is a FAT image depends on its first sector and
// the FAT's first bytes alone.
//
// Input: the first bytes of a file.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/disks/intake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that a read past it is caught.
    std::vector<unsigned char> bytes(data, data + size);
    const unsigned char* b = bytes.empty() ? nullptr : bytes.data();
    host::DiskForm form = host::recognise_form(b, size);
    FUZZ_CHECK(host::recognise_form(b, size) == form, "the form changed from one look to the next");
    const char* name = host::form_name(form);
    FUZZ_CHECK(name && *name, "a form without a name");
    if (size > host::FORM_BYTES)
        FUZZ_CHECK(host::recognise_form(b, host::FORM_BYTES) == form, "bytes past FORM_BYTES changed the form");
    // More bytes after the first FORM_BYTES change nothing either.
    std::vector<unsigned char> longer(bytes);
    longer.resize(host::FORM_BYTES + 16, 0xA5);
    if (size >= host::FORM_BYTES)
        FUZZ_CHECK(host::recognise_form(longer.data(), longer.size()) == form, "a longer file has another form");
    bool fat = host::looks_like_fat_image(b, size);
    if (size > 515)
        FUZZ_CHECK(host::looks_like_fat_image(b, 515) == fat, "a FAT image told by bytes past its FAT's start");
    if (fat) FUZZ_CHECK(size >= 512, "a FAT image shorter than its boot sector");
    return 0;
}
