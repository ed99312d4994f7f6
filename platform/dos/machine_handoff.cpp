// DOS_MACHINE: the encoder and the decoder, and the environment a child is
// handed (DOS_MACHINE, and the plain settings where they can say it).
#include "platform/dos/machine_handoff.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/dos/dos_host.h"

namespace host {

namespace {

// Builds everything in the text: "abc" becomes "3:abc" and an empty field "0:". The length says
// where a field ends, so its bytes need no escaping and may themselves hold ':' or digits. The
// take_ functions below must read fields in exactly the order they were put.
void put_field(std::string* out, const std::string& field) { *out += std::to_string(field.size()) + ":" + field; }

// Reads the field at *at and moves *at just past it: "3:abc" at 0 gives "abc" and leaves *at at 5.
// On failure neither *at nor *field changes.
bool take_field(const std::string& in, size_t* at, std::string* field) {
    size_t colon = in.find(':', *at);
    // At most nine digits, so the length below cannot overflow size_t. An empty length is refused
    // too.
    if (colon == std::string::npos || colon == *at || colon - *at > 9) return false;
    size_t n = 0;
    for (size_t i = *at; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        n = n * 10 + size_t(in[i] - '0');
    }
    // Compared with the bytes left after the colon, because substr would quietly shorten a field
    // that claims more than the text holds.
    if (n > in.size() - colon - 1) return false;
    *field = in.substr(colon + 1, n);
    *at = colon + 1 + n;
    return true;
}

// The limit is inclusive. Four digits at most keep the sum small before it is compared; *count is
// set only on success.
bool take_count(const std::string& in, size_t* at, size_t limit, size_t* count) {
    std::string f;
    if (!take_field(in, at, &f) || f.empty() || f.size() > 4) return false;
    size_t n = 0;
    for (char c : f) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + size_t(c - '0');
    }
    if (n > limit) return false;
    *count = n;
    return true;
}

bool take_letter(const std::string& in, size_t* at, int* drive) {
    std::string f;
    if (!take_field(in, at, &f) || f.size() != 1 || f[0] < 'A' || f[0] > 'Z') return false;
    *drive = f[0] - 'A';
    return true;
}

// A whole decimal number (a '-' first only when `negative_ok`).
bool take_number(const std::string& in, size_t* at, bool negative_ok, long long* value) {
    std::string f;
    if (!take_field(in, at, &f) || f.empty() || f.size() > 20) return false;
    // Without `negative_ok` the '-' is left in place and fails the digit test below, so a '-' that
    // reaches the sign handling was permitted.
    size_t i = f[0] == '-' && negative_ok ? 1 : 0;
    if (i == f.size()) return false;
    unsigned long long n = 0;
    for (; i < f.size(); ++i) {
        if (f[i] < '0' || f[i] > '9') return false;
        unsigned long long d = unsigned(f[i] - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap unnoticed: n * 10 + d
        // fits exactly when n is at most (max - d) / 10.
        if (n > (~0ull - d) / 10) return false;
        n = n * 10 + d;
    }
    if (f[0] == '-') {
        // The lowest long long has a magnitude of 2^63, which has no positive counterpart, so it
        // is written out instead of negated.
        if (n > 1ull << 63) return false;
        *value = n == 1ull << 63 ? (long long)(-9223372036854775807LL - 1) : -(long long)n;
    } else {
        *value = (long long)n;  // device and inode numbers keep their bits
    }
    return true;
}

std::string unsigned_text(unsigned long long n) { return std::to_string(n); }

// One part of a disk: its path, and an image's extracted files with the
// medium: those read here, else those the parent handed over and still
// valid as far as is known (a disk not read here yet).
void put_part(std::string* out, const DosDisk& part) {
    put_field(out, part.given);
    put_field(out, part.member);
    bool read_here = part.kind == DiskKind::IMAGE && part.seen.ok && !part.stand_in && !part.root.empty();
    const std::string& folder = read_here ? part.root : part.handed;
    const MediumSeen& seen = read_here ? part.seen : part.handed_seen;
    put_field(out, folder);
    // take_part stops at the same place: without a folder no medium fields follow.
    if (folder.empty()) return;
    put_field(out, unsigned_text((unsigned long long)seen.dev));
    put_field(out, unsigned_text((unsigned long long)seen.ino));
    put_field(out, std::to_string((long long)seen.size));
    put_field(out, std::to_string(seen.mtime_ns));
    put_field(out, std::to_string(seen.ctime_ns));
}

bool take_part(const std::string& in, size_t* at, DosDisk* part) {
    std::string path, member, folder;
    if (!take_field(in, at, &path) || path.empty() || path[0] != '/' || !take_field(in, at, &member) ||
        !take_field(in, at, &folder))
        return false;
    *part = given_disk(path, "");
    part->member = member;
    // No extracted files came with this part, so the next field already belongs to whatever
    // follows it.
    if (folder.empty()) return true;
    long long dev = 0, ino = 0, size = 0, mtime = 0, ctime = 0;
    if (folder[0] != '/' || !take_number(in, at, false, &dev) || !take_number(in, at, false, &ino) ||
        !take_number(in, at, false, &size) || !take_number(in, at, true, &mtime) || !take_number(in, at, true, &ctime))
        return false;
    // Kept in `handed`, apart from `root` and `seen`, which describe what this process read
    // itself. put_part can pass it on unchanged.
    part->handed = folder;
    part->handed_seen.ok = true;
    part->handed_seen.dev = dev_t(dev);
    part->handed_seen.ino = ino_t(ino);
    part->handed_seen.size = off_t(size);
    part->handed_seen.mtime_ns = mtime;
    part->handed_seen.ctime_ns = ctime;
    return true;
}

bool take_origin(const std::string& text, size_t* at, MachineOrigin* origin) {
    std::string version;
    long long writer = 0;
    // The version is tested first, so a text laid out differently is refused before its other
    // fields are interpreted. *origin may be partly filled on failure.
    if (!take_field(text, at, &version) || version != "3" || !take_number(text, at, false, &writer) || writer <= 0 ||
        !take_field(text, at, &origin->started) || !take_field(text, at, &origin->folder))
        return false;
    if (!origin->folder.empty() && origin->folder[0] != '/') return false;
    origin->writer = writer;
    return true;
}

}  // namespace

std::string process_start_time(pid_t pid) {
    std::string path = "/proc/" + std::to_string((long long)pid) + "/stat";
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    char buf[1024];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return "";
    std::string stat(buf, size_t(n));
    // The name in parentheses may hold anything: count from its end.
    size_t close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) return "";
    size_t at = close_paren + 1;
    // Fields 3 to 22 follow; the start time is the 20th of them.
    for (int field = 3; field <= 22; ++field) {
        while (at < stat.size() && stat[at] == ' ') ++at;
        size_t end = stat.find(' ', at);
        if (end == std::string::npos) end = stat.size();
        if (field == 22) {
            std::string t = stat.substr(at, end - at);
            return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos ? t : "";
        }
        // Leaves `at` on the space, which the next round skips. If the text runs out early, the
        // remaining fields come out empty and so does the result.
        at = end;
    }
    return "";
}

MachineOrigin this_process(const std::string& folder) {
    static pid_t known = 0;
    static std::string started;
    // The statics survive a fork, so the child would otherwise present its parent's id and start
    // time as its own.
    if (known != getpid()) {
        known = getpid();
        started = process_start_time(known);
    }
    MachineOrigin o;
    o.writer = known;
    o.started = started;
    o.folder = folder;
    return o;
}

// Asks /proc about the parent now and compares that with what the writer recorded of itself. Once
// the writer has ended, getppid() names another process and the text no longer counts.
bool written_by_parent(const MachineOrigin& origin) {
    pid_t parent = getppid();
    return origin.writer == (long long)parent && origin.started == process_start_time(parent);
}

std::string encode_machine(const DosState& s, const MachineOrigin& origin) {
    std::string machine;
    put_field(&machine, "3");
    put_field(&machine, std::to_string(origin.writer));
    put_field(&machine, origin.started);
    put_field(&machine, origin.folder);
    put_field(&machine, std::string(1, char('A' + s.current)));
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DosDrive& drive = s.drives[d];
        // Unmapped drives are left out; the decoder leaves those it does not meet empty.
        if (drive.disks.empty()) continue;
        put_field(&machine, std::string(1, char('A' + d)));
        put_field(&machine, std::to_string(drive.disks.size()));
        put_field(&machine, std::to_string(drive.disk));
        for (const DosDisk& disk : drive.disks) {
            // Lets a plain disk be written as a disk of one part. `parts` refers to it without
            // copying, so it must live as long as the loop body.
            const std::vector<DosDisk> one = {disk};
            const std::vector<DosDisk>& parts = disk.kind == DiskKind::JOINED ? disk.parts : one;
            put_field(&machine, std::to_string(parts.size()));
            for (const DosDisk& part : parts) put_part(&machine, part);
        }
        put_field(&machine, std::to_string(drive.cwd.size()));
        for (const std::string& c : drive.cwd) put_field(&machine, c);
    }
    return machine;
}

bool machine_origin(const std::string& text, MachineOrigin* origin) {
    size_t at = 0;
    return take_origin(text, &at, origin);
}

bool decode_machine(const std::string& text, DosState* state, MachineOrigin* origin) {
    size_t at = 0;
    int current = 0;
    if (!take_origin(text, &at, origin) || !take_letter(text, &at, &current)) return false;
    // There is no count of drives: they are read until the text is used up, so stray bytes at the
    // end fail as a malformed drive.
    while (at < text.size()) {
        int drive = 0;
        size_t disks = 0, disk = 0, components = 0;
        // A drive that already has disks was named twice in the text, or was mapped before the
        // call.
        if (!take_letter(text, &at, &drive) || !state->drives[drive].disks.empty()) return false;
        // Zero disks must be refused before `disks - 1` is worked out, or it would wrap to a huge
        // limit. With 3 disks the index may be 0 to 2.
        if (!take_count(text, &at, 1000, &disks) || disks == 0 || !take_count(text, &at, disks - 1, &disk))
            return false;
        DosDrive& d = state->drives[drive];
        for (size_t i = 0; i < disks; ++i) {
            size_t count = 0;
            if (!take_count(text, &at, 1000, &count) || count == 0) return false;
            std::vector<DosDisk> parts(count);
            for (size_t j = 0; j < count; ++j)
                if (!take_part(text, &at, &parts[j])) return false;
            d.disks.push_back(joined_disk(parts));
        }
        d.disk = disk;
        if (!take_count(text, &at, CWD_MAX, &components)) return false;
        for (size_t i = 0; i < components; ++i) {
            std::string c;
            if (!take_field(text, &at, &c) || !valid_dos_name(c)) return false;
            d.cwd.push_back(c);
        }
    }
    // The current drive can be checked only now, when all drives are known. A text that maps none
    // fails here.
    if (current < 0 || current >= DRIVE_COUNT || state->drives[current].disks.empty()) return false;
    state->current = current;
    return true;
}

std::vector<std::pair<std::string, std::string>> drive_environment() {
    DosState& s = dos_state();
    std::vector<std::pair<std::string, std::string>> out;
    // Asking for the folder may create it, which has to happen before the text naming it is
    // encoded.
    out.emplace_back("DOS_MACHINE", encode_machine(s, this_process(private_folder_for_children())));

    // The plain settings, where they can say it.
    bool cwd_plain = true;
    // DOS_CWD is left out unless each component is its own short name; DOS_MACHINE still carries
    // the directory.
    for (const std::string& c : s.drives[s.current].cwd)
        if (!valid_dos_name(c) || dos_short_name(c) != c) cwd_plain = false;
    if (cwd_plain) out.emplace_back("DOS_CWD", current_dos_directory());
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        std::string value;
        bool plain = true;
        for (size_t i = 0; i < drive.disks.size(); ++i) {
            // Starts with the disk in the drive and wraps round: with three disks and index 1 the
            // order is 1, 2, 0. The value has no place for an index.
            const DosDisk& disk = drive.disks[(drive.disk + i) % drive.disks.size()];
            const std::vector<DosDisk> one = {disk};
            // ':' separates the disks in the value, so a path containing it would be split
            // wrongly, and a path inside an archive cannot be expressed. One such part keeps the
            // whole drive out of the plain settings.
            for (const DosDisk& part : disk.kind == DiskKind::JOINED ? disk.parts : one)
                if (part.given.find_first_of(":+") != std::string::npos || !part.member.empty()) plain = false;
            const std::string& given = disk.given;
            if (i) value += ":";
            value += given;
        }
        if (plain) out.emplace_back(drive_variable(d), value);
    }
    return out;
}

}  // namespace host
