/*
 * Builds FAT12 floppy images with chosen defects, plus one larger image, for tests of code that
 * reads them. The mtools programs first make a valid image and copy files into it; most makers
 * then load it into an Image, find directory entries by path, patch FAT or entry fields in memory
 * and save the bytes back. The Image is a snapshot, so every mtools step must come before load, or
 * save would overwrite its result. A failing step makes the maker return false, and a partly built
 * image may remain.
 */
#include "tests/support/fat_patch.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/support.h"

namespace fatpatch {

namespace {

// Words are stored low byte first: 0x34 0x12 reads as 0x1234. The casts keep bytes from 0x80 up
// from being sign-extended. The caller must make sure that at + 1 is inside the string.
unsigned word(const std::string& b, size_t at) { return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8; }

void put_word(std::string* b, size_t at, unsigned v) {
    (*b)[at] = char(v & 0xFF);
    (*b)[at + 1] = char(v >> 8 & 0xFF);
}

// "NAME.EXT" of a short entry.
std::string entry_name(const std::string& b, size_t at) {
    // Both fields are padded with spaces and hold no dot: "TQ", six spaces and "CNF" become
    // TQ.CNF.
    std::string name = b.substr(at, 8), ext = b.substr(at + 8, 3);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    return ext.empty() ? name : name + "." + ext;
}

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The byte ranges that hold a directory: the root, or a cluster chain
// (followed at most as many steps as there are clusters).
std::vector<std::pair<size_t, size_t>> directory_ranges(const Image& im, unsigned cluster) {
    std::vector<std::pair<size_t, size_t>> out;
    // Cluster 0 stands for the root, which has a fixed place of its own before the data area and
    // no chain in the FAT.
    if (cluster == 0) {
        out.push_back({im.root_at, im.root_entries * 32});
        return out;
    }
    size_t clusters = (im.bytes.size() - im.data_at) / im.cluster;
    // Values below 2 are not data clusters, and those from 0xFF0 up are reserved, bad or end
    // marks. The step limit ends a chain that runs back into itself.
    for (size_t steps = 0; cluster >= 2 && cluster < 0xFF0 && steps <= clusters; ++steps) {
        // Data clusters are numbered from 2, so cluster 2 lies right at data_at.
        size_t at = im.data_at + (cluster - 2) * im.cluster;
        if (at + im.cluster > im.bytes.size()) break;
        out.push_back({at, im.cluster});
        cluster = fat_entry(im, cluster);
    }
    return out;
}

// Runs an mtools command on an image, with no user configuration.
bool mtool(std::vector<std::string> args) {
    support::RunOptions o;
    o.env["MTOOLS_SKIP_CHECK"] = "1";
    o.env["MTOOLSRC"] = "/dev/null";
    // A program that is not on the PATH gives an empty string, and the call fails without running
    // anything.
    args[0] = support::find_in_path(args[0]);
    return !args[0].empty() && support::run(args, o).status == 0;
}

bool format(const std::string& image) {
    unlink(image.c_str());
    // -C creates the image file, -f 1440 picks the 1.44 MB floppy layout, and "::" names the drive
    // that -i ties to the image.
    return mtool({"mformat", "-C", "-f", "1440", "-i", image, "::"});
}

// Copies host files (paths below work) into the image's root.
bool put(const std::string& image, const std::string& work, const std::vector<std::string>& names) {
    std::vector<std::string> args = {"mcopy", "-m", "-i", image};
    for (const std::string& n : names) args.push_back(work + "/" + n);
    args.push_back("::");
    return mtool(args);
}

// The clusters of a file's chain, in order (bounded).
std::vector<unsigned> chain(const Image& im, unsigned cluster) {
    std::vector<unsigned> out;
    // FAT12 has fewer than 4096 cluster numbers, so only a cyclic chain can reach the limit; it
    // then comes back cut off, not as an error.
    while (cluster >= 2 && cluster < 0xFF0 && out.size() < 4096) {
        out.push_back(cluster);
        cluster = fat_entry(im, cluster);
    }
    return out;
}

}  // namespace

// Reads the whole image and derives the layout from its boot sector: reserved sectors, FAT copies,
// root directory, data. With 512-byte sectors, 1 reserved sector, two FATs of 9 sectors and 224
// root entries, fat_at is 512, root_at 9728 and data_at 16896. After a false return the fields may
// be only partly filled.
bool load(const std::string& path, Image* im) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::ostringstream s;
    s << f.rdbuf();
    im->path = path;
    im->bytes = s.str();
    const std::string& b = im->bytes;
    if (b.size() < 512) return false;
    im->sector = word(b, 11);
    im->cluster = im->sector * uint8_t(b[13]);
    im->fat_at = word(b, 14) * im->sector;
    im->fats = uint8_t(b[16]);
    im->root_entries = word(b, 17);
    im->fat_bytes = word(b, 22) * im->sector;
    im->root_at = im->fat_at + im->fats * im->fat_bytes;
    im->data_at = im->root_at + im->root_entries * 32;
    // The other functions decode 12-bit entries, so an image with a different type label is
    // refused.
    return im->sector >= 128 && im->cluster > 0 && im->data_at < b.size() && b.substr(54, 5) == "FAT12";
}

bool save(const Image& im) {
    std::ofstream f(im.path, std::ios::binary | std::ios::trunc);
    f << im.bytes;
    // Flushing here lets a failed write show in the result; the destructor would hide it.
    return bool(f.flush());
}

unsigned fat_entry(const Image& im, unsigned cluster) {
    // Two 12-bit entries share three bytes. Cluster 4 starts at byte 6 and takes the low 12 bits
    // of the word there; cluster 5 starts at byte 7 and takes the high 12.
    unsigned w = word(im.bytes, im.fat_at + cluster * 3 / 2);
    return cluster % 2 ? w >> 4 : w & 0xFFF;
}

void set_fat_entry(Image* im, unsigned cluster, unsigned value) {
    // Every FAT copy gets the change, so that a reader sees the same chain whichever copy it uses.
    for (size_t copy = 0; copy < im->fats; ++copy) {
        size_t at = im->fat_at + copy * im->fat_bytes + cluster * 3 / 2;
        unsigned w = word(im->bytes, at);
        // Four bits of the word belong to the neighbouring entry and are kept: the low ones for an
        // odd cluster, the high ones for an even one.
        w = cluster % 2 ? (w & 0x000F) | (value & 0xFFF) << 4 : (w & 0xF000) | (value & 0xFFF);
        put_word(&im->bytes, at, w);
    }
}

// Returns the byte offset of the entry in the image, or npos, also for an empty path. Matching
// uses short names in upper case, one path part at a time.
size_t find_entry(const Image& im, const std::string& path) {
    unsigned dir = 0;
    size_t found = npos;
    std::istringstream parts(upper(path));
    std::string part;
    while (std::getline(parts, part, '/')) {
        // A further part means the last match must be a folder, so the search moves to its first
        // cluster.
        if (found != npos) dir = first_cluster(im, found);
        found = npos;
        for (auto [at, len] : directory_ranges(im, dir)) {
            for (size_t e = at; e + 32 <= at + len && found == npos; e += 32) {
                uint8_t first = uint8_t(im.bytes[e]), attr = uint8_t(im.bytes[e + 11]);
                // Skips unused entries, deleted ones (0xE5) and pieces of long names (attribute
                // 0x0F).
                if (first == 0 || first == 0xE5 || attr == 0x0F) continue;
                if (entry_name(im.bytes, e) == part) found = e;
            }
            if (found != npos) break;
        }
        if (found == npos) return npos;
    }
    return found;
}

unsigned first_cluster(const Image& im, size_t entry) { return word(im.bytes, entry + 26); }
void set_first_cluster(Image* im, size_t entry, unsigned cluster) { put_word(&im->bytes, entry + 26, cluster); }
uint32_t file_size(const Image& im, size_t entry) {
    return word(im.bytes, entry + 28) | word(im.bytes, entry + 30) << 16;
}

// The size is stored as two words, low one first: 1,400,000 is 0x155CC0, so 0x5CC0 goes to byte 28
// and 0x0015 to byte 30.
void set_file_size(Image* im, size_t entry, uint32_t size) {
    put_word(&im->bytes, entry + 28, size & 0xFFFF);
    put_word(&im->bytes, entry + 30, size >> 16);
}

// The name must be in stored form, 11 characters with padding and no dot. The entry is expected in
// the root, since root_at bounds the walk backwards.
void set_short_name(Image* im, size_t entry, const char name[11]) {
    im->bytes.replace(entry, 11, name, 11);
    uint8_t sum = 0;
    // Long-name pieces sit just before their short entry and carry this checksum of its name, a
    // rotate right by one bit plus the next character. Left at the old value, they would no longer
    // belong to the entry.
    for (int i = 0; i < 11; ++i) sum = uint8_t(((sum & 1) << 7) + (sum >> 1) + uint8_t(name[i]));
    for (size_t e = entry; e >= im->root_at + 32 && uint8_t(im->bytes[e - 32 + 11]) == 0x0F; e -= 32)
        im->bytes[e - 32 + 13] = char(sum);
}

bool make_deep_folders(const std::string& image, const std::string& work, int depth) {
    if (!format(image)) return false;
    std::vector<std::string> args = {"mmd", "-i", image};
    std::string path = "::";
    // The path grows as it is added, giving ::/D, then ::/D/D, so each parent is created before
    // its child.
    for (int i = 0; i < depth; ++i) args.push_back(path += "/D");
    support::write_file(work + "/F.TXT", "at the bottom");
    return mtool(args) && mtool({"mcopy", "-m", "-i", image, work + "/F.TXT", path + "/F.TXT"});
}

bool make_directory_cycle(const std::string& image, const std::string& work) {
    support::write_file(work + "/F.TXT", "in the cycle");
    if (!format(image) || !mtool({"mmd", "-i", image, "::/SUB", "::/SUB/A", "::/SUB/A/LOOP"}) ||
        !mtool({"mcopy", "-m", "-i", image, work + "/F.TXT", "::/SUB/F.TXT"}))
        return false;
    Image im;
    if (!load(image, &im)) return false;
    size_t sub = find_entry(im, "SUB"), loop = find_entry(im, "SUB/A/LOOP");
    if (sub == npos || loop == npos) return false;
    // LOOP now starts at SUB's cluster, so SUB/A/LOOP lists SUB's contents again and the path can
    // be extended without end.
    set_first_cluster(&im, loop, first_cluster(im, sub));
    return save(im);
}

bool make_truncated(const std::string& image, const std::string& work) {
    support::write_file(work + "/TQ.HFC", std::string(1200000, 'h'));
    support::write_file(work + "/TQ.CNF", "config\r\n");
    // The cut leaves 921,600 bytes, fewer than the 1,200,000 that TQ.HFC's entry still claims, so
    // part of its chain points past the end of the image.
    return format(image) && put(image, work, {"TQ.CNF", "TQ.HFC"}) && truncate(image.c_str(), 900 * 1024) == 0;
}

bool make_cross_linked(const std::string& image, const std::string& work) {
    support::write_file(work + "/A.DAT", std::string(20480, 'a'));
    support::write_file(work + "/B.DAT", std::string(20480, 'b'));
    Image im;
    if (!format(image) || !put(image, work, {"A.DAT", "B.DAT"}) || !load(image, &im)) return false;
    size_t a = find_entry(im, "A.DAT"), b = find_entry(im, "B.DAT");
    if (a == npos || b == npos) return false;
    std::vector<unsigned> ca = chain(im, first_cluster(im, a)), cb = chain(im, first_cluster(im, b));
    // Guards the fixed indexes below. With 512-byte clusters each file has 40.
    if (ca.size() < 10 || cb.size() != ca.size()) return false;
    // A keeps its length: its first five clusters, then B's from the sixth on.
    set_fat_entry(&im, ca[4], cb[5]);
    return save(im);
}

bool make_cyclic_chain(const std::string& image, const std::string& work) {
    support::write_file(work + "/A.DAT", std::string(20480, 'a'));
    Image im;
    if (!format(image) || !put(image, work, {"A.DAT"}) || !load(image, &im)) return false;
    size_t a = find_entry(im, "A.DAT");
    if (a == npos) return false;
    std::vector<unsigned> ca = chain(im, first_cluster(im, a));
    if (ca.empty()) return false;
    // The end mark is replaced by a link to the first cluster. The entry still says 20480 bytes,
    // so only the chain is endless, not the stated size.
    set_fat_entry(&im, ca.back(), ca.front());
    return save(im);
}

bool make_shared_chain(const std::string& image, const std::string& work) {
    support::write_file(work + "/BIG.DAT", std::string(1400000, 'z'));
    std::vector<std::string> names;
    for (int d = 0; d < 5; ++d)
        for (int f = 0; f < 201; ++f) {
            std::string name = "D" + std::to_string(d) + "/F" + std::to_string(f) + ".DAT";
            // Empty files take up no clusters, which leaves room beside BIG.DAT for 1005 of them.
            support::write_file(work + "/" + name, "");
            names.push_back(name);
        }
    if (!format(image) || !put(image, work, {"BIG.DAT"})) return false;
    std::vector<std::string> args = {"mcopy", "-s", "-m", "-i", image};
    for (int d = 0; d < 5; ++d) args.push_back(work + "/D" + std::to_string(d));
    args.push_back("::");
    Image im;
    if (!mtool(args) || !load(image, &im)) return false;
    size_t big = find_entry(im, "BIG.DAT");
    if (big == npos) return false;
    for (const std::string& name : names) {
        size_t e = find_entry(im, name);
        if (e == npos) return false;
        // Every small file now claims BIG.DAT's chain and size, so the files add up to about 1.4
        // GB on a 1.44 MB disk.
        set_first_cluster(&im, e, first_cluster(im, big));
        set_file_size(&im, e, file_size(im, big));
    }
    return save(im);
}

bool make_long_named(const std::string& image, const std::string& work) {
    support::write_file(work + "/Tabrix Config.cnf", "config\r\n");
    Image im;
    if (!format(image) || !put(image, work, {"Tabrix Config.cnf"}) || !load(image, &im)) return false;
    // The long name does not fit the 8.3 form, so mcopy stores it in extra entries and gives the
    // file this generated short name.
    size_t e = find_entry(im, "TABRIX~1.CNF");
    if (e == npos) return false;
    set_short_name(&im, e, "TQ      CNF");
    return save(im);
}

bool make_large(const std::string& image, const std::string& work, int megabytes) {
    support::write_file(work + "/TQ.CNF", "config\r\n");
    unlink(image.c_str());
    // -T takes a count of 512-byte sectors, 2048 to the megabyte: 32 megabytes are 65,536 sectors.
    // The image is never passed to load, so it need not be FAT12.
    return mtool(
               {"mformat", "-C", "-T", std::to_string(megabytes * 2048), "-h", "16", "-s", "32", "-i", image, "::"}) &&
           put(image, work, {"TQ.CNF"});
}

}  // namespace fatpatch
