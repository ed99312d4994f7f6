#include "fontinst/fonts.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog/menu_bar.h"
#include "dialog/message_line.h"
#include "dialog/popup_menu.h"
#include "dialog/status_line.h"
#include "fontinst/catalogue.h"
#include "fontinst/fontinst.h"
#include "platform/dos/dos.h"
#include "screen/screen.h"

char* font_catalogue[101];
uint16_t catalogue_loaded = 0;
void* (*catalogue_malloc)(size_t size) = std::malloc;

namespace {

// The catalogue while it is being read, so that a fatal end can close it.
FILE* catalogue_file = nullptr;

// A read of at most 79 characters, the line end included.
bool read_line(FILE* f, char* line) { return std::fgets(line, 80, f) != nullptr; }

// The line, not formatted again, so that a "%" in a path shows as it is.
void show_line_on_row5(const char* text) {
    move_cursor(5, 0);
    console_control(CC_CLEAR_EOL);
    screen_printf("%s", text);
}

// snprintf into a fixed buffer of size bytes: false when the text does not fit.
template <typename... Args>
bool format_within(char* buffer, size_t size, const char* format, Args... args) {
    int n = std::snprintf(buffer, size, format, args...);
    return n >= 0 && (size_t)n < size;
}

}  // namespace

void fatal_error(const char* format, const char* argument) {
    console_control(CC_CLEAR_SCREEN);
    screen_printf(format, argument);
    if (catalogue_file) {
        std::fclose(catalogue_file);
        catalogue_file = nullptr;
    }
    dos_exit(1);
}

void load_catalogue() {
    catalogue_file = dos_fopen(CATALOGUE, "r");
    if (!catalogue_file) fatal_error("Cannot open file %s", CATALOGUE);
    char line[80];
    do {
        if (!read_line(catalogue_file, line)) fatal_error("Cannot read file %s", CATALOGUE);
    } while (!catalogue_header_end(line));

    int i = 0;
    while (i < 100) {
        char* block = static_cast<char*>(catalogue_malloc(80));
        if (!block) fatal_error("Insufficient memory for %s", CATALOGUE);
        font_catalogue[i] = block;
        if (!read_line(catalogue_file, line)) {
            if (std::ferror(catalogue_file)) fatal_error("Cannot read file %s", CATALOGUE);
            break;
        }
        if (!catalogue_entry(line, block, 80)) break;
        ++i;
    }
    // The block taken for the slot that ends the list is not used.
    if (i < 100) std::free(font_catalogue[i]);
    font_catalogue[i] = nullptr;
    catalogue_loaded = 1;
    std::fclose(catalogue_file);
    catalogue_file = nullptr;
}

void forget_catalogue() {
    for (int i = 0; i < 101 && font_catalogue[i]; ++i) {
        std::free(font_catalogue[i]);
        font_catalogue[i] = nullptr;
    }
    catalogue_loaded = 0;
}

int16_t confirm_replace() {
    static const char* const options[] = {"Cancel", "Replace", nullptr};
    static const char* const cancel_text[] = {"Cancel command -- leave existing file intact", nullptr};
    static const char* const replace_text[] = {"Overwrite existing file", nullptr};
    static const StringList descriptions[] = {cancel_text, replace_text};
    int16_t choice = 0;
    int16_t r = run_menu_bar(options, descriptions, &choice, -1, 0);
    return (r == 0 && choice == 1) ? 1 : 0;
}

void install_font() {
    if (!file_exists(CATALOGUE)) fatal_error("Cannot find file %s", CATALOGUE);
    if (!catalogue_loaded) load_catalogue();
    if (!font_catalogue[0]) {
        show_message("No fonts are listed in %s", CATALOGUE);
        return;
    }

    move_cursor(1, 0);
    screen_printf("Select file to retrieve");
    int16_t chosen = 0;
    if (run_popup_menu(font_catalogue, &chosen, -1, 5, 0, nullptr, nullptr, 16) != 0) return;

    char entry[80];
    std::snprintf(entry, sizeof entry, "%s", font_catalogue[chosen]);
    char name[80];
    if (font_file_name(entry, name, sizeof name) != FONT_NAME_OK) fatal_error("Format error in %s", CATALOGUE);

    // DOS takes / as well as \; a doubled separator would hide an existing
    // file from the replace question.
    size_t dlen = std::strlen(destination_dir);
    bool closed = dlen > 0 && (destination_dir[dlen - 1] == '\\' || destination_dir[dlen - 1] == '/');
    const char* separator = closed ? "" : "\\";
    char target[80];
    if (!format_within(target, sizeof target, "%s%s%s", destination_dir, separator, name)) {
        show_message("Target path is longer than 79 characters");
        return;
    }
    char command[82];
    char progress[82];
    char result[82];
    if (!format_within(command, sizeof command, "TQFIFPK -o %s %s >NUL", destination_dir, name) ||
        !format_within(progress, sizeof progress, "Installing %s in %s...", name, destination_dir) ||
        !format_within(result, sizeof result, "%s was successfully installed in %s.", name, destination_dir)) {
        show_message("Destination and file name are too long to install");
        return;
    }

    bool replacing = file_exists(target);
    if (replacing && confirm_replace() != 1) return;

    show_line_on_row5(progress);
    show_wait_indicator(1);
    char failure[82];
    // The progress line, checked above, bounds the name to 67 characters.
    std::snprintf(failure, sizeof failure, "%s %.67s", "Cannot unpack", name);
    // DOS lets no program write over a read-only file.
    uint16_t attr = 0;
    if (replacing && dos_get_attr(target, &attr) == DOS_OK && (attr & DOSATTR_READONLY))
        fatal_error("Cannot copy to %s", name);
    // The old file stays under its own name until the unpacker writes it; the
    // stamp tells its writing from the old file, so an unpacker that writes
    // nothing cannot pass for a success.
    DosFileStamp before;
    dos_file_stamp(target, &before);
    if (dos_system(command) == -1) {
        int error = errno;
        std::fprintf(stderr, "%s: %s\n", failure, std::strerror(error));
        std::fflush(stderr);
    }
    if (!dos_written_since(target, &before)) fatal_error("Cannot copy to %s", name);
    show_line_on_row5(result);
}
