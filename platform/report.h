// How the host layer reports what went wrong.
//
// The style of host code: a routine that can fail returns bool (true when it
// did what it says) and, where the caller needs the reason, takes a
// std::string* error that it fills with a text for the user; the DOS
// services keep DOS's own style (0 or a DOS error code) because the programs
// above expect it, and answer with errno where they stand for the C library
// (system()). Elsewhere errno is no routine's answer, except an
// async-signal-safe one's, which cannot build a text (write_all); a number is
// kept beside the text only where a caller hands one on (host::Child::failure).
// A program's helpers answer the same way, and its main decides how it ends.
// Nothing below the programs prints on its own except through report_line,
// and nothing ends the program except setting_error (status 2),
// break_program (130) and dos_exit.
#pragma once

#include <string>

namespace host {

// One line on standard error, after whatever standard output holds (so that
// the two read in order when they go to the same place).
void report_line(const std::string& line);

// While a sink is set, report_line hands each line to it instead of writing
// it (the terminal's notes below a waiting prompt); nullptr ends that.
void set_report_sink(void (*sink)(const std::string& line));

// Settings that cannot be honoured: the line through report_line, then the
// program ends with status 2.
[[noreturn]] void setting_error(const std::string& line);

}  // namespace host
