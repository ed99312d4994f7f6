// The machine's settings, each read and judged in one place.
#include "platform/settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/report.h"

namespace host {

namespace {

// Does not return, since setting_error exits with status 2, so callers need no return after it.
// The value is joined into a std::string and must not be null; callers rule out an unset variable
// first.
[[noreturn]] void malformed(const char* name, const char* value, const char* expected) {
    setting_error(std::string(name) + ": malformed value \"" + value + "\" (" + expected + ")");
}

// "1" true; unset, empty or "0" false; anything else a bad setting.
bool switch_setting(const char* name, const char* expected) {
    const char* value = std::getenv(name);
    // The null test must come before strcmp, which cannot take a null pointer.
    if (!value || !*value || std::strcmp(value, "0") == 0) return false;
    if (std::strcmp(value, "1") == 0) return true;
    malformed(name, value, expected);
}

}  // namespace

// Only an unset variable gives the default 3; one set to the empty string is refused, unlike in
// the other settings here.
int video_mode_setting() {
    const char* mode = std::getenv("DOS_VIDEO_MODE");
    if (!mode) return 3;
    std::string m(mode);
    if (m == "3") return 3;
    if (m == "7") return 7;
    setting_error("DOS_VIDEO_MODE must be 3 (colour) or 7 (monochrome), not \"" + m + "\"");
}

bool multitasker_setting() {
    const char* mt = std::getenv("DOS_MULTITASKER");
    if (!mt) return false;
    std::string m(mt);
    if (m == "1") return true;
    if (m == "0" || m.empty()) return false;
    setting_error("DOS_MULTITASKER must be 1 (present) or 0, not \"" + m + "\"");
}

int program_timeout_setting() {
    const char* value = std::getenv("DOS_PROGRAM_TIMEOUT");
    if (!value || !*value) return DEFAULT_PROGRAM_TIMEOUT;
    long seconds = 0;
    bool ok = true;
    for (const char* p = value; *p && ok; ++p) {
        // The bound is tested before the next digit is added, so seconds never passes 10000009 and
        // cannot overflow even a 32-bit long. A sign, space or unit, as in "10s", stops the loop.
        ok = *p >= '0' && *p <= '9' && seconds <= 1000000;
        if (ok) seconds = seconds * 10 + (*p - '0');
    }
    // The range is still needed after the loop: "0" and "10000000" both get through it with ok
    // true.
    if (!ok || seconds < 1 || seconds > 1000000)
        malformed("DOS_PROGRAM_TIMEOUT", value, "whole seconds from 1, such as 180");
    return int(seconds);
}

bool unconfined_setting() {
    return switch_setting("DOS_PROGRAM_UNCONFINED",
                          "1 runs DOS programs outside the sandbox, 0 or nothing keeps them in it");
}

bool host_programs_setting() {
    return switch_setting("DOS_HOST_PROGRAMS", "1 runs host programs found on host folders, 0 or nothing refuses them");
}

// The comparison is exact, so "Early" ends the program instead of counting as NONE.
TestCut test_cut_setting() {
    const char* value = std::getenv("DOS_PROGRAM_TEST_CUT");
    if (!value || !*value) return TestCut::NONE;
    if (std::strcmp(value, "early") == 0) return TestCut::EARLY;
    if (std::strcmp(value, "late") == 0) return TestCut::LATE;
    malformed("DOS_PROGRAM_TEST_CUT", value, "early or late, for tests only");
}

}  // namespace host
