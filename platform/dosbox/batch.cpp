// The configuration and the batch loop of a session's DOSBox.
#include "platform/dosbox/batch.h"

#include <string>
#include <vector>

#include "platform/dosbox/config.h"
#include "platform/dosbox/own_programs.h"
#include "platform/process.h"

namespace dosbox {

std::string drive(char letter) { return std::string(1, letter) + ":"; }

// The batch file DOSBox starts with: DATEREC once, then each job as it comes,
// every drive's cache emptied first (by WAITJOB: the host may have changed
// its files) and its directory back at the root: the job changes only to
// the directories that are not, and an earlier job may have left others.
// WAITJOB runs in upper memory (LOADHIGH), away from the jobs' programs.
std::string loop_batch(const Session& s, char own) {
    std::string o = drive(own) + "\\";
    std::vector<std::string> lines = {"@ECHO OFF"};
    if (s.recorder) lines.push_back(date_recorder_line(own));
    std::string letters;
    for (const SessionMount& m : s.mounts) letters += m.letter;
    lines.insert(lines.end(), {":NEXT", "LH " + o + WAITER_NAME + " " + o + "GO " + letters + own + " >NUL",
                               "IF ERRORLEVEL 1 GOTO END"});
    for (const SessionMount& m : s.mounts) lines.insert(lines.end(), {drive(m.letter), "CD \\"});
    lines.insert(lines.end(), {drive(own), "CALL " + o + "JOB.BAT", "GOTO NEXT", ":END", "EXIT"});
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

std::string config_text(const Session& s, char own) {
    std::string config = dosbox_config() + "[autoexec]\n@ECHO OFF\n";
    for (const SessionMount& m : s.mounts)
        config += std::string("MOUNT ") + m.letter + " " + host::join(s.links, std::string(1, m.letter)) + "\n";
    config += std::string("MOUNT ") + own + " " + s.own + "\n";
    config += drive(own) + "\\LOOP.BAT\n";
    return config;
}

}  // namespace dosbox
