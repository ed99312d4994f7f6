// The log of DATEREC.COM, the resident DOS program that records the dates a
// DOS program sets (INT 21h 5701h), which DOSBox accepts and drops. Loaded
// before the program ("DATEREC Y:\DATES.TXT" in the batch file), it appends
// one line per date set: "DDDD TTTT PATH" and CR LF, the DOS date and time
// words in four upper-case hex digits, and the file's full DOS path as the
// program named it at its open or create, with the drive and directory
// current then ("C:\TQ\..\TQ\TQ.EXE" stays as it is: the caller resolves
// it as DOS would).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace command_com {

struct DateRecord {
    std::string path;  // "C:\..."; bytes 80h-FFh as the program gave them
    uint16_t date;     // DOS date word
    uint16_t time;     // DOS time word
};

// The longest path DATEREC writes, and the largest log read.
constexpr size_t DATE_LOG_PATH_MAX = 199;
constexpr size_t DATE_LOG_MAX = 1 << 20;

// Appends the records of the log text to *records, in the order the dates
// were set (a path set twice has two; the last is the date it keeps).
// Returns false, leaving *records as it was, and sets *error (the line's
// number and what is wrong) when any line is malformed: not "DDDD TTTT "
// with upper-case hex, a path that is not "X:\" with no control character
// or is longer than DATE_LOG_PATH_MAX, or no CR LF at its end (a log cut
// short). An empty text has no records.
bool parse_date_log(const std::string& text, std::vector<DateRecord>* records, std::string* error);

// The same for the log file at host_path: false and *error also when it
// cannot be read or is longer than DATE_LOG_MAX.
bool read_date_log(const std::string& host_path, std::vector<DateRecord>* records, std::string* error);

}  // namespace command_com
