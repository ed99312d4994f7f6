/*
 * Runs the screen layer on an emulated PC console and compares its output with the cells, memory
 * words and counters that vconsole reports. A test builds a fresh console, through
 * fresh_screen_init when the default start will do, or through fresh_screen when it must change
 * something before calling screen_init itself. The calls under test then work from the shared
 * video_state: its segment decides where cells go, its snow_check whether retrace waits happen,
 * and its cursor where put_char writes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_screen.h"

namespace {

class Video : public ::testing::Test {
protected:
    // Runs after a failed assertion too, so a console left by one test does not reach the next.
    void TearDown() override { vconsole::stop(); }
};

TEST_F(Video, ModeDecidesSegmentAndRetraceWaits) {
    struct Case {
        int mode;
        uint16_t segment;
        uint16_t snow;
    } cases[] = {{7, 0xB000, 0}, {3, 0xB800, 1}};
    for (const Case& c : cases) {
        vconsole::Options o;
        o.video_mode = c.mode;
        support::fresh_screen_init(o);
        EXPECT_EQ(video_state.mode, c.mode);
        EXPECT_EQ(video_state.video_segment, c.segment);
        EXPECT_EQ(video_state.snow_check, c.snow);
        EXPECT_EQ(video_state.shadow_active, 0);
        EXPECT_EQ(video_state.multitasker_present, 0);

        move_cursor(3, 4);
        set_attr(color_scheme.reverse);
        // The counter keeps running, so only the difference across put_char counts.
        int before = vconsole::interrupts_disabled();
        put_char('X');
        // A cell is a word with the attribute in the high byte and the character in the low one:
        // 0x70 for reverse, 0x58 for 'X'.
        EXPECT_EQ(vconsole::cell(3, 4), 0x7058);
        // The same cell seen as raw memory: row 3, column 4 is cell 244, at byte offset 488 of the
        // segment.
        EXPECT_EQ(vconsole::memory_word(c.segment, (3 * 80 + 4) * 2), 0x7058);
        // One retrace wait (with interrupts off) per cell on a colour adapter only.
        EXPECT_EQ(vconsole::interrupts_disabled() - before, c.snow ? 1 : 0);
    }
}

TEST_F(Video, InitTakesTheBiosCursor) {
    support::fresh_screen();
    // Must come between the fresh console and screen_init, which copies the BIOS position into
    // video_state.
    bios_set_cursor(0, 12, 34);
    screen_init();
    EXPECT_EQ(video_state.cursor_row, 12);
    EXPECT_EQ(video_state.cursor_col, 34);
}

TEST_F(Video, ShadowBufferTakesAllOutput) {
    vconsole::Options o;
    o.multitasker = true;
    support::fresh_screen(o);
    bios_set_cursor(0, 5, 5);
    screen_init();
    EXPECT_EQ(video_state.shadow_active, 1);
    EXPECT_EQ(video_state.snow_check, 0);
    EXPECT_EQ(video_state.mode, -1);
    EXPECT_NE(video_state.video_segment, 0xB800);
    EXPECT_EQ(video_state.multitasker_present, 1);
    // The cursor is not read on this path.
    EXPECT_EQ(video_state.cursor_row, 24);
    EXPECT_EQ(video_state.cursor_col, 79);

    uint16_t shadow = video_state.video_segment;
    move_cursor(0, 0);
    put_char('S');
    // The character lands in the shadow segment as 0x53 with attribute 0x07, while the word at
    // B800 is still a blank, 0x0720.
    EXPECT_EQ(vconsole::memory_word(shadow, 0), 0x0753);
    EXPECT_EQ(vconsole::memory_word(0xB800, 0), 0x0720);
    EXPECT_EQ(vconsole::ch(0, 0), 'S');

    // A second call changes nothing.
    video_state.mode = 99;
    screen_init();
    EXPECT_EQ(video_state.mode, 99);
    EXPECT_EQ(video_state.video_segment, shadow);

    release_time_slice();
    EXPECT_EQ(vconsole::time_slices_released(), 1);
}

// A multitasker may answer with the ordinary segment. Start-up then goes the usual way, with mode,
// cursor and snow check set as on a plain colour screen, yet multitasker_present stays 1.
TEST_F(Video, MultitaskerAnsweringB800IsNoShadow) {
    vconsole::Options o;
    o.multitasker = true;
    o.shadow_is_b800 = true;
    support::fresh_screen(o);
    bios_set_cursor(0, 7, 8);
    screen_init();
    EXPECT_EQ(video_state.shadow_active, 0);
    EXPECT_EQ(video_state.mode, 3);
    EXPECT_EQ(video_state.video_segment, 0xB800);
    EXPECT_EQ(video_state.snow_check, 1);
    EXPECT_EQ(video_state.cursor_row, 7);
    EXPECT_EQ(video_state.cursor_col, 8);
    EXPECT_EQ(video_state.multitasker_present, 1);
}

TEST_F(Video, NoMultitaskerReleasesNothing) {
    support::fresh_screen_init();
    EXPECT_EQ(detect_multitasker(), 0);
    release_time_slice();
    EXPECT_EQ(vconsole::time_slices_released(), 0);
    // With no multitasker to ask, the segment passed in comes straight back.
    EXPECT_EQ(get_shadow_buffer(0xB800), 0xB800);
}

TEST_F(Video, PutCharWrapsFromLastCellToFirst) {
    support::fresh_screen_init();
    // The last cell is the one place where both column and row wrap; the screen does not scroll,
    // so 'Z' stays where it was written.
    move_cursor(24, 79);
    EXPECT_EQ(put_char('Z'), 'Z');
    EXPECT_EQ(vconsole::ch(24, 79), 'Z');
    EXPECT_EQ(video_state.cursor_row, 0);
    EXPECT_EQ(video_state.cursor_col, 0);
    EXPECT_EQ(vconsole::cursor_row(), 0);
    EXPECT_EQ(vconsole::cursor_col(), 0);

    move_cursor(3, 79);
    put_char(0x01);  // control codes are glyphs
    EXPECT_EQ(vconsole::ch(3, 79), 0x01);
    EXPECT_EQ(video_state.cursor_row, 4);
    EXPECT_EQ(video_state.cursor_col, 0);
}

TEST_F(Video, RunFormCoversItsCells) {
    support::fresh_screen_init();
    // A third field of -1 makes the fourth a cell count, not a last column: 7 cells from column 73
    // end exactly at column 79.
    fill_region(Region{0, 73, -1, 7}, 0x7041);
    for (int c = 0; c < 80; ++c) EXPECT_EQ(vconsole::cell(0, c), c >= 73 ? 0x7041 : 0x0720) << c;
    EXPECT_EQ(vconsole::cell(1, 0), 0x0720);

    fill_region(Region{24, 0, -1, 80}, 0x0742);
    EXPECT_EQ(vconsole::text(24), std::string(80, 'B'));
    EXPECT_EQ(vconsole::cell(23, 79), 0x0720);

    // Without the -1 the fields are two inclusive corners, here rows 2 to 4 and columns 10 to 12.
    // The five-character reads start at column 9 to catch a spill on either side.
    fill_region(Region{2, 10, 4, 12}, 0x0743);
    EXPECT_EQ(vconsole::text(2, 9, 5), " CCC ");
    EXPECT_EQ(vconsole::text(4, 9, 5), " CCC ");
    EXPECT_EQ(vconsole::text(5, 9, 5), "     ");
}

TEST_F(Video, SaveAndRestoreRoundTrip) {
    support::fresh_screen_init();
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            move_cursor(r, c);
            // Neighbouring cells get different attributes and characters, so a restore shifted by
            // a row or column would show.
            set_attr(static_cast<uint16_t>(((r * 7 + c) & 0xFF) << 8));
            put_char(static_cast<uint16_t>(r * 80 + c));
        }
    uint16_t before[25][80];
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) before[r][c] = vconsole::cell(r, c);

    Region box{5, 10, 9, 29};
    // Rows 5 to 9 and columns 10 to 29, both ends included, make 5 × 20 words.
    uint16_t buffer[5 * 20];
    save_region(box, buffer);
    EXPECT_EQ(buffer[0], before[5][10]);
    EXPECT_EQ(buffer[20], before[6][10]);  // rows follow each other without padding
    fill_region(box, 0x7020);
    restore_region(box, buffer);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(vconsole::cell(r, c), before[r][c]) << r << "," << c;

    uint16_t run[7];
    save_region(Region{0, 73, -1, 7}, run);
    EXPECT_EQ(run[6], before[0][79]);
}

TEST_F(Video, CountZeroTouchesNothing) {
    support::fresh_screen_init();
    uint16_t sentinel[2] = {0xAAAA, 0xBBBB};
    save_region(Region{3, 3, -1, 0}, sentinel);
    EXPECT_EQ(sentinel[0], 0xAAAA);
    // Had a count of 0 been taken as one cell, 0xAAAA would now be on the screen.
    restore_region(Region{3, 3, -1, 0}, sentinel);
    EXPECT_EQ(vconsole::cell(3, 3), 0x0720);
    write_cells(far_video(video_state.video_segment, 0), 0, 0x7041, 1);
    EXPECT_EQ(vconsole::cell(0, 0), 0x0720);
    // An empty copy must skip the retrace wait as well, so the interrupt counter may not move.
    int cli = vconsole::interrupts_disabled();
    copy_cells(far_video(video_state.video_segment, 0), far_data(sentinel), 0, 1);
    EXPECT_EQ(vconsole::interrupts_disabled(), cli);
}

TEST_F(Video, RetraceWaitsOnlyOnTheVideoSide) {
    support::fresh_screen_init();  // colour: snow_check on
    uint16_t buffer[10];
    int cli = vconsole::interrupts_disabled();
    save_region(Region{1, 0, -1, 10}, buffer);
    EXPECT_EQ(vconsole::interrupts_disabled() - cli, 10);  // reads only
    cli = vconsole::interrupts_disabled();
    restore_region(Region{1, 0, -1, 10}, buffer);
    EXPECT_EQ(vconsole::interrupts_disabled() - cli, 10);  // writes only
    cli = vconsole::interrupts_disabled();
    // Offset 160 is in bytes, the start of row 1. Each of the 10 cells is both read from and
    // written to video memory, which costs two waits.
    copy_cells(far_video(0xB800, 0), far_video(0xB800, 160), 10, 1);
    EXPECT_EQ(vconsole::interrupts_disabled() - cli, 20);  // both sides
    cli = vconsole::interrupts_disabled();
    // Both row bounds are included: 2 rows of 80 cells, one wait for each write.
    clear_rows(2, 3, 0x0720);
    EXPECT_EQ(vconsole::interrupts_disabled() - cli, 160);
}

TEST_F(Video, ClearRowsFillsWholeBand) {
    support::fresh_screen_init();
    // Equal bounds still mean one full row. The cells checked next are the direct neighbours of
    // the band, the last of row 2 and the first of row 4.
    clear_rows(3, 3, 0x07C4);
    EXPECT_EQ(vconsole::text(3), std::string(80, '\xC4'));
    EXPECT_EQ(vconsole::cell(2, 79), 0x0720);
    EXPECT_EQ(vconsole::cell(4, 0), 0x0720);
}

}  // namespace
