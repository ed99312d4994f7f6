// DOS_MACHINE: the encoder and the decoder, and the environment a child is
// handed (DOS_MACHINE, and the plain settings where they can say it).
#include "platform/dos/machine_handoff.h"

#include <string>
#include <vector>

#include "platform/dos/dos_host.h"

namespace host {

namespace {

void put_field(std::string* out, const std::string& field) { *out += std::to_string(field.size()) + ":" + field; }

bool take_field(const std::string& in, size_t* at, std::string* field) {
    size_t colon = in.find(':', *at);
    if (colon == std::string::npos || colon == *at || colon - *at > 9) return false;
    size_t n = 0;
    for (size_t i = *at; i < colon; ++i) {
        if (in[i] < '0' || in[i] > '9') return false;
        n = n * 10 + size_t(in[i] - '0');
    }
    if (n > in.size() - colon - 1) return false;
    *field = in.substr(colon + 1, n);
    *at = colon + 1 + n;
    return true;
}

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

}  // namespace

std::string encode_machine(const DosState& s) {
    std::string machine;
    put_field(&machine, "1");
    put_field(&machine, std::string(1, char('A' + s.current)));
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        put_field(&machine, std::string(1, char('A' + d)));
        put_field(&machine, std::to_string(drive.disks.size()));
        put_field(&machine, std::to_string(drive.disk));
        for (const DosDisk& disk : drive.disks) {
            if (disk.kind != DiskKind::JOINED) {
                put_field(&machine, "1");
                put_field(&machine, disk.given);
                continue;
            }
            put_field(&machine, std::to_string(disk.parts.size()));
            for (const DosDisk& part : disk.parts) put_field(&machine, part.given);
        }
        put_field(&machine, std::to_string(drive.cwd.size()));
        for (const std::string& c : drive.cwd) put_field(&machine, c);
    }
    return machine;
}

bool decode_machine(const std::string& text, DosState* state) {
    size_t at = 0;
    std::string version;
    int current = 0;
    if (!take_field(text, &at, &version) || version != "1" || !take_letter(text, &at, &current)) return false;
    while (at < text.size()) {
        int drive = 0;
        size_t disks = 0, disk = 0, components = 0;
        if (!take_letter(text, &at, &drive) || !state->drives[drive].disks.empty()) return false;
        if (!take_count(text, &at, 1000, &disks) || disks == 0 || !take_count(text, &at, disks - 1, &disk))
            return false;
        DosDrive& d = state->drives[drive];
        for (size_t i = 0; i < disks; ++i) {
            size_t count = 0;
            if (!take_count(text, &at, 1000, &count) || count == 0) return false;
            std::vector<DosDisk> parts;
            for (size_t j = 0; j < count; ++j) {
                std::string path;
                if (!take_field(text, &at, &path) || path.empty() || path[0] != '/') return false;
                parts.push_back(given_disk(path, ""));
            }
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
    if (current < 0 || current >= DRIVE_COUNT || state->drives[current].disks.empty()) return false;
    state->current = current;
    return true;
}

std::vector<std::pair<std::string, std::string>> drive_environment() {
    DosState& s = dos_state();
    std::vector<std::pair<std::string, std::string>> out;
    out.emplace_back("DOS_MACHINE", encode_machine(s));
    std::string folder = private_folder_for_children();
    if (!folder.empty()) out.emplace_back("DOS_MACHINE_FOLDER", folder);

    // The plain settings, where they can say it.
    bool cwd_plain = true;
    for (const std::string& c : s.drives[s.current].cwd)
        if (!valid_dos_name(c) || dos_short_name(c) != c) cwd_plain = false;
    if (cwd_plain) out.emplace_back("DOS_CWD", current_dos_directory());
    for (int d = 0; d < DRIVE_COUNT; ++d) {
        const DosDrive& drive = s.drives[d];
        if (drive.disks.empty()) continue;
        std::string value;
        bool plain = true;
        for (size_t i = 0; i < drive.disks.size(); ++i) {
            const DosDisk& disk = drive.disks[(drive.disk + i) % drive.disks.size()];
            const std::vector<DosDisk> one = {disk};
            for (const DosDisk& part : disk.kind == DiskKind::JOINED ? disk.parts : one)
                if (part.given.find_first_of(":+") != std::string::npos) plain = false;
            const std::string& given = disk.given;
            if (i) value += ":";
            value += given;
        }
        if (plain) out.emplace_back(drive_variable(d), value);
    }
    return out;
}

}  // namespace host
