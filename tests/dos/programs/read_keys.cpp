// Test program: reads keys through DOS console input and prints each code in
// hex on its own line, until a break ends it. With "--disk" it adds the first
// line of DISK.TXT in the current directory, to show which disk is in.
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"

int program_main(int argc, char** argv) {
    bool disk = argc > 1 && std::strcmp(argv[1], "--disk") == 0;
    std::printf("ready\n");
    while (true) {
        uint8_t c = dos_read_char();
        std::printf("%02X", c);
        if (disk) {
            char line[40] = "none";
            if (FILE* f = dos_fopen("DISK.TXT", "r")) {
                if (!std::fgets(line, sizeof line, f)) line[0] = 0;
                std::fclose(f);
                line[std::strcspn(line, "\n")] = 0;
            }
            std::printf(" %s", line);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}
