// The log of DATEREC.COM, the resident DOS program that records the dates a
// DOS program sets (INT 21h 5701h), which DOSBox accepts and drops, and what
// became of those files' names. Loaded before the program ("DATEREC
// Y:\DATES.TXT" in the batch file), it appends one line per event, each
// ended by CR LF: "DDDD TTTT PATH" for a date set, the DOS date and time
// words in four upper-case hex digits; "DEL PATH" for a file deleted;
// "REN PATH" and on the next line "TO PATH" for a file or folder renamed.
// PATH is the file's full DOS path as DOS made it at the open, the delete
// or the rename (upper case, no ".."); any other "X:\" path is taken too
// and resolved as DOS would ("C:\TQ\..\TQ\TQ.EXE").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace command_com {

struct DateRecord {
    enum Kind { DATE_SET, DELETED, RENAMED };
    std::string path;  // "C:\..."; bytes 80h-FFh as the program gave them
    uint16_t date;     // DOS date word (DATE_SET)
    uint16_t time;     // DOS time word (DATE_SET)
    Kind kind = DATE_SET;
    std::string to = std::string();  // RENAMED: the new path
};

// The longest path DATEREC writes, and the largest log read.
constexpr size_t DATE_LOG_PATH_MAX = 199;
constexpr size_t DATE_LOG_MAX = 1 << 20;

// Appends the records of the log text to *records, in the order of the
// events (a path set twice has two; the last is the date it keeps).
// Returns false, leaving *records as it was, and sets *error (the line's
// number and what is wrong) when any line is malformed: not "DDDD TTTT "
// with upper-case hex, "DEL ", "REN " followed by a "TO " line; a path that
// is not "X:\" with no control character or is longer than
// DATE_LOG_PATH_MAX; or no CR LF at its end (a log cut short). An empty text
// has no records.
bool parse_date_log(const std::string& text, std::vector<DateRecord>* records, std::string* error);

// The dates of the records that still stand at the end of the log, in the
// order they were set, each under the name its file has then: a rename
// carries the dates set on the file, or on the files below the folder, to
// the new name (none that would be longer than DATE_LOG_PATH_MAX); a delete
// drops the dates of the file (a file renamed or created later under its
// name has none of them). Paths are matched as DOS
// names (letters in any case, "." and ".." resolved, ".." held at the root).
std::vector<DateRecord> dates_that_stand(const std::vector<DateRecord>& records);

// The same for the log file at host_path: false and *error also when it
// cannot be read or is longer than DATE_LOG_MAX.
bool read_date_log(const std::string& host_path, std::vector<DateRecord>* records, std::string* error);
// The same for the log open at fd (a regular file, read from where it
// stands to its end; fd stays open), host_path naming it in the texts.
bool read_date_log_from(int fd, const std::string& host_path, std::vector<DateRecord>* records, std::string* error);

}  // namespace command_com
