// DOS_PROGRAM_TIMEOUT, DOS_PROGRAM_UNCONFINED, DOS_HOST_PROGRAMS, DOS_PROGRAM_TEST_CUT.
#include "platform/command_com/dosbox_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host.h"

namespace command_com {

// Reads digits by hand, so a sign, a space or a unit such as "180s" is refused, while leading
// zeros pass.
int program_timeout_setting() {
    const char* value = std::getenv("DOS_PROGRAM_TIMEOUT");
    if (!value || !*value) return DEFAULT_PROGRAM_TIMEOUT;
    long seconds = 0;
    bool ok = true;
    for (const char* p = value; *p && ok; ++p) {
        // The bound is tested before the next digit is added, so seconds stays below 10000010 and
        // cannot overflow a long, however many digits follow.
        ok = *p >= '0' && *p <= '9' && seconds <= 1000000;
        if (ok) seconds = seconds * 10 + (*p - '0');
    }
    // The range is checked again because the loop can end just past it: "1000001" passes every
    // digit test, and "0" is all digits too.
    if (!ok || seconds < 1 || seconds > 1000000)
        host::setting_error(std::string("DOS_PROGRAM_TIMEOUT: malformed value \"") + value +
                            "\" (whole seconds from 1, such as 180)");
    return int(seconds);
}

// Unset, empty and "0" all mean false; the match is exact, so "01" or "yes" is reported as
// malformed, not taken as a yes.
bool unconfined_setting() {
    const char* value = std::getenv("DOS_PROGRAM_UNCONFINED");
    if (!value || !*value || std::strcmp(value, "0") == 0) return false;
    if (std::strcmp(value, "1") == 0) return true;
    host::setting_error(std::string("DOS_PROGRAM_UNCONFINED: malformed value \"") + value +
                        "\" (1 runs DOS programs outside the sandbox, 0 or nothing keeps them in it)");
}

bool host_programs_setting() {
    const char* value = std::getenv("DOS_HOST_PROGRAMS");
    if (!value || !*value || std::strcmp(value, "0") == 0) return false;
    if (std::strcmp(value, "1") == 0) return true;
    host::setting_error(std::string("DOS_HOST_PROGRAMS: malformed value \"") + value +
                        "\" (1 runs host programs found on host folders, 0 or nothing refuses them)");
}

// Unlike the switches above, "0" is malformed here: only unset or empty gives NONE, and case
// matters, so "Early" is refused.
TestCut test_cut_setting() {
    const char* value = std::getenv("DOS_PROGRAM_TEST_CUT");
    if (!value || !*value) return TestCut::NONE;
    if (std::strcmp(value, "early") == 0) return TestCut::EARLY;
    if (std::strcmp(value, "late") == 0) return TestCut::LATE;
    host::setting_error(std::string("DOS_PROGRAM_TEST_CUT: malformed value \"") + value +
                        "\" (early or late, for tests only)");
}

}  // namespace command_com
