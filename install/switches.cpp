// The switches, the link argument, and the limits on what the arguments hold.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "install/install.h"
#include "platform/dos/dos.h"

static int upper(char c) { return toupper(static_cast<unsigned char>(c)); }

static bool is_link_argument(const char* s, size_t len) {
    return s[0] != '/' && len >= 2 && s[len - 2] == '/' && upper(s[len - 1]) == 'L';
}

// Length of the link directory name in a link argument: the text before the
// slash and L, less a closing separator (F:\TQLINK\ and F:\TQLINK/ mean
// F:\TQLINK), except for a drive's root (F:\), which keeps it.
static size_t link_name_length(const char* s, size_t len) {
    size_t n = len - 2;
    if (n > 3 && (s[n - 1] == '\\' || s[n - 1] == '/')) n--;
    return n;
}

// Characters that would split or redirect the unpack command built from the
// destination: blanks, tabs and other control characters, <, > and |. Any
// other character is for DOS to take or refuse in a name (% & ^ are name
// characters; DOS refuses a comma when the directory is made).
static bool command_character(unsigned char c) { return c <= ' ' || c == 0x7f || strchr("<>|", c) != nullptr; }

bool destination_acceptable(const char* dest) {
    size_t len = strlen(dest);
    size_t with_backslash = len + (ends_in_separator(dest) ? 0 : 1);
    if (with_backslash > dest_path_limit()) return false;
    // It would be read as an option of the unpacker.
    if (dest[0] == '-') return false;
    for (size_t i = 0; i < len; i++)
        if (command_character(static_cast<unsigned char>(dest[i]))) return false;
    return true;
}

void check_argument_lengths(int argc, char** argv) {
    for (int i = 2; i < argc; i++) {
        const char* s = argv[i];
        size_t len = strlen(s);
        if (is_link_argument(s, len)) {
            // The name, its backslash and "tq.cnf" make the configuration
            // file's target path.
            size_t name = link_name_length(s, len);
            if (name + 1 + strlen(CONFIG_FILE_NAME) >= PATH_SIZE) {
                printf("\n\nInvalid drive/directory: %.*s", static_cast<int>(name), s);
                fflush(stdout);
                dos_exit(1);
            }
        } else if (len >= LINK_SIZE) {
            abort_install("\n\nInvalid switch: %s", s);
        }
    }
}

void parse_switch(const char* s) {
    size_t len = strlen(s);
    if (s[0] == '/') {
        int* flag = nullptr;
        if (len == 2) {
            switch (upper(s[1])) {
                case 'C': flag = &options.keep_config; break;
                case 'R': flag = &options.install_runtime; break;
                case 'T': flag = &options.install_tutorial; break;
            }
        }
        if (!flag) abort_install("\n\nInvalid switch: %s", s);
        if (*flag) abort_install("\n\nDuplicate switch: %s", s);
        *flag = 1;
        return;
    }
    if (!is_link_argument(s, len)) abort_install("\n\nInvalid switch: %s", s);
    size_t name = link_name_length(s, len);
    // check_argument_lengths has made sure that the name fits.
    snprintf(options.link_path, sizeof options.link_path, "%.*s", static_cast<int>(name), s);
    options.use_link = 1;
}
