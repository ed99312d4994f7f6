// The installer in a real terminal (a pty): the user changes diskettes with
// Ctrl-F4 at the prompts, as in a PC emulator.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

#include "tests/install/installer.h"
#include "tests/support/pty_terminal.h"

using installer::Machine;

namespace {

// Runs the installer on a pseudo-terminal and checks what it prints, the files it leaves and the
// state in which it hands the terminal back. The struct below gathers the raw bytes; a test starts
// the program, waits for a prompt, types a key, and at the end collects the exit status. Tests
// that need a screen, a cursor or the mode after the exit use support::PtyTerminal and are built
// only with TABRIX_HAVE_VTERM. In both kinds a key is sent only after the prompt has been seen,
// since text and keys would otherwise race.
const char ctrl_f4[] = "\x1b[1;5S";

struct Terminal {
    int master = -1;
    // Stays open in the test process after the fork, because type() asks it for the terminal's
    // mode and the count of unread keys. While it is open, the program's exit does not hang up the
    // master, so finish() watches the process instead.
    int slave = -1;
    pid_t pid = -1;
    std::string seen;  // everything the program wrote, carriage returns dropped

    // Ends a program that a failed ASSERT or a timeout in finish() left running. The test for pid
    // > 0 matters: kill with -1 would signal every process the user may signal.
    ~Terminal() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // A failed ASSERT leaves only this function, not the test that called it; the test then fails
    // at its next wait.
    void start(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
        // Rows come before columns: 25 lines of 80.
        struct winsize ws = {25, 80, 0, 0};
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Only a session leader without a controlling terminal can take one, so setsid() has
            // to come before TIOCSCTTY.
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            // Standard output and standard error go to the same terminal, so the installer's texts
            // and the machine's notes reach `seen` in the order they were written.
            dup2(slave, 0);
            dup2(slave, 1);
            dup2(slave, 2);
            close(master);
            close(slave);
            // The child must not come back from this call, or it would run the rest of the test a
            // second time.
            support::exec_or_exit(argv, env);
        }
    }

    // Reads what the program writes for up to ms milliseconds; false at its end.
    bool pump(int ms) {
        struct pollfd p = {master, POLLIN, 0};
        // A quiet program, or a poll cut short by a signal, counts as still running; the callers'
        // own deadlines bound the wait.
        if (poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        // The terminal sends a new line as "\r\n"; without the "\r" the bytes can be compared with
        // expected texts that hold plain "\n".
        for (ssize_t i = 0; i < n; i++)
            if (buf[i] != '\r') seen.push_back(buf[i]);
        return true;
    }

    // Waits until the text has appeared `times` times.
    bool wait_for(const std::string& text, size_t times = 1) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Counts in everything seen since the start, not since the last call. A text that came
        // earlier satisfies the wait at once, so a repeated prompt needs times = 2.
        while (installer::count_of(seen, text) < times) {
            if (std::chrono::steady_clock::now() > deadline || !pump(100))
                return installer::count_of(seen, text) >= times;
        }
        return true;
    }

    // Types keys once the program waits for one (the terminal then neither
    // echoes nor collects lines), and waits until it has read them all.
    void type(const std::string& keys) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            struct termios tio;
            ASSERT_EQ(tcgetattr(slave, &tio), 0);
            // Both flags must be off. A key sent earlier would be echoed into `seen`, or held back
            // by the terminal until a new line came.
            if (!(tio.c_lflag & (ICANON | ECHO))) break;
            ASSERT_LT(std::chrono::steady_clock::now(), until) << "the program does not wait for a key";
            // Reading goes on during the wait, so that the program cannot block on a full terminal
            // buffer and never reach its prompt.
            pump(5);
        }
        // One write for all the bytes, so the six of Ctrl-F4 arrive together as one escape
        // sequence.
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            // Counts the bytes the program has not yet taken. Zero means read, not acted upon: a
            // test still has to wait for the text that the key brings.
            int waiting = 0;
            ASSERT_EQ(ioctl(slave, FIONREAD, &waiting), 0);
            if (waiting == 0) break;
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "keys not read";
            pump(20);
        }
    }

    // Returns the exit status, or 128 plus the signal's number as a shell does (SIGTERM, 15, gives
    // 143). After 60 seconds it returns -1 and leaves pid set, so the destructor kills the
    // program.
    int finish() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) return -1;
            pump(50);
        }
        // Whatever is still buffered.
        for (size_t before = seen.size() + 1; before != seen.size();) {
            // The loop starts with a size that cannot match, so it pumps at least once, and it
            // ends when a pump without waiting adds nothing. One pump takes at most 4096 bytes,
            // hence the repetition.
            before = seen.size();
            pump(0);
        }
        // The process is reaped and its number may be given to another, so the destructor must not
        // signal it.
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

// The expected text is the transcript of a faultless run with two changes: first the failed try
// with Disk 1 still in the drive, then the machine's notes at each key wait.
TEST(Terminal, ThreeDiskInstallationChangingDisksWithCtrlF4) {
    Machine m;
    const std::string dp = "C:\\TQ\\";
    std::vector<std::string> env = {"TERM=xterm",
                                    "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
                                    "DOS_DRIVE_A=" + m.disks + "/disk1:" + m.disks + "/disk2:" + m.disks + "/disk3",
                                    "DOS_DRIVE_C=" + m.c,
                                    "DOS_CWD=A:\\",
                                    "DOS_HOST_PROGRAMS=1"};
    // Lets a sanitizer build of the installer run with the same options as the test.
    if (const char* asan = getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
    Terminal t;
    t.start({support::bin("tqinstal"), "C:\\TQ", "/R"}, env);

    ASSERT_TRUE(t.wait_for("To proceed, press any key...")) << t.seen;
    t.type("x");
    ASSERT_TRUE(t.wait_for(installer::prompt(2))) << t.seen;
    // A key with Disk 1 still in: the same diskette is asked for again.
    t.type("k");
    ASSERT_TRUE(t.wait_for(installer::prompt(2), 2)) << t.seen;
    EXPECT_NE(t.seen.find("Cannot open file tqsetup.hfc\n"), std::string::npos);
    // In xterm's key sequences the final S is F4 and the modifier 5 is Ctrl. It changes the disk
    // but does not answer the prompt, so another key must follow.
    t.type(ctrl_f4);
    t.type("k");
    ASSERT_TRUE(t.wait_for(installer::prompt(3))) << t.seen;
    t.type(ctrl_f4);
    t.type(" ");
    ASSERT_TRUE(t.wait_for("future program upgrades to Tabrix.\n")) << t.seen;
    EXPECT_EQ(t.finish(), 0);

    installer::Expected e = installer::simple({"C:\\TQ", "/R"}, "C:\\TQ");
    e.runtime = true;
    std::string expected = installer::transcript(e);
    std::string after = installer::now_installing(2, "C:\\TQ");
    // The second prompt comes after "Now installing" for Disk 2, and that text is not repeated
    // once the right disk is in. This insertion must precede after_each_wait, which counts the new
    // prompt's "..." as a wait too.
    expected.insert(expected.find(after) + after.size(),
                    "Cannot open file tqsetup.hfc\n" + installer::prompt(2) + "\n\n");
    // At each wait the machine says which disk is in, and after Ctrl-F4
    // which is in now.
    using installer::ctrl_f4_line;
    using installer::disk_in_drive_line;
    const std::string one = "disk 1 of 3 \u2014 disk1", two = "disk 2 of 3 \u2014 disk2",
                      three = "disk 3 of 3 \u2014 disk3";
    // Four waits, four entries: the instructions, Disk 2, Disk 2 again, Disk 3. Ctrl-F4 was
    // pressed at the last two only, so only these carry its line.
    expected = installer::after_each_wait(
        expected, {disk_in_drive_line(one), disk_in_drive_line(one), disk_in_drive_line(one) + ctrl_f4_line(two),
                   disk_in_drive_line(two) + ctrl_f4_line(three)});
    // What the user sees, without what the terminal layer may add around it.
    std::string seen = installer::notes_as_lines(t.seen);
    size_t begin = seen.find("        Tabrix Relational");
    ASSERT_NE(begin, std::string::npos);
    // Compares just the length of the expected text, so whatever the terminal layer writes after
    // the transcript does not matter.
    EXPECT_EQ(seen.substr(begin, expected.size()), expected);

    support::TempDir ref;
    installer::reference_tree(m, ref.path());
    std::vector<std::string> installed = support::list_files(m.c + "/TQ");
    // The comparison below takes its names from the installed folder, so a file that is missing
    // there shows only in this count.
    EXPECT_EQ(installed.size(), 8u + installer::tqrt.size() + 1 + installer::tqctr.size());
    installer::expect_same_files(ref.path(), m.c + "/TQ", installed);
}

#if TABRIX_HAVE_VTERM

// The kernel's name for the process, which changes when it executes another program; empty when
// the process is gone.
std::string process_name(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string s;
    std::getline(f, s);
    return s;
}

TEST(Terminal, CtrlCWhileAPackedFileUnpacksEndsBothAndTheRunIsNotCalledInstalled) {
    Machine m({"--merged"});
    // The first packed file waits for ever, once it has said who it is.
    std::string pid_file = m.tmp / "unpacker.pid";
    std::string packed = m.disk_file("tqexe.exe");
    // The shell's number stays the same through exec, so the file names the later sleep. Writing
    // to a second name and moving it into place keeps the test from reading a half-written number.
    support::write_file(packed, "#!/bin/sh\necho $$ > '" + pid_file + ".new' && mv '" + pid_file + ".new' '" +
                                    pid_file + "'\nexec sleep 600\n");
    ASSERT_EQ(chmod(packed.c_str(), 0755), 0);
    support::TerminalProgram p;
    p.argv = {support::bin("tqinstal"), "C:\\TQ"};
    p.cwd = m.disks;
    p.env = {{"DOS_DRIVE_A", m.disks}, {"DOS_DRIVE_C", m.c}, {"DOS_CWD", "A:\\"}};
    support::PtyTerminal t(p);
    ASSERT_TRUE(t.wait_for_text("To proceed, press any key...")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("x");
    pid_t child = 0;
    ASSERT_TRUE(t.wait_for([&] {
        if (!support::exists(pid_file)) return false;
        child = static_cast<pid_t>(std::stol(support::read_file(pid_file)));
        // The number is written before the exec, so the file alone is not enough: Ctrl-C is sent
        // only once the script has become sleep.
        return process_name(child) == "sleep";
    })) << t.screen().text();
    t.send("\x03");
    ASSERT_TRUE(t.wait_exit()) << t.screen().text();
    // 128 plus SIGINT, 2.
    EXPECT_EQ(t.exit_status(), 130);
    // The unpacker ended with it (reaped by the installer, so gone).
    EXPECT_TRUE(kill(child, 0) != 0 && errno == ESRCH);
    std::string text = t.screen().text();
    EXPECT_NE(text.find("  tq.exe       ->  C:\\TQ\\tq.exe\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Cannot copy to"), std::string::npos) << text;
    // Rules out both closing messages, the complete and the incomplete one; "Now installing" does
    // not contain this word.
    EXPECT_EQ(text.find("installed"), std::string::npos) << text;
    EXPECT_EQ(text.find("Now installing Tabrix Disk 2"), std::string::npos) << text;
    // The machine says where the part installed so far lies.
    std::string said;
    // Searches the raw output, since on the screen a long host path may be broken at the right
    // edge.
    for (char c : t.output())
        if (c != '\r') said.push_back(c);
    EXPECT_EQ(
        installer::count_of(said, "Broken off: what was written so far stays in C:\\TQ (host folder " + m.c + "/TQ)\n"),
        1u)
        << said;
    termios mode = t.mode();
    EXPECT_TRUE((mode.c_lflag & ICANON) && (mode.c_lflag & ECHO));
    // Signal 0 only asks whether the process exists. If the expectation above failed, the sleep
    // would otherwise outlive the test.
    if (kill(child, 0) == 0) kill(child, SIGKILL);
}

TEST(Terminal, CtrlZAtThePromptStopsTheInstallerAsAShellJobAndItWaitsOnAfterFg) {
    Machine m({"--merged"});
    // A shell with job control notes the terminal's mode while the installer
    // is stopped, then brings it back.
    std::string stopped = m.tmp / "stopped.mode";
    std::string q_stopped = support::shell_quote(stopped);
    support::TerminalProgram p;
    // -m turns on job control in a shell that is not interactive: the installer gets a process
    // group of its own, Ctrl-Z returns control to the shell, and fg can resume the job. The stty
    // between them sees the mode while the installer is stopped.
    p.argv = {"/bin/sh", "-mc",
              support::shell_quote(support::bin("tqinstal")) + " 'C:\\TQ'; stty -a > " + q_stopped + ".new && mv " +
                  q_stopped + ".new " + q_stopped + "; fg >/dev/null; echo \"ended $?\""};
    p.cwd = m.disks;
    p.env = {{"DOS_DRIVE_A", m.disks}, {"DOS_DRIVE_C", m.c}, {"DOS_CWD", "A:\\"}};
    support::PtyTerminal t(p);
    ASSERT_TRUE(t.wait_for_text("To proceed, press any key...")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("\x1a");
    ASSERT_TRUE(t.wait_for([&] { return support::exists(stopped); })) << t.screen().text();
    std::string mode = support::read_file(stopped);
    // stty writes "-icanon" for a flag that is off, so the space before the word tells on from
    // off. The added space lets the very first word match too.
    EXPECT_NE((" " + mode).find(" icanon "), std::string::npos) << mode;
    EXPECT_NE((" " + mode).find(" echo "), std::string::npos) << mode;
    // Resumed at the same prompt, which Ctrl-Z did not answer.
    ASSERT_TRUE(t.wait_idle());
    EXPECT_FALSE(t.contains("Now installing")) << t.screen().text();
    // After fg the installer must have set its key mode again, though the shell's mode was in
    // force during the stop.
    termios waiting = t.mode();
    EXPECT_FALSE(waiting.c_lflag & (ICANON | ECHO));
    t.send("\x03");
    ASSERT_TRUE(t.wait_exit()) << t.screen().text();
    // The status of fg is that of the resumed job, here 128 plus SIGINT.
    EXPECT_TRUE(t.contains("ended 130")) << t.screen().text();
    EXPECT_TRUE(support::list_files(m.c).empty());
}

TEST(Terminal, ASignalAtThePromptGivesTheTerminalBackAndEndsTheInstallerAsTheSignalWould) {
    const int signals[] = {SIGUSR1, SIGPIPE, SIGALRM, SIGTERM, SIGHUP, SIGQUIT, SIGINT};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        Machine m({"--merged"});
        support::TerminalProgram p;
        p.argv = {support::bin("tqinstal"), "C:\\TQ"};
        p.cwd = m.disks;
        p.env = {{"DOS_DRIVE_A", m.disks}, {"DOS_DRIVE_C", m.c}, {"DOS_CWD", "A:\\"}};
        support::PtyTerminal t(p);
        ASSERT_TRUE(t.wait_for_text("To proceed, press any key...")) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
        // Sent to the process itself and not typed as a key, so the terminal's own signal keys
        // play no part.
        ASSERT_EQ(kill(t.pid(), sig), 0);
        ASSERT_TRUE(t.wait_exit()) << t.screen().text();
        // For example 129 for SIGHUP and 143 for SIGTERM.
        EXPECT_EQ(t.exit_status(), 128 + sig);
        termios mode = t.mode();
        EXPECT_TRUE((mode.c_lflag & ICANON) && (mode.c_lflag & ECHO) && (mode.c_lflag & ISIG));
    }
}

// The row that starts with the text, -1 when none does.
int row_starting(const support::PtyTerminal& t, const std::string& text, int rows) {
    // Searches from the bottom up, so of several equal lines the latest is found; the note for
    // Disk 1 appears at the instructions and again at the Disk 2 prompt.
    for (int r = rows - 1; r >= 0; --r)
        if (t.row_text(r).compare(0, text.size(), text) == 0) return r;
    return -1;
}

TEST(Terminal, TheCursorWaitsBehindThePromptWhileTheDiskLinesStandBelowIt) {
    Machine m;
    const std::string instructions_prompt = "To proceed, press any key...";
    const std::string disk2_prompt = "Insert Tabrix Disk 2 in drive A - Press any key to continue...";
    const std::string in_drive = "In the drive: A: disk 1 of 3 \u2014 disk1 (Ctrl-F4 puts the next disk in)";
    const std::string now_in = "Ctrl-F4: now in the drive: A: disk 2 of 3 \u2014 disk2";
    // 80 columns, and 40, where each disk line takes two rows; the screen
    // scrolls for them at the bottom.
    for (int cols : {80, 40}) {
        SCOPED_TRACE(cols);
        // The machine is shared by both widths, so each run gets an empty drive C: of its own.
        support::TempDir c_drive;
        support::TerminalProgram p;
        p.argv = {support::bin("tqinstal"), "C:\\TQ"};
        p.cols = cols;
        p.env = {{"DOS_DRIVE_A", m.disks + "/disk1:" + m.disks + "/disk2:" + m.disks + "/disk3"},
                 {"DOS_DRIVE_C", c_drive.path()},
                 {"DOS_CWD", "A:\\"}};
        // Rounds up the rows one note takes, counted in characters because the dash is three bytes
        // long. Its 68 characters give 1 row at 80 columns and 2 at 40.
        const int line_rows = (static_cast<int>(support::utf8_decode(in_drive).size()) + cols - 1) / cols;
        support::PtyTerminal t(p);
        // Only the start of the note is looked for, since at 40 columns the whole of it does not
        // fit in one row.
        ASSERT_TRUE(t.wait_for_text(in_drive.substr(0, 20))) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
        int row = row_starting(t, instructions_prompt, p.rows);
        ASSERT_GE(row, 0) << t.screen().text();
        EXPECT_EQ(t.cursor_row(), row);
        EXPECT_EQ(t.cursor_col(), static_cast<int>(instructions_prompt.size()));
        EXPECT_EQ(row_starting(t, "In the drive: A: disk 1 of 3", p.rows), row + 1) << t.screen().text();

        t.send("x");
        ASSERT_TRUE(t.wait_for_text("Insert Tabrix Disk 2")) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
        // The prompt may be wrapped at 40 columns: the cursor is behind its
        // last character wherever that is.
        auto behind_prompt = [&](int* prompt_end_row) {
            int first = row_starting(t, disk2_prompt.substr(0, 20), p.rows);
            if (first < 0) return false;
            // The prompt has 62 characters: at 80 columns the cursor belongs in column 62 of its
            // first row, at 40 in column 22 of the row below.
            int end = static_cast<int>(disk2_prompt.size());
            *prompt_end_row = first + end / cols;
            return t.cursor_row() == *prompt_end_row && t.cursor_col() == end % cols;
        };
        int prompt_end = -1;
        EXPECT_TRUE(behind_prompt(&prompt_end)) << t.cursor_row() << "," << t.cursor_col() << "\n" << t.screen().text();
        t.send("\x1b[1;5S");  // Ctrl-F4
        ASSERT_TRUE(t.wait_for_text(now_in.substr(0, 25))) << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
        EXPECT_TRUE(behind_prompt(&prompt_end)) << t.cursor_row() << "," << t.cursor_col() << "\n" << t.screen().text();
        EXPECT_EQ(row_starting(t, "In the drive: A: disk 1 of 3", p.rows), prompt_end + 1);
        // The note for Disk 1 stays where it was, and the Ctrl-F4 line comes right below its last
        // row.
        EXPECT_EQ(row_starting(t, "Ctrl-F4: now in the drive", p.rows), prompt_end + 1 + line_rows);

        // After the key the installer's lines come below the notes.
        t.send("k");
        ASSERT_TRUE(t.wait_for([&] { return row_starting(t, "Insert Tabrix Disk 3", p.rows) >= 0; }))
            << t.screen().text();
        ASSERT_TRUE(t.wait_idle());
        int now_row = row_starting(t, "Ctrl-F4: now in the drive", p.rows);
        int installing = row_starting(t, "Now installing Tabrix Disk 2", p.rows);
        ASSERT_GE(now_row, 0) << t.screen().text();
        // The Ctrl-F4 note of 49 characters takes 1 row at 80 columns and 2 at 40; one blank row
        // follows, which gives 2 and 3.
        EXPECT_EQ(installing, now_row + (cols == 80 ? 2 : 3)) << t.screen().text();
        EXPECT_EQ(t.row_text(installing - 1).find_first_not_of(' '), std::string::npos) << t.screen().text();

        // Ctrl-C: DOS's ^C behind the prompt, and the shell's line below the
        // notes.
        t.send("\x03");
        ASSERT_TRUE(t.wait_exit()) << t.screen().text();
        EXPECT_EQ(t.exit_status(), 130);
        EXPECT_NE(t.screen().text().find("continue...^C"), std::string::npos) << t.screen().text();
        int last_note = row_starting(t, "In the drive: A: disk 2 of 3", p.rows);
        ASSERT_GE(last_note, 0) << t.screen().text();
        // The last row of the note is last_note + line_rows - 1, and the cursor must be below it,
        // so that a shell's prompt does not overwrite the note.
        EXPECT_GT(t.cursor_row(), last_note + line_rows - 1);
        EXPECT_EQ(t.cursor_col(), 0);
    }
}

#endif

TEST(Terminal, TheTitleNamesTheDiskInTheDriveAfterCtrlF4AndComesBackAtTheEnd) {
    Machine m;
    struct Case {
        const char* term;
        bool has_title;  // terminfo hs, tsl and fsl
    } cases[] = {{"tmux-256color", true}, {"xterm", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        support::TempDir c_drive;
        std::vector<std::string> env = {std::string("TERM=") + c.term,
                                        "PATH=" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin"),
                                        "DOS_DRIVE_A=" + m.disks + "/disk1:" + m.disks + "/disk2:" + m.disks + "/disk3",
                                        "DOS_DRIVE_C=" + c_drive.path(),
                                        "DOS_CWD=A:\\",
                                        "DOS_HOST_PROGRAMS=1"};
        if (const char* asan = getenv("ASAN_OPTIONS")) env.push_back(std::string("ASAN_OPTIONS=") + asan);
        Terminal t;
        t.start({support::bin("tqinstal"), "C:\\TQ"}, env);
        ASSERT_TRUE(t.wait_for("To proceed, press any key...")) << t.seen;
        t.type("x");
        ASSERT_TRUE(t.wait_for(installer::prompt(2))) << t.seen;
        // The title belongs to the user until the first disk change, so nothing may touch it
        // before that.
        EXPECT_EQ(t.seen.find("\x1b]0;"), std::string::npos) << "a title before any disk change";
        t.type(ctrl_f4);
        t.type("k");
        ASSERT_TRUE(t.wait_for(installer::prompt(3))) << t.seen;
        t.type(ctrl_f4);
        t.type(" ");
        EXPECT_EQ(t.finish(), 0) << t.seen;
        // The first change saves the user's title (22;0t) before setting its own. The text for
        // Disk 3 has no such save, so one restore at the end is enough.
        const std::string disk2 = "\x1b[22;0t\x1b]0;A: disk 2 of 3 \u2014 disk2\x07";
        const std::string disk3 = "\x1b]0;A: disk 3 of 3 \u2014 disk3\x07";
        // Empties the title and then takes the saved one back (23;0t), so a terminal without the
        // title stack is at least not left with a disk's name.
        const std::string back = "\x1b]0;\x07\x1b[23;0t";
        if (c.has_title) {
            size_t at2 = t.seen.find(disk2), at3 = t.seen.find(disk3);
            ASSERT_NE(at2, std::string::npos) << t.seen;
            ASSERT_NE(at3, std::string::npos) << t.seen;
            EXPECT_LT(at2, at3);
            // Given back after the closing lines, as the last thing written.
            ASSERT_GE(t.seen.size(), back.size());
            EXPECT_EQ(t.seen.substr(t.seen.size() - back.size()), back);
        } else {
            // With this TERM neither a title nor a save of one may be written, though the disks
            // were changed in the same way.
            EXPECT_EQ(t.seen.find("\x1b]0;"), std::string::npos) << t.seen;
            EXPECT_EQ(t.seen.find("\x1b[22;0t"), std::string::npos) << t.seen;
        }
    }
}

}  // namespace
