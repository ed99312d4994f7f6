// DOS_MACHINE, the machine a parent hands to its child. Any text: the
// decoder refuses it or yields a machine that holds (every drive has a disk
// in it, every path is absolute, every directory a DOS name, the current
// drive mapped), and that machine encodes to a text that decodes to the same
// machine. Any machine built from the input, with host paths of any bytes
// (':' and '+' included): it comes through encoding and decoding unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/dos/dos_host.h"
#include "platform/dos/machine_handoff.h"

namespace {

// What the handoff carries of a machine, for comparing two.
std::string carried(const host::DosState& s) {
    std::string out = "current " + std::to_string(s.current) + "\n";
    for (int d = 0; d < host::DRIVE_COUNT; ++d) {
        const host::DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        out += std::string(1, char('A' + d)) + " in " + std::to_string(drive.disk) + "\n";
        for (const host::DosDisk& disk : drive.disks) {
            const std::vector<host::DosDisk> one = {disk};
            for (const host::DosDisk& part : disk.kind == host::DiskKind::JOINED ? disk.parts : one)
                out += " [" + part.given + "]";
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

void round_trip(const host::DosState& s, const std::string& what) {
    std::string text = host::encode_machine(s);
    host::DosState again;
    FUZZ_CHECK(host::decode_machine(text, &again), "an encoded machine does not decode: " + what);
    FUZZ_CHECK(carried(again) == carried(s), "the machine changed on its way: " + what);
    FUZZ_CHECK(host::encode_machine(again) == text, "encoding again gives another text: " + what);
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
            for (int p = 0; p < parts; ++p) list.push_back(host::given_disk("/" + in->text(40, 0), ""));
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
        if (!host::decode_machine(text, &s)) return 0;  // refused: nothing to keep
        check_machine(s, text);
        round_trip(s, text);
        return 0;
    }
    host::DosState s;
    build_machine(&in, &s);
    check_machine(s, "a built machine");
    round_trip(s, "a built machine");
    return 0;
}
