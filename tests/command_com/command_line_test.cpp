// Splitting a command line into program, arguments and redirections.
#include <gtest/gtest.h>

#include "platform/command_com/command_line.h"

using command_com::CommandLine;
using command_com::Redirection;

namespace {

// Puts the parsed line into one string for comparison. Brackets show where each word ends, and
// redirections come last wherever they stood, so "prog a>out b" gives "[prog] [a] [b] >[out]".
std::string describe(const CommandLine& c) {
    std::string s = "[" + c.program + "]";
    for (const std::string& a : c.args) s += " [" + a + "]";
    for (const Redirection& r : c.redirections)
        s += std::string(r.kind == Redirection::INPUT    ? " <"
                         : r.kind == Redirection::APPEND ? " >>"
                                                         : " >") +
             "[" + r.target + "]";
    return s;
}

// Redirection signs end a word without a blank, while quotes and shell signs are ordinary
// characters: a quoted pair of words still splits in two. A line may lack a program, which then
// stays empty.
TEST(CommandComLine, SplitsAtBlanksAndTakesRedirectionsWithOrWithoutABlank) {
    struct Case {
        const char* line;
        const char* split;
    } cases[] = {
        {"tqexe.exe -o C:\\TQ\\ > NUL", "[tqexe.exe] [-o] [C:\\TQ\\] >[NUL]"},
        {"TQFIFPK -o C:\\FONTS\\ A.FIF >NUL", "[TQFIFPK] [-o] [C:\\FONTS\\] [A.FIF] >[NUL]"},
        {"  prog   a \t b  ", "[prog] [a] [b]"},
        {"prog>out.txt", "[prog] >[out.txt]"},
        {"prog a>out b", "[prog] [a] [b] >[out]"},
        {"prog >> log.txt <in.txt", "[prog] >>[log.txt] <[in.txt]"},
        {"prog<in>out", "[prog] <[in] >[out]"},
        {"> NUL", "[] >[NUL]"},
        {"prog $(touch x) `y` ; z & w", "[prog] [$(touch] [x)] [`y`] [;] [z] [&] [w]"},
        {"\"quoted words\" stay", "[\"quoted] [words\"] [stay]"},
        {"", "[]"},
        {"   ", "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLine out;
        std::string error;
        ASSERT_TRUE(command_com::parse_command_line(c.line, &out, &error)) << error;
        EXPECT_EQ(describe(out), c.split);
    }
}

// The blanks around a removed redirection stay. In "prog a >> log.txt  <in b" one blank precedes
// the first, two stand between them and one follows, so four are left between a and b.
TEST(CommandComLine, TheTailIsWhatFollowsTheProgramWithItsBlanksAndWithoutTheRedirections) {
    struct Case {
        const char* line;
        const char* tail;
    } cases[] = {
        {"tqexe.exe -o C:\\TQ\\ > NUL", " -o C:\\TQ\\ "},
        {"  prog   a \t b  ", "   a \t b  "},
        {"prog a>out b", " a b"},
        {"prog a >> log.txt  <in b", " a    b"},
        {"prog>out.txt", ""},
        {">NUL prog x", " x"},
        {"prog 100% %PATH% \"q a&b ^c", " 100% %PATH% \"q a&b ^c"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLine out;
        std::string error;
        ASSERT_TRUE(command_com::parse_command_line(c.line, &out, &error)) << error;
        EXPECT_EQ(out.tail, c.tail);
    }
}

// A target must follow its sign, and neither blanks nor another sign will do. In "prog >|x" the
// missing target is reported, not the pipe.
TEST(CommandComLine, RefusesRedirectionsWithoutTargetAndPipes) {
    struct Case {
        const char* line;
        const char* error;
    } cases[] = {
        {"prog >", "Syntax error"},
        {"prog > ", "Syntax error"},
        {"prog <", "Syntax error"},
        {"prog >>", "Syntax error"},
        {"prog > > x", "Syntax error"},
        {"prog >|x", "Syntax error"},
        {"prog | more", "Pipes are not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CommandLine out;
        std::string error;
        EXPECT_FALSE(command_com::parse_command_line(c.line, &out, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommandComLine, WordsOfSeveralArgumentsAreJoinedWithBlanks) {
    // Arrays, because the words are passed as char pointers like those of main, and a string
    // literal does not convert to one.
    char a[] = "prog", b[] = "-o", c[] = "C:\\X\\";
    char* words[] = {a, b, c};
    EXPECT_EQ(command_com::join_words(3, words), "prog -o C:\\X\\");
    // The count decides, not the array, which still holds three words here.
    EXPECT_EQ(command_com::join_words(0, words), "");
}

}  // namespace
