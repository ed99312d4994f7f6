// dos_fopen: DOS text mode for reading, bytes as given for writing.
#include <cerrno>

#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

// Writes files through the host and reads them through dos_fopen(), or the other way round, so
// that one side checks the other. Reading in text mode changes what the program sees; binary
// reading and writing leave the bytes alone. The last tests cover how failures are reported and
// that a stream takes up a DOS handle.
class DosTextStream : public Machine {
protected:
    std::string read_all(const char* path, const char* mode) {
        FILE* f = dos_fopen(path, mode);
        if (!f) return "null";
        std::string out;
        int c;
        while ((c = std::fgetc(f)) != EOF) out += char(c);
        std::fclose(f);
        return out;
    }
};

TEST_F(DosTextStream, TextModeReadsCrLfAsNewlineAndStopsAtCtrlZ) {
    // Only a CR directly before an LF is dropped, so "a\r\r\nb" keeps one CR, and Ctrl-Z (0x1A)
    // hides all that follows. The "before" literal is split because \x1a would otherwise swallow
    // the a and f of "after" as hex digits.
    struct Case {
        std::string raw, text;
    } cases[] = {
        {"one\r\ntwo\r\n", "one\ntwo\n"},
        {"lone\rcr\n", "lone\rcr\n"},
        {"end\r", "end\r"},
        {"a\r\r\nb", "a\r\nb"},
        {"before\x1a"
         "after\r\n",
         "before"},
        {"\x1a", ""},
        {std::string(5000, 'x') + "\r\n" + std::string(5000, 'y'),
         std::string(5000, 'x') + "\n" + std::string(5000, 'y')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw.substr(0, 20));
        support::write_file(c_root + "/tqfif.doc", c.raw);
        EXPECT_EQ(read_all("TQFIF.DOC", "r"), c.text);
        EXPECT_EQ(read_all("TQFIF.DOC", "rb"), c.raw);
    }
}

TEST_F(DosTextStream, FgetsSplitsLinesAcrossReadBoundaries) {
    std::string raw;
    // Lines grow from 8 to 11 bytes, 20,890 in all, so the CR LF pairs fall at changing offsets
    // within the stream's reads.
    for (int i = 0; i < 2000; ++i) raw += "line " + std::to_string(i) + "\r\n";
    support::write_file(c_root + "/lines.txt", raw);
    FILE* f = dos_fopen("LINES.TXT", "r");
    ASSERT_NE(f, nullptr);
    char buf[100];
    int n = 0;
    while (std::fgets(buf, sizeof buf, f)) {
        ASSERT_EQ(std::string(buf), "line " + std::to_string(n) + "\n");
        ++n;
    }
    EXPECT_EQ(n, 2000);
    std::fclose(f);
}

TEST_F(DosTextStream, WritingKeepsTheBytesAndAppendingAddsAtTheEnd) {
    FILE* f = dos_fopen("OUT.TXT", "w");
    ASSERT_NE(f, nullptr);
    std::fputs("one\ntwo\n", f);
    std::fclose(f);
    EXPECT_EQ(support::read_file(c_root + "/OUT.TXT"), "one\ntwo\n");
    f = dos_fopen("out.txt", "a");
    ASSERT_NE(f, nullptr);
    std::fputs("three\n", f);
    std::fclose(f);
    EXPECT_EQ(support::read_file(c_root + "/OUT.TXT"), "one\ntwo\nthree\n");
}

TEST_F(DosTextStream, FailuresGiveNullAndErrno) {
    support::write_file(c_root + "/ro.txt", "x");
    make_read_only(c_root + "/ro.txt");
    struct Case {
        const char* path;
        const char* mode;
        int error;
    } cases[] = {
        {"NONE.TXT", "r", ENOENT}, {"C:\\NONE\\X.TXT", "w", ENOENT}, {"RO.TXT", "w", EACCES},
        {"RO.TXT", "r+", EACCES},  {"RO.TXT", "x", EINVAL},          {"Q:\\X", "r", ENODEV},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // A successful call need not clear errno, so a code left by the case before could pass for
        // this one's.
        errno = 0;
        EXPECT_EQ(dos_fopen(c.path, c.mode), nullptr);
        EXPECT_EQ(errno, c.error);
    }
    testing::internal::GetCapturedStderr();
    FILE* f = dos_fopen("RO.TXT", "r");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
}

TEST_F(DosTextStream, StreamsUseDosHandles) {
    support::write_file(c_root + "/f.txt", "x");
    FILE* f = dos_fopen("F.TXT", "r");
    ASSERT_NE(f, nullptr);
    uint16_t h;
    ASSERT_EQ(dos_open("F.TXT", DOSOPEN_READ, &h), DOS_OK);
    // Handles 0 to 4 are the standard ones in DOS. The stream holds 5, so the next open gets 6;
    // after fclose() 5 is free again.
    EXPECT_EQ(h, 6);
    dos_close(h);
    std::fclose(f);
    ASSERT_EQ(dos_open("F.TXT", DOSOPEN_READ, &h), DOS_OK);
    EXPECT_EQ(h, 5);
    dos_close(h);
}

}  // namespace
