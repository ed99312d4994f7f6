// command.com's line splitting: the program and arguments are exactly the
// words of the line, redirection targets are single words naming NUL or a
// DOS path; and the command lines that tqinstal and fontinst build from a
// destination they accept always split into the intended words with their
// output sent to NUL, whatever the user typed.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fontinst/catalogue.h"
#include "fuzz/support.h"
#include "install/install.h"
#include "platform/command_com/command_line.h"

namespace {

using command_com::CommandLine;
using command_com::Redirection;

bool blank(char c) { return c == ' ' || c == '\t'; }
bool special(char c) { return c == '<' || c == '>' || c == '|'; }

// The words of a line as a user reads it: runs of characters between blanks
// and the redirection signs; a sign takes the next word as its target.
struct Expected {
    bool ok = true;
    std::vector<std::string> words;
    std::vector<std::pair<int, std::string>> targets;  // kind, target
};

Expected split(const std::string& line) {
    Expected e;
    size_t i = 0;
    auto word = [&]() {
        size_t s = i;
        while (i < line.size() && !blank(line[i]) && !special(line[i])) ++i;
        return line.substr(s, i - s);
    };
    while (true) {
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size()) return e;
        if (line[i] == '|') {
            e.ok = false;
            return e;
        }
        if (line[i] == '<' || line[i] == '>') {
            int kind = line[i] == '<' ? Redirection::INPUT : Redirection::OUTPUT;
            ++i;
            if (kind == Redirection::OUTPUT && i < line.size() && line[i] == '>') {
                kind = Redirection::APPEND;
                ++i;
            }
            while (i < line.size() && blank(line[i])) ++i;
            std::string t = word();
            if (t.empty()) {
                e.ok = false;
                return e;
            }
            e.targets.push_back({kind, t});
            continue;
        }
        e.words.push_back(word());
    }
}

void check_line(const std::string& line) {
    CommandLine got;
    std::string error;
    bool ok = command_com::parse_command_line(line, &got, &error);
    Expected want = split(line);
    FUZZ_CHECK(ok == want.ok, "line accepted or refused wrongly: " + line);
    if (!ok) {
        FUZZ_CHECK(!error.empty(), "refusal without a message");
        return;
    }
    std::vector<std::string> words;
    if (!got.program.empty()) words.push_back(got.program);
    words.insert(words.end(), got.args.begin(), got.args.end());
    FUZZ_CHECK(words == want.words, "words differ from the line's: " + line);
    // The tail holds the arguments and blanks only, in their order.
    std::vector<std::string> tail_words;
    std::string w;
    for (char c : got.tail + " ") {
        FUZZ_CHECK(!special(c), "a redirection left in the tail: " + line);
        if (!blank(c)) {
            w += c;
        } else if (!w.empty()) {
            tail_words.push_back(w);
            w.clear();
        }
    }
    FUZZ_CHECK(tail_words == got.args, "tail differs from the arguments: " + line);
    FUZZ_CHECK(got.redirections.size() == want.targets.size(), "redirections differ: " + line);
    for (size_t k = 0; k < want.targets.size(); ++k) {
        const Redirection& r = got.redirections[k];
        FUZZ_CHECK(r.kind == want.targets[k].first && r.target == want.targets[k].second,
                   "redirection differs: " + line);
        for (char c : r.target) FUZZ_CHECK(!blank(c) && !special(c), "target is not one word");
    }
}

// A command built by a program from what the user typed.
void check_built(const std::string& line, const std::vector<std::string>& words) {
    CommandLine got;
    std::string error;
    FUZZ_CHECK(command_com::parse_command_line(line, &got, &error), "built command refused: " + line);
    std::vector<std::string> all{got.program};
    all.insert(all.end(), got.args.begin(), got.args.end());
    FUZZ_CHECK(all == words, "built command splits otherwise: " + line);
    FUZZ_CHECK(got.redirections.size() == 1 && got.redirections[0].kind == Redirection::OUTPUT &&
                   got.redirections[0].target == "NUL",
               "built command is not sent to NUL alone: " + line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string line(reinterpret_cast<const char*>(data), size);
    line = line.substr(0, line.find('\0'));
    check_line(line);

    // tqinstal: "%s -o %s > NUL" with the packed file and dest_path.
    if (destination_acceptable(line.c_str()) && line.size() >= 2 && line[1] == ':') {
        std::string dest_path = line;
        if (!ends_in_separator(dest_path.c_str())) dest_path += '\\';
        char command[PATH_SIZE];
        int n = std::snprintf(command, sizeof command, "%s -o %s > NUL", "tqctr.exe", dest_path.c_str());
        FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) < sizeof command, "accepted destination overflows the command");
        check_built(command, {"tqctr.exe", "-o", dest_path});
    }
    // fontinst: "TQFIFPK -o %s %s >NUL" with the destination and a font name.
    if (destination_is_safe(line.c_str())) {
        char name[80];
        std::string entry = "Font TQFONT" + std::to_string(size % 100) + ".FIF";
        FUZZ_CHECK(font_file_name(entry.c_str(), name, sizeof name) == FONT_NAME_OK, "sample entry refused");
        std::string command = "TQFIFPK -o " + line + " " + name + " >NUL";
        check_built(command, {"TQFIFPK", "-o", line, name});
    }
    // An extracted font name stands for one word as well.
    char name[80];
    if (font_file_name(line.c_str(), name, sizeof name) == FONT_NAME_OK) {
        std::string command = std::string("TQFIFPK -o C:\\TQ ") + name + " >NUL";
        check_built(command, {"TQFIFPK", "-o", "C:\\TQ", name});
    }
    return 0;
}
