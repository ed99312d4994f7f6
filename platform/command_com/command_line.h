// The command line of command.com: a program, its arguments and the
// redirections, split as DOS's command processor splits them.
#pragma once

#include <string>
#include <vector>

namespace command_com {

struct Redirection {
    enum Kind { OUTPUT, APPEND, INPUT } kind;
    std::string target;  // NUL or a DOS path, as written
};

struct CommandLine {
    std::string program;  // empty when the line names none
    std::vector<std::string> args;
    // What follows the program's name, blanks kept and the redirections cut
    // out, as DOS hands it to a program in its command tail.
    std::string tail;
    std::vector<Redirection> redirections;  // in the order written
};

// Splits a line at blanks; `>`, `>>` and `<` take the next word as their
// target, with or without a blank between. False and a message for a line
// that cannot be run.
bool parse_command_line(const std::string& line, CommandLine* out, std::string* error);

// Joins argument words with single blanks, as they stood on one line.
std::string join_words(int count, char* const* words);

}  // namespace command_com
