// DOS_PROGRAM_TIMEOUT.
#include "platform/command_com/dosbox_settings.h"

#include <cstdlib>
#include <string>

#include "platform/host.h"

namespace command_com {

int program_timeout_setting() {
    const char* value = std::getenv("DOS_PROGRAM_TIMEOUT");
    if (!value || !*value) return DEFAULT_PROGRAM_TIMEOUT;
    long seconds = 0;
    bool ok = true;
    for (const char* p = value; *p && ok; ++p) {
        ok = *p >= '0' && *p <= '9' && seconds <= 1000000;
        if (ok) seconds = seconds * 10 + (*p - '0');
    }
    if (!ok || seconds < 1 || seconds > 1000000)
        host::setting_error(std::string("DOS_PROGRAM_TIMEOUT: malformed value \"") + value +
                            "\" (whole seconds from 1, such as 180)");
    return int(seconds);
}

}  // namespace command_com
