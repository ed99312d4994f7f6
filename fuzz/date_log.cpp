// DATEREC.COM's log, which a DOS program can write as it likes. Any bytes:
// the reader refuses them whole, or what it read is written back as the
// same bytes; the dates that stand after its renames and deletes are dates,
// no more than were set, each on a path a record could hold.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/command_com/date_log.h"

namespace {

std::string written(const std::vector<command_com::DateRecord>& records) {
    std::string out;
    for (const command_com::DateRecord& r : records) {
        if (r.kind == command_com::DateRecord::DELETED) {
            out += "DEL " + r.path + "\r\n";
        } else if (r.kind == command_com::DateRecord::RENAMED) {
            out += "REN " + r.path + "\r\nTO " + r.to + "\r\n";
        } else {
            char words[16];
            snprintf(words, sizeof words, "%04X %04X ", r.date, r.time);
            out += words + r.path + "\r\n";
        }
    }
    return out;
}

bool record_path(const std::string& path) {
    if (path.size() < 3 || path.size() > command_com::DATE_LOG_PATH_MAX || path[0] < 'A' || path[0] > 'Z' ||
        path[1] != ':' || path[2] != '\\')
        return false;
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<command_com::DateRecord> records = {{"Z:\\KEPT", 1, 2}};
    std::string error;
    if (!command_com::parse_date_log(text, &records, &error)) {
        FUZZ_CHECK(!error.empty(), "a refusal without a reason");
        FUZZ_CHECK(records.size() == 1, "a refused log changed the records");
        return 0;
    }
    records.erase(records.begin());
    FUZZ_CHECK(written(records) == text, "the records are not the log's bytes");
    size_t dates = 0;
    for (const command_com::DateRecord& r : records) dates += r.kind == command_com::DateRecord::DATE_SET;
    std::vector<command_com::DateRecord> standing = command_com::dates_that_stand(records);
    FUZZ_CHECK(standing.size() <= dates, "more dates stand than were set");
    for (const command_com::DateRecord& r : standing) {
        FUZZ_CHECK(r.kind == command_com::DateRecord::DATE_SET, "a standing record that is no date");
        FUZZ_CHECK(record_path(r.path), "a standing date on a path no record holds: " + r.path);
    }
    return 0;
}
