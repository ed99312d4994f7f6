#include "platform/command_com/program_lookup.h"

#include <sys/stat.h>

#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace command_com {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool has_extension(const std::string& base, const char* ext) {
    size_t dot = base.rfind('.');
    if (dot == std::string::npos) return false;
    std::string e = base.substr(dot);
    std::string want(ext);
    if (e.size() != want.size()) return false;
    for (size_t i = 0; i < e.size(); ++i)
        if (upper(e[i]) != want[i]) return false;
    return true;
}

bool is_file(const std::string& host_path) {
    struct stat st;
    return stat(host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A DOS path naming a program file, on the host.
std::string dos_file(const std::string& path) {
    host::DosPath p;
    if (host::resolve_dos_path(path.c_str(), &p) != DOS_OK) return "";
    if (p.trailing || !is_file(p.host)) return "";  // a folder, NUL or nothing is no file
    return p.host;
}

}  // namespace

std::string find_program(const std::string& name, const char* path_variable) {
    size_t cut = name.find_last_of("\\/");
    if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') cut = 1;
    std::string folder = cut == std::string::npos ? "" : name.substr(0, cut + 1);
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base.empty()) return "";

    std::vector<std::string> candidates;
    if (base.find('.') != std::string::npos) {
        if (!has_extension(base, ".COM") && !has_extension(base, ".EXE")) return "";
        candidates.push_back(base);
    } else {
        candidates.push_back(base + ".COM");
        candidates.push_back(base + ".EXE");
    }

    for (const std::string& c : candidates) {
        std::string found = dos_file(folder + c);
        if (!found.empty()) return found;
    }
    if (!folder.empty() || !path_variable) return "";

    std::string list(path_variable);
    size_t start = 0;
    while (start < list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        std::string dir = list.substr(start, colon - start);
        start = colon + 1;
        if (dir.empty()) continue;
        for (const std::string& c : candidates) {
            std::string match;
            if (!host::valid_dos_name(c) || !host::find_host_name(dir, c, &match)) continue;
            std::string path = host::join(dir, match);
            if (is_file(path)) return path;
        }
    }
    return "";
}

}  // namespace command_com
