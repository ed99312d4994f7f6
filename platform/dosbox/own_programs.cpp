// WAITJOB.COM, JOBCODE.COM and DATEREC.COM, from beside command.com onto a
// session's own drive.
#include "platform/dosbox/own_programs.h"

#include <string>

#include "platform/dosbox/batch.h"
#include "platform/process.h"

namespace dosbox {

namespace {

const char recorder_name[] = "DATEREC.COM";
// Shared by the batch line and, through date_log_name, by the session code that empties, checks
// and reads the log, so both sides stay on one file.
const char log_name[] = "DATES.TXT";

}  // namespace

std::string date_recorder_line(char own_letter) {
    std::string own = std::string(1, own_letter) + ":\\";
    // For 'Z' this gives "Z:\DATEREC.COM Z:\DATES.TXT >NUL".
    return own + recorder_name + " " + own + log_name + " >NUL";
}

std::string exit_code_line(char own_letter) {
    std::string own = std::string(1, own_letter) + ":\\";
    // The session's read_code reads this same CODE.TXT, and hand_over deletes it before each job
    // so that an old code is not taken for a new one.
    return "LH " + own + CODE_WRITER_NAME + " " + own + "CODE.TXT";
}

std::string beside_command_com(const std::string& name) { return host::beside_own_program(name, false); }

const char* date_log_name() { return log_name; }

bool put_own_program(const std::string& name, const std::string& own_folder, std::string* why) {
    std::string from = beside_command_com(name);
    if (from.empty()) {
        *why = name + " is not beside command.com";
        return false;
    }
    std::string error;
    if (host::copy_file(from, host::join(own_folder, name), nullptr, &error)) return true;
    *why = "cannot copy " + error;
    return false;
}

bool put_date_recorder(const std::string& own_folder, std::string* note) {
    std::string why;
    // A failure here is not fatal: refresh_own keeps the note and starts DOSBox without the
    // recorder, whereas a missing WAITJOB.COM or JOBCODE.COM stops the start.
    if (put_own_program(recorder_name, own_folder, &why)) return true;
    *note = "the dates it sets are not kept: " + why;
    return false;
}

}  // namespace dosbox
