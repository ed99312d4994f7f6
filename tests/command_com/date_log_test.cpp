// Reading the date recorder's log: exact records, and any malformed line
// refuses the whole log.
#include "platform/command_com/date_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/support.h"

namespace {

// Checks how the text of a date log becomes records, which of the dates still count at the end,
// and which files are accepted as a log. Most tests pass text to the parser, which either appends
// all its records to the caller's list or returns an error with a line number and leaves the list
// as it was. Records are then flattened into one string with "|" after each, so that content and
// order are compared together. The replay of renames and deletes works on parsed records, and the
// last test goes through real files.
std::string records_text(const std::vector<command_com::DateRecord>& records) {
    std::string out;
    char line[32];
    for (const auto& r : records) {
        if (r.kind == command_com::DateRecord::DELETED) {
            out += "DEL " + r.path + "|";
        } else if (r.kind == command_com::DateRecord::RENAMED) {
            out += "REN " + r.path + ">" + r.to + "|";
        } else {
            // Only the two numbers go through the fixed buffer; the path is appended afterwards,
            // so its length cannot overflow or be cut.
            snprintf(line, sizeof line, "%04X %04X ", r.date, r.time);
            out += line + r.path + "|";
        }
    }
    return out;
}

TEST(DateLog, ReadsEveryRecordInOrder) {
    // A record already in the list must still be first afterwards, which shows that parsing
    // appends and does not replace. It gives only path, date and time, and so prints as a date
    // record.
    std::vector<command_com::DateRecord> records = {{"Z:\\KEPT", 1, 2}};
    std::string error;
    // Paths come back exactly as written: "..", spaces, lower case and bytes above 7F are kept,
    // and a second record for the same file is not merged with the first.
    ASSERT_TRUE(
        command_com::parse_date_log("1C6F 2000 C:\\TQ\\TQ.EXE\r\n"
                                    "0021 0000 A:\\SUB\\..\\x y.txt\r\n"
                                    "FFFF BF7D C:\\TQ\\TQ.EXE\r\n"
                                    "1C6F 2000 D:\\\x80\xff.TXT\r\n",
                                    &records, &error))
        << error;
    EXPECT_EQ(records_text(records),
              "0001 0002 Z:\\KEPT|1C6F 2000 C:\\TQ\\TQ.EXE|0021 0000 A:\\SUB\\..\\x y.txt|FFFF BF7D C:\\TQ\\TQ.EXE|"
              "1C6F 2000 D:\\\x80\xff.TXT|");
    records.clear();
    // An empty log is valid and yields no records.
    EXPECT_TRUE(command_com::parse_date_log("", &records, &error));
    EXPECT_TRUE(records.empty());
    // "C:\" is three characters, so MAX - 3 letters make a path of exactly the longest accepted
    // length. The next test adds one letter and expects a refusal.
    std::string longest = "0000 0000 C:\\" + std::string(command_com::DATE_LOG_PATH_MAX - 3, 'A') + "\r\n";
    EXPECT_TRUE(command_com::parse_date_log(longest, &records, &error)) << error;
    EXPECT_EQ(records.size(), 1u);
}

TEST(DateLog, RefusesAMalformedLine) {
    const char good[] = "1C6F 2000 C:\\TQ\\TQ.EXE\r\n";
    // line is a std::string because one case has a NUL byte inside the path, where a C string
    // would end.
    struct Case {
        std::string line;
        const char* why;
    } cases[] = {
        {"1C6F 2000 C:\\TQ\\TQ.EXE", "no CR LF at its end"},
        {"1C6F 2000 C:\\TQ\\TQ.EXE\n", "no CR LF at its end"},
        {"1c6f 2000 C:\\TQ\\TQ.EXE\r\n", "not \"DDDD TTTT PATH\""},
        {"1C6F 200 C:\\TQ\\TQ.EXE\r\n", "not \"DDDD TTTT PATH\""},
        {"1C6F  2000 C:\\TQ\r\n", "not \"DDDD TTTT PATH\""},
        {"1C6F\t2000 C:\\TQ\\TQ.EXE\r\n", "not \"DDDD TTTT PATH\""},
        {"1C6F 2000 C:\r\n", "not \"DDDD TTTT PATH\""},
        {"\r\n", "not \"DDDD TTTT PATH\""},
        {"1C6F 2000 TQ\\TQ.EXE\r\n", "a path that is not X:\\..."},
        {"1C6F 2000 c:\\TQ.EXE\r\n", "a path that is not X:\\..."},
        {"1C6F 2000 C:TQ.EXE\r\n", "a path that is not X:\\..."},
        {"1C6F 2000 C:/TQ.EXE\r\n", "a path that is not X:\\..."},
        {"1C6F 2000 C:\\TQ\tX\r\n", "a control character in the path"},
        {std::string("1C6F 2000 C:\\TQ\0X\r\n", 20), "a control character in the path"},
        {"1C6F 2000 C:\\TQ\x7f\r\n", "a control character in the path"},
        {"0000 0000 C:\\" + std::string(command_com::DATE_LOG_PATH_MAX - 2, 'A') + "\r\n", "a path longer than 199"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<command_com::DateRecord> records = {{"Z:\\KEPT", 1, 2}};
        std::string error;
        EXPECT_FALSE(command_com::parse_date_log(good + c.line, &records, &error));
        EXPECT_EQ(error, std::string("date log line 2: ") + c.why);
        // Still only the record put there beforehand: the good first line was parsed but not
        // handed over.
        EXPECT_EQ(records.size(), 1u);
    }
    // A bad line among good ones refuses them all.
    std::vector<command_com::DateRecord> records;
    std::string error;
    EXPECT_FALSE(command_com::parse_date_log(std::string(good) + "1C6F 2000 TQ.EXE\r\n" + good, &records, &error));
    EXPECT_EQ(error, "date log line 2: a path that is not X:\\...");
    EXPECT_TRUE(records.empty());
}

TEST(DateLog, ReadsDeletesAndRenames) {
    std::vector<command_com::DateRecord> records;
    std::string error;
    ASSERT_TRUE(
        command_com::parse_date_log("1C6F 2000 C:\\A.TXT\r\n"
                                    "REN C:\\A.TXT\r\n"
                                    "TO C:\\SUB\\B C.TXT\r\n"
                                    "DEL C:\\SUB\\B C.TXT\r\n"
                                    "REN A:\\\r\n"
                                    "TO Z:\\\x80\r\n",
                                    &records, &error))
        << error;
    EXPECT_EQ(records_text(records),
              "1C6F 2000 C:\\A.TXT|REN C:\\A.TXT>C:\\SUB\\B C.TXT|DEL C:\\SUB\\B C.TXT|REN A:\\>Z:\\\x80|");
}

// A rename is its two lines, the "TO " one right after the "REN " one; the
// paths are held to the rules of a date's.
TEST(DateLog, RefusesAMalformedDeleteOrRename) {
    const std::string good = "1C6F 2000 C:\\TQ\\TQ.EXE\r\n";
    // After DEL, a lone "C:" is reported as a bad path, while in a date line the same text fails
    // the check of the line's shape. A lower-case "del" is not recognised and is judged as a date
    // line.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"DEL C:\r\n", "date log line 2: a path that is not X:\\..."},
        {"DEL  C:\\A\r\n", "date log line 2: a path that is not X:\\..."},
        {"DEL C:\\A\tB\r\n", "date log line 2: a control character in the path"},
        {"del C:\\A\r\n", "date log line 2: not \"DDDD TTTT PATH\""},
        {"DEL C:\\" + std::string(command_com::DATE_LOG_PATH_MAX - 2, 'A') + "\r\n",
         "date log line 2: a path longer than 199"},
        {"TO C:\\A\r\n", "date log line 2: a \"TO \" line not after a \"REN \" line"},
        {"REN C:\\A\r\n", "date log line 3: no CR LF at its end"},
        {"REN C:\\A\r\nTO C:\\B", "date log line 3: no CR LF at its end"},
        {"REN C:\\A\r\nDEL C:\\B\r\n", "date log line 3: no \"TO \" line after a \"REN \" line"},
        {"REN C:\\A\r\n" + good, "date log line 3: no \"TO \" line after a \"REN \" line"},
        {"REN C:\\A\r\nTO B\r\n", "date log line 3: a path that is not X:\\..."},
        {"REN C:\\A\r\nTO C:\\B\x7f\r\n", "date log line 3: a control character in the path"},
        {"REN C:\\A\r\nTO C:\\B\r\nTO C:\\C\r\n", "date log line 4: a \"TO \" line not after a \"REN \" line"},
        {"REN c:\\A\r\nTO C:\\B\r\n", "date log line 2: a path that is not X:\\..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<command_com::DateRecord> records = {{"Z:\\KEPT", 1, 2}};
        std::string error;
        EXPECT_FALSE(command_com::parse_date_log(good + c.text, &records, &error));
        EXPECT_EQ(error, c.error);
        // Neither the good date nor a REN already read may reach the list when a later line fails.
        EXPECT_EQ(records.size(), 1u);
    }
}

// The dates that stand at the end: each under its file's last name, none of
// a file deleted, in the order they were set.
TEST(DateLog, DatesFollowRenamesAndGoWithDeletes) {
    // Both sides are text: the log to parse and the dates expected after replaying it. In the
    // folder case, C:\SUB\X becomes C:\NEW\DEEP\X, while C:\SUBX\Y stays, because the old name
    // must be followed by a backslash or be the whole path.
    struct Case {
        const char* log;
        const char* standing;
    } cases[] = {
        {"0001 0000 C:\\A\r\nREN C:\\A\r\nTO C:\\B\r\n", "0001 0000 C:\\B|"},
        {"0001 0000 C:\\A\r\nREN C:\\A\r\nTO C:\\B\r\nREN C:\\B\r\nTO C:\\SUB\\C\r\n", "0001 0000 C:\\SUB\\C|"},
        // Matched as DOS names: any case, "." and ".." resolved, held at the root.
        {"0001 0000 C:\\SUB\\..\\a.txt\r\nREN C:\\..\\.\\A.TXT\r\nTO C:\\B.TXT\r\n", "0001 0000 C:\\B.TXT|"},
        // A folder renamed takes the dates below it, and only those.
        {"0001 0000 C:\\SUB\\X\r\n0002 0000 C:\\SUBX\\Y\r\n0003 0000 C:\\SUB\r\n"
         "REN C:\\SUB\r\nTO C:\\NEW\\DEEP\r\n",
         "0001 0000 C:\\NEW\\DEEP\\X|0002 0000 C:\\SUBX\\Y|0003 0000 C:\\NEW\\DEEP|"},
        // A delete drops the file's dates: a file renamed or dated under the
        // name later has only its own.
        {"0001 0000 C:\\A\r\nDEL C:\\A\r\n", ""},
        {"0001 0000 C:\\A\r\nDEL C:\\A\r\nREN C:\\B\r\nTO C:\\A\r\n", ""},
        {"0001 0000 C:\\A\r\nDEL C:\\a\r\n0002 0000 C:\\A\r\n", "0002 0000 C:\\A|"},
        // What was under the new name is not the renamed file's.
        {"0001 0000 C:\\A\r\n0002 0000 C:\\B\r\nREN C:\\A\r\nTO C:\\B\r\n", "0001 0000 C:\\B|"},
        // Other drives and other files keep theirs, in their order.
        {"0001 0000 C:\\A\r\n0002 0000 D:\\A\r\n0003 0000 C:\\A\r\nDEL D:\\A\r\nREN E:\\A\r\nTO E:\\B\r\n",
         "0001 0000 C:\\A|0003 0000 C:\\A|"},
        {"0001 0000 C:\\A\r\nREN C:\\A\r\nTO C:\\A\r\n", "0001 0000 C:\\A|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        std::vector<command_com::DateRecord> records;
        std::string error;
        // ASSERT stops the test if a log in the table does not parse, as the replay would then
        // have no records to work on.
        ASSERT_TRUE(command_com::parse_date_log(c.log, &records, &error)) << error;
        // The result holds date records only; renames and deletes have done their work and drop
        // out. Two dates for one file both stay, in order, as in the case with 0001 and 0003 for
        // C:\A.
        EXPECT_EQ(records_text(command_com::dates_that_stand(records)), c.standing);
    }
}

TEST(DateLog, ReadsOnlyAPlainFileOfBoundedSize) {
    support::TempDir tmp;
    std::vector<command_com::DateRecord> records;
    std::string error;
    support::write_file(tmp / "DATES.TXT", "1C6F 2000 C:\\TQ\\TQ.EXE\r\n");
    ASSERT_TRUE(command_com::read_date_log(tmp / "DATES.TXT", &records, &error)) << error;
    EXPECT_EQ(records_text(records), "1C6F 2000 C:\\TQ\\TQ.EXE|");

    EXPECT_FALSE(command_com::read_date_log(tmp / "MISSING.TXT", &records, &error));
    // Only the start of the message is compared, so the text after it is left open.
    EXPECT_EQ(error.find("cannot read the date log "), 0u) << error;
    // Opening a FIFO for reading normally waits for a writer, and there is none here. The reader
    // must refuse it without waiting, or this test would hang.
    ASSERT_EQ(mkfifo((tmp / "FIFO").c_str(), 0600), 0);
    EXPECT_FALSE(command_com::read_date_log(tmp / "FIFO", &records, &error));
    EXPECT_EQ(error, "the date log " + (tmp / "FIFO") + " is no plain file");
    // The link leads to the log that was read successfully above, so it is refused for being a
    // link and not for its content.
    ASSERT_EQ(symlink((tmp / "DATES.TXT").c_str(), (tmp / "LINK").c_str()), 0);
    EXPECT_FALSE(command_com::read_date_log(tmp / "LINK", &records, &error));
    // Adds whole valid lines until the limit is passed, so size is the only ground for refusal. A
    // line is 10 + 3 + 100 + 2 = 115 bytes; 9118 of them make 1048570, still within 1048576, and
    // one more gives 1048685.
    std::string line = "0000 0000 C:\\" + std::string(100, 'A') + "\r\n", big;
    while (big.size() <= command_com::DATE_LOG_MAX) big += line;
    support::write_file(tmp / "BIG.TXT", big);
    EXPECT_FALSE(command_com::read_date_log(tmp / "BIG.TXT", &records, &error));
    EXPECT_EQ(error, "the date log " + (tmp / "BIG.TXT") + " is longer than 1048576 bytes");
    // The one record from the first read is still alone: none of the four refusals added or
    // removed anything.
    EXPECT_EQ(records.size(), 1u);
}

}  // namespace
