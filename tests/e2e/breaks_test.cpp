// fontinst broken off, stopped and signalled in a real terminal (libvterm on
// a pseudo-terminal), on the sample font disk: Ctrl-C wherever the program
// is, with an unpacker running, the end of piped keys, every signal that
// ends a process, standard error while the screen is in use, the terminal
// mode around the unpacker, a terminal too small, and terminals that cannot
// show the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pty_terminal.h"
#include "tests/support/support.h"

#if TABRIX_HAVE_VTERM

namespace {

using support::PtyTerminal;

const char MENU[] = "Destination  Select  Quit";
const char CTRL_C[] = "\x03";

std::string q(const std::string& s) { return support::shell_quote(s); }

// The words of `stty -a`.
bool has_word(const std::string& text, const std::string& word) {
    std::string spaced = " " + text + " ";
    for (char& c : spaced)
        if (c == '\n' || c == ';') c = ' ';
    return spaced.find(" " + word + " ") != std::string::npos;
}

bool line_mode(const termios& t) { return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG); }
bool raw_mode(const termios& t) { return !(t.c_lflag & (ICANON | ECHO | ISIG)); }

// A process that is gone, or that has ended and waits to be reaped.
bool ended(pid_t pid) {
    if (kill(pid, 0) != 0) return errno == ESRCH;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string s;
    std::getline(f, s);
    size_t close = s.rfind(')');
    return close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'Z';
}

std::string comm(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string s;
    std::getline(f, s);
    return s;
}

class Breaks : public ::testing::Test {
protected:
    support::TempDir tmp;
    std::string disk = tmp / "font";
    std::string cdrive = tmp / "c";
    std::string fonts = cdrive + "/FONTS";

    void SetUp() override {
        support::make_dirs(fonts);
        support::RunResult r = support::run({support::bin("tabrix-disks"), "--font-disk", disk});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // fontinst itself, or a shell line in which $FONTINST stands for it.
    support::TerminalProgram program(const std::string& shell_line = "") const {
        support::TerminalProgram p;
        if (shell_line.empty())
            p.argv = {support::bin("fontinst")};
        else
            p.argv = {"/bin/sh", "-c", shell_line};
        p.cwd = disk;
        p.env = {{"DOS_DRIVE_A", disk},
                 {"DOS_DRIVE_C", cdrive},
                 {"DOS_CWD", "A:\\"},
                 {"COMSPEC", support::bin("command.com")},
                 {"FONTINST", support::bin("fontinst")}};
        return p;
    }

    // The unpacker on the disk replaced by a script.
    void unpacker(const std::string& script) const {
        std::string path = disk + "/TQFIFPK.EXE";
        std::string real = disk + "/TQFIFPK.BIN";
        if (!support::exists(real)) {
            ASSERT_EQ(std::rename(path.c_str(), real.c_str()), 0);
        }
        support::write_file(path, script);
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
    }

    static void to_disk_prompt(PtyTerminal& t) {
        ASSERT_TRUE(t.wait_for_text("Press any key to continue...")) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
    }
    static void to_main_menu(PtyTerminal& t) {
        ASSERT_NO_FATAL_FAILURE(to_disk_prompt(t));
        t.send("x");
        ASSERT_TRUE(t.wait_for([&] { return t.row_text(1) == MENU; })) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
    }
    static void to_destination_field(PtyTerminal& t) {
        ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
        t.send("d");
        ASSERT_TRUE(t.wait_for_text("Destination directory:")) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
    }
    static void to_pick_list(PtyTerminal& t) {
        ASSERT_NO_FATAL_FAILURE(to_destination_field(t));
        t.send("C:\\FONTS\r");
        ASSERT_TRUE(t.wait_for([&] { return t.row_text(1) == MENU; })) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
        t.send("s");
        ASSERT_TRUE(t.wait_for_text("Roman 10 point")) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
    }

    // The unpacker script has written its process number to pid_file and
    // become `sleep`.
    static void wait_for_sleeping_unpacker(PtyTerminal& t, const std::string& pid_file, pid_t* child) {
        ASSERT_TRUE(t.wait_for([&] {
            if (!support::exists(pid_file)) return false;
            *child = static_cast<pid_t>(std::stol(support::read_file(pid_file)));
            return comm(*child) == "sleep";
        })) << t.screen().text();
    }

    // The program has ended with `status` and left the terminal as it found it.
    static void expect_given_back(PtyTerminal& t, int status) {
        ASSERT_TRUE(t.wait_exit()) << t.screen().text();
        EXPECT_EQ(t.exit_status(), status);
        EXPECT_TRUE(line_mode(t.mode()));
        EXPECT_FALSE(t.alternate_screen());
        EXPECT_TRUE(t.cursor_visible());
    }
};

TEST_F(Breaks, CtrlCEndsTheProgramWhereverItWaits) {
    struct Place {
        const char* name;
        void (*reach)(PtyTerminal&);
        const char* last_screen;  // a line that the last screen leaves printed
    };
    const Place places[] = {
        {"disk prompt", to_disk_prompt, "Press any key to continue..."},
        {"main menu", to_main_menu, "Specify destination directory for font information file"},
        {"Destination field", to_destination_field, "Destination directory:"},
        {"pick list", to_pick_list, "Roman 10 point"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        PtyTerminal t(program());
        ASSERT_NO_FATAL_FAILURE(p.reach(t));
        t.send(CTRL_C);
        ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 130));
        EXPECT_TRUE(t.contains(p.last_screen)) << t.screen().text();
        EXPECT_TRUE(support::list_files(fonts).empty());
    }
}

TEST_F(Breaks, CtrlCWhileTheUnpackerRunsEndsBoth) {
    struct Case {
        const char* name;
        const char* trap;  // shell text before the unpacker waits
    };
    const Case cases[] = {
        {"unpacker ends by the break", ""},
        {"unpacker ignores the break and is killed", "trap '' INT; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pid_file = tmp / "unpacker.pid";
        std::string mode_file = tmp / "unpacker.mode";
        std::remove(pid_file.c_str());
        ASSERT_NO_FATAL_FAILURE(unpacker("#!/bin/sh\n" + std::string(c.trap) + "stty -a > " + q(mode_file) +
                                         "\necho $$ > " + q(pid_file + ".new") + " && mv " + q(pid_file + ".new") +
                                         " " + q(pid_file) + "\nexec sleep 600\n"));
        PtyTerminal t(program());
        ASSERT_NO_FATAL_FAILURE(to_pick_list(t));
        t.send("\r");
        pid_t child = 0;
        ASSERT_NO_FATAL_FAILURE(wait_for_sleeping_unpacker(t, pid_file, &child));
        // The unpacker has the terminal as a shell gives it.
        EXPECT_TRUE(line_mode(t.mode()));
        std::string mode = support::read_file(mode_file);
        EXPECT_TRUE(has_word(mode, "icanon") && has_word(mode, "echo") && has_word(mode, "isig")) << mode;

        t.send(CTRL_C);
        ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 130));
        EXPECT_TRUE(ended(child));
        EXPECT_FALSE(t.contains("successfully installed")) << t.screen().text();
        EXPECT_FALSE(t.contains("Cannot copy to")) << t.screen().text();
        EXPECT_TRUE(support::list_files(fonts).empty());
        if (!ended(child)) kill(child, SIGKILL);
    }
}

TEST_F(Breaks, CtrlCWhileReplacingLeavesTheOldFontOrTheNewOneUnderItsName) {
    struct Case {
        const char* name;
        const char* before_wait;  // shell text before the unpacker waits
        const char* left;         // what TQROM10.FIF then holds
    };
    const Case cases[] = {
        {"broken off before it wrote", "", "OLD FONT\n"},
        {"broken off after it wrote", "printf 'NEW FONT\\n' > \"$FONTS/TQROM10.FIF\"\n", "NEW FONT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pid_file = tmp / "unpacker.pid";
        std::remove(pid_file.c_str());
        support::write_file(fonts + "/TQROM10.FIF", "OLD FONT\n");
        ASSERT_NO_FATAL_FAILURE(unpacker("#!/bin/sh\nFONTS=" + q(fonts) + "\n" + c.before_wait + "echo $$ > " +
                                         q(pid_file + ".new") + " && mv " + q(pid_file + ".new") + " " + q(pid_file) +
                                         "\nexec sleep 600\n"));
        PtyTerminal t(program());
        ASSERT_NO_FATAL_FAILURE(to_pick_list(t));
        t.send("\r");
        ASSERT_TRUE(t.wait_for([&] { return t.row_text(1) == "Cancel  Replace"; })) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
        t.send("r");
        pid_t child = 0;
        ASSERT_NO_FATAL_FAILURE(wait_for_sleeping_unpacker(t, pid_file, &child));
        // While it runs, the font is there under its own name, and nothing else.
        EXPECT_EQ(support::list_files(fonts), std::vector<std::string>{"TQROM10.FIF"});
        t.send(CTRL_C);
        ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 130));
        EXPECT_TRUE(ended(child));
        EXPECT_EQ(support::list_files(fonts), std::vector<std::string>{"TQROM10.FIF"});
        EXPECT_EQ(support::read_file(fonts + "/TQROM10.FIF"), c.left);
        if (!ended(child)) kill(child, SIGKILL);
    }
}

TEST_F(Breaks, TheEndOfPipedKeysIsABreak) {
    // One key for the disk prompt, then nothing more.
    PtyTerminal t(program("printf x | \"$FONTINST\""));
    ASSERT_TRUE(t.wait_exit()) << t.screen().text();
    EXPECT_EQ(t.exit_status(), 130);
    EXPECT_TRUE(t.contains(MENU)) << t.screen().text();
    EXPECT_TRUE(line_mode(t.mode()));
}

TEST_F(Breaks, CtrlCOnTheTerminalEndsTheProgramWhileItsKeysComeFromAPipe) {
    // Keys that never come; the user gives up.
    PtyTerminal t(program("sleep 600 | \"$FONTINST\""));
    ASSERT_NO_FATAL_FAILURE(to_disk_prompt(t));
    t.send(CTRL_C);
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 130));
    EXPECT_TRUE(t.contains("Press any key to continue...")) << t.screen().text();
}

TEST_F(Breaks, EverySignalThatEndsTheProgramGivesTheTerminalBackFirst) {
    const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE,   SIGXCPU,  SIGXFSZ, SIGVTALRM,
                           SIGPROF, SIGILL,  SIGTRAP, SIGSYS,    SIGQUIT,  SIGBUS,  SIGFPE,
                           SIGINT,  SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
    for (int sig : signals) {
        SCOPED_TRACE(std::to_string(sig) + " " + strsignal(sig));
        // No core files from the signals that would write one.
        PtyTerminal t(program("ulimit -c 0; exec \"$FONTINST\""));
        ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
        ASSERT_EQ(kill(t.pid(), sig), 0);
        ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 128 + sig));
        EXPECT_TRUE(t.contains(MENU)) << t.screen().text();
    }
}

TEST_F(Breaks, AClosedStandardErrorPipeEndsByItsSignalWithTheTerminalGivenBack) {
    // Standard error into a pipe whose reader is gone: the first line written
    // there (the unmapped drive's notice) raises SIGPIPE.
    std::string closed = tmp / "reader-closed";
    std::string status = tmp / "status";
    PtyTerminal t(
        program("{ \"$FONTINST\" 2>&1; echo $? > " + q(status) + "; } | { exec <&-; touch " + q(closed) + "; }"));
    ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
    ASSERT_TRUE(t.wait_for([&] { return support::exists(closed); }));
    t.send("d");
    ASSERT_TRUE(t.wait_for_text("Destination directory:")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("Q:\\FONTS\r");
    ASSERT_TRUE(t.wait_for([&] { return support::exists(status) && support::read_file(status) != ""; }))
        << t.screen().text();
    EXPECT_EQ(support::read_file(status), std::to_string(128 + SIGPIPE) + "\n");
    ASSERT_TRUE(t.wait_exit());
    EXPECT_TRUE(line_mode(t.mode()));
    EXPECT_FALSE(t.alternate_screen());
}

TEST_F(Breaks, StandardErrorIsKeptOffTheScreenAndPrintedAfterIt) {
    PtyTerminal t(program());
    ASSERT_NO_FATAL_FAILURE(to_destination_field(t));
    t.send("Q:\\FONTS\r");
    ASSERT_TRUE(t.wait_for_text("Directory does not exist")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    const std::string notice = "DOS_DRIVE_Q is not set: drive Q: is not mapped";
    EXPECT_FALSE(t.contains(notice)) << t.screen().text();
    EXPECT_EQ(t.output().find(notice), std::string::npos);
    // Dismissed: the field again; then broken off.
    t.send("\r");
    ASSERT_TRUE(t.wait_idle());
    EXPECT_FALSE(t.contains(notice)) << t.screen().text();
    t.send(CTRL_C);
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 130));
    std::string text = t.screen().text();
    size_t at = text.find(notice + "\n");
    ASSERT_NE(at, std::string::npos) << text;
    EXPECT_EQ(text.find(notice, at + 1), std::string::npos) << text;
    EXPECT_LT(text.find("Destination directory:"), at) << text;
}

TEST_F(Breaks, AnUnpackersStandardErrorIsPrintedAfterTheLastScreen) {
    ASSERT_NO_FATAL_FAILURE(unpacker("#!/bin/sh\necho 'Cannot execute TQFIFPK: Exec format error' >&2\nexit 1\n"));
    PtyTerminal t(program());
    ASSERT_NO_FATAL_FAILURE(to_pick_list(t));
    t.send("\r");
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 1));
    std::string text = t.screen().text();
    size_t last_screen = text.find("Cannot copy to TQROM10.FIF\n");
    size_t kept = text.find("Cannot execute TQFIFPK: Exec format error\n");
    ASSERT_NE(last_screen, std::string::npos) << text;
    ASSERT_NE(kept, std::string::npos) << text;
    EXPECT_LT(last_screen, kept) << text;
}

TEST_F(Breaks, AnUnpackerThatResetsTheTerminalLeavesTheProgramsModeAndScreen) {
    std::string mode_file = tmp / "unpacker.mode";
    ASSERT_NO_FATAL_FAILURE(unpacker("#!/bin/sh\nstty -a > " + q(mode_file) +
                                     "\nstty sane\nprintf 'GARBAGE GARBAGE' > /dev/tty\nexec " +
                                     q(disk + "/TQFIFPK.BIN") + " \"$@\"\n"));
    PtyTerminal t(program());
    ASSERT_NO_FATAL_FAILURE(to_pick_list(t));
    t.send("\r");
    // The menu back after the install.
    ASSERT_TRUE(t.wait_for([&] { return t.row_text(1) == MENU; })) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    std::string mode = support::read_file(mode_file);
    EXPECT_TRUE(has_word(mode, "icanon") && has_word(mode, "echo") && has_word(mode, "isig")) << mode;
    // Our mode again, and the screen painted over what the unpacker wrote.
    EXPECT_TRUE(raw_mode(t.mode()));
    EXPECT_FALSE(t.contains("GARBAGE")) << t.screen().text();
    EXPECT_EQ(t.row_text(1), MENU);
    // Keys are still read one by one, unechoed.
    t.send("q");
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 0));
    EXPECT_TRUE(support::exists(fonts + "/TQROM10.FIF"));
}

TEST_F(Breaks, CtrlZStopsTheProgramAsAShellJobAndFgBringsItsScreenBack) {
    // A shell with job control: the program stops, the shell notes the
    // terminal's mode meanwhile and then brings the program back.
    std::string stopped = tmp / "stopped.mode";
    support::TerminalProgram p = program();
    p.argv = {"/bin/sh", "-mc",
              "\"$FONTINST\"; stty -a > " + q(stopped + ".new") + " && mv " + q(stopped + ".new") + " " + q(stopped) +
                  "; fg >/dev/null; echo \"ended $?\""};
    PtyTerminal t(p);
    ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
    t.send("\x1a");
    ASSERT_TRUE(t.wait_for([&] { return support::exists(stopped); })) << t.screen().text();
    std::string mode = support::read_file(stopped);
    EXPECT_TRUE(has_word(mode, "icanon") && has_word(mode, "echo") && has_word(mode, "isig")) << mode;
    // Resumed: its screen again, and its keys.
    ASSERT_TRUE(t.wait_for([&] { return t.alternate_screen() && t.row_text(1) == MENU; })) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(t.row_text(2), "Specify destination directory for font information file");
    EXPECT_TRUE(raw_mode(t.mode()));
    t.send("q");
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 0));
    EXPECT_TRUE(t.contains("ended 0")) << t.screen().text();
}

TEST_F(Breaks, CtrlZWithNoShellToResumeTheProgramGivesTheTerminalBackAndGoesOn) {
    PtyTerminal t(program());
    ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
    size_t mark = t.output().size();
    t.send("\x1a");
    // The terminal is given back (here the stop itself is discarded: a
    // pseudo-terminal's session leader has no shell to resume it).
    ASSERT_TRUE(t.wait_for([&] { return t.output().find("\x1b[?1049l", mark) != std::string::npos; }));
    ASSERT_TRUE(t.wait_for([&] { return t.alternate_screen() && t.row_text(1) == MENU; })) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(t.row_text(2), "Specify destination directory for font information file");
    EXPECT_TRUE(raw_mode(t.mode()));
    t.send("q");
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 0));
}

TEST_F(Breaks, StoppedAndContinuedFromOutsideItsModeIsSetAgain) {
    PtyTerminal t(program());
    ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
    ASSERT_EQ(kill(t.pid(), SIGSTOP), 0);
    // Meanwhile the terminal goes back to line mode, as a shell sets it.
    termios sane = t.mode();
    sane.c_lflag |= ICANON | ECHO | ISIG;
    sane.c_iflag |= ICRNL;
    t.set_mode(sane);
    ASSERT_EQ(kill(t.pid(), SIGCONT), 0);
    ASSERT_TRUE(t.wait_for([&] { return raw_mode(t.mode()); }));
    ASSERT_TRUE(t.wait_idle());
    // One key, read at once and unechoed.
    t.send("d");
    ASSERT_TRUE(t.wait_for_text("Destination directory:")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send(CTRL_C);
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 130));
}

TEST_F(Breaks, KeysWaitWhileTheTerminalIsTooSmall) {
    PtyTerminal t(program());
    ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
    t.resize(20, 60);
    ASSERT_TRUE(t.wait_for_text("Make the terminal at least 80 x 25")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("q");
    // The key is read and held: the program waits on, the notice stays.
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(t.exit_status(), -1);
    EXPECT_TRUE(t.contains("Make the terminal at least 80 x 25")) << t.screen().text();
    // Large enough again: the screen, and then the held key quits.
    t.resize(25, 80);
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 0));
}

TEST_F(Breaks, CtrlCActsWhileTheTerminalIsTooSmall) {
    PtyTerminal t(program());
    ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
    t.resize(20, 60);
    ASSERT_TRUE(t.wait_for_text("Make the terminal at least 80 x 25")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send(CTRL_C);
    ASSERT_NO_FATAL_FAILURE(expect_given_back(t, 130));
}

TEST(TerminalRefused, ATerminalThatCannotShowTheScreenIsABadSetting) {
    struct Case {
        const char* term;
        const char* line;
    };
    const Case cases[] = {
        {"dumb", "TERM=dumb: the screen needs a terminal that can move the cursor anywhere\n"},
        {"no-such-terminal-xyz", "TERM=no-such-terminal-xyz: the screen needs a terminal that curses knows\n"},
    };
    support::TempDir disk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        support::TerminalProgram p;
        p.argv = {"/bin/sh", "-c", q(support::bin("fontinst")) + " 2> " + q(disk / "err") + "; echo \"status $?\""};
        p.cwd = disk.path();
        p.term = c.term;
        PtyTerminal t(p);
        ASSERT_TRUE(t.wait_exit()) << t.screen().text();
        EXPECT_EQ(support::read_file(disk / "err"), c.line);
        EXPECT_EQ(t.screen().text(), "status 2\n");
    }
}

}  // namespace

#endif
