// The reader of a GNU ddrescue mapfile, on any bytes: it gives a bounded map
// or a refusal with a reason, never a crash. A map lies inside the image,
// whole sectors, in order and without overlaps; the same bytes give the
// same answer; and whether a text looks like a mapfile is told by it alone.
//
// Input: a mapfile's text.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/disks/rescue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly `size` bytes, so that a read past it is caught.
    std::vector<char> bytes(data, data + size);
    const char* text = bytes.empty() ? "" : bytes.data();
    const long long image = 1474560;
    std::vector<host::LostBytes> lost, again;
    std::string why, why_again;
    bool ok = host::read_rescue_map(text, size, image, 512, &lost, &why);
    FUZZ_CHECK(host::read_rescue_map(text, size, image, 512, &again, &why_again) == ok, "a second reading differs");
    if (!ok) {
        FUZZ_CHECK(!why.empty() && why.size() < 200, "a refusal without a short reason");
        FUZZ_CHECK(why.find('\n') == std::string::npos, "a reason of more than one line");
        FUZZ_CHECK(lost.empty(), "a refusal with a map");
        return 0;
    }
    FUZZ_CHECK(lost.size() == again.size(), "a second reading gave another map");
    FUZZ_CHECK(size <= host::RESCUE_MAP_BYTES_MAX, "a mapfile beyond the bound was read");
    FUZZ_CHECK(lost.size() <= size_t(image / 512), "more lost runs than sectors");
    long long last = -1;
    for (const host::LostBytes& l : lost) {
        FUZZ_CHECK(l.first > last, "runs out of order or overlapping");
        FUZZ_CHECK(l.first <= l.last && l.last < image, "a run outside the image");
        FUZZ_CHECK(l.first % 512 == 0 && (l.last + 1) % 512 == 0, "a run of part of a sector");
        last = l.last;
    }
    (void)host::looks_like_rescue_map(text, size);
    return 0;
}
