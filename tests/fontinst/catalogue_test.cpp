/*
 * Checks the text rules for a font catalogue and an install destination with plain strings and
 * caller-owned buffers, so no console, drive or file is set up. The functions are tried in the
 * order a catalogue line would meet them: the end of the header, the text of an entry, then the
 * font file name inside that text. Destination paths are judged separately, by a looser rule than
 * file names. Output buffers start with other text in them, so a function that leaves one
 * untouched fails.
 */
#include <gtest/gtest.h>

#include <string>

#include "fontinst/catalogue.h"

namespace {

// Four dashes in a row count wherever they stand in the line, so the column heading with dashes in
// its middle matches. "--- -" has four dashes too, but the space breaks the run.
TEST(CatalogueFormat, HeaderEndsAtTheFirstDashLine) {
    EXPECT_TRUE(catalogue_header_end("----\n"));
    EXPECT_TRUE(catalogue_header_end("Name     File ---- Size\n"));
    EXPECT_FALSE(catalogue_header_end("--- -\n"));
    EXPECT_FALSE(catalogue_header_end("Tabrix fonts\n"));
}

struct EntryCase {
    const char* line;
    bool is_entry;
    // Expected buffer content, which is checked even when the line is no entry and must then be
    // empty.
    const char* text;
};

// The text ends at the first CR or LF, so "Cut\rhere" gives "Cut", and a line without either is
// taken whole. Leading spaces are dropped but a leading tab stays. Three spaces still make an
// entry, though an empty one: what counts is whether the raw line has characters before its end.
TEST(CatalogueFormat, EntryText) {
    const EntryCase cases[] = {
        {"\n", false, ""},
        {"\r\n", false, ""},
        {"", false, ""},
        {"   Times Roman  TQROM10.FIF  bold\n", true, "Times Roman  TQROM10.FIF  bold"},
        {"\tTabbed TQTAB.FIF\n", true, "\tTabbed TQTAB.FIF"},
        {"   \n", true, ""},
        {"No line end", true, "No line end"},
        {"Cut\rhere\n", true, "Cut"},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.line);
        // Without this "x", a call that returned false and wrote nothing could not be told from
        // one that cleared the buffer.
        char out[80] = "x";
        EXPECT_EQ(catalogue_entry(c.line, out, sizeof out), c.is_entry);
        EXPECT_STREQ(out, c.text);
    }
}

struct NameCase {
    const char* entry;
    FontNameResult result;
    // Empty for every result other than FONT_NAME_OK, so a refused name never reaches the caller.
    const char* name;
};

// A name runs from TQ to the next space, tab or end of text. Both TQ and .FIF are matched in
// capitals only. "tqrom10.fif" lacks both and gives FONT_NAME_NO_FIF, so that result takes
// precedence over FONT_NAME_NO_TQ.
TEST(CatalogueFormat, FontFileNames) {
    const NameCase cases[] = {
        {"Times Roman 10  TQROM10.FIF  remark", FONT_NAME_OK, "TQROM10.FIF"},
        {"TQHELV.FIF", FONT_NAME_OK, "TQHELV.FIF"},
        {"Helvetica TQHELV.FIF\tnext", FONT_NAME_OK, "TQHELV.FIF"},
        // The name runs from the first TQ, wherever the .FIF is.
        {"Courier (.FIF) TQCOUR", FONT_NAME_OK, "TQCOUR"},
        {"Accent TQ\x82T.FIF", FONT_NAME_OK, "TQ\x82T.FIF"},
        // DOS punctuation is part of the name; the command processor gives
        // none of it a meaning.
        {"Percent TQ100%.FIF", FONT_NAME_OK, "TQ100%.FIF"},
        {"Ampersand TQR&D.FIF", FONT_NAME_OK, "TQR&D.FIF"},
        {"Caret TQA^B.FIF", FONT_NAME_OK, "TQA^B.FIF"},
        {"Apostrophe TQA'B.FIF", FONT_NAME_OK, "TQA'B.FIF"},
        {"Grave TQ`1.FIF", FONT_NAME_OK, "TQ`1.FIF"},
        {"Others TQ!#$(){}~@-_.FIF", FONT_NAME_OK, "TQ!#$(){}~@-_.FIF"},
        {"Word TQ.FIF&DEL", FONT_NAME_OK, "TQ.FIF&DEL"},
        {"Variable TQ%PATH%.FIF", FONT_NAME_OK, "TQ%PATH%.FIF"},
        // DOS refuses these in a name, and says so when the file is made.
        {"Semicolon TQ.FIF;DEL", FONT_NAME_OK, "TQ.FIF;DEL"},
        {"Plus TQA+B.FIF", FONT_NAME_OK, "TQA+B.FIF"},
        {"Times Roman 10 TQROM10", FONT_NAME_NO_FIF, ""},
        {"Times Roman 10 tqrom10.fif", FONT_NAME_NO_FIF, ""},
        {"Times Roman ROM10.FIF", FONT_NAME_NO_TQ, ""},
        // Names that would leave the destination or change the command.
        {"Evil TQX.FIF>C:\\AUTOEXEC.BAT", FONT_NAME_UNSAFE, ""},
        {"Evil TQ..\\..\\X.FIF", FONT_NAME_UNSAFE, ""},
        {"Evil TQ\\X.FIF", FONT_NAME_UNSAFE, ""},
        {"Evil TQ/X.FIF", FONT_NAME_UNSAFE, ""},
        {"Evil TQA:B.FIF", FONT_NAME_UNSAFE, ""},
        {"Evil TQ.FIF|DEL", FONT_NAME_UNSAFE, ""},
        {"Evil TQ\"X\".FIF", FONT_NAME_UNSAFE, ""},
        {"Evil TQ<X.FIF", FONT_NAME_UNSAFE, ""},
        {"Evil TQ*.FIF", FONT_NAME_UNSAFE, ""},
        {"Evil TQ?.FIF", FONT_NAME_UNSAFE, ""},
        {"Evil TQ.FIF\x7F", FONT_NAME_UNSAFE, ""},
        {"Evil TQX.FIF..", FONT_NAME_UNSAFE, ""},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.entry);
        char name[80] = "x";
        EXPECT_EQ(font_file_name(c.entry, name, sizeof name), c.result);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(CatalogueFormat, NameOfTheLongestEntryFits) {
    // 2 + 73 + 4 characters and the terminating null fill the 80-byte buffer exactly, which
    // catches a limit that is off by one.
    std::string entry = "TQ" + std::string(73, 'A') + ".FIF";  // 79 characters
    char name[80];
    ASSERT_EQ(font_file_name(entry.c_str(), name, sizeof name), FONT_NAME_OK);
    EXPECT_EQ(std::string(name), entry);
    char small[10];
    // A name too long for the buffer is refused, not shortened, since a shortened name would mean
    // a different file.
    EXPECT_EQ(font_file_name(entry.c_str(), small, sizeof small), FONT_NAME_UNSAFE);
}

// A hyphen matters only in first place: "-o" and "-" are refused, while "C:\\A-B" and "C:\\-A"
// pass. Quotes and asterisks pass here although font_file_name refuses them.
TEST(CatalogueFormat, DestinationsThatCanGoIntoTheCommand) {
    // Anything DOS may take or refuse in a name goes; DOS judges it.
    for (const char* ok :
         {"C:\\FONTS", "C:\\FONTS\\", "C:", "FONTS", "..\\FIF", "C:/TQ/FONTS", "D:\\TQ_4.0\\FIF~1", "C:\\R&D",
          "C:\\100%", "C:\\A^B", "C:\\A,B", "C:\\A;B", "C:\\A=B", "C:\\\"A\"", "C:\\A*", "C:\\A-B", "C:\\-A"}) {
        EXPECT_TRUE(destination_is_safe(ok)) << ok;
    }
    // What splits or redirects the command, or reads as an option.
    for (const char* bad :
         {"", "C:\\MY FONTS", "C:\\FONTS>NUL", "C:\\A<B", "C:\\A|B", "C:\\A\tB", "-o", "-", "C:\\A\x7F", "C:\\A\x01"}) {
        EXPECT_FALSE(destination_is_safe(bad)) << bad;
    }
}

}  // namespace
