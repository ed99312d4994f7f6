// The kept session's packets, read strictly: a packet read back is the one
// that was written.
#include "platform/dosbox/wire.h"

#include <string>
#include <vector>

namespace dosbox {

namespace {

// Writes a job or its end as a flat run of length-prefixed fields and reads it back in the same
// order. Writers append through put(); readers pull fields through a Reader, whose ok turns false
// at the first bad field and stays so, which lets later reads yield empty or zero values until one
// check at the end. Nothing in a packet names its fields, so a writer and its reader have to
// change together. Descriptors are not written as numbers: an end carries only flags for them, and
// read_end() matches these with the descriptors handed to it.
void put(std::string* m, const std::string& field) { *m += std::to_string(field.size()) + ":" + field; }
// The digits are a field of their own: 300 becomes "3:300", and true becomes "1:1".
void put(std::string* m, long long n) { put(m, std::to_string(n)); }

struct Reader {
    // Only a reference, so the packet has to outlive the Reader.
    const std::string& m;
    size_t at = 0;
    bool ok = true;

    bool fail() {
        ok = false;
        return false;
    }
    // A length or number as std::to_string writes it: no sign but '-', no
    // leading zero, at most 18 digits.
    static bool decimal(const std::string& t, size_t from, size_t to, long long* n) {
        bool minus = from < to && t[from] == '-';
        if (minus) ++from;
        // Eighteen digits stay below 10^18, so v cannot overflow; refusing "-0" and leading zeros
        // leaves one spelling for each number.
        if (from == to || to - from > 18 || (t[from] == '0' && to - from > 1) || (minus && t[from] == '0'))
            return false;
        long long v = 0;
        for (size_t i = from; i < to; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            v = v * 10 + (t[i] - '0');
        }
        *n = minus ? -v : v;
        return true;
    }
    std::string text() {
        size_t colon = ok ? m.find(':', at) : std::string::npos;
        long long n = 0;
        // The length is compared with what remains after the colon, before at moves. For "3:JOB"
        // the colon is at 1 and 5 - 1 - 1 = 3 bytes remain, so 3 fits and at becomes 5.
        if (colon == std::string::npos || !decimal(m, at, colon, &n) || n < 0 ||
            (unsigned long long)n > m.size() - colon - 1) {
            fail();
            return "";
        }
        at = colon + 1 + size_t(n);
        return m.substr(colon + 1, size_t(n));
    }
    // Gives 0 on failure even where 0 lies outside lo to hi, so ok tells the two apart.
    long long number(long long lo, long long hi) {
        std::string t = text();
        long long n = 0;
        if (ok && (!decimal(t, 0, t.size(), &n) || n < lo || n > hi)) fail();
        return ok ? n : 0;
    }
    bool flag() { return number(0, 1) != 0; }
    char letter() {
        std::string t = text();
        if (ok && (t.size() != 1 || t[0] < 'A' || t[0] > 'Y')) fail();
        return ok ? t[0] : 0;
    }
    // Bytes left over after the last field make the packet bad too.
    bool done() const { return ok && at == m.size(); }
};

constexpr long long MOUNTS_MAX = 26, ROOTS_MAX = 64, LINES_MAX = 4096, NOTES_MAX = 16;
constexpr long long NUMBER_MAX = 999999999999999999LL;

}  // namespace

std::string job_packet(const SessionSetup& setup, const Job& job) {
    std::string m;
    put(&m, "JOB");
    put(&m, setup.dosbox);
    put(&m, setup.bwrap);
    put(&m, setup.temp);
    put(&m, int(setup.test));
    // Made a string because a bare char would pick the numeric put() and be written as its
    // character code.
    put(&m, std::string(1, setup.own_letter));
    put(&m, (long long)setup.mounts.size());
    for (const SessionMount& sm : setup.mounts) {
        put(&m, std::string(1, sm.letter));
        put(&m, sm.source);
        put(&m, sm.write_protected);
        put(&m, sm.copy_each_job);
        put(&m, sm.seen);
        put(&m, (long long)sm.roots.size());
        for (const std::string& r : sm.roots) put(&m, r);
    }
    put(&m, job.deadline);
    put(&m, (long long)job.lines.size());
    for (const std::string& l : job.lines) put(&m, l);
    return m;
}

// Works on local copies, so *setup and *job stay untouched unless the whole packet is good.
bool read_job(const std::string& packet, SessionSetup* setup, Job* job) {
    Reader r{packet};
    SessionSetup s;
    Job j;
    if (r.text() != "JOB") return false;
    s.dosbox = r.text();
    s.bwrap = r.text();
    s.temp = r.text();
    s.test = host::TestCut(r.number(0, 2));
    s.own_letter = r.letter();
    long long mounts = r.number(0, MOUNTS_MAX);
    // Testing r.ok stops the loop at the first bad field instead of filling the list with empty
    // entries up to the count.
    for (long long i = 0; r.ok && i < mounts; ++i) {
        SessionMount sm;
        sm.letter = r.letter();
        sm.source = r.text();
        sm.write_protected = r.flag();
        sm.copy_each_job = r.flag();
        sm.seen = r.text();
        long long roots = r.number(0, ROOTS_MAX);
        for (long long k = 0; r.ok && k < roots; ++k) sm.roots.push_back(r.text());
        s.mounts.push_back(sm);
    }
    j.deadline = r.number(-NUMBER_MAX, NUMBER_MAX);
    long long lines = r.number(0, LINES_MAX);
    for (long long i = 0; r.ok && i < lines; ++i) j.lines.push_back(r.text());
    if (!r.done()) return false;
    // The packet has no input descriptor, so the caller's is kept across the assignment of *job
    // below.
    j.input_fd = job->input_fd;
    *setup = s;
    *job = j;
    return true;
}

std::string end_packet(const JobEnd& e) {
    std::string m;
    put(&m, "END");
    put(&m, int(e.how));
    put(&m, e.signal);
    put(&m, e.started);
    put(&m, e.recorder);
    put(&m, e.error);
    put(&m, (long long)e.notes.size());
    for (const std::string& n : e.notes) put(&m, n);
    put(&m, e.code);
    put(&m, e.missing);
    put(&m, e.output_fd >= 0);
    put(&m, e.output_error);
    put(&m, e.dates_fd >= 0);
    put(&m, e.dates_error);
    put(&m, e.date_log);
    put(&m, e.own_full);
    return m;
}

bool read_end(const std::string& packet, const std::vector<int>& fds, JobEnd* end) {
    Reader r{packet};
    JobEnd e;
    if (r.text() != "END") return false;
    // The bounds rely on DONE being the first and FAILED the last enumerator; a new one belongs
    // between them.
    e.how = JobEnd::How(r.number(JobEnd::DONE, JobEnd::FAILED));
    e.signal = int(r.number(0, 64));
    e.started = r.flag();
    e.recorder = r.flag();
    e.error = r.text();
    long long notes = r.number(0, NOTES_MAX);
    for (long long i = 0; r.ok && i < notes; ++i) e.notes.push_back(r.text());
    e.code = int(r.number(-1, 255));
    e.missing = r.flag();
    bool output = r.flag();
    e.output_error = r.text();
    bool dates = r.flag();
    e.dates_error = r.text();
    e.date_log = r.text();
    e.own_full = r.flag();
    // Each descriptor the packet names came with it, and no other.
    if (!r.done() || fds.size() != size_t(output) + size_t(dates)) return false;
    for (int fd : fds)
        if (fd < 0) return false;
    if (output) e.output_fd = fds[0];
    // Output comes first when both are there, so dates is fds[1] then, and fds[0] when it is
    // alone.
    if (dates) e.dates_fd = fds[output ? 1 : 0];
    *end = e;
    return true;
}

std::string session_variable(int fd) { return "owner:" + std::to_string(fd); }

bool read_session_variable(const std::string& value, int* fd) {
    long long n = 0;
    // The prefix test comes first, so decimal() starts at 6 only in a value at least that long.
    // "owner:7" gives 7; "owner:" has no digits and fails, and 0 to 2, the standard streams, are
    // refused.
    if (value.compare(0, 6, "owner:") != 0 || !Reader::decimal(value, 6, value.size(), &n) || n < 3 || n > 999999)
        return false;
    *fd = int(n);
    return true;
}

}  // namespace dosbox
