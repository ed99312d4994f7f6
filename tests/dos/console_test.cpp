// DOS console input (08h) of a real program: from a pipe one byte is one key
// and the end of input is a break; from a terminal keys are decoded.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>

#include "tests/dos/machine.h"

namespace {

support::RunResult run_keys(const std::string& input) {
    support::TempDir tmp;
    support::RunOptions options;
    options.cwd = tmp.path();
    options.input = input;
    return support::run({support::bin("test-dos-read-keys")}, options);
}

TEST(DosConsole, PipedBytesAreKeysAndTheEndOfInputIsABreak) {
    support::RunResult r = run_keys(std::string("a\r\0H\x1b", 5));
    EXPECT_EQ(r.out, "ready\n61\n0D\n00\n48\n1B\n");
    EXPECT_EQ(r.status, 130);
    // The end of the keys is said, so that status 130 is no riddle.
    EXPECT_EQ(r.err, "The key input ended at a key wait, which ends the program as Ctrl-C does (status 130)\n");
}

TEST(DosConsole, CtrlCInThePipeBreaksAtOnce) {
    support::RunResult r = run_keys("x\x03yz");
    EXPECT_EQ(r.out, "ready\n78\n");
    EXPECT_EQ(r.status, 130);
    EXPECT_EQ(r.err, "");  // a break the keys asked for
}

TEST(DosConsole, NoInputAtAllIsABreak) {
    support::RunResult r = run_keys("");
    EXPECT_EQ(r.out, "ready\n");
    EXPECT_EQ(r.status, 130);
}

// The program on a pseudo-terminal.
class DosTerminalConsole : public testing::Test {
protected:
    int master = -1;
    pid_t pid = -1;
    std::string output;
    support::TempDir tmp;

    void start(const std::vector<std::pair<std::string, std::string>>& env = {}, bool disk = false) {
        std::string program = support::bin("test-dos-read-keys");
        std::string cwd = tmp.path();
        struct winsize ws = {25, 80, 0, 0};
        pid = forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(cwd.c_str()) != 0) _exit(126);
            support::clear_dos_environment();
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            execl(program.c_str(), program.c_str(), disk ? "--disk" : (char*)nullptr, (char*)nullptr);
            _exit(127);
        }
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    // Reads until the output holds the text (or the program ends).
    bool wait_for(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (output.find(text) == std::string::npos) {
            int left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count());
            if (left <= 0) return false;
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            char buf[256];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return output.find(text) != std::string::npos;
            output.append(buf, size_t(n));
        }
        return true;
    }
    // Waits until the terminal is in the mode the program waits in (no echo,
    // not canonical).
    bool wait_until_waiting() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            struct termios t;
            if (tcgetattr(master, &t) == 0 && !(t.c_lflag & (ICANON | ECHO))) return true;
            struct pollfd p = {master, POLLIN, 0};
            if (poll(&p, 1, 5) > 0) {
                char buf[256];
                ssize_t n = read(master, buf, sizeof buf);
                if (n > 0) output.append(buf, size_t(n));
            }
        }
        return false;
    }
    void expect_disk_changes(const std::string& drive_a);
    void send(const std::string& bytes) { ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    int exit_status() {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST_F(DosTerminalConsole, KeysAreDecodedAndCtrlCEndsWith130) {
    start();
    ASSERT_TRUE(wait_for("ready"));
    ASSERT_TRUE(wait_until_waiting());
    send("\x1b[A");
    ASSERT_TRUE(wait_for("00\r\n48\r\n")) << output;
    ASSERT_TRUE(wait_until_waiting());
    send("\r");
    ASSERT_TRUE(wait_for("0D\r\n")) << output;
    ASSERT_TRUE(wait_until_waiting());
    send("\x1b");  // a lone Esc, told apart by time
    ASSERT_TRUE(wait_for("1B\r\n")) << output;
    ASSERT_TRUE(wait_until_waiting());
    send("\x03");
    EXPECT_EQ(exit_status(), 130);
    wait_for("^C");
    EXPECT_NE(output.find("^C"), std::string::npos) << output;
}

TEST_F(DosTerminalConsole, TheTerminalModeIsGivenBackAtTheBreak) {
    start();
    ASSERT_TRUE(wait_for("ready"));
    ASSERT_TRUE(wait_until_waiting());
    send("q");
    ASSERT_TRUE(wait_for("71\r\n")) << output;
    ASSERT_TRUE(wait_until_waiting());
    send("\x03");
    EXPECT_EQ(exit_status(), 130);
    struct termios t;
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_iflag & ICRNL);
}

// Ctrl-F4 through a terminal: the disk that answers "one" goes out, the one
// that answers "two" comes in, and back; the key never reaches the program.
void DosTerminalConsole::expect_disk_changes(const std::string& drive_a) {
    start({{"DOS_DRIVE_A", drive_a}, {"DOS_CWD", "A:\\"}}, true);
    ASSERT_TRUE(wait_for("ready"));
    ASSERT_TRUE(wait_until_waiting());
    send("x");
    ASSERT_TRUE(wait_for("78 one\r\n")) << output;
    ASSERT_TRUE(wait_until_waiting());
    send("\x1b[1;5S");  // Ctrl-F4 as xterm sends it
    ASSERT_TRUE(wait_until_waiting());
    send("y");
    ASSERT_TRUE(wait_for("79 two\r\n")) << output;
    EXPECT_EQ(output.find("00\r\n"), std::string::npos) << output;
    ASSERT_TRUE(wait_until_waiting());
    send("\x1b[1;5S");
    ASSERT_TRUE(wait_until_waiting());
    send("z");
    ASSERT_TRUE(wait_for("7A one\r\n")) << output;
}

TEST_F(DosTerminalConsole, CtrlF4ChangesTheDiskAndIsNotDelivered) {
    std::string d1 = tmp / "disk1", d2 = tmp / "disk2";
    support::write_file(d1 + "/disk.txt", "one\r\n");
    support::write_file(d2 + "/DISK.TXT", "two\r\n");
    expect_disk_changes(d1 + ":" + d2);
}

// '+' binds tighter than ':': the first disk is two joined, the last one's
// DISK.TXT winning.
TEST_F(DosTerminalConsole, JoinedDisksAreOneDiskToCtrlF4) {
    std::string d0 = tmp / "disk0", d1 = tmp / "disk1", d2 = tmp / "disk2";
    support::write_file(d0 + "/DISK.TXT", "zero\r\n");
    support::write_file(d1 + "/disk.txt", "one\r\n");
    support::write_file(d2 + "/DISK.TXT", "two\r\n");
    expect_disk_changes(d0 + "+" + d1 + ":" + d2);
}

}  // namespace
