// DOS_MACHINE, the machine a parent hands to its child. Any text: the
// decoder refuses it or yields a machine that holds (every drive has a disk
// in it, every path is absolute, every directory a DOS name, the current
// drive mapped, a writer), and that machine encodes to a text that decodes
// to the same machine. Any machine built from the input, with host paths of
// any bytes (':' and '+' included), images' extracted files and any medium
// numbers: it comes through encoding and decoding unchanged, its writer too.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/machine_handoff.h"

namespace {

// Eight bytes of the input as a number.
uint64_t number(fuzz::Input* in) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = n << 8 | in->byte();
    return n;
}

// What the handoff carries of a machine, for comparing two.
std::string carried(const host::DosState& s, const host::MachineOrigin& o) {
    std::string out = "writer " + std::to_string(o.writer) + " [" + o.started + "] [" + o.folder + "]\n";
    out += "current " + std::to_string(s.current) + "\n";
    for (int d = 0; d < host::DRIVE_COUNT; ++d) {
        const host::DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        out += std::string(1, char('A' + d)) + " in " + std::to_string(drive.disk) + "\n";
        for (const host::DosDisk& disk : drive.disks) {
            const std::vector<host::DosDisk> one = {disk};
            for (const host::DosDisk& part : disk.kind == host::DiskKind::JOINED ? disk.parts : one) {
                out += " [" + part.given + "]" + (part.member.empty() ? "" : " in [" + part.member + "]");
                if (part.handed.empty()) continue;
                const host::MediumSeen& m = part.handed_seen;
                out += " files [" + part.handed + "] " + std::to_string((unsigned long long)m.dev) + " " +
                       std::to_string((unsigned long long)m.ino) + " " + std::to_string((long long)m.size) + " " +
                       std::to_string(m.mtime_ns) + " " + std::to_string(m.ctime_ns);
            }
            out += "\n";
        }
        for (const std::string& c : drive.cwd) out += " \\" + c;
        out += "\n";
    }
    return out;
}

void check_machine(const host::DosState& s, const std::string& text) {
    FUZZ_CHECK(s.current >= 0 && s.current < host::DRIVE_COUNT && !s.drives[s.current].disks.empty(),
               "the current drive is not mapped: " + text);
    for (const host::DosDrive& drive : s.drives) {
        if (drive.disks.empty()) continue;
        FUZZ_CHECK(drive.disk < drive.disks.size(), "the disk in a drive is not one of its disks: " + text);
        for (const host::DosDisk& disk : drive.disks) {
            const std::vector<host::DosDisk> one = {disk};
            for (const host::DosDisk& part : disk.kind == host::DiskKind::JOINED ? disk.parts : one)
                FUZZ_CHECK(!part.given.empty() && part.given[0] == '/', "a disk's path is not absolute: " + text);
        }
        FUZZ_CHECK(drive.cwd.size() <= host::CWD_MAX, "too many directory components: " + text);
        for (const std::string& c : drive.cwd) FUZZ_CHECK(host::valid_dos_name(c), "a directory no DOS name: " + text);
    }
}

void round_trip(const host::DosState& s, const host::MachineOrigin& o, const std::string& what) {
    std::string text = host::encode_machine(s, o);
    host::DosState again;
    host::MachineOrigin from;
    FUZZ_CHECK(host::decode_machine(text, &again, &from), "an encoded machine does not decode: " + what);
    FUZZ_CHECK(carried(again, from) == carried(s, o), "the machine changed on its way: " + what);
    FUZZ_CHECK(host::encode_machine(again, from) == text, "encoding again gives another text: " + what);
    host::MachineOrigin head;
    FUZZ_CHECK(host::machine_origin(text, &head) && carried(again, head) == carried(again, from),
               "the writer read alone differs: " + what);
}

// A machine from the input: a few drives, each with disks of one or more
// parts whose paths hold any bytes, and a directory of DOS names.
void build_machine(fuzz::Input* in, host::DosState* s) {
    const char* names[] = {"TQ", "FONTS", "SUB", "A", "LONGNAME.EXT", "X~1", "$$$"};
    int drives = 1 + in->byte() % 4;
    int first = -1;
    for (int i = 0; i < drives && !in->empty(); ++i) {
        int d = in->byte() % host::DRIVE_COUNT;
        host::DosDrive& drive = s->drives[d];
        if (!drive.disks.empty()) continue;
        int disks = 1 + in->byte() % 3;
        for (int k = 0; k < disks; ++k) {
            int parts = 1 + in->byte() % 3;
            std::vector<host::DosDisk> list;
            for (int p = 0; p < parts; ++p) {
                host::DosDisk part = host::given_disk("/" + in->text(40, 0), "");
                if (in->byte() % 4 == 0) part.member = in->text(20, 0);  // an image inside an archive
                if (in->byte() % 2) {
                    // An image's files as a parent hands them over, with any
                    // numbers the medium may show (times before 1970 too).
                    part.handed = "/" + in->text(40, 0);
                    part.handed_seen.ok = true;
                    part.handed_seen.dev = dev_t(number(in));
                    part.handed_seen.ino = ino_t(number(in));
                    part.handed_seen.size = off_t(number(in) >> 1);
                    part.handed_seen.mtime_ns = (long long)number(in);
                    part.handed_seen.ctime_ns = (long long)number(in);
                }
                list.push_back(part);
            }
            drive.disks.push_back(host::joined_disk(list));
        }
        drive.disk = in->byte() % drive.disks.size();
        int depth = in->byte() % 6;
        for (int k = 0; k < depth; ++k) drive.cwd.push_back(names[in->byte() % (sizeof names / sizeof names[0])]);
        if (first < 0) first = d;
    }
    if (first < 0) {
        s->drives[2].disks.push_back(host::given_disk("/c", ""));
        first = 2;
    }
    s->current = first;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    if (in.byte() % 2 == 0) {
        std::string text(reinterpret_cast<const char*>(data) + in.pos, size - in.pos);
        host::DosState s;
        host::MachineOrigin o;
        if (!host::decode_machine(text, &s, &o)) return 0;  // refused: nothing to keep
        check_machine(s, text);
        FUZZ_CHECK(o.writer > 0 && (o.folder.empty() || o.folder[0] == '/'), "a writer that cannot be: " + text);
        round_trip(s, o, text);
        return 0;
    }
    host::DosState s;
    build_machine(&in, &s);
    host::MachineOrigin o;
    o.writer = 1 + (long long)(number(&in) >> 2);
    o.started = in.text(20, 0);
    if (in.byte() % 2) o.folder = "/" + in.text(40, 0);
    check_machine(s, "a built machine");
    round_trip(s, o, "a built machine");
    return 0;
}
