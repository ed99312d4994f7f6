// File stamps: what tells one writing of a file from another, whatever date
// the writer gives it.
#include <cstdio>
#include <functional>

#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

// Stamps a file, does something to it through DOS or straight on the host, then asks
// dos_written_since whether the file was written in between. The tests get their stamps from
// stamp_of, which also checks the error code and the present flag. A path with no file gives a
// stamp too, with present false, and comparing against that one tells whether a file has appeared
// since.
class FileStamps : public Machine {
protected:
    // Gives the stamp back even when the call fails as expected, because an absent stamp is a
    // valid start for dos_written_since. The checks are EXPECT_EQ since ASSERT_EQ cannot be used
    // in a function that returns a value.
    DosFileStamp stamp_of(const char* path, uint16_t expected_error = DOS_OK) {
        DosFileStamp s;
        s.present = true;  // must be cleared on failure
        EXPECT_EQ(dos_file_stamp(path, &s), expected_error) << path;
        EXPECT_EQ(s.present, expected_error == DOS_OK) << path;
        return s;
    }
};

TEST_F(FileStamps, OnlyAFileHasAStamp) {
    support::write_file(c_root + "/FONT.FIF", "data");
    support::make_dirs(c_root + "/SUB");
    support::write_file(c_root + "/PLAIN", "x");
    // The code tells where the path fails: a missing last name is file not found, while a missing
    // folder, a file used as a folder or a trailing backslash is path not found. A folder, the
    // root and NUL are found but are no files, so access is denied.
    const struct {
        const char* path;
        uint16_t error;
    } cases[] = {
        {"C:\\FONT.FIF", DOS_OK},
        {"c:\\font.fif", DOS_OK},
        {"C:\\NONE.FIF", DOSERR_FILE_NOT_FOUND},
        {"C:\\NOSUCH\\FONT.FIF", DOSERR_PATH_NOT_FOUND},
        {"C:\\PLAIN\\FONT.FIF", DOSERR_PATH_NOT_FOUND},
        {"C:\\FONT.FIF\\", DOSERR_PATH_NOT_FOUND},
        {"C:\\SUB", DOSERR_ACCESS_DENIED},
        {"C:\\", DOSERR_ACCESS_DENIED},
        {"C:\\NUL", DOSERR_ACCESS_DENIED},
        {"Q:\\FONT.FIF", DOSERR_INVALID_DRIVE},
    };
    for (const auto& c : cases) stamp_of(c.path, c.error);
}

TEST_F(FileStamps, EveryWritingCountsAndNothingElse) {
    struct Case {
        const char* name;
        std::function<void(const std::string& host)> act;
        // The answer expected after act. It is false for a deleted file or a folder in its place,
        // as no file is there that could have been written.
        bool written;
    };
    const Case cases[] = {
        {"left alone", [](const std::string&) {}, false},
        {"read", [](const std::string&) { EXPECT_EQ(dos_read_file("C:\\M.DAT"), "old data"); }, false},
        {"opened for writing and closed",
         [](const std::string&) {
             uint16_t h = 0;
             ASSERT_EQ(dos_open("C:\\M.DAT", DOSOPEN_READWRITE, &h), DOS_OK);
             dos_close(h);
         },
         false},
        {"deleted", [](const std::string&) { ASSERT_EQ(dos_delete("C:\\M.DAT"), DOS_OK); }, false},
        {"made into a folder",
         [](const std::string& host) {
             ASSERT_EQ(std::remove(host.c_str()), 0);
             support::make_dirs(host);
         },
         false},
        // The same bytes and the old date given back: still another writing.
        {"rewritten alike, its date set back",
         [](const std::string& host) {
             ASSERT_EQ(dos_write_file("C:\\M.DAT", "old data"), DOS_OK);
             support::set_mtime(host, 1000000000);
         },
         true},
        {"cut to nothing", [](const std::string&) { ASSERT_EQ(dos_write_file("C:\\M.DAT", ""), DOS_OK); }, true},
        {"replaced by another file",
         [this](const std::string& host) {
             // Same bytes, same length and same date as the file it replaces, so none of these can
             // give the exchange away.
             support::write_file(c_root + "/OTHER", "old data");
             support::set_mtime(c_root + "/OTHER", 1000000000);
             ASSERT_EQ(std::rename((c_root + "/OTHER").c_str(), host.c_str()), 0);
         },
         true},
        {"written under its other name",
         [this](const std::string&) {
             // A hard link makes both names one file, so a write through OTHER has to show under
             // M.DAT.
             ASSERT_EQ(link((c_root + "/M.DAT").c_str(), (c_root + "/OTHER").c_str()), 0);
             ASSERT_EQ(dos_write_file("C:\\OTHER", "new"), DOS_OK);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string host = c_root + "/M.DAT";
        // The cases share one folder, so leftovers go first: link would fail if OTHER still
        // existed, and a folder named M.DAT would be in the way of the new file. Both calls simply
        // fail when there is nothing for them to remove.
        std::remove((c_root + "/OTHER").c_str());
        rmdir(host.c_str());
        support::write_file(host, "old data");
        // This is the date some cases set again later; the stamp must be taken after it, so that
        // old and new dates are equal.
        support::set_mtime(host, 1000000000);
        DosFileStamp before = stamp_of("C:\\M.DAT");
        c.act(host);
        EXPECT_EQ(dos_written_since("C:\\M.DAT", &before), c.written);
        EXPECT_EQ(dos_written_since("c:\\m.dat", &before), c.written);
    }
}

TEST_F(FileStamps, AFileMadeWhereThereWasNoneCountsAsWritten) {
    DosFileStamp before = stamp_of("C:\\NEW.DAT", DOSERR_FILE_NOT_FOUND);
    // Absent before and absent now is no writing.
    EXPECT_FALSE(dos_written_since("C:\\NEW.DAT", &before));
    ASSERT_EQ(dos_write_file("C:\\NEW.DAT", ""), DOS_OK);
    EXPECT_TRUE(dos_written_since("C:\\NEW.DAT", &before));
    // A folder made there is no file.
    DosFileStamp none = stamp_of("C:\\DIR.DAT", DOSERR_FILE_NOT_FOUND);
    ASSERT_EQ(dos_mkdir("C:\\DIR.DAT"), DOS_OK);
    EXPECT_FALSE(dos_written_since("C:\\DIR.DAT", &none));
}

TEST_F(FileStamps, AWritingRightAfterTheStampIsToldApart) {
    // However coarse the file system's clock, a writing just after the stamp
    // never shares the change time the stamp holds.
    support::write_file(c_root + "/QUICK.DAT", "0");
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        DosFileStamp before = stamp_of("C:\\QUICK.DAT");
        ASSERT_EQ(dos_write_file("C:\\QUICK.DAT", "0"), DOS_OK);
        ASSERT_TRUE(dos_written_since("C:\\QUICK.DAT", &before));
    }
}

}  // namespace
