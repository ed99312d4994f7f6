// tqinstal: start, instruction screen, destination, and the way out.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "install/tqinstal.h"
#include "platform/dos/dos.h"

InstallOptions options;

void abort_install(const char* format, const char* argument) {
    printf(format, argument);
    fflush(stdout);
    dos_exit(1);
}

void wait_for_key() {
    // The prompt must be on the screen before the wait.
    fflush(stdout);
    if (dos_read_char() == 0) dos_read_char();
}

// Texts 6 to 16 of the instruction screen.
static const char* const instructions[] = {
    "\n\nPlease compare your command to this sample command, which installs Tabrix\n",
    "from the current drive into the TQ directory on the C drive:\n\n",
    "      TQINSTAL C:\\TQ /C /R /T\n\n",
    "The C, R, T and L switches have the following effects:\n",
    "       C - DON'T install the configuration file if one exists\n",
    "       R - DO install the Tabrix Runtime program\n",
    "       T - DO install the Tabrix tutorial database files\n",
    "       L - DO install the configuration file TQ.CNF in a link directory \n\n",
    "To start over, press CTRL and C together; you may retype your command\n",
    "in upper or lower case, using any combination of switches.\n\n\n",
    "To proceed, press any key...",
};

static void show_instructions(int argc, char** argv) {
    printf("        Tabrix Relational Report Writer - Version 4.0 Installation\n\n");
    printf("------------------ READ THESE INSTRUCTIONS CAREFULLY -----------------\n\n");
    printf("This procedure installs Tabrix from the current diskette drive, %c, onto the\n", options.source_drive);
    printf("drive you specify.  You have entered the installation command as follows:\n\n");
    printf("      tqinstal");
    for (int i = 1; i < argc; i++) printf(" %s", argv[i]);
    for (const char* text : instructions) printf("%s", text);
}

static void check_destination(const char* dest) {
    if (!on_other_drive(dest) || !destination_acceptable(dest)) abort_install("\n\nInvalid drive/directory: %s", dest);
}

int tqinstal_main(int argc, char** argv) {
    memset(&options, 0, sizeof options);

    if (!path_exists("tqinstal.exe")) abort_install("Installation must be executed from Tabrix Disk 1\n", "");

    options.dest_typed = argc > 1 ? argv[1] : "";
    // An argument too long for the buffer is refused by the destination check.
    snprintf(options.dest_path, sizeof options.dest_path, "%s", options.dest_typed);
    options.source_drive = dos_get_drive() + 1 + 64;
    options.disk_number = 1;
    // A harmless look at the destination's drive, so that a drive this PC
    // lacks is told before the instructions; the check after the key stays.
    int drive_letter = toupper(static_cast<unsigned char>(options.dest_typed[0]));
    if (drive_letter >= 'A' && drive_letter <= 'Z' && options.dest_typed[1] == ':') {
        char directory[64];
        dos_getcwd(static_cast<uint16_t>(drive_letter - 'A' + 1), directory);
    }

    show_instructions(argc, argv);
    wait_for_key();
    printf("\n");

    check_destination(options.dest_typed);
    check_argument_lengths(argc, argv);

    if (!path_exists(options.dest_typed) && dos_mkdir(options.dest_typed) != DOS_OK)
        abort_install("Cannot create %s\n", options.dest_typed);

    close_directory(options.dest_path, sizeof options.dest_path);

    for (int i = 2; i < argc; i++) parse_switch(argv[i]);

    check_link_directory();
    bool complete = install_diskettes();

    fflush(stdout);
    int letter = toupper(static_cast<unsigned char>(options.dest_typed[0]));
    if (letter >= 'A' && letter <= 'Z') dos_select_disk(static_cast<uint16_t>(letter - 'A'));
    int status = dos_chdir(options.dest_typed) == DOS_OK ? 0 : 255;
    // Missing files outweigh the change of directory.
    dos_exit(complete ? status : 1);
}
