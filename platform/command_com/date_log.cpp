// Reading DATEREC.COM's log. A DOS program's log is outside input: every
// line is checked in full before any record of the log is used.
#include "platform/command_com/date_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace command_com {

namespace {

// Lower-case digits give -1 too, so a line that holds them is refused.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads four characters from at without a length check; parse_line tests the line's size before it
// calls this.
bool hex_word(const std::string& line, size_t at, uint16_t* word) {
    unsigned v = 0;
    for (size_t i = at; i < at + 4; i++) {
        int d = hex_value(line[i]);
        if (d < 0) return false;
        v = v << 4 | static_cast<unsigned>(d);
    }
    *word = static_cast<uint16_t>(v);
    return true;
}

// Why the line (without its CR LF) is no record; empty when it is one.
std::string parse_line(const std::string& line, DateRecord* r) {
    // 13 is the shortest record: two words of four digits, a blank after each, and the three
    // characters of "X:\". The size test must stay first, since the indexes after it rely on it,
    // as do the path tests below.
    if (line.size() < 13 || line[4] != ' ' || line[9] != ' ' || !hex_word(line, 0, &r->date) ||
        !hex_word(line, 5, &r->time))
        return "not \"DDDD TTTT PATH\"";
    r->path = line.substr(10);
    if (r->path.size() > DATE_LOG_PATH_MAX) return "a path longer than " + std::to_string(DATE_LOG_PATH_MAX);
    char d = r->path[0];
    if (d < 'A' || d > 'Z' || r->path[1] != ':' || r->path[2] != '\\') return "a path that is not X:\\...";
    // Taken as unsigned, bytes from 80h up are not negative and so pass the test for control
    // characters.
    for (unsigned char c : r->path)
        if (c < 0x20 || c == 0x7f) return "a control character in the path";
    return std::string();
}

}  // namespace

bool parse_date_log(const std::string& text, std::vector<DateRecord>* records, std::string* error) {
    // Records are gathered here and handed over only when every line has passed, so a bad line
    // leaves the caller's list as it was.
    std::vector<DateRecord> found;
    size_t at = 0;
    for (int number = 1; at < text.size(); number++) {
        size_t end = text.find("\r\n", at);
        std::string why;
        DateRecord r;
        if (end == std::string::npos)
            why = "no CR LF at its end";
        else
            why = parse_line(text.substr(at, end - at), &r);
        if (!why.empty()) {
            *error = "date log line " + std::to_string(number) + ": " + why;
            return false;
        }
        found.push_back(r);
        // Steps over CR and LF. A line without them has already returned above, so end is a real
        // position here.
        at = end + 2;
    }
    records->insert(records->end(), found.begin(), found.end());
    return true;
}

bool read_date_log(const std::string& host_path, std::vector<DateRecord>* records, std::string* error) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO, and O_NOFOLLOW
    // makes it fail if the last name is a symbolic link.
    int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot read the date log " + host_path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    // Checks the file already open, not the path again, so the file tested is the one read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "the date log " + host_path + " is no plain file";
        close(fd);
        return false;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read the date log " + host_path + ": " + strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        // Tested after each read, so the text in memory passes the limit by at most one buffer; a
        // log of exactly DATE_LOG_MAX bytes is still accepted.
        if (text.size() > DATE_LOG_MAX) {
            *error = "the date log " + host_path + " is longer than " + std::to_string(DATE_LOG_MAX) + " bytes";
            close(fd);
            return false;
        }
    }
    close(fd);
    return parse_date_log(text, records, error);
}

}  // namespace command_com
