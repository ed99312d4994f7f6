// Pure line splitting, kept apart from running anything so that it can be
// tested and fuzzed alone.
#include "platform/command_com/command_line.h"

namespace command_com {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// A redirection sign or pipe ends a word without a blank before it, so "a>b" is the word "a" and
// the target "b".
bool ends_word(char c) { return is_blank(c) || c == '<' || c == '>' || c == '|'; }

}  // namespace

// Each pass of the loop takes a run of blanks, then one redirection or one word. The program and
// arguments are filled in only after the whole line has passed, but redirections and tail may
// already hold something when this returns false.
bool parse_command_line(const std::string& line, CommandLine* out, std::string* error) {
    *out = CommandLine();
    std::vector<std::string> words;
    size_t i = 0, n = line.size();
    while (true) {
        size_t blanks = i;
        while (i < n && is_blank(line[i])) ++i;
        // Blanks count only once the program's name is known, and those around a redirection stay:
        // "A b >c d" gives the tail " b  d", with two blanks before the d.
        if (!words.empty()) out->tail += line.substr(blanks, i - blanks);
        if (i >= n) break;
        char c = line[i];
        if (c == '|') {
            *error = "Pipes are not supported";
            return false;
        }
        if (c == '<' || c == '>') {
            Redirection r;
            if (c == '<') {
                r.kind = Redirection::INPUT;
                ++i;
            } else if (i + 1 < n && line[i + 1] == '>') {
                r.kind = Redirection::APPEND;
                i += 2;
            } else {
                r.kind = Redirection::OUTPUT;
                ++i;
            }
            while (i < n && is_blank(line[i])) ++i;
            size_t start = i;
            while (i < n && !ends_word(line[i])) ++i;
            // No target was found: the line ended, or another <, > or | follows at once, as in
            // ">>>".
            if (i == start) {
                *error = "Syntax error";
                return false;
            }
            r.target = line.substr(start, i - start);
            out->redirections.push_back(r);
            continue;
        }
        size_t start = i;
        while (i < n && !ends_word(line[i])) ++i;
        // Tested before the word is added, which keeps the program's name itself out of the tail.
        if (!words.empty()) out->tail += line.substr(start, i - start);
        words.push_back(line.substr(start, i - start));
    }
    if (!words.empty()) {
        out->program = words[0];
        out->args.assign(words.begin() + 1, words.end());
    }
    return true;
}

std::string join_words(int count, char* const* words) {
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (i) line += ' ';
        line += words[i];
    }
    return line;
}

}  // namespace command_com
