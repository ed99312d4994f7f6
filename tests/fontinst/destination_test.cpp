#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "dialog/entry_field.h"
#include "dialog/field_records.h"
#include "dialog/key_reader.h"
#include "dialog/message_line.h"
#include "dialog/status_line.h"
#include "fontinst/fontinst.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"
#include "tests/support/support.h"

extern FieldDescriptor destination_field;

namespace {

// Runs the command; false when it still waited for a key.
bool run() {
    try {
        choose_destination();
        return true;
    } catch (const vconsole::NoKeyLeft&) {
        return false;
    }
}

class Destination : public ::testing::Test {
protected:
    support::TempDir disk;
    support::DriveFixture drives;
    void SetUp() override {
        support::make_dirs(disk / "FONTS");
        support::make_dirs(disk / "TQ/FONTS");
        drives.drive('C', disk.path()).cwd("C:\\TQ");  // read when fresh_screen_init starts the machine
        support::fresh_screen_init();
        support::fresh_dialog_globals();
        destination_dir[0] = 0;
        destination_chosen = 0;
        destination_field = FieldDescriptor{};
        cursor_shape_start = 12;
        cursor_shape_end = 13;
    }
    void TearDown() override { vconsole::stop(); }
};

TEST_F(Destination, PromptAndEmptyFieldOnTheFirstRun) {
    EXPECT_FALSE(run());
    EXPECT_EQ(vconsole::text(1, 0, 23), "Destination directory: ");
    EXPECT_EQ(vconsole::line(1), "Destination directory:");
    EXPECT_EQ(vconsole::cursor_row(), 1);
    EXPECT_EQ(vconsole::cursor_col(), 23);
    EXPECT_EQ(vconsole::text(0, 76, 4), "EDIT");
    EXPECT_EQ(destination_field.flags, EF_WINDOW);
    EXPECT_EQ(destination_field.window_left, 23);
    EXPECT_EQ(destination_field.window_right, 79);
}

TEST_F(Destination, ExistingDirectoryIsAccepted) {
    for (const char* typed : {"C:\\FONTS", "c:\\fonts", "FONTS", "C:\\TQ\\FONTS\\", "C:\\"}) {
        SCOPED_TRACE(typed);
        destination_dir[0] = 0;
        destination_chosen = 0;
        vconsole::type(typed);
        vconsole::key(KB_ENTER);
        EXPECT_TRUE(run());
        EXPECT_STREQ(destination_dir, typed);
        EXPECT_EQ(destination_chosen, 1);
    }
}

TEST_F(Destination, LegalDosNamesAreAcceptedInTheField) {
    // Directories DOS takes, and one that starts like an option.
    for (const char* dir : {"R&D", "100%", "A^B", "-O"}) support::make_dirs(disk / dir);
    for (const char* typed : {"C:\\R&D", "C:\\100%", "C:\\A^B"}) {
        SCOPED_TRACE(typed);
        destination_dir[0] = 0;
        destination_chosen = 0;
        vconsole::type(typed);
        vconsole::key(KB_ENTER);
        EXPECT_TRUE(run());
        EXPECT_STREQ(destination_dir, typed);
        EXPECT_EQ(destination_chosen, 1);
    }
}

TEST_F(Destination, EscLeavesAnEarlierDestinationInForce) {
    strcpy(destination_dir, "C:\\FONTS");
    destination_chosen = 1;
    // The field starts from the accepted path; the first Esc empties it,
    // the second ends the command.
    vconsole::keys({KB_ESC, KB_ESC});
    EXPECT_TRUE(run());
    EXPECT_STREQ(destination_dir, "C:\\FONTS");
    EXPECT_EQ(destination_chosen, 1);

    // A refused path never replaces the one in force.
    vconsole::keys({KB_HOME, KB_DEL, KB_DEL});
    vconsole::type("X:");
    vconsole::key(KB_ENTER);
    vconsole::shift_change(0);
    vconsole::keys({KB_ENTER, KB_ESC, KB_ESC});
    EXPECT_TRUE(run());
    EXPECT_STREQ(destination_dir, "C:\\FONTS");
    EXPECT_EQ(destination_chosen, 1);

    // Esc on a first run changes nothing either.
    destination_dir[0] = 0;
    destination_chosen = 0;
    vconsole::key(KB_ESC);
    EXPECT_TRUE(run());
    EXPECT_EQ(destination_chosen, 0);
}

// C:\ and eight-letter folders below disk, 80 characters in all.
std::string eighty_character_path(const std::string& disk) {
    std::string path = "C:";
    std::string host = disk;
    int n = 0;
    while (path.size() + 9 <= 80) {
        std::string name = "DIR" + std::to_string(10000 + n++);
        path += "\\" + name;
        host += "/" + name;
    }
    std::string last(80 - path.size() - 1, 'Z');
    path += "\\" + last;
    host += "/" + last;
    support::make_dirs(host);
    return path;
}

// Runs of the command that each start afresh: a refused entry, then what
// the field shows once the message is dismissed, then its correction.
struct FreshRun {
    const char* name;
    void (*script)(const std::string& disk);  // what the row needs below the disk, and the keys
    bool ends;                                // the command ended rather than waited for a key
    void (*check)(const std::string& disk);   // what it shows and keeps then
};

const FreshRun fresh_runs[] = {
    {"MissingDirectoryIsRefused",
     [](const std::string&) {
         vconsole::type("C:\\NOPE");
         vconsole::key(KB_ENTER);
     },
     false,
     [](const std::string&) {
         EXPECT_EQ(vconsole::line(24), "Directory does not exist");
         EXPECT_EQ(vconsole::text(0, 75, 5), "ERROR");
         EXPECT_EQ(destination_chosen, 0);
     }},
    // Dismissed, the field shows the refused text for correction.
    {"MissingDirectoryIsShownForCorrection",
     [](const std::string&) {
         vconsole::type("C:\\NOPE");
         vconsole::key(KB_ENTER);
         vconsole::shift_change(0);
         vconsole::key(KB_ENTER);
     },
     false,
     [](const std::string&) {
         EXPECT_EQ(vconsole::line(24), "");
         EXPECT_EQ(vconsole::line(1), "Destination directory: C:\\NOPE");
         EXPECT_EQ(vconsole::cursor_col(), 23 + 7);
         EXPECT_STREQ(destination_dir, "");
     }},
    {"MissingDirectoryIsCorrected",
     [](const std::string&) {
         vconsole::type("C:\\NOPE");
         vconsole::key(KB_ENTER);
         vconsole::shift_change(0);
         vconsole::key(KB_ENTER);
         for (int i = 0; i < 4; ++i) vconsole::key(KB_BACKSPACE);
         vconsole::type("FONTS");
         vconsole::key(KB_ENTER);
     },
     true,
     [](const std::string&) {
         EXPECT_STREQ(destination_dir, "C:\\FONTS");
         EXPECT_EQ(destination_chosen, 1);
     }},
    // One that starts like an option is refused on the message line, before
    // anything else can use it; the field keeps the text for correction.
    {"OptionLikeNameIsRefused",
     [](const std::string& disk) {
         support::make_dirs(disk + "/TQ/-O");
         vconsole::type("-O");
         vconsole::key(KB_ENTER);
     },
     false,
     [](const std::string&) {
         EXPECT_EQ(vconsole::line(24), "Destination has characters a command cannot take");
         EXPECT_EQ(vconsole::text(0, 75, 5), "ERROR");
         EXPECT_EQ(destination_chosen, 0);
     }},
    {"OptionLikeNameIsCorrected",
     [](const std::string& disk) {
         support::make_dirs(disk + "/TQ/-O");
         vconsole::type("-O");
         vconsole::key(KB_ENTER);
         vconsole::shift_change(0);
         vconsole::keys({KB_ENTER, KB_HOME});
         vconsole::type(".\\");
         vconsole::key(KB_ENTER);
     },
     true,
     [](const std::string&) {
         EXPECT_STREQ(destination_dir, ".\\-O");
         EXPECT_EQ(destination_chosen, 1);
     }},
    // An 81st character has no room.
    {"EightyCharacterPathIsScrolled",
     [](const std::string& disk) {
         std::string path = eighty_character_path(disk);
         ASSERT_EQ(path.size(), 80u);
         vconsole::type(path);
         vconsole::type("Q");
     },
     false,
     [](const std::string& disk) {
         std::string path = eighty_character_path(disk);
         EXPECT_EQ(vconsole::tones(), 1);
         EXPECT_EQ(vconsole::text(1, 23, 57), path.substr(24) + " ");
         EXPECT_EQ(vconsole::cursor_col(), 79);
     }},
    {"EightyCharacterPathIsStoredWhole",
     [](const std::string& disk) {
         std::string path = eighty_character_path(disk);
         ASSERT_EQ(path.size(), 80u);
         vconsole::type(path);
         vconsole::key(KB_ENTER);
     },
     true,
     [](const std::string& disk) {
         std::string path = eighty_character_path(disk);
         EXPECT_EQ(std::string(destination_dir), path);
         EXPECT_EQ(destination_chosen, 1);
         // The next run starts from it, scrolled to its end.
         EXPECT_FALSE(run());
         EXPECT_EQ(vconsole::text(1, 23, 57), path.substr(24) + " ");
         vconsole::key(KB_HOME);
         EXPECT_FALSE(run());
         EXPECT_EQ(vconsole::text(1, 23, 57), path.substr(0, 57));
     }},
};

class DestinationRun : public Destination, public ::testing::WithParamInterface<FreshRun> {};

TEST_P(DestinationRun, FromAFreshStart) {
    const FreshRun& c = GetParam();
    c.script(disk.path());
    if (HasFatalFailure()) return;
    EXPECT_EQ(run(), c.ends);
    c.check(disk.path());
}

INSTANTIATE_TEST_SUITE_P(Destination, DestinationRun, ::testing::ValuesIn(fresh_runs),
                         [](const ::testing::TestParamInfo<FreshRun>& i) { return std::string(i.param.name); });

}  // namespace
