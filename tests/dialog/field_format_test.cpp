/*
 * Runs scripted keystrokes through numeric and date fields on a virtual console and checks what is
 * refused, what is shown and what value comes back. The editing tests build a Field with numeric()
 * or date_field(), pass it with a starting value and a Script to edit(), then compare the Outcome
 * with the screen cells, the message line and globals such as field_cursor and field_changed. A
 * script that ends before the field is left gives result -2, an accepted Enter gives 0.
 * decimal_char and date_order are globals read during an edit, so a test sets them after
 * fresh_toolkit() and before edit(). The helper tests at the end call the text functions directly
 * and need no console.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dialog/field_support.h"

using namespace field_test;

namespace {

class FieldFormat : public ::testing::Test {
protected:
    void SetUp() override { fresh_toolkit(); }
    void TearDown() override { vconsole::stop(); }
};

// The decimals argument picks the kind of number: above 0 for fixed places, 0 for whole numbers,
// -1 for a floating point. Fields that accept a point get one position more than max_length, whole
// numbers get exactly max_length.
Field numeric(int16_t max_length, int16_t decimals, uint16_t extra = 0) {
    Field f;
    f.max_length = max_length;
    f.descriptor.flags = EF_NUMERIC | extra;
    f.descriptor.decimals = decimals;
    return f;
}

Field date_field() {
    Field f;
    // The picture sets the size instead: two digits, two digits and four digits with two
    // separators make 10 positions.
    f.max_length = 3;  // ignored
    f.descriptor.flags = EF_DATE;
    return f;
}

// Typed from empty, then Enter: either accepted with a value or refused with
// a message on the message line.
struct TypedCase {
    const char* typed;
    // Must be set when message is null, because it is then compared with the returned text. It is
    // not read for a refused case.
    const char* value;    // null: refused
    const char* message;  // null: accepted
};

void run_typed(const Field& f, const std::vector<TypedCase>& cases) {
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starts from a new screen, so a message from the previous case cannot be taken for one of
        // this case.
        fresh_toolkit();
        Outcome o = edit(f, "", Script().t(c.typed).k(KB_ENTER));
        if (c.message) {
            // A refusal leaves the field open even though Enter was typed, so the script runs out
            // with -2 and the message still stands.
            EXPECT_EQ(o.result, -2);
            EXPECT_EQ(vconsole::line(24), c.message);
        } else {
            EXPECT_EQ(o.result, 0);
            EXPECT_EQ(o.value, c.value);
            EXPECT_EQ(vconsole::line(24), "");
        }
    }
}

// The sign uses up one of the 6 integer places: "-12345" passes while "-123456" is refused,
// although "123456.78" is fine. "123456789" fits the 9 positions and is refused for its 9 integer
// digits, as no point was typed. A lone "." is refused, but "-." passes unchanged.
TEST_F(FieldFormat, FixedDecimalsOnLeaving) {
    // Argument 8 with 2 decimals: 9 positions, 6 before the point.
    run_typed(numeric(8, 2), {
                                 {"123456.78", "123456.78", nullptr},
                                 {"1234567.8", nullptr, "Too many integer places"},
                                 {"12.345", nullptr, "Too many decimal places"},
                                 {"123456789", nullptr, "Too many integer places"},
                                 {".", nullptr, "Invalid decimal point"},
                                 {"-.", "-.", nullptr},
                                 {"-123456", nullptr, "Too many integer places"},
                                 {"-12345", "-12345", nullptr},
                                 {"-12345.6", "-12345.6", nullptr},
                                 {"0.5", "0.5", nullptr},
                             });
}

// With 4 positions and no decimals a fifth digit is dropped and the edit still succeeds, so
// "12345" returns "1234". The floating field of argument 5 holds 6 characters, point included:
// "1.2345" just fits, and "1234567" loses its last digit.
TEST_F(FieldFormat, WholeAndFloatingNumbers) {
    run_typed(numeric(4, 0), {
                                 {"1234", "1234", nullptr},
                                 {"12345", "1234", nullptr},  // the fifth digit beeps
                                 {"1.", nullptr, "Invalid decimal point"},
                                 {"-123", "-123", nullptr},
                             });
    // Floating: 18 places on each side, within the positions of the field.
    run_typed(numeric(5, -1), {
                                  {"1.2345", "1.2345", nullptr},
                                  {"12345.", "12345.", nullptr},
                                  {"123456", "123456", nullptr},
                                  {"1234567", "123456", nullptr},
                                  {".", nullptr, "Invalid decimal point"},
                              });
}

TEST_F(FieldFormat, CharacterMessages) {
    struct Case {
        const char* name;
        Field field;
        const char* typed;
        const char* message;
        // Shows that the refused character left no trace: "1a" and then 9 gives "19", and "1.2."
        // and then 9 gives "1.29".
        const char* after;  // the value after the dismissing 9
    };
    const std::vector<Case> cases = {
        {"letter in a number", numeric(6, 2), "1a", "Numeric field", "19"},
        {"letter in a date", date_field(), "1a", "Date field", "19"},
        {"minus in a date", date_field(), "1-", "Invalid sign", "19"},
        {"minus without sign", numeric(6, 0, EF_NO_SIGN), "1-", "Invalid sign", "19"},
        {"second point", numeric(6, 2), "1.2.", "Invalid decimal point", "1.29"},
        {"point in whole numbers", numeric(6, 0), "1.", "Invalid decimal point", "19"},
        {"point in a date", date_field(), "1.", "Invalid decimal point", "19"},
        {"blank in a number", numeric(6, 0), "1 ", "Numeric field", "19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fresh_toolkit();
        // No Enter here, so the message must come from the character itself and not from the check
        // on leaving.
        Outcome o = edit(c.field, "", Script().t(c.typed));
        ASSERT_EQ(o.result, -2);
        EXPECT_EQ(vconsole::line(24), c.message);
        // The field keeps its value and goes on with the dismissing key.
        fresh_toolkit();
        o = edit(c.field, "", Script().t(c.typed).idle().t("9").k(KB_ENTER));
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(o.value, c.after);
    }
}

// The same "1 " brings a message in a numeric field. In a date the blank is accepted without a
// tone, and the value comes back without it.
TEST_F(FieldFormat, BlankInADateIsTaken) {
    Outcome o = edit(date_field(), "", Script().t("1 ").k(KB_ENTER));
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.value, "1");
    EXPECT_EQ(vconsole::tones(), 0);
}

TEST_F(FieldFormat, ToggleSignKeepsTheCursorOnItsDigit) {
    Field f = numeric(6, 0);
    // Minus works as a toggle on the whole number, wherever the cursor stands. Home puts the
    // cursor at 0 on the 1; the new sign pushes the digits right, so the cursor moves to 1 to stay
    // on that digit. A second minus takes the sign out and brings it back to 0.
    Outcome o = edit(f, "12", Script().k(KB_HOME).t("-"));
    EXPECT_EQ(cells(1, 23, 4), "-12 ");
    EXPECT_EQ(field_cursor, 1);
    o = edit(f, "12", Script().k(KB_HOME).t("-").t("-"));
    EXPECT_EQ(cells(1, 23, 4), "12  ");
    EXPECT_EQ(field_cursor, 0);
    // From the end, and back; the cursor anywhere.
    o = edit(f, "12", Script().t("-").k(KB_ENTER));
    EXPECT_EQ(o.value, "-12");
    o = edit(f, "-12", Script().k(KB_LEFT).t("-").k(KB_ENTER));
    EXPECT_EQ(o.value, "12");
    // A full field has no room for the sign.
    fresh_toolkit();
    o = edit(numeric(3, 0), "123", Script().t("-").k(KB_ENTER));
    EXPECT_EQ(o.value, "123");
    EXPECT_EQ(vconsole::tones(), 1);
    // Inserting on the sign puts the character after it.
    o = edit(f, "-12", Script().k(KB_HOME).t("5").k(KB_ENTER));
    // A plain insertion at position 0 would give "5-12"; the sign has to stay in front of the
    // digits.
    EXPECT_EQ(o.value, "-512");
}

TEST_F(FieldFormat, DecimalPointKept) {
    Field f = numeric(8, 2);
    // Typing the point over the existing one changes nothing.
    Outcome o = edit(f, "1.5", Script().k(KB_HOME).k(KB_RIGHT).k(KB_INS).t(".").k(KB_ENTER));
    EXPECT_EQ(o.value, "1.5");
    // Overwriting the point frees it for another place.
    o = edit(f, "1.5", Script().k(KB_HOME).k(KB_RIGHT).k(KB_INS).t("2").k(KB_INS).t(".").k(KB_ENTER));
    EXPECT_EQ(o.value, "12.5");
    // Deleting it too.
    o = edit(f, "1.5", Script().k(KB_HOME).k(KB_RIGHT).k(KB_DEL).k(KB_END).t(".").k(KB_ENTER));
    EXPECT_EQ(o.value, "15.");
}

// The comma exists on the screen and at the keyboard only. The caller passes and receives ".", and
// the conversion both ways must not count as a change.
TEST_F(FieldFormat, DecimalCharComma) {
    decimal_char = ',';
    Field f = numeric(6, 1);
    Outcome o = edit(f, "3.5", Script());
    EXPECT_EQ(cells(1, 23, 3), "3,5");
    o = edit(f, "3.5", Script().k(KB_ENTER));
    EXPECT_EQ(o.value, "3.5");
    EXPECT_EQ(field_changed, 0);
    o = edit(f, "", Script().t("12,5").k(KB_ENTER));
    EXPECT_EQ(o.value, "12.5");
    // "." is then an ordinary refused character.
    fresh_toolkit();
    decimal_char = ',';
    o = edit(f, "", Script().t("1."));
    EXPECT_EQ(vconsole::line(24), "Numeric field");
}

// Order 0 is month, day, year for the caller, 3 is year, month, day, and 1 and 2 are day, month,
// year. The screen shows month first in all of them, with the separators present even in an empty
// date.
TEST_F(FieldFormat, DateOrders) {
    struct Case {
        uint16_t order;
        const char* caller;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {0, "12251990", "12/25/1990"}, {3, "19901225", "12/25/1990"}, {1, "25121990", "12/25/1990"},
        {2, "25121990", "12/25/1990"}, {0, "1225", "12/25/    "},     {0, "", "  /  /    "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        fresh_toolkit();
        date_order = c.order;
        Outcome o = edit(date_field(), c.caller, Script());
        EXPECT_EQ(cells(1, 23, 10), c.shown);
        fresh_toolkit();
        date_order = c.order;
        o = edit(date_field(), c.caller, Script().k(KB_ENTER));
        // An untouched date must survive the trip to the screen order and back, including the
        // short "1225" and the empty one, without being marked as changed.
        EXPECT_EQ(o.value, c.caller);
        EXPECT_EQ(field_changed, 0);
    }
    // Typed in MM/DD/YYYY, handed back in the caller's order.
    for (uint16_t order : {0, 3, 1}) {
        fresh_toolkit();
        date_order = order;
        Outcome o = edit(date_field(), "", Script().t("07041776").k(KB_ENTER));
        EXPECT_EQ(o.value, order == 0 ? "07041776" : order == 3 ? "17760704" : "04071776");
    }
}

TEST_F(FieldFormat, DateCursorSkipsSeparatorsAndAcceptsAnyNumbers) {
    Outcome o = edit(date_field(), "", Script().t("1345"));
    EXPECT_EQ(cells(1, 23, 10), "13/45/    ");
    // Four digits and the two separators passed on the way make 6; the field starts at column 23,
    // hence screen column 29.
    EXPECT_EQ(field_cursor, 6);
    EXPECT_EQ(vconsole::cursor_col(), 29);
    o = edit(date_field(), "", Script().t("13450000").k(KB_ENTER));
    EXPECT_EQ(o.value, "13450000");
    // Left from the year jumps over the separator.
    o = edit(date_field(), "12251990", Script().k(KB_HOME).k(KB_RIGHT, 2));
    EXPECT_EQ(field_cursor, 3);
    // From the end at 10 the cursor goes 9, 8, 7, 6 and then 4, as position 5 is a separator.
    o = edit(date_field(), "12251990", Script().k(KB_LEFT, 5));
    EXPECT_EQ(field_cursor, 4);
}

TEST_F(FieldFormat, DateDeletionRedrawsWithTheSeparators) {
    // The cursor stands at 3, on the first digit of the day. Deleting that 2 leaves 1251990, and
    // the digits flow left across the separators, which keep their places.
    Outcome o = edit(date_field(), "12251990", Script().k(KB_HOME).k(KB_RIGHT, 2).k(KB_DEL));
    EXPECT_EQ(cells(1, 23, 10), "12/51/990 ");
    EXPECT_EQ(field_cursor, 3);
    o = edit(date_field(), "12251990", Script().k(KB_HOME).k(KB_RIGHT, 2).k(KB_DEL).k(KB_ENTER));
    EXPECT_EQ(o.value, "1251990");
    // Backspace after the separator takes the digit before it.
    o = edit(date_field(), "12251990", Script().k(KB_HOME).k(KB_RIGHT, 2).k(KB_BACKSPACE));
    EXPECT_EQ(cells(1, 23, 10), "12/51/990 ");
    EXPECT_EQ(field_cursor, 1);
}

TEST_F(FieldFormat, DateExtraTakesStarAndAt) {
    Field f = date_field();
    f.descriptor.flags = EF_DATE | EF_EXTRA;
    f.descriptor.counter_row = 10;
    f.descriptor.counter_col = 10;
    // Filling the row first makes any counter output visible, blanks included.
    dots(10);
    Outcome o = edit(f, "", Script().t("*@").k(KB_ENTER));
    EXPECT_EQ(o.value, "*@");
    // No counter in date fields.
    EXPECT_EQ(vconsole::line(10), std::string(80, '.'));
}

// Pure helpers.

TEST(FieldFormatHelpers, MergePicture) {
    char picture[16];
    date_picture("\x01\x01", "\x01\x01", "\x01\x01\x01\x01", picture, sizeof picture);
    EXPECT_STREQ(picture, "\x01\x01/\x01\x01/\x01\x01\x01\x01");
    struct Case {
        const char* value;
        int length;
        const char* shown;  // placeholders as '_'
    };
    const std::vector<Case> cases = {
        {"12251990", 10, "12_25_1990"}, {"1225", 6, "12_25_"}, {"12", 3, "12_"}, {"", 0, ""}, {"1", 1, "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        char text[32] = {};
        strcpy(text, c.value);
        EXPECT_EQ(merge_picture(text, picture, sizeof text), c.length);
        std::string shown(text, static_cast<size_t>(c.length));
        for (char& ch : shown)
            if (ch == 1) ch = '_';
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(text[c.length], 0);
        // Every literal position holds the placeholder, also past the text.
        EXPECT_EQ(text[5], 1);
    }
    // A bounded destination is never overrun.
    char small[4];
    date_picture("\x01\x01", "\x01\x01", "\x01\x01\x01\x01", small, sizeof small);
    // The size includes the terminating zero, so 4 bytes hold the first 3 characters of the
    // picture.
    EXPECT_EQ(strlen(small), 3u);
}

// The last argument is the direction: 0 turns the caller's order into month, day, year, and 1
// turns it back. Order 7 behaves like 1, day first.
TEST(FieldFormatHelpers, ReorderDate) {
    struct Case {
        uint16_t order;
        const char* caller;
        const char* edit;
    };
    const std::vector<Case> cases = {
        {0, "12251990", "12251990"},
        {3, "19901225", "12251990"},
        {1, "25121990", "12251990"},
        {7, "25121990", "12251990"},
        {0, "1225199099", "12251990"},  // only the first 8 count
        {0, "12", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        date_order = c.order;
        char out[16];
        reorder_date(c.caller, out, 0);
        EXPECT_STREQ(out, c.edit);
        char back[16];
        reorder_date(out, back, 1);
        EXPECT_STREQ(back, std::string(c.caller).substr(0, 8).c_str());
    }
    // Same buffer in and out; a short year-first value keeps its blanks inside.
    date_order = 3;
    char same[16] = "1990";
    // The year moves from the front to position 4, and the missing month and day become four
    // blanks. Since input and output overlap, the input must be read before it is overwritten.
    reorder_date(same, same, 0);
    EXPECT_STREQ(same, "    1990");
    // This test has no fixture to reset the global, so it puts the order back itself.
    date_order = 0;
}

// trim_right() shortens the buffer in place and returns the new length, down to 0 when all
// characters match. skip_blanks() passes over leading white space of six kinds, keeps the blank
// after the z, and yields an empty string when nothing else is there.
TEST(FieldFormatHelpers, TrimRightAndSkipBlanks) {
    char s[16] = "ab  ";
    EXPECT_EQ(trim_right(s, ' '), 2);
    EXPECT_STREQ(s, "ab");
    char t[16] = "xx";
    EXPECT_EQ(trim_right(t, 'x'), 0);
    EXPECT_STREQ(skip_blanks(" \t\n\v\f\rz "), "z ");
    EXPECT_STREQ(skip_blanks("   "), "");
}

}  // namespace
