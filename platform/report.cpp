// One line on standard error; the exit for bad settings.
#include "platform/report.h"

#include <cstdio>
#include <cstdlib>

namespace host {

void report_line(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}

void setting_error(const std::string& line) {
    report_line(line);
    std::exit(2);
}

}  // namespace host
