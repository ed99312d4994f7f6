// The diskette sequence: the file table, plain copies, packed files, and the
// closing messages.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "platform/dos/dos.h"

enum StepKind { PLAIN, PACKED };

enum StepCondition {
    ALWAYS,
    CONFIG_NOT_KEPT,  // unless /C and the configuration file is there already
    RUNTIME,
    RUNTIME_IF_ABSENT,  // /R, and only when the file is not there yet
    RUNTIME_OR_TUTORIAL,
    TUTORIAL,
};

struct InstallStep {
    int disk_of_three;
    int disk_of_two;
    const char* file;
    StepKind kind;
    const char* const* members;  // ended by an empty entry
    StepCondition condition;
};

static const char* const tqexe_members[] = {"tq.exe", ""};
static const char* const tqset_members[] = {"tqsetup.exe", ""};
static const char* const tqpcf_members[] = {"tqprint.pcf", "tqprint3.pcf", ""};
static const char* const tqovl_members[] = {"tq.ovl", ""};
static const char* const tqrt_members[] = {"tqun.exe",     "tquntime.exe", "tqsample.prg", "tqsample.dbf",
                                           "tqsample.rp1", "tqeport.prg",  "tqordate.ndx", ""};
static const char* const tqctr_members[] = {"tqcust.dbf",
                                            "tqcust.ndx",
                                            "tqitems.dbf",
                                            "tqitems.ndx",
                                            "tqorders.dbf",
                                            "tqorders.ndx",
                                            "tqprices.dbf",
                                            "tqprices.ndx",
                                            "tqstates.dbf",
                                            "tqstates.ndx",
                                            ""};
static const char* const tqtut_members[] = {"tqtutor.rp1", "tqtutor.fif", ""};

static const InstallStep file_table[] = {
    {1, 1, "tqexe.exe", PACKED, tqexe_members, ALWAYS},
    {1, 1, "tqset.exe", PACKED, tqset_members, ALWAYS},
    {1, 1, "tqpcf.exe", PACKED, tqpcf_members, ALWAYS},
    {1, 1, CONFIG_FILE_NAME, PLAIN, nullptr, CONFIG_NOT_KEPT},
    {2, 1, "tqsetup.hfc", PLAIN, nullptr, ALWAYS},
    {2, 1, "tqovl.exe", PACKED, tqovl_members, ALWAYS},
    {3, 2, "tq.hfc", PLAIN, nullptr, ALWAYS},
    {3, 2, "tqrt.exe", PACKED, tqrt_members, RUNTIME},
    {3, 2, "tqunin.dbf", PLAIN, nullptr, RUNTIME_IF_ABSENT},
    {3, 2, "tqctr.exe", PACKED, tqctr_members, RUNTIME_OR_TUTORIAL},
    {3, 2, "tqtut.exe", PACKED, tqtut_members, TUTORIAL},
};

static const char unpack_format[] = "%s -o %s > NUL";
enum { BLOCK_SIZE = 24576 };

// Target path of the member listed last; the unpack check tests it.
static char path_buffer[PATH_SIZE];
static unsigned char copy_buffer[BLOCK_SIZE];

size_t dest_path_limit() {
    // Every member path and every unpack command is built from dest_path in a
    // buffer of PATH_SIZE; the command's fixed part is its format less "%s%s".
    size_t fixed = strlen(unpack_format) - 4;
    size_t limit = PATH_SIZE - 1;
    for (const InstallStep& step : file_table) {
        size_t room = PATH_SIZE - 1 - strlen(step.file);
        if (step.kind == PACKED) {
            if (room - fixed < limit) limit = room - fixed;
            for (const char* const* m = step.members; **m; m++)
                if (PATH_SIZE - 1 - strlen(*m) < limit) limit = PATH_SIZE - 1 - strlen(*m);
        } else if (room < limit) {
            limit = room;
        }
    }
    const size_t link_file = strlen(LINK_FILE_NAME);
    if (PATH_SIZE - 1 - link_file < limit) limit = PATH_SIZE - 1 - link_file;
    return limit;
}

static void prompt_for_disk() {
    printf("\nInsert Tabrix Disk %d in drive %c", options.disk_number, options.source_drive);
    printf(" - Press any key to continue...");
    wait_for_key();
}

static void print_now_installing() {
    char number[8];
    snprintf(number, sizeof number, "%d", options.disk_number);
    printf("\n\nNow installing Tabrix Disk %s in %s\n\n", number, options.dest_typed);
}

static void list_group(const char* const* members) {
    for (const char* const* m = members; **m; m++) {
        if (!join_path(path_buffer, sizeof path_buffer, options.dest_path, *m))
            abort_install("\nCannot copy to %s\n", options.dest_path);
        printf("  %-12s ->  %s\n", *m, path_buffer);
    }
}

// Set when a file of the installation is not there at the end of its step;
// the run then ends with status 1.
static bool files_missing = false;

static void report_missing(const char* path) {
    printf("\nCannot copy to %s\n", path);
    files_missing = true;
}

enum { MAX_MEMBERS = 10 };  // the largest group of the file table

// A member counts only when the packed file wrote it: one that an earlier
// installation left, and that this run did not write, is not installed. The
// member listed last is judged first; when it was written, the others are
// judged too, so that an unpacker that stopped half way is caught.
static void check_members(const char* const* members, const DosFileStamp* before, int count) {
    if (count == 0) return;
    if (!dos_written_since(path_buffer, &before[count - 1])) {
        report_missing(path_buffer);
        return;
    }
    char member[PATH_SIZE];
    for (int i = 0; i < count - 1; i++) {
        if (join_path(member, sizeof member, options.dest_path, members[i]) && dos_written_since(member, &before[i]))
            continue;
        report_missing(member);
    }
}

// The exit status of the packed file is not looked at: what it wrote is.
static void unpack_group(const char* packed, const char* const* members) {
    char command[PATH_SIZE];
    int n = snprintf(command, sizeof command, unpack_format, packed, options.dest_path);
    if (n < 0 || static_cast<size_t>(n) >= sizeof command) abort_install("Cannot unpack to %s\n", path_buffer);
    DosFileStamp before[MAX_MEMBERS];
    int count = 0;
    char member[PATH_SIZE];
    for (; members[count][0]; count++) {
        if (count == MAX_MEMBERS || !join_path(member, sizeof member, options.dest_path, members[count]))
            abort_install("\nCannot copy to %s\n", options.dest_path);
        dos_file_stamp(member, &before[count]);
    }
    fflush(stdout);
    if (dos_system(command) == -1) {
        int err = errno;
        printf("Cannot unpack to %s", path_buffer);
        printf(": %s\n", strerror(err));
        files_missing = true;
        return;
    }
    check_members(members, before, count);
}

// With a link directory the configuration file lives there.
static const char* target_dir(const char* name) {
    return options.use_link && strcmp(name, CONFIG_FILE_NAME) == 0 ? options.link_path : options.dest_path;
}

// A path too long to build counts as absent: the copy then reports it.
static bool target_exists(const char* name) {
    char path[PATH_SIZE];
    return join_path(path, sizeof path, target_dir(name), name) && path_exists(path);
}

static void copy_plain_file(const char* name) {
    uint16_t source;
    while (dos_open(name, DOSOPEN_READ, &source) != DOS_OK) {
        printf("Cannot open file %s\n", name);
        prompt_for_disk();
        printf("\n\n");
    }

    const char* dir = target_dir(name);
    char target_path[PATH_SIZE];
    if (!join_path(target_path, sizeof target_path, dir, name)) abort_install("\nCannot copy to %s\n", dir);

    uint16_t target;
    if (dos_create(target_path, DOSATTR_NORMAL, &target) != DOS_OK) {
        if (options.use_link) {
            // In the source drive's current directory, whichever drive is current.
            char stray[16];
            snprintf(stray, sizeof stray, "%c:%s", options.source_drive, LINK_FILE_NAME);
            dos_delete(stray);
        }
        abort_install("\nCannot copy to %s\n", target_path);
    }

    printf("  %-12s ->  %s\n", name, target_path);

    uint16_t read_count, written;
    do {
        if (dos_read(source, copy_buffer, BLOCK_SIZE, &read_count) != DOS_OK)
            abort_install("Cannot read file %s\n", name);
        if (read_count == 0) break;
        if (dos_write(target, copy_buffer, read_count, &written) != DOS_OK || written != read_count)
            abort_install("\nCannot copy to %s\n", target_path);
    } while (written == BLOCK_SIZE);

    uint16_t date, time;
    if (dos_get_ftime(source, &date, &time) == DOS_OK) dos_set_ftime(target, date, time);
    dos_close(source);
    dos_close(target);
}

static bool step_wanted(const InstallStep& step) {
    switch (step.condition) {
        case ALWAYS: return true;
        case CONFIG_NOT_KEPT: return !options.keep_config || !target_exists(step.file);
        case RUNTIME: return options.install_runtime;
        case RUNTIME_IF_ABSENT: return options.install_runtime && !target_exists(step.file);
        case RUNTIME_OR_TUTORIAL: return options.install_runtime || options.install_tutorial;
        case TUTORIAL: return options.install_tutorial;
    }
    return false;
}

bool install_diskettes() {
    files_missing = false;
    bool two_disks = path_exists("tqovl.exe");

    print_now_installing();
    for (const InstallStep& step : file_table) {
        int disk = two_disks ? step.disk_of_two : step.disk_of_three;
        // Each further diskette begins with a plain file that is always copied,
        // so a wrong one is caught by its open and asked for again.
        if (disk > options.disk_number) {
            options.disk_number++;
            prompt_for_disk();
            print_now_installing();
        }
        if (!step_wanted(step)) continue;
        if (step.kind == PLAIN) {
            copy_plain_file(step.file);
        } else {
            list_group(step.members);
            unpack_group(step.file, step.members);
        }
    }

    // Never the message of a complete installation when files are missing.
    if (files_missing) {
        printf("\nTabrix is not completely installed in %s.  Remove Tabrix Disk %d from drive %c.\n\n",
               options.dest_typed, options.disk_number, options.source_drive);
        printf("Mend the cause of the messages above and install again.\n");
    } else {
        printf("\nTabrix is installed in %s.  Remove Tabrix Disk %d from drive %c.\n\n", options.dest_typed,
               options.disk_number, options.source_drive);
        printf("Run the TQSETUP program to set up Tabrix to run on your computer.\n");
    }
    printf("\nPlease type the TQEADME file located on Tabrix Disk 1 for\n");
    printf("additional information.\n\n");
    printf("Please take time now to fill out the enclosed registration card and\n");
    printf("return it to Corvantis. You will then be registered to receive\n");
    printf("customer support and to be notified of future program upgrades to Tabrix.\n");
    return !files_missing;
}
