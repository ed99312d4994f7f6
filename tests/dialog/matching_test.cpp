/*
 * Checks the two list searches, their skip helpers and the option lookup by first letter, all as
 * direct calls without starting a console. One table drives both searches: run turns a row into a
 * null-terminated list, a key and, for the incremental search, the text left by earlier
 * keystrokes. The searches share typed_text, candidate_text and match_offset as globals that
 * outlast a call, so a test sets what it relies on beforehand.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog/matching.h"
#include "platform/vconsole/vconsole.h"

namespace {

// The two letter modes call the same function and differ in its direction flag; INCREMENTAL calls
// the prefix search.
enum Mode { LETTER_FORWARD, LETTER_BACKWARD, INCREMENTAL };

struct Case {
    const char* name;
    std::vector<const char*> entries;
    // Null and an empty string both mean that no separator applies.
    const char* separator;
    Mode mode;
    std::string typed;  // incremental: everything typed so far, the new key last
    uint16_t key;       // 0: the last character of typed
    // Index of the highlighted entry. The search begins at its neighbour and comes back to it
    // last: with three entries, start 2 forward tries 0, 1, 2 and start 0 backward tries 2, 1, 0.
    int start;
    int expected;
    int offset;  // expected match_offset, -1: not checked
};

int16_t run(const Case& c) {
    std::vector<const char*> list = c.entries;
    list.push_back(nullptr);
    // Goes through uint8_t so that a character above 7Fh is not sign-extended where char is
    // signed: \x90 gives 0x0090, not 0xFF90.
    uint16_t key = c.key ? c.key : static_cast<uint8_t>(c.typed.back());
    int16_t start = static_cast<int16_t>(c.start);
    if (c.mode == INCREMENTAL) {
        // The characters typed before this one, as earlier keystrokes left them.
        memset(typed_text, 0, sizeof typed_text);
        // Folded to capitals, because the search stores its own characters that way and compares
        // the buffer as a whole.
        for (size_t i = 0; i + 1 < c.typed.size(); ++i)
            typed_text[i] = static_cast<char>(toupper(static_cast<unsigned char>(c.typed[i])));
        // The new key's place in typed_text. For cour the buffer holds COU, the index is 3 and the
        // key is r.
        int16_t index = static_cast<int16_t>(c.typed.size() - 1);
        return find_entry_incremental(key, list.data(), start, index, c.separator);
    }
    return find_entry_by_letter(key, list.data(), start, c.mode == LETTER_FORWARD, c.separator);
}

// In prefix mode the first entry that begins with the typed text is kept while the entries after
// it are tried for an exact match. So cour with start 0 gives 2 in Courier Bold, Courier New,
// Cour, and 3 in Ab, Cour, Cour x, Cour, although entry 1 is itself exact. The offset runs from
// the entry's start to the matched text: 12: Courier, with a colon and a blank as separator, gives
// 4.
TEST(Matching, EveryCase) {
    const Case cases[] = {
        // Extended keys never match.
        {"F2 in first-letter mode", {"Alpha", "<F2>"}, nullptr, LETTER_FORWARD, "", KB_F2, 0, -1, -1},
        {"Alt-A code in incremental mode", {"Alpha"}, nullptr, INCREMENTAL, "a", kb_alt('A'), 0, -1, -1},
        // First-letter mode: where the key character comes from.
        {"leading blanks skipped", {"Alpha", "  Zapf", "Beta"}, nullptr, LETTER_FORWARD, "z", 0, 0, 1, -1},
        {"leading control characters skipped", {"Alpha", "\x01\x02Zapf"}, nullptr, LETTER_FORWARD, "Z", 0, 0, 1, -1},
        {"at sign passed over", {"Alpha", "@Roman"}, nullptr, LETTER_FORWARD, "r", 0, 0, 1, -1},
        {"at sign typed", {"Alpha", "@Roman"}, nullptr, LETTER_FORWARD, "@", 0, 0, 1, -1},
        {"at sign inside a word stays", {"Alpha", "x@y"}, nullptr, LETTER_FORWARD, "x", 0, 0, 1, -1},
        {"tab splits: last field", {"Alpha", "Times\tRoman"}, nullptr, LETTER_FORWARD, "r", 0, 0, 1, -1},
        {"tab splits: first field not used", {"Alpha", "Times\tRoman"}, nullptr, LETTER_FORWARD, "t", 0, 0, -1, -1},
        {"80h-FFh splits", {"Alpha", "Times\xB3Roman"}, nullptr, LETTER_FORWARD, "r", 0, 0, 1, -1},
        {"DEL splits", {"Alpha", "Times\x7FRoman"}, nullptr, LETTER_FORWARD, "r", 0, 0, 1, -1},
        {"centred dots join",
         {"Alpha",
          "Times\xFA\xFA"
          "12"},
         nullptr,
         LETTER_FORWARD,
         "t",
         0,
         0,
         1,
         -1},
        {"centred dots: no second field",
         {"Alpha",
          "Times\xFA\xFA"
          "12"},
         nullptr,
         LETTER_FORWARD,
         "1",
         0,
         0,
         -1,
         -1},
        {"blank joins", {"Alpha", "Times Roman"}, nullptr, LETTER_FORWARD, "t", 0, 0, 1, -1},
        {"blank joins: no second field", {"Alpha", "Times Roman"}, nullptr, LETTER_FORWARD, "r", 0, 0, -1, -1},
        {"trailing field of blanks ignored", {"Alpha", "Times\t  "}, nullptr, LETTER_FORWARD, "t", 0, 0, 1, -1},
        {"no word-start character", {"Alpha", "\t\x80 "}, nullptr, LETTER_FORWARD, "b", 0, 0, -1, -1},
        {"digit", {"Alpha", "12 point"}, nullptr, LETTER_FORWARD, "1", 0, 0, 1, -1},
        {"accented letters are not folded", {"Alpha", "\x82t\xE9"}, nullptr, LETTER_FORWARD, "\x90", 0, 0, -1, -1},
        {"separator ends a field", {"Alpha", "12: Courier"}, ": ", LETTER_FORWARD, "c", 0, 0, 1, -1},
        {"separator: leading part not used", {"Alpha", "12: Courier"}, ": ", LETTER_FORWARD, "1", 0, 0, -1, -1},
        {"without the separator: one field", {"Alpha", "12: Courier"}, nullptr, LETTER_FORWARD, "1", 0, 0, 1, -1},
        {"empty separator is none", {"Alpha", "12: Courier"}, "", LETTER_FORWARD, "1", 0, 0, 1, -1},
        // Order of the search.
        {"forward from the last tries entry 0 next",
         {"Apple", "Banana", "Avocado"},
         nullptr,
         LETTER_FORWARD,
         "a",
         0,
         2,
         0,
         -1},
        {"forward skips to the next match", {"Apple", "Banana", "Avocado"}, nullptr, LETTER_FORWARD, "a", 0, 0, 2, -1},
        {"backward from entry 0 tries the last next",
         {"Apple", "Banana", "Avocado"},
         nullptr,
         LETTER_BACKWARD,
         "a",
         0,
         0,
         2,
         -1},
        {"backward steps down", {"Apple", "Banana", "Avocado", "Cherry"}, nullptr, LETTER_BACKWARD, "a", 0, 3, 2, -1},
        {"start entry only when no other", {"Apple", "Banana"}, nullptr, LETTER_FORWARD, "a", 0, 0, 0, -1},
        {"single entry", {"Apple"}, nullptr, LETTER_BACKWARD, "A", 0, 0, 0, -1},
        {"no match", {"Apple", "Banana"}, nullptr, LETTER_FORWARD, "q", 0, 1, -1, -1},
        // Prefix mode.
        {"typed prefix after the separator", {"10: Arial", "12: Courier"}, ": ", INCREMENTAL, "cour", 0, 0, 1, 4},
        {"entry without the separator: whole", {"10: Arial", "Courier"}, ": ", INCREMENTAL, "cour", 0, 0, 1, 0},
        {"separator longer than the entry", {"Ab", "Cd"}, "::::", INCREMENTAL, "c", 0, 0, 1, 0},
        {"only the first occurrence counts", {"Ab", "1: 2: Cd"}, ": ", INCREMENTAL, "2", 0, 0, 1, 3},
        {"letters without regard to case", {"Ab", "cOuRiEr"}, nullptr, INCREMENTAL, "COUR", 0, 0, 1, 0},
        {"typed text longer than the key text", {"Ab", "Cour"}, nullptr, INCREMENTAL, "courier", 0, 0, -1, -1},
        {"prefix goes forward from the start", {"Cab", "Dog", "Cat"}, nullptr, INCREMENTAL, "c", 0, 0, 2, 0},
        {"highlighted entry is tried last", {"Cab", "Dog", "Cat"}, nullptr, INCREMENTAL, "ca", 0, 2, 0, 0},
        {"exact match wins over the prefix match",
         {"Courier Bold", "Courier New", "Cour"},
         nullptr,
         INCREMENTAL,
         "cour",
         0,
         2,
         2,
         0},
        {"exact match after the prefix match",
         {"Courier Bold", "Courier New", "Cour"},
         nullptr,
         INCREMENTAL,
         "cour",
         0,
         0,
         2,
         0},
        {"exact match: the first after the prefix match",
         {"Ab", "Cour", "Cour x", "Cour"},
         nullptr,
         INCREMENTAL,
         "cour",
         0,
         0,
         3,
         0},
        {"exact match through the separator", {"1: Courier New", "2: Cour"}, ": ", INCREMENTAL, "cour", 0, 1, 1, 3},
        {"no exact match: offset of the prefix match",
         {"Ab", "10: Courier", "Cour x"},
         ": ",
         INCREMENTAL,
         "cour",
         0,
         0,
         1,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No row expects -7, so an offset that the search failed to set cannot pass for a match.
        match_offset = -7;
        EXPECT_EQ(run(c), c.expected);
        if (c.offset >= 0) {
            EXPECT_EQ(match_offset, c.offset);
        }
    }
}

TEST(Matching, TypedTextIsFoldedAndEnded) {
    const char* entries[] = {"Apple", "Banana", nullptr};
    // Leaves the buffer without a terminator, so the check shows that the call itself ends the
    // text after one character.
    memset(typed_text, 'x', sizeof typed_text);
    find_entry_by_letter('b', entries, 0, 1, nullptr);
    EXPECT_STREQ(typed_text, "B");
    // A letter search leaves just the entry's key character here; the prefix search below leaves
    // the whole word in its own case.
    EXPECT_STREQ(candidate_text, "B");

    // BA stands for two earlier keystrokes, so n belongs at index 2 and is stored as N.
    strcpy(typed_text, "BA");
    find_entry_incremental('n', entries, 0, 2, nullptr);
    EXPECT_STREQ(typed_text, "BAN");
    EXPECT_STREQ(candidate_text, "Banana");
}

TEST(Matching, TextBuffersStayBounded) {
    // Longer than candidate_text can hold. The copy is cut to 79 characters, so its equality with
    // 79 typed ones does not prove an exact match.
    std::string long_entry(100, 'A');
    const char* entries[] = {"B", long_entry.c_str(), nullptr};
    // Fills indexes 0 to 77, which makes the key at index 78 the 79th character.
    memset(typed_text, 'A', 78);
    // 79 typed characters: found as a prefix, never taken for an exact match.
    EXPECT_EQ(find_entry_incremental('a', entries, 0, 78, nullptr), 1);
    EXPECT_EQ(strlen(typed_text), 79u);
    EXPECT_EQ(strlen(candidate_text), 79u);
    // An 80th character has no room in typed_text: refused.
    EXPECT_EQ(find_entry_incremental('a', entries, 0, 79, nullptr), -1);
    EXPECT_EQ(search_entries('a', entries, 0, 1, nullptr, -1, 1), -1);
}

TEST(Matching, StartOutsideTheListFindsNothing) {
    const char* entries[] = {"Apple", "Banana", nullptr};
    // Start 2 is one past the last index, and -1 below is one before the first. Apple would match
    // a, so the start alone causes the failure.
    EXPECT_EQ(find_entry_by_letter('a', entries, 2, 1, nullptr), -1);
    EXPECT_EQ(find_entry_by_letter('a', entries, -1, 0, nullptr), -1);
}

TEST(Matching, SkipHelpers) {
    const char* text = "  @x";
    // With 1 an at sign before the word is passed over as well; with 0 it counts as the start of
    // the word.
    EXPECT_EQ(skip_to_word(text, 1), text + 3);
    EXPECT_EQ(skip_to_word(text, 0), text + 2);
    const char* none = "\t\x80 ";
    EXPECT_EQ(skip_to_word(none, 0), none + 3);  // the NUL

    const char* courier = "12: Courier";
    // The separator sits at index 2 and is two characters long; the result lies behind it, at the
    // C.
    EXPECT_EQ(skip_field(courier, ": "), courier + 4);
    EXPECT_EQ(skip_field(courier, nullptr), courier + 11);
    const char* at_start = ": x";
    EXPECT_EQ(skip_field(at_start, ": "), at_start + 2);
    // Two literals, because a hex escape would otherwise take in the digits 12.
    const char* times =
        "Times\xFA"
        "12\tRoman";
    // \xFA joins, so the field runs through 12 to the tab at index 8. The result points at the tab
    // itself and not behind it, so a second call from there does not advance; skip_to_word is what
    // passes over a tab.
    EXPECT_EQ(skip_field(times, nullptr), times + 8);
    EXPECT_EQ(skip_field(times + 8, nullptr), times + 8);
}

// The first option in list order wins: s gives Save at 0 although Select fits too. The key must
// have the form read_key returns; a code from key_for still carries its scan code and matches
// nothing.
TEST(Matching, OptionByFirstLetter) {
    const char* menu[] = {"Destination", "Select", "Quit", nullptr};
    const char* shared[] = {"Save", "Select", "1st", nullptr};
    struct {
        const char* const* options;
        uint16_t key;
        int expected;
    } cases[] = {
        {menu, 's', 1},
        {menu, 'S', 1},
        {menu, 'q', 2},
        {menu, 'D', 0},
        {menu, 'x', -1},
        {menu, KB_F2, -1},
        {menu, vconsole::key_for('s'), -1},
        {shared, 's', 0},
        {shared, '1', 2},
    };
    for (const auto& c : cases) EXPECT_EQ(find_option_by_letter(c.key, c.options), c.expected) << c.key;
}

}  // namespace
