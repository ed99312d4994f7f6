/*
 * Drives the font installer in-process against a simulated 80-column console, with host folders
 * mounted as DOS drives and a shell script taking the place of the unpacker. A typical test writes
 * a catalogue, queues key presses, calls install_font and then checks three traces: the screen,
 * the script's argument log and the files in the destination folder. The keys must be queued
 * before the call, because running out of them throws NoKeyLeft; several tests use that to freeze
 * the screen at a prompt. A fatal end shows up as ProgramExit, which exit_status turns into a
 * number. The catalogue, its allocator and the destination are global state, so setup resets them
 * and a test that swaps catalogues has to forget the loaded one.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"
#include "fontinst/fontinst.h"
#include "fontinst/fonts.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"
#include "tests/support/support.h"

namespace {

// The dashed rule matters: entries start on the line after it, and a catalogue without such a line
// is refused as unreadable. Tests append their entries straight to this text.
const char HEADER[] = "Tabrix font catalogue\nName                 File\n-------------------------\n";

// An empty string in the list becomes a bare CR LF, which the loader takes as the end of the
// catalogue.
std::string lines(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& l : v) s += l + "\r\n";
    return s;
}

// Returns -1 when f comes back normally, so a test expecting status 1 also fails if the program
// merely carries on. Exceptions of unrelated types pass through to the test.
int exit_status(const std::function<void()>& f) {
    try {
        f();
    } catch (const vconsole::ProgramExit& e) {
        return e.status;
    }
    return -1;
}

// Put into catalogue_malloc to make the first allocation for an entry fail.
void* no_memory(size_t) { return nullptr; }

class Fonts : public ::testing::Test {
protected:
    // Declared ahead of drives, so C++ destroys it afterwards and the drive settings go before the
    // temporary folder they point into.
    support::TempDir tmp;
    support::DriveFixture drives;
    // Host paths: disk is behind A:, cdrive behind C:, and fonts is what DOS sees as C:\FONTS. The
    // log lies outside both drives, so it never appears in a listing of either.
    std::string disk, cdrive, fonts, log;

    void SetUp() override {
        disk = tmp / "disk";
        cdrive = tmp / "c";
        fonts = cdrive + "/FONTS";
        log = tmp / "unpacker.log";
        support::make_dirs(disk);
        support::make_dirs(fonts);
        // Read when fresh_screen_init starts the machine.
        drives.drive('A', disk).drive('C', cdrive).cwd("A:\\").comspec(support::bin("command.com"));
        support::fresh_screen_init();
        console_control(12);
        support::fresh_dialog_globals();
        // A loaded catalogue survives from one install_font call to the next, so without this a
        // test would see the entries of the test before it.
        forget_catalogue();
        catalogue_malloc = std::malloc;
        // The destination is set directly, which spares the tests the Destination command. Going
        // through "%s" keeps a percent sign in a path from being read as a format.
        std::snprintf(destination_dir, sizeof destination_dir, "%s", "C:\\FONTS");
        destination_chosen = 1;
        unpacker_into(fonts);
    }
    void TearDown() override {
        vconsole::stop();
        forget_catalogue();
        // Needed after the test that installs no_memory, since the hook is global and would
        // outlive it.
        catalogue_malloc = std::malloc;
    }

    // The unpacker stand-in: logs its arguments one a line and writes the
    // named file into a host folder.
    void unpacker_into(const std::string& host_folder) {
        // The shell repeats a printf format for each argument, which gives one log line apiece,
        // and ">" starts the log afresh on each run. The arguments are -o, the destination and the
        // file name, so "$3" is the font. The host folder is written into the script because "$2"
        // is a DOS path the shell could not use.
        write_unpacker("printf '%s\\n' \"$@\" > '" + log + "'\n" + "printf 'FONT DATA %s\\n' \"$3\" > '" + host_folder +
                       "/'\"$3\"\n");
    }
    // Overwrites the script that SetUp installed. The mode must be set as well, since the host
    // runs the file as a program.
    void write_unpacker(const std::string& body) {
        std::string path = disk + "/TQFIFPK.EXE";
        support::write_file(path, "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
    }
    // Changes the file on disk only. Entries already in memory stay until forget_catalogue is
    // called.
    void catalogue(const std::string& content) { support::write_file(disk + "/TQFIF.DOC", content); }
    std::vector<std::string> loaded() {
        std::vector<std::string> v;
        // The array has 101 slots: up to 100 entries and a closing null. The bound keeps the loop
        // inside it even if the null were lacking.
        for (int i = 0; i < 101 && font_catalogue[i]; ++i) v.push_back(font_catalogue[i]);
        return v;
    }
    // Rows 1-24 blank and the one line at the top left: a fatal end.
    void expect_fatal_screen(const std::string& text) {
        EXPECT_EQ(vconsole::line(0), text);
        EXPECT_EQ(vconsole::attr(0, 0), 0x07);
        // A cell holds the attribute in its high byte and the character in its low byte, so 0x0720
        // is a space in attribute 07h. Comparing whole cells also catches a blank left in reverse
        // video, which a text comparison would miss.
        for (int r = 1; r < 25; ++r)
            for (int c = 0; c < 80; ++c) ASSERT_EQ(vconsole::cell(r, c), 0x0720) << r << "," << c;
    }
    // True once a script that writes the log has run, and it stays true afterwards because the log
    // is not removed between calls. Scripts such as "exit 0" leave no log.
    bool unpacker_ran() { return support::exists(log); }
    // A message throws away type-ahead: the keyboard looks empty once first.
    void dismiss_next_message() {
        // This event must come before Enter: it gives the moment of empty keyboard at which the
        // discarding stops, so that the Enter behind it survives to dismiss the message.
        vconsole::shift_change(0);
        vconsole::key(KB_ENTER);
    }
};

TEST_F(Fonts, LeadingSpacesAndARemarkInstallTheNamedFile) {
    catalogue(std::string(HEADER) + lines({"   Times Roman 10 pt   TQROM10.FIF  bold remark", "Helvetica TQHELV.FIF"}));
    vconsole::keys({KB_ENTER});
    install_font();
    // Leading spaces are dropped from the stored entry, while the inner spacing and the remark are
    // kept. The file name is picked out only when the entry is installed.
    ASSERT_EQ(loaded(),
              (std::vector<std::string>{"Times Roman 10 pt   TQROM10.FIF  bold remark", "Helvetica TQHELV.FIF"}));
    EXPECT_EQ(support::read_file(fonts + "/TQROM10.FIF"), "FONT DATA TQROM10.FIF\n");
    EXPECT_EQ(support::read_file(log), "-o\nC:\\FONTS\nTQROM10.FIF\n");
    EXPECT_EQ(vconsole::line(1), "Select file to retrieve");
    EXPECT_EQ(vconsole::line(5), "TQROM10.FIF was successfully installed in C:\\FONTS.");
    EXPECT_EQ(vconsole::text(0, 76, 4), "WAIT");
    EXPECT_EQ(vconsole::attr(0, 76), 0xF0);
    // The pick list is gone: the row below the result line is blank again.
    EXPECT_EQ(vconsole::line(7), "");
}

TEST_F(Fonts, TheBoxShowsTheCatalogueWhileTheUserChooses) {
    catalogue(std::string(HEADER) + lines({"Helvetica TQHELV.FIF", "Times TQTIMES.FIF"}));
    // Requested ahead of Esc, so it captures the box while the choice is still open. After
    // install_font returns, the box has been erased.
    vconsole::snapshot();
    vconsole::key(KB_ESC);
    install_font();
    const vconsole::Snapshot& peek = vconsole::snapshots().at(0);
    // The width follows the longest entry: "Helvetica TQHELV.FIF" has 20 characters, a space on
    // each side makes 22, and the two borders make 24.
    EXPECT_EQ(peek.text(5, 0, 24), "\xDA" + std::string(22, '\xC4') + "\xBF");
    EXPECT_EQ(peek.text(6, 0, 24), "\xB3 Helvetica TQHELV.FIF \xB3");
    // The first entry starts out as the highlighted one and has attribute 0Fh, while the other has
    // 70h.
    EXPECT_EQ(peek.attr(6, 1), 0x0F);
    EXPECT_EQ(peek.text(7, 2, 17), "Times TQTIMES.FIF");
    EXPECT_EQ(peek.attr(7, 2), 0x70);
    EXPECT_EQ(peek.text(8, 0, 1), "\xC0");
    EXPECT_EQ(peek.text(0, 76, 4), "MENU");
    EXPECT_FALSE(unpacker_ran());
}

TEST_F(Fonts, PointingWithAltPicksTheEntry) {
    catalogue(std::string(HEADER) + lines({"Courier TQCOUR.FIF", "Helvetica TQHELV.FIF", "Times TQTIMES.FIF"}));
    // Typing with Alt moves the highlight to the entry that begins with "He", and Enter then
    // accepts it. Were the letters ignored, Enter would install the first entry, Courier, which
    // the last check rules out.
    vconsole::keys({kb_alt('H'), vconsole::key_for('e'), KB_ENTER});
    install_font();
    EXPECT_TRUE(support::exists(fonts + "/TQHELV.FIF"));
    EXPECT_FALSE(support::exists(fonts + "/TQCOUR.FIF"));
}

TEST_F(Fonts, AHundredEntriesAtMost) {
    std::vector<std::string> v;
    // Offers entries 0 to 119, of which 0 to 99 are kept. End therefore lands on "Font 99", the
    // last one stored, and slot 100 holds the closing null.
    for (int i = 0; i < 120; ++i) v.push_back("Font " + std::to_string(i) + " TQF" + std::to_string(i) + ".FIF");
    catalogue(std::string(HEADER) + lines(v));
    vconsole::keys({KB_END, KB_ENTER});
    install_font();
    std::vector<std::string> got = loaded();
    ASSERT_EQ(got.size(), 100u);
    EXPECT_EQ(got[99], "Font 99 TQF99.FIF");
    EXPECT_EQ(font_catalogue[100], nullptr);
    EXPECT_TRUE(support::exists(fonts + "/TQF99.FIF"));
}

TEST_F(Fonts, AnEmptyLineEndsTheList) {
    catalogue(std::string(HEADER) + lines({"A TQA.FIF", "B TQB.FIF", "C TQC.FIF", "", "D TQD.FIF"}));
    // Called directly, so no pick list opens and no keys are needed.
    load_catalogue();
    EXPECT_EQ(loaded(), (std::vector<std::string>{"A TQA.FIF", "B TQB.FIF", "C TQC.FIF"}));
    EXPECT_EQ(catalogue_loaded, 1);
}

TEST_F(Fonts, LinesAreReadSeventyNineCharactersAtATime) {
    std::string l78 = "TQ78.FIF " + std::string(69, 'x');
    std::string l100 = "TQLONG.FIF " + std::string(89, 'y');
    std::string l79 = "TQ79.FIF " + std::string(70, 'z');
    // The case depends on these exact lengths, one just below the limit and one on it, so they are
    // checked before use.
    ASSERT_EQ(l78.size(), 78u);
    ASSERT_EQ(l79.size(), 79u);
    // A 100-character line splits into two entries; a 79-character one is read
    // without its line end, which then reads as the empty line that ends the list.
    catalogue(std::string(HEADER) + lines({l78, l100, l79, "After TQAFTER.FIF"}));
    load_catalogue();
    // The 100-character line yields pieces of 79 and 21 characters. "After" is missing because the
    // leftover line end of the 79-character line has already closed the list.
    EXPECT_EQ(loaded(), (std::vector<std::string>{l78, l100.substr(0, 79), l100.substr(79), l79}));
}

TEST_F(Fonts, NoDashLineCannotBeRead) {
    // This file exists and opens, but a rule made of equals signs does not count as the dashed
    // line, so the search reaches the end of the file.
    catalogue("Tabrix fonts\n=== no rule ===\nTimes TQTIMES.FIF\n");
    EXPECT_EQ(exit_status([] { install_font(); }), 1);
    expect_fatal_screen("Cannot read file TQFIF.DOC");
}

TEST_F(Fonts, MissingCatalogueAtSelect) {
    // SetUp creates no catalogue, so there is nothing to find here.
    EXPECT_EQ(exit_status([] { install_font(); }), 1);
    expect_fatal_screen("Cannot find file TQFIF.DOC");
}

TEST_F(Fonts, CatalogueIsReadOnceButCheckedEveryTime) {
    catalogue(std::string(HEADER) + lines({"First TQFIRST.FIF"}));
    vconsole::keys({KB_ENTER});
    install_font();
    catalogue(std::string(HEADER) + lines({"Other TQOTHER.FIF"}));
    // The first Enter picks "First" from the entries kept in memory. Its file is already there
    // from the first call, so the replace question appears, and the second Enter takes Cancel.
    vconsole::keys({KB_ENTER, KB_ENTER});  // Cancel at the replace question
    install_font();
    EXPECT_EQ(loaded(), (std::vector<std::string>{"First TQFIRST.FIF"}));
    EXPECT_FALSE(support::exists(fonts + "/TQOTHER.FIF"));
    // The entries are still in memory, yet the next call must fail because the file itself has
    // gone.
    std::remove((disk + "/TQFIF.DOC").c_str());
    EXPECT_EQ(exit_status([] { install_font(); }), 1);
    expect_fatal_screen("Cannot find file TQFIF.DOC");
}

TEST_F(Fonts, CatalogueThatCannotBeOpened) {
    // A folder of that name passes the check for existence but cannot be opened as a file, which
    // separates this message from "Cannot find".
    support::make_dirs(disk + "/TQFIF.DOC");
    EXPECT_EQ(exit_status([] { install_font(); }), 1);
    expect_fatal_screen("Cannot open file TQFIF.DOC");
}

TEST_F(Fonts, NoMemoryForAnEntry) {
    catalogue(std::string(HEADER) + lines({"A TQA.FIF"}));
    catalogue_malloc = no_memory;
    EXPECT_EQ(exit_status([] { install_font(); }), 1);
    expect_fatal_screen("Insufficient memory for TQFIF.DOC");
}

TEST_F(Fonts, EmptyCatalogueIsToldAndNothingHappens) {
    // The blank line directly after the rule ends the list at once, so the Times entry below it is
    // not read.
    catalogue(std::string(HEADER) + "\r\nTimes TQTIMES.FIF\r\n");
    // With no key queued, the wait at the message throws and leaves the message on the screen to
    // be checked.
    EXPECT_THROW(install_font(), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::text(24, 0, 32), "No fonts are listed in TQFIF.DOC");
    EXPECT_NE(vconsole::line(1), "Select file to retrieve");
    // Dismissed, it returns to the caller with nothing installed.
    console_control(12);
    dismiss_next_message();
    install_font();
    EXPECT_EQ(vconsole::line(24), "");
    EXPECT_FALSE(unpacker_ran());
}

TEST_F(Fonts, EscInThePickListChangesNothing) {
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    vconsole::keys({KB_ESC});
    install_font();
    EXPECT_FALSE(unpacker_ran());
    EXPECT_TRUE(support::list_files(fonts).empty());
    for (int r = 4; r < 24; ++r) EXPECT_EQ(vconsole::line(r), "") << r;
}

struct ReplaceCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // The keys that answer the question. The Enter that picks the font is queued separately,
    // before them.
    std::vector<uint16_t> keys;
    bool replaced;
};

class ReplaceQuestion : public Fonts, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ReplaceQuestion, OnlyReplaceOverwrites) {
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    support::write_file(fonts + "/TQTIMES.FIF", "OLD\n");
    vconsole::key(KB_ENTER);
    for (uint16_t k : GetParam().keys) vconsole::key(k);
    install_font();
    EXPECT_EQ(support::read_file(fonts + "/TQTIMES.FIF"), GetParam().replaced ? "FONT DATA TQTIMES.FIF\n" : "OLD\n");
    EXPECT_EQ(unpacker_ran(), GetParam().replaced);
    // Nothing is left beside it.
    EXPECT_EQ(support::list_files(fonts), std::vector<std::string>{"TQTIMES.FIF"});
}

// The question opens on Cancel, so a plain Enter keeps the old file. Right moves to Replace, which
// then needs Enter, whereas the letter R answers at once.
INSTANTIATE_TEST_SUITE_P(Fonts, ReplaceQuestion,
                         ::testing::Values(ReplaceCase{"cancel", {KB_ENTER}, false},
                                           ReplaceCase{"esc", {KB_ESC}, false},
                                           ReplaceCase{"right_enter", {KB_RIGHT, KB_ENTER}, true},
                                           ReplaceCase{"letter_r", {vconsole::key_for('r')}, true}),
                         [](const ::testing::TestParamInfo<ReplaceCase>& i) { return std::string(i.param.name); });

TEST_F(Fonts, ADestinationClosedBySlashStillAsksBeforeReplacing) {
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    support::write_file(fonts + "/TQTIMES.FIF", "OLD\n");
    // The slash must count as the closing separator. If the existing file were not recognised
    // under this spelling, the first Enter would install over it without asking.
    std::snprintf(destination_dir, sizeof destination_dir, "%s", "C:\\FONTS/");
    vconsole::keys({KB_ENTER, KB_ENTER});  // the font, then Cancel
    install_font();
    EXPECT_EQ(support::read_file(fonts + "/TQTIMES.FIF"), "OLD\n");
    EXPECT_FALSE(unpacker_ran());
}

// An old font file of 5000 bytes, dated on an even second (DOS keeps two).
const long long OLD_TIME = 1000000000;
// The content can be rebuilt at will for comparison, and its 5000 bytes are well above the
// 1024-byte limit used in the nearly full disk test.
std::string old_font() {
    std::string data;
    for (int i = 0; i < 5000; ++i) data += char('A' + i % 26);
    return data;
}

TEST_F(Fonts, AReplaceWhoseUnpackerWritesNothingLeavesTheOldFileUnderItsName) {
    // Whether the unpacker says it failed or not: the old file was not
    // written, so it is no new font.
    for (const char* end : {"exit 1\n", "exit 0\n"}) {
        SCOPED_TRACE(end);
        catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
        support::write_file(fonts + "/TQTIMES.FIF", old_font());
        support::set_mtime(fonts + "/TQTIMES.FIF", OLD_TIME);
        // While it runs, the old file is there under its own name, alone.
        write_unpacker("ls '" + fonts + "' > '" + log + "'\ncmp -s '" + fonts + "/TQTIMES.FIF' '" + tmp.path() +
                       "/old' && echo same >> '" + log + "'\n" + end);
        // The reference copy for cmp. It is kept outside the font folder so that the listing there
        // shows nothing but the font.
        support::write_file(tmp / "old", old_font());
        vconsole::keys({KB_ENTER, vconsole::key_for('r')});  // the font, then Replace
        EXPECT_EQ(exit_status([] { install_font(); }), 1);
        expect_fatal_screen("Cannot copy to TQTIMES.FIF");
        // The first line is the folder listing taken while the script ran, and "same" is added
        // only if cmp found the bytes identical.
        EXPECT_EQ(support::read_file(log), "TQTIMES.FIF\nsame\n");
        EXPECT_EQ(support::list_files(fonts), std::vector<std::string>{"TQTIMES.FIF"});
        EXPECT_EQ(support::read_file(fonts + "/TQTIMES.FIF"), old_font());
        EXPECT_EQ(support::mtime(fonts + "/TQTIMES.FIF"), OLD_TIME);
    }
}

TEST_F(Fonts, AReplaceSucceedsWhenTheUnpackerWroteTheFileWhateverItHolds) {
    // The same bytes and the old date, written by this run, are a new font;
    // nothing else ever appears in the folder.
    const struct {
        const char* name;
        // Shell commands placed between two listings of the folder, to show what is there before
        // and after the write.
        std::string write;
        std::string expected;
    } cases[] = {
        {"new data", "printf 'NEW\\n' > '" + fonts + "/TQTIMES.FIF'\n", "NEW\n"},
        {"the old data and date",
         "cp '" + tmp.path() + "/old' '" + fonts + "/TQTIMES.FIF' && touch -d @" + std::to_string(OLD_TIME) + " '" +
             fonts + "/TQTIMES.FIF'\n",
         old_font()},
    };
    support::write_file(tmp / "old", old_font());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forget_catalogue();
        catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
        support::write_file(fonts + "/TQTIMES.FIF", old_font());
        // With the old date set here, the second case ends with the same bytes and the same
        // modification time as before. Neither comparison could show that the file was written,
        // yet the install must succeed.
        support::set_mtime(fonts + "/TQTIMES.FIF", OLD_TIME);
        write_unpacker("ls '" + fonts + "' > '" + log + "'\n" + c.write + "ls '" + fonts + "' >> '" + log + "'\n");
        vconsole::keys({KB_ENTER, vconsole::key_for('r')});
        install_font();
        EXPECT_EQ(support::read_file(log), "TQTIMES.FIF\nTQTIMES.FIF\n");
        EXPECT_EQ(support::list_files(fonts), std::vector<std::string>{"TQTIMES.FIF"});
        EXPECT_EQ(support::read_file(fonts + "/TQTIMES.FIF"), c.expected);
        EXPECT_EQ(vconsole::line(5), "TQTIMES.FIF was successfully installed in C:\\FONTS.");
    }
}

TEST_F(Fonts, AReplaceLeavesAFileOfAnEarlierRunAlone) {
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    support::write_file(fonts + "/TQTIMES.FIF", "OLD\n");
    support::write_file(fonts + "/TQTIMES.$$$", "EARLIER\n");
    write_unpacker("ls '" + fonts + "' > '" + log + "'\nprintf 'NEW\\n' > '" + fonts + "/TQTIMES.FIF'\n");
    vconsole::keys({KB_ENTER, vconsole::key_for('r')});
    install_font();
    // The script lists the folder before it writes, so this shows that the earlier file was
    // neither removed nor renamed by then.
    EXPECT_EQ(support::read_file(log), "TQTIMES.$$$\nTQTIMES.FIF\n");
    EXPECT_EQ(support::list_files(fonts), (std::vector<std::string>{"TQTIMES.$$$", "TQTIMES.FIF"}));
    EXPECT_EQ(support::read_file(fonts + "/TQTIMES.FIF"), "NEW\n");
    EXPECT_EQ(support::read_file(fonts + "/TQTIMES.$$$"), "EARLIER\n");
    EXPECT_EQ(vconsole::line(5), "TQTIMES.FIF was successfully installed in C:\\FONTS.");
}

// No file may grow past `bytes` while it lives: the disk is nearly full.
struct NearlyFullDisk {
    struct rlimit old;
    void (*old_handler)(int);
    explicit NearlyFullDisk(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old);
        // Writing past the size limit raises SIGXFSZ, which by default kills the process. Ignored,
        // the write fails with an error instead. Child processes inherit both the limit and the
        // ignored signal, so the unpacker is bound by them too.
        old_handler = signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so an ordinary process
        // may raise the soft one again in the destructor.
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~NearlyFullDisk() {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, old_handler);
    }
};

TEST_F(Fonts, AReplaceOnANearlyFullDiskRunsTheUnpacker) {
    // Room for the new font, not for a second copy of the old one.
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    support::write_file(fonts + "/TQTIMES.FIF", old_font());
    vconsole::keys({KB_ENTER, vconsole::key_for('r')});
    {
        // The old font has 5000 bytes and the new one 22, so 1024 admits the new file but no full
        // copy of the old. The block ends the limit before the checks run.
        NearlyFullDisk disk(1024);
        install_font();
    }
    EXPECT_TRUE(unpacker_ran());
    EXPECT_EQ(support::list_files(fonts), std::vector<std::string>{"TQTIMES.FIF"});
    EXPECT_EQ(support::read_file(fonts + "/TQTIMES.FIF"), "FONT DATA TQTIMES.FIF\n");
    EXPECT_EQ(vconsole::line(5), "TQTIMES.FIF was successfully installed in C:\\FONTS.");
}

TEST_F(Fonts, AReadOnlyOldFileIsNotReplacedAndStaysAsItWas) {
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    support::write_file(fonts + "/TQTIMES.FIF", "OLD\n");
    chmod((fonts + "/TQTIMES.FIF").c_str(), 0444);
    vconsole::keys({KB_ENTER, vconsole::key_for('r')});
    // The refusal comes before the unpacker starts, as the missing log shows.
    EXPECT_EQ(exit_status([] { install_font(); }), 1);
    expect_fatal_screen("Cannot copy to TQTIMES.FIF");
    EXPECT_FALSE(unpacker_ran());
    EXPECT_EQ(support::list_files(fonts), std::vector<std::string>{"TQTIMES.FIF"});
    EXPECT_EQ(support::read_file(fonts + "/TQTIMES.FIF"), "OLD\n");
}

TEST_F(Fonts, ReplaceQuestionOnRowsOneAndTwo) {
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    support::write_file(fonts + "/TQTIMES.FIF", "OLD\n");
    vconsole::key(KB_ENTER);
    // The single key picks the font, so the wait at the question throws and leaves its two rows on
    // the screen.
    EXPECT_THROW(install_font(), vconsole::NoKeyLeft);
    EXPECT_EQ(vconsole::line(1), "Cancel  Replace");
    EXPECT_EQ(vconsole::attr(1, 0), 0x70);
    // "Cancel" takes six columns and the gap two, so "Replace" starts at column 8, not
    // highlighted.
    EXPECT_EQ(vconsole::attr(1, 8), 0x07);
    EXPECT_EQ(vconsole::line(2), "Cancel command -- leave existing file intact");
}

struct DestinationCase {
    const char* typed;
    // The unpacker is given the destination exactly as typed, and the result line shows it the
    // same way. A backslash is added only to the path used to look for the existing file.
    const char* log;
    const char* result;
};

TEST_F(Fonts, BackslashIsAddedOnlyToTheTarget) {
    const DestinationCase cases[] = {
        {"C:\\FONTS", "-o\nC:\\FONTS\nTQTIMES.FIF\n", "TQTIMES.FIF was successfully installed in C:\\FONTS."},
        {"C:\\FONTS\\", "-o\nC:\\FONTS\\\nTQTIMES.FIF\n", "TQTIMES.FIF was successfully installed in C:\\FONTS\\."},
    };
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    for (const DestinationCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // The previous case left the file behind. Without removing it, this case would meet the
        // replace question and run out of keys.
        std::remove((fonts + "/TQTIMES.FIF").c_str());
        std::snprintf(destination_dir, sizeof destination_dir, "%s", c.typed);
        vconsole::keys({KB_ENTER});
        install_font();
        // No replace question was needed: the target C:\FONTS\TQTIMES.FIF was absent.
        EXPECT_EQ(vconsole::keys_left(), 0);
        EXPECT_EQ(support::read_file(log), c.log);
        EXPECT_EQ(vconsole::line(5), c.result);
        // The existing target is found under the same path either way.
        vconsole::keys({KB_ENTER, KB_ESC});
        install_font();
        // Both keys were used, so the question was asked, which proves that the file was found
        // under this spelling as well.
        EXPECT_EQ(vconsole::keys_left(), 0);
    }
}

TEST_F(Fonts, UnpackerThatWritesNothing) {
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    // An exit status of 0 is not taken as success: the font file has to be there.
    write_unpacker("exit 0\n");
    vconsole::keys({KB_ENTER});
    EXPECT_EQ(exit_status([] { install_font(); }), 1);
    expect_fatal_screen("Cannot copy to TQTIMES.FIF");
}

TEST_F(Fonts, CommandProcessorThatCannotStart) {
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    // PATH is pointed at the missing folder too, so that no other command processor can be found
    // in its place.
    drives.comspec(tmp / "nowhere/command.com").set("PATH", tmp / "nowhere");
    vconsole::keys({KB_ENTER});
    testing::internal::CaptureStderr();
    int status = exit_status([] { install_font(); });
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "Cannot unpack TQTIMES.FIF: " + std::string(std::strerror(ENOENT)) + "\n");
    expect_fatal_screen("Cannot copy to TQTIMES.FIF");
}

TEST_F(Fonts, ChosenEntryWithoutAFontFileIsAFormatError) {
    // The second entry does end in .FIF, but the name lacks the leading TQ. Both load without
    // complaint, and the error comes only when the entry is chosen.
    for (const char* entry : {"Times Roman without a file", "Times ROMAN.FIF"}) {
        SCOPED_TRACE(entry);
        forget_catalogue();
        catalogue(std::string(HEADER) + lines({entry}));
        vconsole::keys({KB_ENTER});
        EXPECT_EQ(exit_status([] { install_font(); }), 1);
        expect_fatal_screen("Format error in TQFIF.DOC");
    }
}

TEST_F(Fonts, DosPunctuationInANameInstalls) {
    // Many of these characters mean something to a host shell or a printf format. The file, the
    // log and the result line must each show the name unchanged.
    for (const char* name : {"TQ100%.FIF", "TQR&D.FIF", "TQA^B.FIF", "TQA'B.FIF", "TQ`1.FIF", "TQ!#$.FIF"}) {
        SCOPED_TRACE(name);
        forget_catalogue();
        catalogue(std::string(HEADER) + lines({std::string("Font  ") + name + "  remark"}));
        vconsole::keys({KB_ENTER});
        install_font();
        EXPECT_EQ(support::read_file(fonts + "/" + name), std::string("FONT DATA ") + name + "\n");
        EXPECT_EQ(support::read_file(log), std::string("-o\nC:\\FONTS\n") + name + "\n");
        EXPECT_EQ(vconsole::line(5), std::string(name) + " was successfully installed in C:\\FONTS.");
    }
}

TEST_F(Fonts, ANameDosRefusesIsTriedAndEndsInCannotCopyTo) {
    // The command stays one call with the name as its last word; DOS then
    // finds no such file in the destination.
    for (const char* name : {"TQX;DEL.FIF", "TQA+B.FIF", "TQ[1].FIF"}) {
        SCOPED_TRACE(name);
        forget_catalogue();
        catalogue(std::string(HEADER) + lines({std::string("Font ") + name}));
        vconsole::keys({KB_ENTER});
        EXPECT_EQ(exit_status([] { install_font(); }), 1);
        // The script did receive the whole name and wrote a host file under it, so the failure
        // comes from the later lookup by DOS name.
        EXPECT_EQ(support::read_file(log), std::string("-o\nC:\\FONTS\n") + name + "\n");
        expect_fatal_screen(std::string("Cannot copy to ") + name);
    }
}

TEST_F(Fonts, BytesAbove7FhInANameInstallWhereDosProgramsReachThemAndEndInCannotCopyToElsewhere) {
    // E5h (sigma) is one DOSBox makes and opens: raw on the host, installed.
    const std::string sigma = "TQ\xE5.FIF";
    catalogue(std::string(HEADER) + lines({"Sigma  " + sigma}));
    vconsole::keys({KB_ENTER});
    install_font();
    EXPECT_EQ(support::read_file(fonts + "/" + sigma), "FONT DATA " + sigma + "\n");
    EXPECT_EQ(vconsole::line(5), sigma + " was successfully installed in C:\\FONTS.");
    // The name starts in column 0, so its third character is in column 2. The byte reaches the
    // screen as it is, without conversion.
    EXPECT_EQ(vconsole::ch(5, 2), 0xE5);
    // 82h (e acute) is none: even a file the unpacker put there under that
    // name is out of DOS's reach, so the font is not installed.
    const std::string acute = "TQ\x82.FIF";
    forget_catalogue();
    catalogue(std::string(HEADER) + lines({"Acute  " + acute}));
    vconsole::keys({KB_ENTER});
    EXPECT_EQ(exit_status([] { install_font(); }), 1);
    EXPECT_EQ(support::read_file(log), "-o\nC:\\FONTS\n" + acute + "\n");
    expect_fatal_screen("Cannot copy to " + acute);
}

// The name becomes part of a command line and of a path, so redirection, pipes, quotes, wildcards,
// separators, drive colons and control characters must be rejected before the unpacker is called.
TEST_F(Fonts, HostileEntriesNeverReachTheCommandProcessor) {
    const char* hostile[] = {
        "Evil TQX.FIF>C:\\AUTOEXEC.BAT",
        "Evil TQ..\\..\\ESCAPE.FIF",
        "Evil TQ\\..\\ESCAPE.FIF",
        "Evil TQ/ESCAPE.FIF",
        "Evil TQC:ESCAPE.FIF",
        "Evil TQX.FIF|DEL",
        "Evil TQX.FIF<C:\\CON",
        "Evil TQ\"X.FIF",
        "Evil TQ*.FIF",
        "Evil TQX.FIF\x7F",
    };
    for (const char* entry : hostile) {
        SCOPED_TRACE(entry);
        forget_catalogue();
        catalogue(std::string(HEADER) + lines({entry}));
        vconsole::keys({KB_ENTER});
        EXPECT_EQ(exit_status([] { install_font(); }), 1);
        expect_fatal_screen("Format error in TQFIF.DOC");
        EXPECT_FALSE(unpacker_ran());
    }
    EXPECT_TRUE(support::list_files(cdrive).empty());
    // A: is the current drive, so a stray redirection or a relative path could have left a file
    // here. Only the catalogue and the script may be present.
    EXPECT_EQ(support::list_files(disk), (std::vector<std::string>{"TQFIF.DOC", "TQFIFPK.EXE"}));
}

TEST_F(Fonts, LegalDosCharactersInTheDestinationReachTheUnpacker) {
    // & ^ % and friends are parts of DOS names; the line shows them unformatted.
    catalogue(std::string(HEADER) + lines({"Times TQTIMES.FIF"}));
    for (const char* folder : {"R&D", "100%s", "A^B"}) {
        SCOPED_TRACE(folder);
        support::make_dirs(cdrive + "/" + folder);
        // The script holds a fixed host folder, so it has to be rewritten for each destination.
        unpacker_into(cdrive + "/" + folder);
        std::string dest = std::string("C:\\") + folder;
        std::snprintf(destination_dir, sizeof destination_dir, "%s", dest.c_str());
        vconsole::keys({KB_ENTER});
        install_font();
        EXPECT_EQ(vconsole::keys_left(), 0);
        EXPECT_EQ(support::read_file(log), "-o\n" + dest + "\nTQTIMES.FIF\n");
        EXPECT_EQ(support::read_file(cdrive + "/" + folder + "/TQTIMES.FIF"), "FONT DATA TQTIMES.FIF\n");
        EXPECT_EQ(vconsole::line(5), "TQTIMES.FIF was successfully installed in " + dest + ".");
    }
}

TEST_F(Fonts, OverlongPathsAndLinesAreRefused) {
    struct Case {
        std::string dest;
        const char* message;
    } cases[] = {
        // 67 + 1 + 12 = 80 characters of target path.
        {"C:\\" + std::string(64, 'D'), "Target path is longer than 79 characters"},
        // The result line: 32 + 12 + 38 = 82 characters.
        {"C:\\" + std::string(35, 'D'), "Destination and file name are too long to install"},
    };
    catalogue(std::string(HEADER) + lines({"Twelve TQTWELVE.FIF"}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dest);
        std::snprintf(destination_dir, sizeof destination_dir, "%s", c.dest.c_str());
        vconsole::keys({KB_ENTER});
        // Either refusal is shown as a message that waits for a key, not as a fatal end. The first
        // call stops at that wait so that row 24 can be read, and the second dismisses the message
        // and returns.
        EXPECT_THROW(install_font(), vconsole::NoKeyLeft);
        EXPECT_EQ(vconsole::line(24), c.message);
        vconsole::keys({KB_ENTER});
        dismiss_next_message();
        install_font();
        EXPECT_FALSE(unpacker_ran());
    }
}

TEST_F(Fonts, ResultLineOfExactlyEightyOneCharactersIsWritten) {
    // 34 characters in names that DOS keeps as they are.
    std::string folder = "DDDDDDDD/DDDDDDDD/DDDDDDDD/DDDDDDD";
    support::make_dirs(cdrive + "/" + folder);
    unpacker_into(cdrive + "/" + folder);
    std::string dest = "C:\\DDDDDDDD\\DDDDDDDD\\DDDDDDDD\\DDDDDDD";  // 37 characters: 32 + 12 + 37 = 81
    std::snprintf(destination_dir, sizeof destination_dir, "%s", dest.c_str());
    catalogue(std::string(HEADER) + lines({"Twelve TQTWELVE.FIF"}));
    vconsole::keys({KB_ENTER});
    install_font();
    EXPECT_TRUE(support::exists(cdrive + "/" + folder + "/TQTWELVE.FIF"));
    std::string result = "TQTWELVE.FIF was successfully installed in " + dest + ".";
    ASSERT_EQ(result.size(), 81u);
    // The 81st character, the closing full stop, wraps to column 0 of row 6. One character more is
    // refused, as the 82-character case shows.
    EXPECT_EQ(vconsole::text(5, 0, 80) + vconsole::text(6, 0, 1), result);
}

struct ConfirmCase {
    std::vector<uint16_t> keys;
    int16_t answer;
};

TEST_F(Fonts, ConfirmReplaceAnswers) {
    const ConfirmCase cases[] = {
        {{KB_ENTER}, 0},
        {{KB_ESC}, 0},
        {{KB_RIGHT, KB_ENTER}, 1},
        {{vconsole::key_for('r')}, 1},
        {{vconsole::key_for('c')}, 0},
        {{KB_RIGHT, KB_RIGHT, KB_ENTER}, 0},
    };
    for (const ConfirmCase& c : cases) {
        for (uint16_t k : c.keys) vconsole::key(k);
        // Called on its own, so the first key already answers the question. Two presses of Right
        // come back round to Cancel.
        EXPECT_EQ(confirm_replace(), c.answer);
        EXPECT_EQ(vconsole::keys_left(), 0);
    }
}

TEST_F(Fonts, TheMainMenuComesBackOverABlankWorkAreaAfterASelect) {
    // Through the main loop: any key at the disk prompt, Select (a
    // destination is chosen), Enter on the first entry, then the menu waits.
    catalogue(std::string(HEADER) + lines({"Times Roman 10 pt   TQROM10.FIF"}));
    vconsole::keys({vconsole::key_for('a'), vconsole::key_for('s'), KB_ENTER});
    char name[] = "fontinst";
    char* argv[] = {name, nullptr};
    // The main loop has no other way to end here: once the three keys are used up, the menu's wait
    // throws.
    EXPECT_THROW(fontinst_main(1, argv), vconsole::NoKeyLeft);
    EXPECT_EQ(support::read_file(fonts + "/TQROM10.FIF"), "FONT DATA TQROM10.FIF\n");
    EXPECT_EQ(vconsole::line(1), "Destination  Select  Quit");
    EXPECT_EQ(vconsole::line(2), "Select file to retrieve");
    // Row 0: neither "Select" nor WAIT, only the menu's mode word.
    EXPECT_EQ(vconsole::text(0), std::string(76, ' ') + "MENU");
    // The attributes are checked as well, since a reverse-video space left by WAIT or a prompt
    // would still read as blank text.
    for (int col = 0; col < 76; ++col) ASSERT_EQ(vconsole::attr(0, col), 0x07) << col;
    EXPECT_EQ(vconsole::text(3), std::string(80, '\xC4'));
    // The result line went with the command.
    for (int row = 4; row <= 23; ++row)
        for (int col = 0; col < 80; ++col) ASSERT_EQ(vconsole::cell(row, col), 0x0720) << row << "," << col;
}

TEST_F(Fonts, FatalErrorClearsTheScreenAndEndsWithStatusOne) {
    // Moves the cursor away and switches to reverse video first, so the test shows that the fatal
    // message resets both before it is written at the top left.
    move_cursor(10, 10);
    set_attr(color_scheme.reverse);
    screen_printf("some text");
    EXPECT_EQ(exit_status([] { fatal_error("Cannot open file %s", "TQFIF.DOC"); }), 1);
    expect_fatal_screen("Cannot open file TQFIF.DOC");
}

}  // namespace
