// tabrix-disks: writes a sample Tabrix diskette set, or the sample font disk,
// into a folder, so that the installers can be tried without the diskettes.
#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

#include "sample/pack/lzss.h"
#include "sample/sfx/sfx_format.h"
#include "sample/tools/disk_forms.h"
#include "sample/tools/realistic_data.h"

namespace {

// Printed on standard output by --help only; a mistaken command line gets the one line of
// usage_error instead.
const char usage[] =
    "usage: tabrix-disks [--two-disk | --realistic] [--merged] [--size NAME=BYTES]... [--dos-programs]\n"
    "                    [--images | --imd [--bad-sector-in FILE]... | --td0 | --td0-advanced |\n"
    "                     --rescued FILE...] [--zip] [--7z] DIR\n"
    "       tabrix-disks --font-disk DIR [--with-tqovl] [--dos-programs]\n"
    "                    [--images | --imd | --td0 | --td0-advanced | --rescued FILE...]\n"
    "                    [--zip] [--7z]\n"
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
    "--dos-programs makes the packed files, the font unpacker and TQINSTAL.EXE\n"
    "DOS programs, as on genuine diskettes (they run in DOSBox); without it they\n"
    "are host programs. --images writes each diskette as a 1.44 MB FAT image\n"
    "instead of a folder: DIR/disk1.img ... or DIR/fontdisk.img (needs mtools;\n"
    "not with --merged). On an image TQINSTAL.EXE is always the DOS program.\n"
    "--imd, --td0 and --td0-advanced write the images as ImageDisk or TeleDisk\n"
    "(normal or advanced compression) files instead: DIR/disk1.imd ...\n"
    "--bad-sector-in FILE marks the first sector of FILE (a path on a disk,\n"
    "such as TQ.CNF) unreadable in the IMD image that holds it, as on a\n"
    "rescued diskette.\n"
    "--rescued FILE writes the images as GNU ddrescue leaves a rescued diskette:\n"
    "the first sector of FILE zeros in the image that holds it, and beside each\n"
    "image its mapfile, DIR/disk1.img.map ..., with that sector bad and the rest\n"
    "read (it implies --images; give it once for each file).\n"
    "--zip and --7z also write the images as one archive, as sets are found for\n"
    "download: DIR/disks.zip or DIR/disks.7z (DIR/fontdisk.zip, DIR/fontdisk.7z),\n"
    "each image dated as its file (they imply --images).\n"
    "\n"
    "--realistic writes the 3-disk set with the sizes of the genuine one, each\n"
    "diskette about 1.4 MB; with --dos-programs its packed files are compressed\n"
    "(LZSS, a CRC-32 for each member), as genuine ones are.\n"
    "\n"
    "See tabrix-disks(1).\n";

// For failures while working, status 1. It leaves through exit, so the handler registered in
// make_staging still runs and the half-filled staging folder goes away.
[[noreturn]] void die(const std::string& message) {
    fprintf(stderr, "tabrix-disks: %s\n", message.c_str());
    exit(1);
}

// A mistaken command line: one line that names what is wrong, status 2.
[[noreturn]] void usage_error(const std::string& message) {
    // Called only while main reads and checks the options, before anything is written, so status 2
    // also tells a script that DIR was not touched.
    fprintf(stderr, "tabrix-disks: %s (tabrix-disks --help shows the options)\n", message.c_str());
    exit(2);
}

// Two options that cannot be given together.
void refuse_pair(bool a, const char* a_name, bool b, const char* b_name, const char* why) {
    if (a && b) usage_error(std::string(a_name) + " and " + b_name + " do not go together: " + why);
}

// A file on the diskettes: packed when it has members, plain otherwise.
struct DiskFile {
    // Lower case here, and written to the disk through upper(). known_name and the size tables
    // compare this spelling exactly, so a new entry must be lower case too.
    const char* file;
    int disk_of_three;
    int disk_of_two;
    // Only the last resort: a --size for the name comes first, then realistic_sizes under
    // --realistic. For a packed file it is not read at all, since the sizes belong to the members.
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
    {"tqrt.exe",
     3,
     2,
     0,
     {"tqun.exe", "tquntime.exe", "tqsample.prg", "tqsample.dbf", "tqsample.rp1", "tqeport.prg", "tqordate.ndx"}},
    {"tqunin.dbf", 3, 2, 2048, {}},
    {"tqctr.exe",
     3,
     2,
     0,
     {"tqcust.dbf", "tqcust.ndx", "tqitems.dbf", "tqitems.ndx", "tqorders.dbf", "tqorders.ndx", "tqprices.dbf",
      "tqprices.ndx", "tqstates.dbf", "tqstates.ndx"}},
    {"tqtut.exe", 3, 2, 0, {"tqtutor.rp1", "tqtutor.fif"}},
};

// The sizes of the realistic set, each diskette about 1.4 MB with the
// members compressed; the files not named keep their sample sizes.
const std::map<std::string, size_t> realistic_sizes = {
    {"tq.exe", 660000},       {"tqsetup.exe", 420000}, {"tqprint.pcf", 300000}, {"tqprint3.pcf", 340000},
    {"tqsetup.hfc", 880000},  {"tq.ovl", 640000},      {"tq.hfc", 560000},      {"tqun.exe", 320000},
    {"tquntime.exe", 260000}, {"tqsample.prg", 40000}, {"tqsample.dbf", 90000}, {"tqsample.rp1", 30000},
    {"tqeport.prg", 36000},   {"tqordate.ndx", 24000}, {"tqunin.dbf", 16384},   {"tqcust.dbf", 120000},
    {"tqcust.ndx", 40000},    {"tqitems.dbf", 100000}, {"tqitems.ndx", 30000},  {"tqorders.dbf", 110000},
    {"tqorders.ndx", 36000},  {"tqprices.dbf", 80000}, {"tqprices.ndx", 24000}, {"tqstates.dbf", 60000},
    {"tqstates.ndx", 20000},  {"tqtutor.rp1", 60000},  {"tqtutor.fif", 140000},
};

// One entry feeds both the catalogue line in TQFIF.DOC and the member of TQFONTS.ARC, so the two
// cannot list different fonts.
struct Font {
    const char* description;
    const char* file;
    const char* remark;
};

// The position counts: write_font_disk derives a font's size and time stamp from its index, so a
// font put in the middle shifts those after it.
const Font fonts[] = {
    {"Roman 10 point", "TQROM10.FIF", "(screen and printer)"},
    {"Roman 12 point", "TQROM12.FIF", "(screen and printer)"},
    {"Helvetica 10 point", "TQHEL10.FIF", "(printer only)"},
    {"Helvetica 14 point bold", "TQHEL14B.FIF", "(printer only)"},
    {"Courier 12 point", "TQCOU12.FIF", ""},
    {"Line Printer 8 point", "TQLPR08.FIF", "(printer only)"},
};

// Plain ASCII arithmetic rather than toupper, so the names on the disks do not depend on the
// locale.
std::string upper(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// 04:00:00 on the local clock, so the time_t differs between time zones while the date read back
// in the same zone is the same. That is what the DOS date words need, as dos_stamp converts with
// localtime_r.
time_t base_time() {
    struct tm tm = {};
    tm.tm_year = 1994 - 1900;
    tm.tm_mon = 2;
    tm.tm_mday = 15;
    tm.tm_hour = 4;
    // Lets mktime work out whether summer time applies; the 0 left by the initialiser would claim
    // that it does not.
    tm.tm_isdst = -1;
    return mktime(&tm);
}

// Contents that differ from file to file: a title line, then bytes that
// depend on the name and the position.
std::string contents(const std::string& name, size_t size) {
    // The title counts towards the size. For tq.cnf it takes 27 bytes, so 385 generated ones
    // follow to reach 412.
    std::string data = "Tabrix sample file " + name + "\r\n";
    unsigned hash = 2166136261u;
    // The name seeds the generator below, which makes the bytes differ between files of one size
    // yet repeat from run to run.
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    while (data.size() < size) {
        // A linear congruential step, wrapping in unsigned arithmetic. The byte is taken from bits
        // 16 to 23, because the lowest bits of such a generator repeat after very few steps.
        hash = hash * 1103515245u + 12345u;
        data.push_back(static_cast<char>(hash >> 16));
    }
    // Cuts the title when the size is smaller than it; size 0 gives an empty file.
    data.resize(size);
    return data;
}

std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) die("cannot read " + path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates or overwrites the file, then sets mode and date, in that order. A failure in any step
// ends the program through die, so callers have no result to check.
void write_host_file(const std::string& path, const std::string& data, time_t stamp, bool executable) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) die("cannot create " + path + ": " + strerror(errno));
    if (!data.empty() && fwrite(data.data(), 1, data.size(), f) != data.size()) die("cannot write " + path);
    // Buffered data may reach the disk only here, so a full disk can show up at fclose although
    // fwrite reported success.
    if (fclose(f) != 0) die("cannot write " + path);
    if (executable && chmod(path.c_str(), 0755) != 0) die("cannot make " + path + " executable");
    struct timespec times[2];
    times[0].tv_sec = stamp;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    // Must come after fclose: a later flush would set the modification time to now and lose the
    // stamp.
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) die("cannot date " + path);
}

// A folder that exists already is accepted, which lets DIR be reused and lets --merged ask for the
// same folder once per disk. Parents are not created; a missing one is an error.
void make_folder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) die("cannot create " + path + ": " + strerror(errno));
}

// Asks the kernel for the running program's path, so the result does not depend on the current
// folder or on how the tool was called. It needs a mounted /proc.
std::string bin_folder() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) die("cannot find my own folder");
    // readlink adds no terminating NUL, so the length it returned decides where the path ends.
    std::string self(buf, static_cast<size_t>(n));
    return self.substr(0, self.find_last_of('/'));
}

// A program the disks are made of: beside this tool in the build tree, or in
// the installation's lib/tabrix (tqinstal itself is beside it in both).
std::string kit_file(const std::string& name) {
    // The second path is returned without a look at it; a program found in neither place is
    // reported by dos_program or read_host_file when they open it.
    const std::string bin = bin_folder();
    std::string beside = bin + "/" + name;
    struct stat st;
    if (stat(beside.c_str(), &st) == 0) return beside;
    return bin + "/../lib/tabrix/" + name;
}

// A file on its way into an archive, held whole in memory. tar_of and the DOS archive writers take
// the same list, so the set is built once whatever the format.
struct Member {
    std::string name;
    std::string data;
    time_t stamp;
};

// The write callback for libarchive: client is the string passed to archive_write_open. Returning
// the full length says that all of the block was taken; a smaller number would mean a partial
// write.
la_ssize_t append_to_string(archive*, void* client, const void* buffer, size_t length) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
    return static_cast<la_ssize_t>(length);
}

// Builds a ustar archive in memory. It becomes the middle of a self-unpacking host file, or
// TQFONTS.ARC itself when the font disk holds host programs.
std::string tar_of(const std::vector<Member>& members) {
    std::string out;
    archive* a = archive_write_new();
    archive_write_set_format_ustar(a);
    // Without this the last block would be padded with zeros up to the full block size, making
    // these small archives larger.
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        die(std::string("archive: ") + archive_error_string(a));
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        // The size goes into the header, ahead of the data, so it has to be set before
        // archive_write_header.
        archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
        archive_entry_set_mtime(e, m.stamp, 0);
        if (archive_write_header(a, e) != ARCHIVE_OK) die(std::string("archive: ") + archive_error_string(a));
        if (!m.data.empty() && archive_write_data(a, m.data.data(), m.data.size()) < 0)
            die(std::string("archive: ") + archive_error_string(a));
        archive_entry_free(e);
    }
    // Closing writes the end-of-archive records and the last buffered block into out, so out is
    // complete only after this call.
    if (archive_write_close(a) != ARCHIVE_OK) die(std::string("archive: ") + archive_error_string(a));
    archive_write_free(a);
    return out;
}

// The stub, the archive, and the trailer that tells the stub where it begins.
std::string self_unpacking(const std::string& stub, const std::string& tar) {
    // The trailer comes last, so it can be found by counting back from the end of the file
    // whatever the length of stub and archive.
    std::string out = stub + tar;
    out.append(sample::SFX_MAGIC, sizeof sample::SFX_MAGIC);
    uint64_t offset = stub.size();
    // Low byte first: a stub of 70000 bytes (0x11170) gives 70 11 01 and five zero bytes.
    for (int i = 0; i < 8; i++) out.push_back(static_cast<char>((offset >> (8 * i)) & 0xff));
    return out;
}

// Local time as the DOS date and time words, clamped to the years DOS holds.
void dos_stamp(time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm;
    localtime_r(&t, &tm);
    // The year has 7 bits counted from 1980, hence the range up to 2107; seconds are halved to fit
    // 5 bits. The second file of a set, 1994-03-15 04:02:00, gives the date 14<<9 | 3<<5 | 15 =
    // 0x1C6F and the time 4<<11 | 2<<5 = 0x2040.
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        *date = (1 << 5) | 1;
        *time = 0;
    } else if (year > 2107) {
        *date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
        *time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    } else {
        *date = static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
        *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    }
}

// Little-endian, as x86 DOS programs read integers: 412 in 4 bytes is 9C 01 00 00. Higher bytes
// that do not fit are dropped silently, so callers must check the range first.
void put_le(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The start of a member's header in the DOS programs' archives: the 8.3
// name padded with NULs to 12 bytes, the size of the data that follows (32
// bits), the DOS date and time words.
std::string dos_member_header(const Member& m, size_t data_size) {
    // The result is 20 bytes: name 12, size 4, date 2, time 2. The packed format adds 8 more after
    // it.
    std::string name = upper(m.name);
    // Base and extension are measured apart, because a total of 12 characters alone would let a
    // 9-letter base through. TQSAMPLE.PRG has a base of 8 and an extension of 3 and passes.
    size_t dot = name.find('.');
    size_t base = dot == std::string::npos ? name.size() : dot;
    if (base == 0 || base > 8 || (dot != std::string::npos && name.size() - dot - 1 > 3))
        die("member " + m.name + " has no 8.3 name");
    // Both sizes are checked since the packed format stores both in 32-bit fields, and put_le
    // would cut a larger one.
    if (m.data.size() > 0xffffffffu || data_size > 0xffffffffu) die("member " + m.name + " is too large");
    // Comes after the name check, as resize would also shorten a long name without a word. A full
    // name such as TQSAMPLE.PRG takes all 12 bytes and leaves no NUL.
    name.resize(12, '\0');
    std::string out = name;
    put_le(out, data_size, 4);
    uint16_t date, time;
    dos_stamp(m.stamp, &date, &time);
    put_le(out, date, 2);
    put_le(out, time, 2);
    return out;
}

// The members as the DOS programs read them: per member its header, then
// the data.
std::string dos_archive_of(const std::vector<Member>& members) {
    // The format has no member count and no end mark: members simply follow one another until the
    // archive stops.
    std::string out;
    for (const Member& m : members) out += dos_member_header(m, m.data.size()) + m.data;
    return out;
}

// The members as the compressed stub reads them: per member its header with
// the packed size, the member's size and its CRC-32, then the packed data.
// Each is unpacked again here, so that a set is never written that its
// stub would refuse.
std::string dos_packed_archive_of(const std::vector<Member>& members) {
    std::string out;
    for (const Member& m : members) {
        std::string packed = sample::lzss_pack(m.data), again;
        // Both a refused unpack and a result that differs from the input end the program.
        if (!sample::lzss_unpack(packed, m.data.size(), &again) || again != m.data)
            die("member " + m.name + " does not unpack as it was packed");
        out += dos_member_header(m, packed.size());
        // The order matters: the header above carried the packed size, and this is the member's
        // own size, followed by the CRC-32 of the unpacked bytes.
        put_le(out, m.data.size(), 4);
        put_le(out, sample::crc32_of(m.data), 4);
        out += packed;
    }
    return out;
}

// The DOS stub, the archive, and the magic with the archive's offset.
std::string dos_self_unpacking(const std::string& stub, const std::string& archive, const char* magic) {
    std::string out = stub + archive;
    // Appended as a C string, without its NUL. Both magics in use have 8 characters, which makes a
    // trailer of 16 bytes with the offset.
    out += magic;
    put_le(out, stub.size(), 8);
    return out;
}

// What goes on the disks: host programs, or DOS programs and their archives.
struct Programs {
    // Decides the packed files and the font unpacker. TQINSTAL.EXE is the DOS program when either
    // this or images is set.
    bool dos;
    bool images;
    bool realistic;                       // the genuine sizes; compressed when dos
    bool zip = false, seven_zip = false;  // the images also as an archive
};

// Checks access first so that the message can explain how the DOS programs come to be there, which
// the plain "cannot read" of read_host_file would not.
std::string dos_program(const char* name) {
    std::string path = kit_file(name);
    if (access(path.c_str(), R_OK) != 0) die(path + " is missing: the DOS programs are built when nasm is installed");
    return read_host_file(path);
}

// Runs an mtools command (never through a shell) with a configuration of
// its own: no user's ~/.mtoolsrc, no check of the image's boot sector.
// False when it failed (it says why on standard error).
bool run_mtools(const std::vector<std::string>& args, const std::string& home) {
    // Text still buffered here goes out before anything the mtools command prints.
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0) die(std::string("cannot start ") + args[0] + ": " + strerror(errno));
    if (pid == 0) {
        setenv("MTOOLS_SKIP_CHECK", "1", 1);
        setenv("MTOOLSRC", "/dev/null", 1);
        // The folder that make_staging creates empty for this purpose, so there is no .mtoolsrc in
        // it to find.
        setenv("HOME", home.c_str(), 1);
        // A command that asks a question reads end of file instead of waiting at the terminal.
        int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        // execvp needs the list closed by a null pointer. The other pointers lead into args, which
        // stays alive until the exec replaces the process.
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        fprintf(stderr, "tabrix-disks: cannot run %s: %s (install the Debian package mtools)\n", argv[0],
                strerror(errno));
        // _exit and not exit: the child has inherited the exit handler, and running it would
        // delete the staging folder the parent is still using.
        _exit(127);
    }
    int status;
    // A signal can interrupt the wait while the child is still running, so EINTR means try again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) die(std::string("cannot wait for ") + args[0]);
    // A command killed by a signal counts as failed, as does any status but 0, including the 127
    // from above.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The names in a folder, sorted; none when it cannot be read.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = opendir(folder.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    // readdir gives the names in an order that depends on the file system; sorting makes the order
    // in the image the same everywhere.
    std::sort(names.begin(), names.end());
    return names;
}

// A 1.44 MB FAT image holding the files of a folder, with their dates.
void write_image(const std::string& folder, const std::string& image, const std::string& home) {
    // An old image goes first, so that mformat -C creates the file anew. That there was none
    // (ENOENT) is no error.
    if (unlink(image.c_str()) != 0 && errno != ENOENT) die("cannot replace " + image + ": " + strerror(errno));
    // mcopy's -m keeps the files' modification times, without which the stamps set by
    // write_host_file would be lost. "::" stands for the root of the image named by -i and must
    // come last, as the target.
    std::vector<std::string> args = {"mcopy", "-m", "-i", image};
    for (const std::string& name : files_in(folder)) args.push_back(folder + "/" + name);
    args.push_back("::");
    // The format has to succeed before the copy is tried, which the order of || ensures. When
    // either fails the unfinished image is removed, so none is left that looks complete.
    if (!run_mtools({"mformat", "-C", "-f", "1440", "-i", image, "::"}, home) || !run_mtools(args, home)) {
        unlink(image.c_str());
        die("cannot write " + image);
    }
}

// The images as one archive (zip or 7z) at `path`, each named as its file
// and dated as it.
void write_image_archive(const std::vector<std::string>& images, const std::string& path, bool seven_zip) {
    // The archive is collected in memory and written to path only once it is closed, so an error
    // while packing leaves no partial file there.
    std::string out;
    archive* a = archive_write_new();
    if (seven_zip)
        archive_write_set_format_7zip(a);
    else
        archive_write_set_format_zip(a);
    if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        die(std::string("archive: ") + archive_error_string(a));
    for (const std::string& image : images) {
        struct stat st;
        if (stat(image.c_str(), &st) != 0) die("cannot read " + image + ": " + strerror(errno));
        std::string data = read_host_file(image);
        archive_entry* e = archive_entry_new();
        // Only the part after the last slash, so that the archive unpacks without DIR's path.
        archive_entry_set_pathname(e, image.substr(image.rfind('/') + 1).c_str());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
        archive_entry_set_mtime(e, st.st_mtime, 0);
        if (archive_write_header(a, e) != ARCHIVE_OK) die(std::string("archive: ") + archive_error_string(a));
        if (archive_write_data(a, data.data(), data.size()) < 0)
            die(std::string("archive: ") + archive_error_string(a));
        archive_entry_free(e);
    }
    if (archive_write_close(a) != ARCHIVE_OK) die(std::string("archive: ") + archive_error_string(a));
    archive_write_free(a);
    // The archive itself gets the current time; only its entries carry the dates of the images.
    write_host_file(path, out, time(nullptr), false);
}

// stem is the path without its ending. The two options are independent, so both archives can come
// out of one run.
void write_image_archives(const std::vector<std::string>& images, const std::string& stem, const Programs& programs) {
    if (programs.zip) write_image_archive(images, stem + ".zip", false);
    if (programs.seven_zip) write_image_archive(images, stem + ".7z", true);
}

// Works from the leaves up, since rmdir takes only an empty folder. Errors are ignored: it runs
// while the program is ending, with nobody left to act on them.
void remove_tree(const std::string& path) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link is removed itself and the folder it points
    // to is left alone.
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        for (const std::string& name : files_in(path)) remove_tree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// A private folder inside DIR for the diskettes' files before they go into
// images; removed when the program ends.
std::string staging;
void remove_staging() {
    // An exit handler takes no arguments, which is why the path is kept in a variable at namespace
    // scope.
    if (!staging.empty()) remove_tree(staging);
}
std::string make_staging(const std::string& root) {
    // root must exist already, as mkdtemp makes only the last folder. It replaces the six X's in
    // the buffer itself, hence the writable copy with its NUL.
    std::string pattern = root + "/.tabrix-disks.XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) die("cannot create a folder in " + root + ": " + strerror(errno));
    staging = buf.data();
    // Registered as soon as the path is known, so a failure from the next line on still cleans up.
    // The string was constructed before this call, so the handler runs before the string is
    // destroyed.
    atexit(remove_staging);
    // Beside the diskettes' folders and not inside one, so that it is not copied into an image.
    make_folder(staging + "/home");
    return staging;
}

const char readme[] =
    "TQEADME - Tabrix Relational Report Writer, Version 4.0\r\n"
    "\r\n"
    "This is the sample diskette set. Install it with\r\n"
    "\r\n"
    "    TQINSTAL C:\\TQ /C /R /T\r\n"
    "\r\n"
    "from Disk 1 in the current drive. The files installed are samples only.\r\n";

// Reads the stub and the installer before it creates anything, so a missing program leaves DIR as
// it was. Then it writes the files in installation order into folders, and for images turns each
// finished folder into one. Failures end in die, so it returns 0 or not at all.
int write_disk_set(const std::string& root, bool two_disk, bool merged, const std::map<std::string, size_t>& sizes,
                   const Programs& programs) {
    std::string stub, installer;
    // The stub must match the archive write_packed appends: dos-lzsfx.exe goes with TQLZSARC,
    // dos-sfx-stub.exe with TQDOSARC and sfx-stub with tar. A change in one place needs the same
    // change in the other.
    if (programs.dos)
        stub = dos_program(programs.realistic ? "dos-lzsfx.exe" : "dos-sfx-stub.exe");
    else
        stub = read_host_file(kit_file("sfx-stub"));
    // The host installer cannot run from a FAT image, and would not fit.
    if (programs.dos || programs.images)
        installer = dos_program("dos-tqinstal.exe");
    else
        installer = read_host_file(kit_file("tqinstal"));
    bool host_installer = !programs.dos && !programs.images;
    int disks = two_disk ? 2 : 3;

    make_folder(root);
    // From here base is where the files go and root where the images go; without images they are
    // the same folder.
    std::string base = programs.images ? make_staging(root) : root;
    auto folder = [&](int disk) { return merged ? base : base + "/disk" + std::to_string(disk); };
    for (int d = 1; d <= disks; d++) make_folder(folder(d));

    // The first match wins: --size, then the realistic size, then the fallback. Under --realistic,
    // tq.cnf has no entry in realistic_sizes and keeps 412 bytes, while --size tq.cnf=0 empties it
    // in either mode.
    auto size_of = [&](const std::string& name, size_t fallback) {
        auto it = sizes.find(name);
        if (it != sizes.end()) return it->second;
        auto genuine = realistic_sizes.find(name);
        return programs.realistic && genuine != realistic_sizes.end() ? genuine->second : fallback;
    };
    auto contents_of = [&](const std::string& name, size_t size) {
        return programs.realistic ? sample::realistic_contents(name, size) : contents(name, size);
    };

    time_t stamp = base_time();
    // Hands out the current stamp and moves on two minutes, so the order of the calls is the order
    // of the dates: TQINSTAL.EXE 04:00, TQEADME 04:02, tq.exe 04:04, then TQEXE.EXE, which holds
    // it, 04:06.
    auto next_stamp = [&]() {
        time_t t = stamp;
        stamp += 120;
        return t;
    };

    write_host_file(folder(1) + "/TQINSTAL.EXE", installer, next_stamp(), host_installer);
    write_host_file(folder(1) + "/TQEADME", readme, next_stamp(), false);

    // Plain files and packed files in installation order, for their stamps.
    size_t packed_index = 0;
    // Members take their stamps before the package does, so a package is dated later than what it
    // contains.
    auto write_packed = [&](const DiskFile& p) {
        std::vector<Member> members;
        size_t n = 0;
        // The fallback size grows with the package and the member. tqpcf.exe is the third package
        // (packed_index 2), so its members get 700 + 97*6 = 1282 and 700 + 97*7 = 1379 bytes.
        for (const char* m : p.members)
            members.push_back({m, contents_of(m, size_of(m, 700 + 97 * (packed_index * 3 + n++))), next_stamp()});
        int disk = two_disk ? p.disk_of_two : p.disk_of_three;
        std::string packed;
        if (!programs.dos)
            packed = self_unpacking(stub, tar_of(members));
        else if (programs.realistic)
            packed = dos_self_unpacking(stub, dos_packed_archive_of(members), "TQLZSARC");
        else
            packed = dos_self_unpacking(stub, dos_archive_of(members), "TQDOSARC");
        write_host_file(folder(disk) + "/" + upper(p.file), packed, next_stamp(), !programs.dos);
        // Counts packed files only, so a plain file added to disk_files leaves the members' sizes
        // alone, while a new package shifts those of the packages after it.
        packed_index++;
    };
    auto write_plain = [&](const DiskFile& p) {
        int disk = two_disk ? p.disk_of_two : p.disk_of_three;
        write_host_file(folder(disk) + "/" + upper(p.file), contents_of(p.file, size_of(p.file, p.size)), next_stamp(),
                        false);
    };
    for (const DiskFile& f : disk_files) {
        if (f.members.empty())
            write_plain(f);
        else
            write_packed(f);
    }
    // Has to wait until the loop above is done, since an image is made from a folder in one go.
    if (programs.images) {
        std::vector<std::string> images;
        for (int d = 1; d <= disks; d++) {
            // Put in DIR itself, outside the staging folder, so it remains when that is removed.
            images.push_back(root + "/disk" + std::to_string(d) + ".img");
            write_image(folder(d), images.back(), base + "/home");
        }
        write_image_archives(images, root + "/disks", programs);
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
        // File names start at column 27 and remarks at 41, counted from 0, under the headings
        // above. "Helvetica 14 point bold" fills its 23 characters exactly; a longer description
        // would push its line out of step.
        snprintf(line, sizeof line, "   %-23s %-13s %s", f.description, f.file, f.remark);
        // A font without a remark, such as the Courier one, would otherwise end in the blanks of
        // the padding.
        std::string text = line;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        doc += text + "\r\n";
    }
    doc += "\r\n";
    doc += "Fonts marked (printer only) have no screen representation.\r\n";
    return doc;
}

int write_font_disk(const std::string& root, bool with_tqovl, const Programs& programs) {
    std::string unpacker = programs.dos ? dos_program("dos-tqfifpk.exe") : read_host_file(kit_file("tqfifpk"));
    make_folder(root);
    std::string folder = root;
    if (programs.images) {
        // A folder of its own within staging, because the home folder for mtools lies there as
        // well and must stay off the disk.
        folder = make_staging(root) + "/fontdisk";
        make_folder(folder);
    }
    time_t stamp = base_time();
    write_host_file(folder + "/TQFIF.DOC", font_catalogue(), stamp, false);
    write_host_file(folder + "/TQFIFPK.EXE", unpacker, stamp + 120, !programs.dos);
    std::vector<Member> members;
    size_t n = 0;
    for (const Font& f : fonts) {
        // Sizes go 1500, 1711 and so on up to 2555 for the sixth font; stamps run from 04:04 to
        // 04:14.
        members.push_back({f.file, contents(f.file, 1500 + 211 * n), stamp + 240 + 120 * static_cast<time_t>(n)});
        n++;
    }
    // n is now the number of fonts, so the archive is dated two minutes after its last member,
    // 04:16 for six. It has no stub and no trailer: TQFIFPK.EXE is a separate file here.
    write_host_file(folder + "/TQFONTS.ARC", programs.dos ? dos_archive_of(members) : tar_of(members),
                    stamp + 240 + 120 * static_cast<time_t>(n), false);
    // Sample bytes and not a program, so it is not made executable. Its fixed 04:40 stays the
    // latest stamp as long as there are fewer than 18 fonts.
    if (with_tqovl) write_host_file(folder + "/TQOVL.EXE", contents("tqovl.exe", 4096), stamp + 2400, false);
    if (programs.images) {
        write_image(folder, root + "/fontdisk.img", staging + "/home");
        write_image_archives({root + "/fontdisk.img"}, root + "/fontdisk", programs);
    }
    return 0;
}

// Names that --size may take. A package such as tqexe.exe is left out, as its size follows from
// its members. The comparison is exact, so main turns the name to lower case first.
bool known_name(const std::string& name) {
    for (const DiskFile& f : disk_files) {
        if (f.members.empty() && name == f.file) return true;
        for (const char* m : f.members)
            if (name == m) return true;
    }
    return false;
}

}  // namespace

// Reads the options first and judges combinations only afterwards, so their order on the command
// line does not matter. Then it writes the set or the font disk, and last passes the images on to
// disk_forms.
int main(int argc, char** argv) {
    bool two_disk = false, merged = false, font_disk = false, with_tqovl = false;
    // Braces for the first three fields only; zip and seven_zip keep their own defaults of false.
    Programs programs = {false, false, false};
    disk_forms::Form form = disk_forms::Form::RAW;
    std::vector<std::string> bad_files, rescued_files;
    bool rescued = false;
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
        } else if (a == "--dos-programs") {
            programs.dos = true;
        } else if (a == "--images") {
            programs.images = true;
        } else if (disk_forms::form_option(a, &form)) {
            programs.images = true;
        } else if (a == "--bad-sector-in") {
            if (i + 1 == argc) usage_error("--bad-sector-in takes FILE");
            // Takes the next argument whatever it looks like, even one that starts with a dash.
            // The names are collected, so the option can be repeated.
            bad_files.push_back(argv[++i]);
        } else if (a == "--rescued") {
            if (i + 1 == argc) usage_error("--rescued takes FILE");
            rescued_files.push_back(argv[++i]);
            rescued = programs.images = true;
        } else if (a == "--zip" || a == "--7z") {
            (a == "--zip" ? programs.zip : programs.seven_zip) = true;
            programs.images = true;
        } else if (a == "--realistic") {
            programs.realistic = true;
        } else if (a == "--size") {
            if (i + 1 == argc) usage_error("--size takes NAME=BYTES");
            std::string size_arg = argv[++i];
            size_t eq = size_arg.find('=');
            if (eq == std::string::npos) usage_error("--size takes NAME=BYTES, not " + size_arg);
            std::string name = size_arg.substr(0, eq);
            // Lets the name be typed as it appears on the disk: TQ.CNF=0 finds tq.cnf.
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (!known_name(name)) usage_error("--size " + size_arg + ": no file " + name + " in the set");
            char* end = nullptr;
            unsigned long long bytes = strtoull(size_arg.c_str() + eq + 1, &end, 10);
            // Catches "tq.cnf=" with nothing after the sign, "12k" with something after the
            // digits, and more than 64 MiB. A number too big for strtoull comes back as its
            // largest value and so fails the last test.
            if (eq + 1 == size_arg.size() || *end != '\0' || bytes > (64u << 20))
                usage_error("--size " + size_arg + ": BYTES is a number up to 67108864");
            // A second --size for the same name replaces the first.
            sizes[name] = static_cast<size_t>(bytes);
        } else if (a == "--help" || a == "-h") {
            fputs(usage, stdout);
            return 0;
        } else if (a == "--version") {
            printf("tabrix-disks (Tabrix installation tools) %s\n", TABRIX_VERSION);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            // Every argument with a leading dash that is no known option ends here, so a DIR of
            // that kind has to be given as ./-name.
            usage_error("unknown option " + a);
        } else if (!dir.empty()) {
            usage_error("one DIR only, not " + dir + " and " + a);
        } else if (a.empty()) {
            // With an empty DIR the paths would begin with a slash and the disks would land in the
            // root folder. An empty dir also means "none given yet" in the tests around this loop.
            usage_error("DIR is empty");
        } else {
            dir = a;
        }
    }
    if (dir.empty()) usage_error("no DIR given");
    refuse_pair(font_disk, "--font-disk", two_disk, "--two-disk", "the font disk is one diskette");
    refuse_pair(font_disk, "--font-disk", merged, "--merged", "the font disk is one diskette");
    refuse_pair(font_disk, "--font-disk", !sizes.empty(), "--size", "--size changes files of the set");
    if (with_tqovl && !font_disk) usage_error("--with-tqovl goes with --font-disk only");
    // images is also set by --imd, --td0, --rescued, --zip and the like, so this refuses --merged
    // with those as well, under the name --images.
    refuse_pair(merged, "--merged", programs.images, "--images", "a merged set is one folder");
    refuse_pair(programs.realistic, "--realistic", two_disk, "--two-disk", "the realistic set has 3 diskettes");
    refuse_pair(programs.realistic, "--realistic", font_disk, "--font-disk", "it writes the set");
    // The host font unpacker does not fit on a diskette.
    if (font_disk && programs.images && !programs.dos)
        usage_error("--font-disk --images needs --dos-programs: the host font unpacker does not fit on a diskette");
    // form holds the last form option given, so --imd followed by --td0 is refused here when a bad
    // sector is asked for.
    if (!bad_files.empty() && form != disk_forms::Form::IMD) usage_error("--bad-sector-in goes with --imd only");
    if (rescued && form != disk_forms::Form::RAW) usage_error("--rescued writes raw images, not with --imd or --td0");
    int status =
        font_disk ? write_font_disk(dir, with_tqovl, programs) : write_disk_set(dir, two_disk, merged, sizes, programs);
    std::string error;
    // Comes after the set is written, since it works on the image files in DIR. A --bad-sector-in
    // name that is on no disk is therefore found only now, and ends with status 1 and not 2.
    if (status == 0 && !disk_forms::rewrite_images(dir, form, bad_files, &error)) die(error);
    // Needs the raw .img files still in place, which the refusal of --rescued together with
    // another form guarantees.
    if (status == 0 && rescued && !disk_forms::rescue_images(dir, rescued_files, &error)) die(error);
    return status;
}
