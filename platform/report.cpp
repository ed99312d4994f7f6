// One line on standard error; the exit for bad settings.
#include "platform/report.h"

#include <cstdio>
#include <cstdlib>

namespace host {

namespace {

void (*report_sink)(const std::string&) = nullptr;

}  // namespace

void set_report_sink(void (*sink)(const std::string& line)) { report_sink = sink; }

void report_line(const std::string& line) {
    if (report_sink) {
        report_sink(line);
        return;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
}

void setting_error(const std::string& line) {
    report_line(line);
    std::exit(2);
}

}  // namespace host
