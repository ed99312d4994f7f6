#include "platform/command_com/program_lookup.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/dos_host.h"

namespace command_com {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The extension must be given in upper case with its dot, since only the name's side is folded.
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
bool dos_file(const std::string& path, FoundProgram* found) {
    host::DosPath p;
    if (host::resolve_dos_path(path.c_str(), &p) != DOS_OK) return false;
    if (p.trailing || !is_file(p.host)) return false;  // a folder, NUL or nothing is no file
    found->host = p.host;
    found->drive = p.drive;
    found->components = p.components;
    return true;
}

// A file found in a PATH folder: on the drive whose root holds the folder
// (the deepest), else in that folder alone.
FoundProgram in_path_folder(const std::string& dir, const std::string& name) {
    FoundProgram found;
    found.host = host::join(dir, name);
    char buf[PATH_MAX];
    // Links are resolved before the drive is looked up; a folder that cannot be resolved is used
    // as written.
    std::string real = realpath(dir.c_str(), buf) ? buf : dir;
    found.drive = host::drive_of_host_path(real, &found.components);
    if (found.drive < 0) found.folder = dir;
    found.components.push_back(name);
    return found;
}

}  // namespace

bool on_host_folder(const FoundProgram& program) {
    if (program.drive >= 0) return host::drive_is_host_folder(program.drive);
    // A PATH folder on no drive's root may still lie among an earlier part's
    // files of a joined drive (a relative entry, taken from there).
    char buf[PATH_MAX];
    return !program.folder.empty() && realpath(program.folder.c_str(), buf) && !host::inside_disk_files(buf);
}

FoundProgram find_program(const std::string& name, const char* path_variable) {
    size_t cut = name.find_last_of("\\/");
    // A drive without a backslash also counts as a folder: "C:TQ" splits into "C:" and "TQ".
    if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') cut = 1;
    std::string folder = cut == std::string::npos ? "" : name.substr(0, cut + 1);
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    if (base.empty()) return FoundProgram();

    std::vector<std::string> candidates;
    if (base.find('.') != std::string::npos) {
        // Any other extension ends the search at once, so "TQ.BAT" is never looked for.
        if (!has_extension(base, ".COM") && !has_extension(base, ".EXE")) return FoundProgram();
        candidates.push_back(base);
    } else {
        candidates.push_back(base + ".COM");
        candidates.push_back(base + ".EXE");
    }

    FoundProgram found;
    for (const std::string& c : candidates)
        if (dos_file(folder + c, &found)) return found;
    // A name with a drive or folder is not searched for in PATH.
    if (!folder.empty() || !path_variable) return FoundProgram();

    std::string list(path_variable);
    size_t start = 0;
    while (start < list.size()) {
        size_t colon = list.find(':', start);
        if (colon == std::string::npos) colon = list.size();
        // A relative folder is taken from where command.com started, which is
        // not where the program will run.
        std::string dir = host::absolute_path(list.substr(start, colon - start));
        // Moved on before the continue below, which would otherwise repeat the same entry forever.
        start = colon + 1;
        if (dir.empty()) continue;
        // Both candidates are tried before the next folder, so TQ.EXE in an earlier folder beats
        // TQ.COM in a later one.
        for (const std::string& c : candidates) {
            std::string match;
            if (!host::valid_dos_name(c) || !host::find_host_name(dir, c, &match)) continue;
            if (is_file(host::join(dir, match))) return in_path_folder(dir, match);
        }
    }
    return FoundProgram();
}

}  // namespace command_com
