// tabrix-dsk: turns an ImageDisk, TeleDisk or CopyQM image into a raw image
// and a map of its unreadable sectors, through libdsk. libdsk crashes on
// damaged files, so this never runs in the machine's own process:
// dsk_convert.cpp starts it in a sandbox that shows it its input read-only and
// lets it write its two output files, with a deadline and limits. It keeps
// to the same limits itself (never above what it was given) before it opens
// anything, so that it is bounded however it is started.
//
//   tabrix-dsk imd|tele|copyqm INPUT RAW MAP
//
// Status 0: RAW and MAP written (MAP in the format dsk_convert.h describes).
// Status 3: the image is refused; MAP holds one line that says why (libdsk
// prints its own messages on standard output, which are no reason of ours).
// Any other status, or a signal, means it failed (crashed).
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libdsk.h>
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitized build looks for leaks at the end, and libdsk leaves some behind
// on a refused image (imd_open's buffer; a driver never closed): no finding
// of ours in a process that ends at once.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

// The largest diskette (2.88 MB) and what a raw image may grow to.
constexpr unsigned long RAW_MAX = 2949120;
constexpr rlim_t FILE_LIMIT = RAW_MAX + 65536;
constexpr rlim_t MEMORY_LIMIT = rlim_t(512) << 20;

// The refusal's one line in the map: status 3, or 1 when it cannot be
// written.
int refuse(const char* map_path, const std::string& why) {
    FILE* out = std::fopen(map_path, "wb");
    if (!out) return 1;
    bool written = std::fprintf(out, "%s\n", why.c_str()) >= 0;
    return std::fclose(out) == 0 && written ? 3 : 1;
}

bool limit(int resource, rlim_t value, std::string* error) {
    struct rlimit l;
    if (getrlimit(resource, &l) == 0 && l.rlim_max != RLIM_INFINITY && l.rlim_max < value) value = l.rlim_max;
    l = {value, value};
    if (setrlimit(resource, &l) == 0) return true;
    *error = std::strerror(errno);
    return false;
}

// Our own limits, never above what we were given.
bool set_limits(std::string* error) {
    return limit(RLIMIT_FSIZE, FILE_LIMIT, error) &&
           limit(RLIMIT_CORE, 0, error)
#if !defined(__SANITIZE_ADDRESS__)
           // AddressSanitizer reserves terabytes of address space; its builds go without.
           && limit(RLIMIT_AS, MEMORY_LIMIT, error)
#endif
        ;
}

const char* format_name(const std::string& driver) {
    if (driver == "imd") return "ImageDisk";
    if (driver == "tele") return "TeleDisk";
    return "CopyQM";
}

// A PC diskette geometry, or one close enough that the image checks judge it:
// anything that fits in a 2.88 MB diskette with sizes a controller can make.
bool possible(const DSK_GEOMETRY& g) {
    if (g.dg_cylinders < 1 || g.dg_cylinders > 86 || g.dg_heads < 1 || g.dg_heads > 2) return false;
    if (g.dg_sectors < 1 || g.dg_sectors > 63 || g.dg_secbase > 255 || g.dg_secbase + g.dg_sectors > 256) return false;
    if (g.dg_secsize != 128 && g.dg_secsize != 256 && g.dg_secsize != 512 && g.dg_secsize != 1024) return false;
    unsigned long total = (unsigned long)g.dg_cylinders * g.dg_heads * g.dg_sectors * g.dg_secsize;
    return total <= RAW_MAX;
}

// libdsk's geometry comes from the boot sector when it holds a DOS BPB, else
// from guesses (a disk without one read with sectors from 2). Where the image
// records its sector headers (IMD, TD0), the first track's say how the
// sectors are numbered and how large they are.
void track_layout(DSK_PDRIVER dsk, DSK_GEOMETRY* g) {
    dsk_psect_t count = 0;
    DSK_FORMAT* ids = nullptr;
    if (dsk_ptrackids(dsk, g, 0, 0, &count, &ids) != DSK_ERR_OK || !ids || count == 0 || count > 63) {
        std::free(ids);
        return;
    }
    unsigned lowest = 255;
    std::vector<bool> seen(256, false);
    bool plain = true;
    for (dsk_psect_t i = 0; i < count && plain; ++i) {
        plain = ids[i].fmt_sector < 256 && !seen[ids[i].fmt_sector] && ids[i].fmt_secsize == ids[0].fmt_secsize;
        if (plain) seen[ids[i].fmt_sector] = true;
        if (ids[i].fmt_sector < lowest) lowest = ids[i].fmt_sector;
    }
    for (dsk_psect_t i = 0; i < count && plain; ++i) plain = lowest + i < 256 && seen[lowest + i];
    if (plain) {
        g->dg_sectors = count;
        g->dg_secbase = lowest;
        g->dg_secsize = ids[0].fmt_secsize;
    }
    std::free(ids);
}

// One line per unreadable sector, runs of them as FIRST-LAST. False with
// *error ("cannot write PATH: reason").
bool write_map(const char* path, size_t sector_size, const std::vector<bool>& bad, std::string* error) {
    FILE* out = std::fopen(path, "wb");
    if (!out) {
        *error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(out, "sector-size %zu\n", sector_size);
    for (size_t i = 0; i < bad.size();) {
        if (!bad[i]) {
            ++i;
            continue;
        }
        size_t last = i;
        while (last + 1 < bad.size() && bad[last + 1]) ++last;
        if (last == i)
            std::fprintf(out, "%zu\n", i);
        else
            std::fprintf(out, "%zu-%zu\n", i, last);
        i = last + 1;
    }
    // An earlier write that failed leaves its mark on the stream, not in fclose.
    bool failed = std::ferror(out) != 0;
    int e = failed ? (errno ? errno : EIO) : 0;
    if (std::fclose(out) != 0 && !failed) e = errno;
    if (!failed && !e) return true;
    *error = std::string("cannot write ") + path + ": " + std::strerror(e);
    return false;
}

// The disk's geometry as libdsk reads it; false with *why, the refusal.
bool read_geometry(DSK_PDRIVER dsk, DSK_GEOMETRY* g, std::string* why) {
    std::memset(g, 0, sizeof *g);
    dsk_err_t e = dsk_getgeom(dsk, g);
    if (e != DSK_ERR_OK) {
        *why = std::string("no disk geometry: ") + dsk_strerror(e);
        return false;
    }
    track_layout(dsk, g);
    if (possible(*g)) return true;
    *why = "impossible geometry: " + std::to_string(g->dg_cylinders) + " cylinders, " + std::to_string(g->dg_heads) +
           " heads, " + std::to_string(g->dg_sectors) + " sectors of " + std::to_string(g->dg_secsize) + " bytes";
    return false;
}

// Sector by sector in the PC's order (cylinder, head, sector), so that a
// sector that cannot be read costs only itself; it reads as zeros and is
// marked in *bad. False with *error when the raw image cannot be written
// ("cannot write PATH: reason") or libdsk fails itself (its text).
bool copy_sectors(DSK_PDRIVER dsk, const DSK_GEOMETRY& g, const char* raw_path, std::vector<bool>* bad,
                  std::string* error) {
    size_t size = g.dg_secsize;
    bad->assign(size_t(g.dg_cylinders) * g.dg_heads * g.dg_sectors, false);
    std::vector<unsigned char> sector(size);
    auto cannot_write = [raw_path, error]() {
        *error = std::string("cannot write ") + raw_path + ": " + std::strerror(errno);
        return false;
    };
    FILE* raw = std::fopen(raw_path, "wb");
    if (!raw) return cannot_write();
    size_t lba = 0;
    for (dsk_pcyl_t c = 0; c < g.dg_cylinders; ++c)
        for (dsk_phead_t h = 0; h < g.dg_heads; ++h)
            for (dsk_psect_t s = 0; s < g.dg_sectors; ++s, ++lba) {
                std::memset(sector.data(), 0, size);
                dsk_err_t e = dsk_pread(dsk, &g, sector.data(), c, h, dsk_psect_t(g.dg_secbase + s));
                if (e != DSK_ERR_OK) {
                    if (e == DSK_ERR_NOMEM || e == DSK_ERR_SYSERR) {
                        *error = dsk_strerror(e);
                        std::fclose(raw);
                        return false;
                    }
                    (*bad)[lba] = true;
                    std::memset(sector.data(), 0, size);
                }
                if (std::fwrite(sector.data(), 1, size, raw) != size) {
                    cannot_write();
                    std::fclose(raw);
                    return false;
                }
            }
    return std::fclose(raw) == 0 || cannot_write();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: tabrix-dsk imd|tele|copyqm INPUT RAW MAP\n");
        return 2;
    }
    std::string driver = argv[1];
    if (driver != "imd" && driver != "tele" && driver != "copyqm") {
        std::fprintf(stderr, "tabrix-dsk: unknown format %s\n", argv[1]);
        return 2;
    }
    std::string error;
    if (!set_limits(&error)) {
        std::fprintf(stderr, "tabrix-dsk: cannot set a limit: %s\n", error.c_str());
        return 1;
    }

    // A refused or failed image is not closed: libdsk, which crashes on
    // damaged files, is asked nothing more about it.
    DSK_PDRIVER dsk = nullptr;
    dsk_err_t e = dsk_open(&dsk, argv[2], driver.c_str(), nullptr);
    if (e != DSK_ERR_OK)
        return refuse(argv[4], std::string("not a valid ") + format_name(driver) + " image: " + dsk_strerror(e));
    dsk_set_retry(dsk, 1);
    DSK_GEOMETRY g;
    if (!read_geometry(dsk, &g, &error)) return refuse(argv[4], error);
    std::vector<bool> bad;
    bool copied = copy_sectors(dsk, g, argv[3], &bad, &error);
    if (copied) dsk_close(&dsk);
    if (!copied || !write_map(argv[4], g.dg_secsize, bad, &error)) {
        std::fprintf(stderr, "tabrix-dsk: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
