// fontinst built as a program, run in a real terminal (tmux, 80 x 25) from a
// font disk's folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/support.h"

namespace {

struct Cell {
    std::string ch;  // one UTF-8 character
    int fg = 37, bg = 40;
    bool blink = false;
};

typedef std::vector<std::vector<Cell>> Grid;

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The cells of capture-pane -e output: text and the SGR colours tmux sends.
Grid parse(const std::string& text) {
    Grid grid(1);
    Cell pen;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
            size_t end = text.find('m', i);
            if (end == std::string::npos) break;
            std::string params = text.substr(i + 2, end - i - 2);
            size_t pos = 0;
            do {
                size_t next = params.find(';', pos);
                int v = std::atoi(params.substr(pos, next - pos).c_str());
                if (v == 0) pen = Cell();
                else if (v == 5) pen.blink = true;
                else if (v == 25) pen.blink = false;
                else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) pen.fg = v == 39 ? 37 : v;
                else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) pen.bg = v == 49 ? 40 : v;
                pos = next == std::string::npos ? next : next + 1;
            } while (pos != std::string::npos);
            i = end + 1;
            continue;
        }
        if (c == '\n') {
            grid.emplace_back();
            ++i;
            continue;
        }
        size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        Cell cell = pen;
        cell.ch = text.substr(i, len);
        grid.back().push_back(cell);
        i += len;
    }
    return grid;
}

class Tmux {
public:
    explicit Tmux(const std::string& name) : server_("tabrix-e2e-" + name + "-" + std::to_string(getpid())) {}
    ~Tmux() { std::system((base() + " kill-server >/dev/null 2>&1").c_str()); }

    bool start(const std::string& folder, const std::string& command) {
        std::string line = base() + " new-session -d -x 80 -y 25 -c " + shell_quote(folder) + " " +
                           shell_quote(command);
        return std::system(line.c_str()) == 0;
    }
    void send(const std::string& keys) {
        std::system((base() + " send-keys -l " + shell_quote(keys)).c_str());
    }
    void send_key(const std::string& name) {
        std::system((base() + " send-keys " + name).c_str());
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        std::string text = capture(base() + " capture-pane -p -N 2>/dev/null");
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string::npos) end = text.size();
            std::string l = text.substr(pos, end - pos);
            while (!l.empty() && l.back() == ' ') l.pop_back();
            out.push_back(l);
            pos = end + 1;
        }
        out.resize(25);
        return out;
    }
    Grid cells() { return parse(capture(base() + " capture-pane -p -e -N 2>/dev/null")); }

    // Polls the screen until the condition holds; false after the timeout.
    bool wait_for(const std::function<bool(const std::vector<std::string>&)>& ok, int seconds = 20) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (ok(lines())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return false;
    }
    bool wait_for_line(int row, const std::string& text) {
        return wait_for([&](const std::vector<std::string>& l) { return l[row] == text; });
    }
    std::string dump() {
        std::string out;
        for (const std::string& l : lines()) out += l + "\n";
        return out;
    }

private:
    std::string base() const { return "tmux -L " + server_ + " -f /dev/null"; }
    std::string server_;
};

const std::string H = "\u2500";  // C4h as the terminal shows it

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(FontinstFlow, TitleMenuRefusedSelectAndQuit) {
    support::TempDir disk;
    support::write_file(disk / "TQFIF.DOC", "Courier  COUR.FIF\r\n");
    support::write_file(disk / "TQFIFPK.EXE", "#!/bin/sh\nexit 0\n");
    Tmux tmux("fontinst-flow");
    std::string program = support::bin("fontinst");
    ASSERT_TRUE(tmux.start(disk.path(), "env -u DOS_CWD -u DOS_DRIVE_A -u DOS_DRIVE_C " +
                                            shell_quote(program) + "; echo EXIT=$?; exec sh"));

    // The title box and the disk prompt.
    ASSERT_TRUE(tmux.wait_for_line(18, "        Insert Tabrix Disk 4 in drive A.  Press any key to continue..."))
        << tmux.dump();
    std::vector<std::string> screen = tmux.lines();
    EXPECT_EQ(screen[8], std::string(18, ' ') + "\u250C" + repeat(H, 41) + "\u2510");
    EXPECT_EQ(screen[9], std::string(18, ' ') + "\u2502  Tabrix Font File Installation Program  \u2502");
    EXPECT_EQ(screen[10], std::string(18, ' ') + "\u2502           Corvantis Software            \u2502");
    EXPECT_EQ(screen[13], std::string(18, ' ') + "\u2502               Version 4.0               \u2502");
    EXPECT_EQ(screen[14], std::string(18, ' ') + "\u2514" + repeat(H, 41) + "\u2518");
    Grid grid = tmux.cells();
    ASSERT_GE(grid.size(), 19u);
    ASSERT_GE(grid[9].size(), 22u);
    EXPECT_EQ(grid[9][21].fg, 97) << "the title is bright white";
    EXPECT_EQ(grid[10][30].fg, 37);

    // Any key: the main menu.
    tmux.send("x");
    ASSERT_TRUE(tmux.wait_for_line(1, "Destination  Select  Quit")) << tmux.dump();
    screen = tmux.lines();
    EXPECT_EQ(screen[0], std::string(76, ' ') + "MENU");
    EXPECT_EQ(screen[2], "Specify destination directory for font information file");
    EXPECT_EQ(screen[3], repeat(H, 80));
    for (int row = 4; row < 25; ++row) EXPECT_EQ(screen[row], "") << row;
    grid = tmux.cells();
    ASSERT_GE(grid[1].size(), 14u);
    EXPECT_EQ(grid[1][0].bg, 47) << "Destination is highlighted";
    EXPECT_EQ(grid[1][0].fg, 30);
    EXPECT_EQ(grid[1][12].bg, 40);
    EXPECT_EQ(grid[0][76].bg, 47);

    // Select without a destination is refused on the message line.
    tmux.send("s");
    ASSERT_TRUE(tmux.wait_for_line(24, "You must first select a destination.")) << tmux.dump();
    screen = tmux.lines();
    EXPECT_EQ(screen[0], "Select" + std::string(69, ' ') + "ERROR");
    grid = tmux.cells();
    EXPECT_TRUE(grid[0][75].blink);
    EXPECT_EQ(grid[0][75].bg, 47);

    // Enter: the menu again, Destination highlighted.
    tmux.send_key("Enter");
    ASSERT_TRUE(tmux.wait_for([](const std::vector<std::string>& l) {
        return l[24].empty() && l[1] == "Destination  Select  Quit";
    })) << tmux.dump();
    EXPECT_EQ(tmux.lines()[0], std::string(76, ' ') + "MENU");
    grid = tmux.cells();
    EXPECT_EQ(grid[1][0].bg, 47);
    EXPECT_EQ(grid[1][13].bg, 40);

    // Quit: exit status 0, and the terminal works as before.
    tmux.send("q");
    ASSERT_TRUE(tmux.wait_for([](const std::vector<std::string>& l) {
        for (const std::string& s : l)
            if (s.find("EXIT=0") != std::string::npos) return true;
        return false;
    })) << tmux.dump();
    tmux.send("stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' +; echo ''");
    tmux.send_key("Enter");
    ASSERT_TRUE(tmux.wait_for([](const std::vector<std::string>& l) {
        for (const std::string& s : l)
            if (s == "icanon+echo+") return true;
        return false;
    })) << tmux.dump();
}

}  // namespace
