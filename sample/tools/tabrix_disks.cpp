// tabrix-disks: writes a sample Tabrix diskette set, or the sample font disk,
// into a folder, so that the installers can be tried without the diskettes.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "sample/sfx/sfx_format.h"

namespace {

const char usage[] =
    "usage: tabrix-disks [--two-disk] [--merged] [--size NAME=BYTES]... DIR\n"
    "       tabrix-disks --font-disk DIR [--with-tqovl]\n"
    "\n"
    "Writes the Tabrix diskettes into DIR/disk1, DIR/disk2 and DIR/disk3 (a 3-disk\n"
    "set), or DIR/disk1 and DIR/disk2 with --two-disk (the overlay package on\n"
    "Disk 1). --merged puts the files of every diskette into DIR itself, as when\n"
    "the diskettes are copied to a hard disk. --size gives a plain file or a\n"
    "member of a packed file another size (0 for an empty file).\n"
    "Every file is dated 1994-03-15 from 04:00:00 local time on, two minutes\n"
    "apart, in the order of the installation.\n"
    "\n"
    "--font-disk writes the font disk: TQFIF.DOC, TQFIFPK.EXE, TQFONTS.ARC and,\n"
    "with --with-tqovl, TQOVL.EXE.\n"
    "\n"
    "See tabrix-disks(1).\n";

[[noreturn]] void die(const std::string& message) {
    fprintf(stderr, "tabrix-disks: %s\n", message.c_str());
    exit(1);
}

// A file on the diskettes: packed when it has members, plain otherwise.
struct DiskFile {
    const char* file;
    int disk_of_three;
    int disk_of_two;
    size_t size;                       // plain files
    std::vector<const char*> members;  // packed files
};

// In installation order; the order gives the time stamps.
const DiskFile disk_files[] = {
    {"tqexe.exe", 1, 1, 0, {"tq.exe"}},
    {"tqset.exe", 1, 1, 0, {"tqsetup.exe"}},
    {"tqpcf.exe", 1, 1, 0, {"tqprint.pcf", "tqprint3.pcf"}},
    {"tq.cnf", 1, 1, 412, {}},
    {"tqsetup.hfc", 2, 1, 30000, {}},
    {"tqovl.exe", 2, 1, 0, {"tq.ovl"}},
    {"tq.hfc", 3, 2, 50000, {}},
    {"tqrt.exe", 3, 2, 0,
     {"tqun.exe", "tquntime.exe", "tqsample.prg", "tqsample.dbf", "tqsample.rp1", "tqeport.prg", "tqordate.ndx"}},
    {"tqunin.dbf", 3, 2, 2048, {}},
    {"tqctr.exe", 3, 2, 0,
     {"tqcust.dbf", "tqcust.ndx", "tqitems.dbf", "tqitems.ndx", "tqorders.dbf", "tqorders.ndx", "tqprices.dbf",
      "tqprices.ndx", "tqstates.dbf", "tqstates.ndx"}},
    {"tqtut.exe", 3, 2, 0, {"tqtutor.rp1", "tqtutor.fif"}},
};

struct Font {
    const char* description;
    const char* file;
    const char* remark;
};

const Font fonts[] = {
    {"Roman 10 point", "TQROM10.FIF", "(screen and printer)"},
    {"Roman 12 point", "TQROM12.FIF", "(screen and printer)"},
    {"Helvetica 10 point", "TQHEL10.FIF", "(printer only)"},
    {"Helvetica 14 point bold", "TQHEL14B.FIF", "(printer only)"},
    {"Courier 12 point", "TQCOU12.FIF", ""},
    {"Line Printer 8 point", "TQLPR08.FIF", "(printer only)"},
};

std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

time_t base_time() {
    struct tm tm = {};
    tm.tm_year = 1994 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 4;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Contents that differ from file to file: a title line, then bytes that
// depend on the name and the position.
std::string contents(const std::string& name, size_t size) {
    std::string data = "Tabrix sample file " + name + "\r\n";
    unsigned hash = 2166136261u;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    while (data.size() < size) {
        hash = hash * 1103515245u + 12345u;
        data.push_back(static_cast<char>(hash >> 16));
    }
    data.resize(size);
    return data;
}

std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_host_file(const std::string& path, const std::string& data, time_t stamp, bool executable) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) die("cannot create " + path + ": " + strerror(errno));
    if (!data.empty() && fwrite(data.data(), 1, data.size(), f) != data.size()) die("cannot write " + path);
    if (fclose(f) != 0) die("cannot write " + path);
    if (executable && chmod(path.c_str(), 0755) != 0) die("cannot make " + path + " executable");
    struct timespec times[2];
    times[0].tv_sec = stamp;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) die("cannot date " + path);
}

void make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die("cannot create " + path + ": " + strerror(errno));
}

std::string bin_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) die("cannot find my own folder");
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.find_last_of('/'));
}

// A program the disks are made of: beside this tool in the build tree, or in
// the installation's lib/tabrix (tqinstal itself is beside it in both).
std::string kit_file(const std::string& name) {
    const std::string bin = bin_folder();
    std::string beside = bin + "/" + name;
    struct stat st;
    if (stat(beside.c_str(), &st) == 0) return beside;
    return bin + "/../lib/tabrix/" + name;
}

struct Member {
    std::string name;
    std::string data;
    time_t stamp;
};

la_ssize_t append_to_string(archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

std::string tar_of(const std::vector<Member>& members) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_ustar(a);
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        die(std::string("archive: ") + archive_error_string(a));
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
        archive_entry_set_mtime(e, m.stamp, 0);
        if (archive_write_header(a, e) != ARCHIVE_OK) die(std::string("archive: ") + archive_error_string(a));
        if (!m.data.empty() && archive_write_data(a, m.data.data(), m.data.size()) < 0)
            die(std::string("archive: ") + archive_error_string(a));
        archive_entry_free(e);
    }
    if (archive_write_close(a) != ARCHIVE_OK) die(std::string("archive: ") + archive_error_string(a));
    archive_write_free(a);
    return out;
}

// The stub, the archive, and the trailer that tells the stub where it begins.
std::string self_unpacking(const std::string& stub, const std::string& tar) {
    std::string out = stub + tar;
    out.append(sample::SFX_MAGIC, sizeof sample::SFX_MAGIC);
    uint64_t offset = stub.size();
    for (int i = 0; i < 8; i++) out.push_back(static_cast<char>((offset >> (8 * i)) & 0xff));
    return out;
}

const char readme[] =
    "TQEADME - Tabrix Relational Report Writer, Version 4.0\r\n"
    "\r\n"
    "This is the sample diskette set. Install it with\r\n"
    "\r\n"
    "    TQINSTAL C:\\TQ /C /R /T\r\n"
    "\r\n"
    "from Disk 1 in the current drive. The files installed are samples only.\r\n";

int write_disk_set(const std::string& root, bool two_disk, bool merged, const std::map<std::string, size_t>& sizes) {
    std::string stub = read_host_file(kit_file("sfx-stub"));
    std::string installer = read_host_file(kit_file("tqinstal"));
    int disks = two_disk ? 2 : 3;

    make_folder(root);
    auto folder = [&](int disk) {
        return merged ? root : root + "/disk" + std::to_string(disk);
    };
    for (int d = 1; d <= disks; d++) make_folder(folder(d));

    auto size_of = [&](const std::string& name, size_t fallback) {
        auto it = sizes.find(name);
        return it == sizes.end() ? fallback : it->second;
    };

    time_t stamp = base_time();
    auto next_stamp = [&]() {
        time_t t = stamp;
        stamp += 120;
        return t;
    };

    write_host_file(folder(1) + "/TQINSTAL.EXE", installer, next_stamp(), true);
    write_host_file(folder(1) + "/TQEADME", readme, next_stamp(), false);

    // Plain files and packed files in installation order, for their stamps.
    size_t packed_index = 0;
    auto write_packed = [&](const DiskFile& p) {
        std::vector<Member> members;
        size_t n = 0;
        for (const char* m : p.members)
            members.push_back({m, contents(m, size_of(m, 700 + 97 * (packed_index * 3 + n++))), next_stamp()});
        int disk = two_disk ? p.disk_of_two : p.disk_of_three;
        write_host_file(folder(disk) + "/" + upper(p.file), self_unpacking(stub, tar_of(members)), next_stamp(), true);
        packed_index++;
    };
    auto write_plain = [&](const DiskFile& p) {
        int disk = two_disk ? p.disk_of_two : p.disk_of_three;
        write_host_file(folder(disk) + "/" + upper(p.file), contents(p.file, size_of(p.file, p.size)), next_stamp(),
                        false);
    };
    for (const DiskFile& f : disk_files) {
        if (f.members.empty()) write_plain(f);
        else write_packed(f);
    }
    return 0;
}

std::string font_catalogue() {
    std::string doc =
        "TQFIF.DOC - Tabrix font information files on this disk\r\n"
        "\r\n"
        "Choose a font and press Enter to install it.\r\n"
        "\r\n"
        "   Font                    File          Remarks\r\n"
        "   ----------------------------------------------------------\r\n";
    for (const Font& f : fonts) {
        char line[128];
        snprintf(line, sizeof line, "   %-23s %-13s %s", f.description, f.file, f.remark);
        std::string text = line;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        doc += text + "\r\n";
    }
    doc += "\r\n";
    doc += "Fonts marked (printer only) have no screen representation.\r\n";
    return doc;
}

int write_font_disk(const std::string& root, bool with_tqovl) {
    make_folder(root);
    time_t stamp = base_time();
    write_host_file(root + "/TQFIF.DOC", font_catalogue(), stamp, false);
    write_host_file(root + "/TQFIFPK.EXE", read_host_file(kit_file("tqfifpk")), stamp + 120, true);
    std::vector<Member> members;
    size_t n = 0;
    for (const Font& f : fonts) {
        members.push_back({f.file, contents(f.file, 1500 + 211 * n), stamp + 240 + 120 * static_cast<time_t>(n)});
        n++;
    }
    write_host_file(root + "/TQFONTS.ARC", tar_of(members), stamp + 240 + 120 * static_cast<time_t>(n), false);
    if (with_tqovl) write_host_file(root + "/TQOVL.EXE", contents("tqovl.exe", 4096), stamp + 2400, false);
    return 0;
}

bool known_name(const std::string& name) {
    for (const DiskFile& f : disk_files) {
        if (f.members.empty() && name == f.file) return true;
        for (const char* m : f.members)
            if (name == m) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    bool two_disk = false, merged = false, font_disk = false, with_tqovl = false;
    std::map<std::string, size_t> sizes;
    std::string dir;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--two-disk") {
            two_disk = true;
        } else if (a == "--merged") {
            merged = true;
        } else if (a == "--font-disk") {
            font_disk = true;
        } else if (a == "--with-tqovl") {
            with_tqovl = true;
        } else if (a == "--size" && i + 1 < argc) {
            std::string size_arg = argv[++i];
            size_t eq = size_arg.find('=');
            if (eq == std::string::npos) die("--size takes NAME=BYTES");
            std::string name = size_arg.substr(0, eq);
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (!known_name(name)) die("no file " + name + " in the set");
            char* end = nullptr;
            unsigned long long bytes = strtoull(size_arg.c_str() + eq + 1, &end, 10);
            if (eq + 1 == size_arg.size() || *end != '\0' || bytes > (64u << 20)) die("bad size in " + size_arg);
            sizes[name] = static_cast<size_t>(bytes);
        } else if (a == "--help" || a == "-h") {
            fputs(usage, stdout);
            return 0;
        } else if (a == "--version") {
            printf("tabrix-disks (Tabrix installation tools) %s\n", TABRIX_VERSION);
            return 0;
        } else if (!a.empty() && a[0] != '-' && dir.empty()) {
            dir = a;
        } else {
            fputs(usage, stderr);
            return 2;
        }
    }
    if (dir.empty() || (font_disk && (two_disk || merged || !sizes.empty())) || (!font_disk && with_tqovl)) {
        fputs(usage, stderr);
        return 2;
    }
    return font_disk ? write_font_disk(dir, with_tqovl) : write_disk_set(dir, two_disk, merged, sizes);
}
