// Handles: create, open, read, write, close, delete; read-only rules as DOS
// enforces them even for root; short writes on a full disk.
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/dos_host.h"
#include "tests/dos/machine.h"

using dostest::Machine;

namespace {

// Runs the handle calls on host files and checks both the DOS error code and the bytes left on the
// host. dos_open and dos_create draw on the same limited set of handle numbers, and a closed
// number can be given out again. The file's kind, its read-only state and other open handles
// decide whether a handle is given; after that the handle's own mode decides whether dos_read and
// dos_write are allowed.
class DosFiles : public Machine {};

TEST_F(DosFiles, HandlesStartAtFiveAndRunOutAtTwenty) {
    support::write_file(c_root + "/f.txt", "x");
    std::vector<uint16_t> handles;
    uint16_t h;
    while (dos_open("F.TXT", DOSOPEN_READ, &h) == DOS_OK) handles.push_back(h);
    // Twenty handles less the five standard ones leave 15, numbered 5 to 19.
    ASSERT_EQ(handles.size(), 15u);
    for (size_t i = 0; i < handles.size(); ++i) EXPECT_EQ(handles[i], 5 + i);
    EXPECT_EQ(dos_open("F.TXT", DOSOPEN_READ, &h), DOSERR_TOO_MANY_OPEN);
    EXPECT_EQ(dos_create("G.TXT", DOSATTR_NORMAL, &h), DOSERR_TOO_MANY_OPEN);
    EXPECT_EQ(dos_close(7), DOS_OK);
    EXPECT_EQ(dos_open("F.TXT", DOSOPEN_READ, &h), DOS_OK);
    // All other numbers are taken, so the one just closed must come back. It is in the list once,
    // and the loop below closes the reopened file through it.
    EXPECT_EQ(h, 7);
    for (uint16_t x : handles) EXPECT_EQ(dos_close(x), DOS_OK);
    EXPECT_EQ(dos_close(7), DOSERR_INVALID_HANDLE);
    EXPECT_EQ(dos_close(20), DOSERR_INVALID_HANDLE);
    EXPECT_EQ(dos_close(4), DOSERR_INVALID_HANDLE);
}

TEST_F(DosFiles, CreateTruncatesAndReadWriteMoveThroughTheFile) {
    support::write_file(c_root + "/data.bin", "a long old content");
    uint16_t h, done;
    ASSERT_EQ(dos_create("DATA.BIN", DOSATTR_NORMAL, &h), DOS_OK);
    // Read before anything is written: the creation itself has to empty the file.
    EXPECT_EQ(support::read_file(c_root + "/data.bin"), "");
    ASSERT_EQ(dos_write(h, "hello world", 11, &done), DOS_OK);
    EXPECT_EQ(done, 11);
    ASSERT_EQ(dos_close(h), DOS_OK);
    ASSERT_EQ(dos_open("data.bin", DOSOPEN_READ, &h), DOS_OK);
    char buf[8];
    ASSERT_EQ(dos_read(h, buf, 5, &done), DOS_OK);
    EXPECT_EQ(std::string(buf, done), "hello");
    // Eight bytes are asked for and six are left. A short read is a success, and so is the next
    // one at the end of the file, with a count of 0.
    ASSERT_EQ(dos_read(h, buf, 8, &done), DOS_OK);
    EXPECT_EQ(std::string(buf, done), " world");
    ASSERT_EQ(dos_read(h, buf, 8, &done), DOS_OK);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(dos_write(h, "x", 1, &done), DOSERR_ACCESS_DENIED);
    dos_close(h);
    ASSERT_EQ(dos_open("data.bin", DOSOPEN_WRITE, &h), DOS_OK);
    EXPECT_EQ(dos_read(h, buf, 1, &done), DOSERR_ACCESS_DENIED);
    // This makes the file "Jello world" and leaves the position at 1, which is where the empty
    // write below cuts it.
    ASSERT_EQ(dos_write(h, "J", 1, &done), DOS_OK);
    ASSERT_EQ(dos_write(h, "", 0, &done), DOS_OK);  // cuts the file here, as DOS does
    dos_close(h);
    EXPECT_EQ(support::read_file(c_root + "/data.bin"), "J");
}

TEST_F(DosFiles, OpenRefusesBadModesDirectoriesAndMissingFiles) {
    support::make_dirs(c_root + "/dir");
    support::write_file(c_root + "/f.txt", "x");
    uint16_t h;
    EXPECT_EQ(dos_open("F.TXT", 3, &h), DOSERR_INVALID_ACCESS);
    EXPECT_EQ(dos_open("F.TXT", 0x40 | DOSOPEN_READ, &h), DOS_OK);  // sharing bits are ignored
    dos_close(h);
    EXPECT_EQ(dos_open("DIR", DOSOPEN_READ, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_open("C:\\", DOSOPEN_READ, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_create("DIR", DOSATTR_NORMAL, &h), DOSERR_ACCESS_DENIED);
    // The name is free here; the directory attribute alone is the reason for the refusal.
    EXPECT_EQ(dos_create("NEW", DOSATTR_DIRECTORY, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_delete("DIR"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_open("NONE.TXT", DOSOPEN_READ, &h), DOSERR_FILE_NOT_FOUND);
}

TEST_F(DosFiles, ReadOnlyFilesCannotBeCreatedOverWrittenOrDeletedEvenByRoot) {
    std::string ro = c_root + "/tq.cnf";
    support::write_file(ro, "keep me");
    // The host's permissions do not stop root from writing, and deleting depends on the folder,
    // not on the file. The refusals below therefore have to come from a check of the file's own
    // mode.
    make_read_only(ro);
    uint16_t h;
    EXPECT_EQ(attr_of("TQ.CNF"), DOSATTR_READONLY);
    EXPECT_EQ(dos_create("TQ.CNF", DOSATTR_NORMAL, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_open("TQ.CNF", DOSOPEN_WRITE, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_open("TQ.CNF", DOSOPEN_READWRITE, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_delete("TQ.CNF"), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(dos_read_file("TQ.CNF"), "keep me");
    EXPECT_EQ(support::read_file(ro), "keep me");
    chmod(ro.c_str(), 0644);
    EXPECT_EQ(attr_of("TQ.CNF"), DOSATTR_NORMAL);
    EXPECT_EQ(dos_delete("TQ.CNF"), DOS_OK);
    EXPECT_FALSE(support::exists(ro));
}

TEST_F(DosFiles, CreatingWithTheReadOnlyBitLeavesTheHandleWritable) {
    uint16_t h, done;
    ASSERT_EQ(dos_create("RO.TXT", DOSATTR_READONLY, &h), DOS_OK);
    // The attribute binds later opens, not the handle that created the file.
    EXPECT_EQ(dos_write(h, "data", 4, &done), DOS_OK);
    EXPECT_EQ(done, 4);
    dos_close(h);
    EXPECT_EQ(attr_of("RO.TXT"), DOSATTR_READONLY);
    struct stat st;
    ASSERT_EQ(stat((c_root + "/RO.TXT").c_str(), &st), 0);
    // 0222 is the write bit of owner, group and others together, and none of them may be left.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(support::read_file(c_root + "/RO.TXT"), "data");
}

// In a child: the file size limit stands for the full disk.
void write_past_the_limit() {
    // The limit holds for the whole process and would spoil later tests if it were set in the
    // parent. A host write that starts at the limit also raises SIGXFSZ, which by default ends the
    // process, so exit code 0 shows that the child outlived the second write.
    struct rlimit lim = {100, 100};
    setrlimit(RLIMIT_FSIZE, &lim);
    // more starts at 1, so a call that never stores its count cannot pass for one that wrote 0
    // bytes.
    uint16_t h = 0, done = 0, more = 1;
    // A separate exit code keeps a failed creation apart from a wrong count.
    if (dos_create("BIG.BIN", DOSATTR_NORMAL, &h)) _exit(10);
    std::string data(300, 'x');
    uint16_t err = dos_write(h, data.data(), 300, &done);
    uint16_t err2 = dos_write(h, data.data(), 300, &more);
    _exit(err == DOS_OK && done == 100 && err2 == DOS_OK && more == 0 ? 0 : 1);
}

TEST_F(DosFiles, AFullDiskIsAShortWriteNotAnError) {
    EXPECT_EXIT(write_past_the_limit(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(support::read_file(c_root + "/BIG.BIN"), std::string(100, 'x'));
}

TEST_F(DosFiles, StandardHandlesReachTheProcessStreams) {
    testing::internal::CaptureStdout();
    uint16_t done;
    // This text may still be in the stdio buffer when handle 1 is written, so the order expected
    // below holds only if the buffer is emptied first or shared.
    std::printf("before ");
    EXPECT_EQ(dos_write(1, "through handle 1\n", 17, &done), DOS_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "before through handle 1\n");
}

// One host folder under two letters: a file open on one cannot be created
// over on the other, as DOS with SHARE refuses it, so the source keeps its bytes.
TEST_F(DosFiles, CreatingOverAnOpenFileUnderAnyNameIsASharingViolation) {
    drives.drive('A', c_root);
    remap();
    support::write_file(c_root + "/tq.cnf", "diskette bytes");
    // The hard link shares no part of its path with the open name, so only the identity of the
    // host file can show that they are the same.
    ASSERT_EQ(link((c_root + "/tq.cnf").c_str(), (c_root + "/other.cnf").c_str()), 0);
    uint16_t source, target;
    ASSERT_EQ(dos_open("A:\\TQ.CNF", DOSOPEN_READ, &source), DOS_OK);
    for (const char* name : {"C:\\TQ.CNF", "A:\\tq.cnf", "C:\\OTHER.CNF"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dos_create(name, DOSATTR_NORMAL, &target), DOSERR_SHARING_VIOLATION);
        // Cleared so that EBUSY can only come from the dos_fopen that follows.
        errno = 0;
        EXPECT_EQ(dos_fopen(name, "w"), nullptr);
        EXPECT_EQ(errno, EBUSY);
    }
    // A refused creation must not have emptied the file on the way.
    EXPECT_EQ(support::read_file(c_root + "/tq.cnf"), "diskette bytes");
    char buf[32];
    uint16_t done;
    ASSERT_EQ(dos_read(source, buf, sizeof buf, &done), DOS_OK);
    EXPECT_EQ(std::string(buf, done), "diskette bytes");
    // Another file is created as before, and once the handle is closed so is this one.
    EXPECT_EQ(dos_write_file("C:\\NEW.CNF", "new"), DOS_OK);
    ASSERT_EQ(dos_close(source), DOS_OK);
    EXPECT_EQ(dos_write_file("C:\\TQ.CNF", "replaced"), DOS_OK);
    EXPECT_EQ(support::read_file(c_root + "/tq.cnf"), "replaced");
}

// A FIFO (or any file that is not a regular one) never blocks: it cannot be
// opened, as DOS refuses to open what is no file.
TEST_F(DosFiles, OnlyRegularFilesAreOpened) {
    // On the host, opening a FIFO for reading or writing alone waits until the other end is
    // opened. Nobody opens it here, so a plain open would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((c_root + "/tq.cnf").c_str(), 0666), 0);
    ASSERT_EQ(mkfifo((c_root + "/tqfif.doc").c_str(), 0666), 0);
    uint16_t h;
    for (uint8_t mode : {DOSOPEN_READ, DOSOPEN_WRITE, DOSOPEN_READWRITE}) {
        SCOPED_TRACE(int(mode));
        EXPECT_EQ(dos_open("TQ.CNF", mode, &h), DOSERR_ACCESS_DENIED);
    }
    EXPECT_EQ(dos_create("TQFIF.DOC", DOSATTR_NORMAL, &h), DOSERR_ACCESS_DENIED);
    EXPECT_EQ(host::dos_open_append("TQFIF.DOC", DOSOPEN_WRITE, &h), DOSERR_ACCESS_DENIED);
    errno = 0;
    EXPECT_EQ(dos_fopen("TQFIF.DOC", "r"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(dos_delete("TQ.CNF"), DOS_OK);  // the name can go
}

}  // namespace
