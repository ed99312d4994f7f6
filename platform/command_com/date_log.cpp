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

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Indexes line[at] to line[at + 3] without a length check, so the caller must test the length
// first, as parse_line does. "1A2F" builds up as 1, 1A, 1A2, 1A2F; a bad digit returns false and
// leaves *word as it was.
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

// Why the path is not one of a record; empty when it is.
std::string check_path(const std::string& path) {
    if (path.size() > DATE_LOG_PATH_MAX) return "a path longer than " + std::to_string(DATE_LOG_PATH_MAX);
    if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\')
        return "a path that is not X:\\...";
    // Taken as unsigned char because bytes 80h-FFh are allowed in a path; as a signed char they
    // would be negative and fail the < 0x20 test.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f) return "a control character in the path";
    return std::string();
}

// compare cuts its range at the end of the line, so a line shorter than the word is simply
// unequal.
bool starts_with(const std::string& line, const char* word) { return line.compare(0, strlen(word), word) == 0; }

// Why the line (without its CR LF) is no record; empty when it is one. A
// "TO " line is read with the "REN " before it.
std::string parse_line(const std::string& line, DateRecord* r) {
    if (starts_with(line, "DEL ")) {
        r->kind = DateRecord::DELETED;
        r->path = line.substr(4);
        return check_path(r->path);
    }
    if (starts_with(line, "REN ")) {
        r->kind = DateRecord::RENAMED;
        r->path = line.substr(4);
        return check_path(r->path);
    }
    if (starts_with(line, "TO ")) return "a \"TO \" line not after a \"REN \" line";
    // 13 is four digits, a blank, four digits, a blank and the shortest path, "C:\". The size test
    // must stay first, since the tests after it index into the line. The kind is left at its
    // default, DATE_SET.
    if (line.size() < 13 || line[4] != ' ' || line[9] != ' ' || !hex_word(line, 0, &r->date) ||
        !hex_word(line, 5, &r->time))
        return "not \"DDDD TTTT PATH\"";
    r->path = line.substr(10);
    return check_path(r->path);
}

// The path as a key that DOS would take as the same: ASCII letters in upper
// case, one '\\' between names, "." gone, ".." taking the name before it
// (none at the root).
std::string dos_key(const std::string& path) {
    // Relies on check_path having passed: the names start at index 3, after "X:\". For
    // "C:\tq\..\TQ\.\a.dat" the list goes TQ, empty, TQ, then A.DAT is added, giving
    // "C:\TQ\A.DAT". Doubled and closing backslashes yield empty names, which are dropped.
    std::vector<std::string> names;
    size_t at = 3;
    while (at <= path.size()) {
        size_t end = path.find('\\', at);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(at, end - at);
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
        at = end + 1;
    }
    // The root's key is "C:" with no backslash, so a key plus one backslash is the prefix of
    // everything below it, for the root as well.
    std::string key = path.substr(0, 2);
    for (const std::string& name : names) key += "\\" + name;
    return key;
}

}  // namespace

bool parse_date_log(const std::string& text, std::vector<DateRecord>* records, std::string* error) {
    // Records gather here first, so a malformed line late in the log leaves *records untouched.
    std::vector<DateRecord> found;
    size_t at = 0;
    for (int number = 1; at < text.size(); number++) {
        size_t end = text.find("\r\n", at);
        std::string why;
        DateRecord r = {};
        if (end == std::string::npos)
            why = "no CR LF at its end";
        else
            why = parse_line(text.substr(at, end - at), &r);
        // A rename takes two lines in one pass, so at and number both move on here; an error in
        // the second line is then reported under its own number.
        if (why.empty() && r.kind == DateRecord::RENAMED) {
            // Its new name is the next line's.
            at = end + 2;
            number++;
            end = text.find("\r\n", at);
            if (end == std::string::npos)
                why = "no CR LF at its end";
            else if (!starts_with(text.substr(at, end - at), "TO "))
                why = "no \"TO \" line after a \"REN \" line";
            else
                why = check_path(r.to = text.substr(at + 3, end - at - 3));
        }
        if (!why.empty()) {
            *error = "date log line " + std::to_string(number) + ": " + why;
            return false;
        }
        found.push_back(r);
        // end is a real position here: wherever the CR LF was not found, why was set and the
        // function has returned.
        at = end + 2;
    }
    records->insert(records->end(), found.begin(), found.end());
    return true;
}

std::vector<DateRecord> dates_that_stand(const std::vector<DateRecord>& records) {
    struct Standing {
        DateRecord record;
        std::string key;
    };
    std::vector<Standing> standing;
    for (const DateRecord& r : records) {
        std::string key = dos_key(r.path);
        if (r.kind == DateRecord::DATE_SET) {
            standing.push_back({r, key});
            continue;
        }
        std::string to_key = r.kind == DateRecord::RENAMED ? dos_key(r.to) : std::string();
        std::vector<Standing> kept;
        for (Standing& s : standing) {
            // What was under the new name is gone too (DOS renames onto no file).
            if (s.key == key || (!to_key.empty() && s.key == to_key)) {
                // Tested before the entry is dropped, so a rename that changes only the case of
                // letters, where both keys are equal, keeps the file's date.
                if (r.kind == DateRecord::RENAMED && s.key == key) {
                    s.record.path = r.to;
                    s.key = to_key;
                    kept.push_back(s);
                }
                continue;
            }
            // The backslash keeps a rename of C:\TQ from touching C:\TQ2\A.DAT. Renamed to C:\NEW,
            // C:\TQ\A.DAT keeps its tail from index 5, "\A.DAT", and becomes C:\NEW\A.DAT.
            std::string below = key + "\\";
            if (r.kind == DateRecord::RENAMED && s.key.compare(0, below.size(), below) == 0) {
                s.key = to_key + s.key.substr(key.size());
                // Longer than any path DOS names: no file of the drive.
                if (s.key.size() > DATE_LOG_PATH_MAX) continue;
                s.record.path = s.key;
            }
            kept.push_back(s);
        }
        standing.swap(kept);
    }
    std::vector<DateRecord> out;
    for (const Standing& s : standing) out.push_back(s.record);
    return out;
}

bool read_date_log(const std::string& host_path, std::vector<DateRecord>* records, std::string* error) {
    // O_NOFOLLOW refuses a symbolic link as the last name, and O_NONBLOCK keeps the open from
    // waiting for a writer when the name is a FIFO, which the file type test then turns down.
    int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        *error = "cannot read the date log " + host_path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    // Asks about the open descriptor, not the path, so the file tested is the one read even if the
    // name changes meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "the date log " + host_path + " is no plain file";
        close(fd);
        return false;
    }
    bool ok = read_date_log_from(fd, host_path, records, error);
    close(fd);
    return ok;
}

bool read_date_log_from(int fd, const std::string& host_path, std::vector<DateRecord>* records, std::string* error) {
    std::string text;
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = "cannot read the date log " + host_path + ": " + strerror(errno);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
        // Counts the bytes really read, so a file still growing is stopped too. Exactly
        // DATE_LOG_MAX bytes pass, and text exceeds that by at most one buffer.
        if (text.size() > DATE_LOG_MAX) {
            *error = "the date log " + host_path + " is longer than " + std::to_string(DATE_LOG_MAX) + " bytes";
            return false;
        }
    }
    return parse_date_log(text, records, error);
}

}  // namespace command_com
