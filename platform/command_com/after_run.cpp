// After a DOS program's run: the full drives settled and the recorded dates
// applied.
#include "platform/command_com/after_run.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/command_com/date_log.h"
#include "platform/command_com/full_drive.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"
#include "platform/dosbox/session.h"
#include "platform/host.h"
#include "platform/process.h"

namespace command_com {

namespace {

void apply_records(const std::vector<DateRecord>& records) {
    // Dates follow their files through renames and go with them when deleted;
    // one file may be named by several paths: the last date set wins.
    std::vector<DateRecord> standing = dates_that_stand(records);
    std::map<std::string, const DateRecord*> last;
    for (const DateRecord& r : standing) {
        int drive = (r.path[0] | 0x20) - 'a';
        if (drive < 0 || drive >= host::DRIVE_COUNT || !host::drive_mapped(drive) || host::drive_write_protected(drive))
            continue;
        host::DosPath p;
        if (host::resolve_dos_path(r.path.c_str(), &p) != DOS_OK || !p.exists || p.is_dir || p.special || p.nul)
            continue;
        last[p.host] = &r;
    }
    for (const auto& entry : last) {
        uint16_t handle;
        if (dos_open(entry.second->path.c_str(), DOSOPEN_READ, &handle) != DOS_OK) continue;
        dos_set_ftime(handle, entry.second->date, entry.second->time);
        dos_close(handle);
    }
}

}  // namespace

bool apply_recorded_dates(const std::string& log_path, std::string* error) {
    std::vector<DateRecord> records;
    if (!read_date_log(log_path, &records, error)) return false;
    apply_records(records);
    return true;
}

DrivesBefore note_drives(const DosBoxPlan& plan) {
    std::vector<std::string> folders;
    for (const DosBoxPlan::Mount& m : plan.mounts) folders.push_back(m.write_protected ? "" : m.source);
    return note_folders(folders);
}

bool after_run(const DosBoxPlan& plan, const dosbox::JobEnd& end, const AfterRun& after,
               const std::string& program_name) {
    bool trusted = true;
    // Before the recorded dates are applied: they may set a time before the
    // run on a file the program made, which would then not look new.
    for (size_t i = 0; i < plan.mounts.size(); ++i) {
        const DosBoxPlan::Mount& m = plan.mounts[i];
        if (m.write_protected || !host::folder_full(m.source)) continue;
        Settled settled;
        if (i < after.before.folders.size() && after.before.folders[i].folder == m.source) {
            settled = settle_folder(after.before.folders[i], after.before.taken);
        } else {
            settled.looked_at_all = false;  // nothing noted: nothing is proved the program's
        }
        if (settled.trusted()) continue;
        trusted = false;
        host::report_line(settled_line(m.letter, program_name, settled));
    }
    std::string error = end.dates_error;
    std::vector<DateRecord> records;
    if (after.recorder && end.dates_fd >= 0 && read_date_log_from(end.dates_fd, end.date_log, &records, &error))
        apply_records(records);
    else if (after.recorder)
        host::report_line(program_name + ": the dates it set are not kept: " + error);
    return trusted;
}

}  // namespace command_com
