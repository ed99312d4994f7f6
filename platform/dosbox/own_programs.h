// The DOS programs of our own that a DOSBox session loads from its own
// drive: WAITJOB.COM (the wait between jobs), JOBCODE.COM (a job's exit
// code) and DATEREC.COM (the dates a program sets), found beside command.com
// and copied in.
#pragma once

#include <string>

namespace dosbox {

// The batch line that loads DATEREC.COM from DOSBox's own drive, before the
// program, with its log own:\DATES.TXT.
std::string date_recorder_line(char own_letter);

// The batch line, right after the program's, that writes its exit code to
// own:\CODE.TXT in decimal (JOBCODE.COM, in upper memory like the wait).
std::string exit_code_line(char own_letter);

// Where a DOS program of command.com's own is: beside this program (the
// build, the installation's lib/tabrix), else in ../lib/tabrix beside it;
// empty when in neither.
std::string beside_command_com(const std::string& name);

// The log's name on the own drive.
const char* date_log_name();

// Copies the program `name` from beside command.com into own_folder; false
// with *why ("NAME is not beside command.com", "cannot copy PATH: ...", PATH the one that failed).
bool put_own_program(const std::string& name, const std::string& own_folder, std::string* why);
// Puts DATEREC.COM into own_folder; false with *note (for a line after the
// program's name) when it cannot: the dates are then not kept.
bool put_date_recorder(const std::string& own_folder, std::string* note);

}  // namespace dosbox
