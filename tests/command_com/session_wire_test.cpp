// The kept session's packets: what is written reads back the same, and a
// packet written any other way is refused whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dosbox/wire.h"

namespace {

// Checks the text form in which jobs, job ends and the session variable travel, by round trips and
// by tables of malformed input. A packet is a row of fields, each written as its byte count, a
// colon and the bytes, so "JOB" becomes 3:JOB and an empty field 0:. These helpers build packets
// by hand, apart from the writer under test, so that one field can be wrong while the rest stays
// right. Each table of bad packets is paired with a good one that must be accepted, which ties a
// refusal to the change made.
std::string field(const std::string& v) { return std::to_string(v.size()) + ":" + v; }

std::string fields(const std::vector<std::string>& vs) {
    std::string out;
    for (const std::string& v : vs) out += field(v);
    return out;
}

// A job of one mount (C:, writable) and two lines, as job_packet writes it,
// with one field replaced when asked.
std::string job(size_t replaced = 99, const std::string& with = "") {
    // Replacements go by index, so the order here matters: 4 is the test cut, 5 the session's own
    // letter, 6 the count of mounts, 7 the mount's letter, 9 a flag, 14 the count of lines. A
    // field added in the middle shifts the indexes used in the table of refusals.
    std::vector<std::string> f = {"JOB",
                                  "/usr/bin/dosbox",
                                  "/usr/bin/bwrap",
                                  "/tmp",
                                  "0",
                                  "Y",
                                  "1",
                                  "C",
                                  "/d",
                                  "0",
                                  "0",
                                  "2049:12",
                                  "0",
                                  "42",
                                  "2",
                                  "@ECHO OFF",
                                  ":END"};
    // The default index 99 lies past the 17 fields, so job() alone gives the packet unchanged.
    if (replaced < f.size()) f[replaced] = with;
    return fields(f);
}

TEST(SessionWire, AJobComesThroughWhole) {
    dosbox::SessionSetup setup;
    setup.dosbox = "/usr/bin/dosbox";
    setup.bwrap = "";
    setup.temp = "/tmp/x y";
    setup.test = host::TestCut::LATE;
    setup.own_letter = 'Y';
    dosbox::SessionMount a;
    a.letter = 'A';
    a.write_protected = true;
    a.copy_each_job = true;
    // A colon inside a root must not be taken for the end of a length, and an empty root must
    // still count as a root.
    a.roots = {"/disk:3", "/disk+2", ""};
    a.seen = "2049:12 2049:13 0:0";
    setup.mounts = {a};
    dosbox::Job sent;
    sent.deadline = -5;
    // The explicit length 3 keeps the NUL in the string; without it the literal would end at its
    // first byte and the line would be empty.
    sent.lines = {"ECHO 100%% done", "", std::string("\0\r\n", 3)};
    sent.input_fd = 7;
    std::string packet = dosbox::job_packet(setup, sent);
    dosbox::SessionSetup got;
    dosbox::Job back;
    back.input_fd = 3;  // goes beside the packet: left alone
    ASSERT_TRUE(dosbox::read_job(packet, &got, &back));
    EXPECT_EQ(dosbox::session_key(got), dosbox::session_key(setup));
    EXPECT_EQ(back.lines, sent.lines);
    EXPECT_EQ(back.deadline, -5);
    EXPECT_EQ(back.input_fd, 3);
    // Writing the result again and comparing bytes also covers what is not compared by itself
    // above, such as a field that is read but lost.
    EXPECT_EQ(dosbox::job_packet(got, back), packet);
}

TEST(SessionWire, AJobWrittenAnyOtherWayIsRefused) {
    // The unchanged packet has to pass first, otherwise every refusal below could come from a
    // mistake in job() itself.
    ASSERT_TRUE([] {
        dosbox::SessionSetup s;
        dosbox::Job j;
        return dosbox::read_job(job(), &s, &j);
    }());
    // Two rows work on the raw bytes: cutting the last byte leaves 4::EN, where four bytes are
    // promised and three remain, and substr(5) drops 3:JOB so that 03:JOB can stand in its place.
    struct Case {
        const char* why;
        std::string packet;
    } cases[] = {
        {"another kind", job(0, "END")},
        {"a test cut unknown", job(4, "3")},
        {"a number with a leading zero", job(13, "042")},
        {"a number with a sign", job(13, "+42")},
        {"a flag that is not 0 or 1", job(9, "2")},
        {"drive Z:, DOSBox's own", job(7, "Z")},
        {"a letter in small", job(5, "y")},
        {"more lines said than given", job(14, "3")},
        {"a bytes more at the end", job() + "x"},
        {"a length past the end", job().substr(0, job().size() - 1)},
        {"a length with a leading zero", "03:JOB" + job().substr(5)},
        {"too many mounts", job(6, "27")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        dosbox::SessionSetup s;
        dosbox::Job j;
        // A mark to find again after the refusal: a reader that filled the job while still
        // checking would have replaced it.
        j.lines = {"kept"};
        EXPECT_FALSE(dosbox::read_job(c.packet, &s, &j));
        EXPECT_EQ(j.lines, std::vector<std::string>{"kept"});  // nothing taken from a refused packet
    }
}

TEST(SessionWire, AnEndComesThroughAndOnlyAsWritten) {
    dosbox::JobEnd end;
    end.how = dosbox::JobEnd::TIMED_OUT;
    end.signal = 15;
    end.started = true;
    end.notes = {"the dates it sets are not kept: DATEREC.COM is not beside command.com"};
    end.code = 255;
    // The number 7 means something to the sender alone; the reader is handed 9 as the descriptor
    // that arrived and must report that one.
    end.output_fd = 7;
    end.dates_error = "the date log /tmp/tabrix-dosbox-1-abcdef/own/DATES.TXT is no plain file";
    end.date_log = "/tmp/tabrix-dosbox-1-abcdef/own/DATES.TXT";
    std::string packet = dosbox::end_packet(end);
    dosbox::JobEnd back;
    ASSERT_TRUE(dosbox::read_end(packet, {9}, &back));
    EXPECT_EQ(back.how, dosbox::JobEnd::TIMED_OUT);
    EXPECT_EQ(back.signal, 15);
    EXPECT_TRUE(back.started);
    EXPECT_FALSE(back.recorder);
    EXPECT_EQ(back.notes, end.notes);
    EXPECT_EQ(back.code, 255);
    EXPECT_FALSE(back.missing);
    EXPECT_EQ(back.output_fd, 9);  // the descriptor that came with it
    EXPECT_EQ(back.dates_fd, -1);
    EXPECT_EQ(back.dates_error, end.dates_error);
    EXPECT_EQ(back.date_log, end.date_log);
    EXPECT_FALSE(back.own_full);
    // What follows the notes in an end packet, beginning with the exit code: -1 is accepted there,
    // while 256 and -2 in the table are refused. With a note count of 0 the head and this tail
    // join directly.
    const std::vector<std::string> tail = {"-1", "0", "0", "", "0", "", "", "0"};
    auto end_fields = [&](std::vector<std::string> head, std::vector<std::string> rest) {
        head.insert(head.end(), rest.begin(), rest.end());
        return fields(head);
    };
    struct Bad {
        std::string packet;
        std::vector<int> fds;
    };
    // The last row adds one empty field to a good packet and passes the right descriptor, so the
    // surplus field is the reason left for refusing it.
    const Bad bad[] = {
        {end_fields({"END", "7", "0", "0", "0", "", "0"}, tail), {}},   // no such end
        {end_fields({"END", "0", "65", "0", "0", "", "0"}, tail), {}},  // no such signal
        {end_fields({"END", "0", "0", "0", "0", "", "17"}, tail), {}},  // too many notes
        {end_fields({"END", "0", "0", "0", "0", "", "0"}, {"256", "0", "0", "", "0", "", "", "0"}), {}},
        {end_fields({"END", "0", "0", "0", "0", "", "0"}, {"-2", "0", "0", "", "0", "", "", "0"}), {}},
        {packet, {}},       // the output named and not there
        {packet, {9, 10}},  // a descriptor the packet does not name
        {end_fields({"END", "0", "0", "0", "0", "", "0"}, tail), {9}},
        {packet + "0:", {9}},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.packet);
        EXPECT_FALSE(dosbox::read_end(b.packet, b.fds, &back));
    }
    // The plain head and tail with no descriptor are accepted, so the rows built from them fail by
    // their one change.
    EXPECT_TRUE(dosbox::read_end(end_fields({"END", "0", "0", "0", "0", "", "0"}, tail), {}, &back));
}

// The DOS_SESSION value: written one way and read back as written; anything
// else is refused.
TEST(SessionWire, TheSessionVariableComesThroughAndOnlyAsWritten) {
    struct Case {
        const char* text;
        int fd;  // 0: refused
    } cases[] = {
        {"owner:3", 3},  {"owner:999999", 999999}, {"owner:2", 0},  {"owner:1000000", 0},
        {"owner:07", 0}, {"owner:-5", 0},          {"owner:", 0},   {"owner:5 ", 0},
        {"Owner:5", 0},  {"client:5", 0},          {"keeper:5", 0}, {"owner5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The start value -1 shows that a refused text leaves the caller's descriptor untouched.
        int fd = -1;
        EXPECT_EQ(dosbox::read_session_variable(c.text, &fd), c.fd != 0);
        if (c.fd == 0) {
            EXPECT_EQ(fd, -1);
            continue;
        }
        EXPECT_EQ(fd, c.fd);
        EXPECT_EQ(dosbox::session_variable(fd), c.text);
    }
}

}  // namespace
