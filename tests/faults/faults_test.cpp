// Faults made to happen for real: a full disk, an unreadable diskette file, a
// missing parent directory, an unpacker that crashes or hangs up its output,
// signals while fontinst owns the terminal, and a terminal resized under a
// menu and a field. Each test checks what the user sees and what is on disk.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/pty_terminal.h"
#include "tests/support/support.h"

namespace {

using support::RunOptions;
using support::RunResult;

std::string sh_quote(const std::string& s) { return support::shell_quote(s); }

long long file_size(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// A merged diskette set in tmp/hd (every diskette in one folder, so that no
// disk change is needed) and an empty drive C: in tmp/c.
struct Installer {
    support::TempDir tmp;
    std::string hd = tmp / "hd";
    std::string c = tmp / "c";
    std::string f = tmp / "f";

    explicit Installer(const std::vector<std::string>& sizes = {}) {
        support::make_dirs(c);
        support::make_dirs(f);
        std::vector<std::string> argv = {support::bin("tabrix-disks"), "--merged"};
        for (const std::string& s : sizes) {
            argv.push_back("--size");
            argv.push_back(s);
        }
        argv.push_back(hd);
        RunResult r = support::run(argv);
        EXPECT_EQ(r.status, 0) << r.err;
    }

    // tqinstal from A:\ with the keys given; `limits` is shell text run
    // before it (ulimit, trap).
    RunResult run(const std::vector<std::string>& args, const std::string& keys, const std::string& limits = "") const {
        std::string command = limits + " exec " + sh_quote(support::bin("tqinstal"));
        for (const std::string& a : args) command += " " + sh_quote(a);
        RunOptions o;
        o.cwd = hd;
        o.input = keys;
        o.env = {{"DOS_DRIVE_A", hd},
                 {"DOS_DRIVE_C", c},
                 {"DOS_DRIVE_F", f},
                 {"DOS_CWD", "A:\\"},
                 {"COMSPEC", support::bin("command.com")}};
        return support::run({"/bin/sh", "-c", command}, o);
    }

    // The host name of a file in the set (tabrix-disks may write it in
    // either case).
    std::string disk_file(const std::string& name) const {
        for (const std::string& f : support::list_files(hd))
            if (strcasecmp(f.c_str(), name.c_str()) == 0) return hd + "/" + f;
        return hd + "/" + name;
    }
    std::string installed(const std::string& name) const {
        for (const std::string& f : support::list_files(c + "/TQ"))
            if (strcasecmp(f.c_str(), name.c_str()) == 0) return c + "/TQ/" + f;
        return c + "/TQ/" + name;
    }
};

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(InstallerFaults, FullDiskDuringACopyEndsWithCannotCopyAndKeepsWhatWasWritten) {
    // tqsetup.hfc is far larger than the 64 KiB the file size limit lets any
    // file grow to; everything before it is small.
    Installer m({"tqsetup.hfc=200000"});
    // dash counts ulimit -f in 512-byte blocks; SIGXFSZ ignored, so the write
    // comes back short as on a full disk.
    RunResult r = m.run({"C:\\TQ"}, "xy", "trap '' XFSZ; ulimit -f 128;");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(ends_with(r.out, "  tqsetup.hfc  ->  C:\\TQ\\tqsetup.hfc\n\nCannot copy to C:\\TQ\\tqsetup.hfc\n"))
        << r.out;
    // The files installed before it stay whole; the target keeps the part copied.
    EXPECT_EQ(support::read_file(m.installed("tq.cnf")), support::read_file(m.disk_file("tq.cnf")));
    std::string part = support::read_file(m.installed("tqsetup.hfc"));
    std::string source = support::read_file(m.disk_file("tqsetup.hfc"));
    EXPECT_GT(part.size(), 0u);
    EXPECT_LE(part.size(), 65536u);
    EXPECT_EQ(part, source.substr(0, part.size()));
    EXPECT_EQ(r.out.find("Now installing Tabrix Disk 2"), std::string::npos);
}

TEST(InstallerFaults, ASourceThatCannotBeReadEndsWithCannotRead) {
    Installer m;
    // Opening works, reading fails (EIO at offset 0 of a process's memory).
    // A link is followed only inside its drive, so A: is the host's root and
    // the set lies in a folder that DOS can name.
    char folder[] = "/tmp/tqXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    struct Gone {
        const char* path;
        ~Gone() { std::filesystem::remove_all(path); }
    } gone{folder};
    std::string set = std::string(folder) + "/HD";
    std::string cnf = set + "/" + m.disk_file("tq.cnf").substr(m.hd.size() + 1);
    ASSERT_EQ(rename(m.hd.c_str(), set.c_str()), 0);
    ASSERT_EQ(unlink(cnf.c_str()), 0);
    ASSERT_EQ(symlink("/proc/self/mem", cnf.c_str()), 0);
    RunOptions o;
    o.input = "xy";
    o.env = {{"DOS_DRIVE_A", "/"},
             {"DOS_DRIVE_C", m.c},
             {"DOS_CWD", std::string("A:") + folder + "/HD"},
             {"COMSPEC", support::bin("command.com")}};
    RunResult r = support::run({support::bin("tqinstal"), "C:\\TQ"}, o);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(ends_with(r.out, "Cannot read file tq.cnf\n")) << r.out;
    EXPECT_EQ(file_size(m.installed("tq.cnf")), 0);  // created, nothing copied
}

TEST(InstallerFaults, ALinkFileThatCannotBeWrittenIsRemovedAgain) {
    Installer m;
    // No file may grow beyond 0 bytes: the link file is made, its name not written.
    RunResult r = m.run({"C:\\TQ", "F:\\TQLINK/L"}, "x", "trap '' XFSZ; ulimit -f 0;");
    EXPECT_TRUE(ends_with(r.out, "To proceed, press any key...\nCannot create C:\\TQ\\tqlink.dir\n")) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(file_size(m.c + "/TQ/TQLINK.DIR"), -1);
    EXPECT_TRUE(support::list_files(m.c).empty());
    // So the primary directory can still be installed into.
    r = m.run({"C:\\TQ", "F:\\TQLINK/L"}, "xy");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(support::read_file(m.c + "/TQ/TQLINK.DIR"), "F:\\TQLINK");
}

// The diskette is also the destination, under another letter or below it:
// every plain file is open on A: when it would be created over on C:, which
// fails as DOS with SHARE fails it, and the diskette keeps its bytes.
struct SameFolder {
    const char* name;
    const char* below;  // where the set lies below drive C:
    const char* dest;
};

TEST(InstallerFaults, ADisketteThatIsAlsoTheDestinationIsNeverEmptied) {
    const SameFolder cases[] = {{"one folder under two letters", "", "C:\\"},
                                {"the set below the destination's drive", "/SET", "C:\\SET"}};
    for (const SameFolder& c : cases) {
        SCOPED_TRACE(c.name);
        Installer m;
        std::string drive_c = *c.below ? m.tmp / "drive-c" : m.hd, set = drive_c + c.below;
        if (*c.below) {
            support::make_dirs(drive_c);
            ASSERT_EQ(rename(m.hd.c_str(), set.c_str()), 0);
        }
        std::map<std::string, std::string> before;
        for (const std::string& f : support::list_files(set)) before[f] = support::read_file(set + "/" + f);
        RunOptions o;
        o.input = "xy";
        o.env = {{"DOS_DRIVE_A", set},
                 {"DOS_DRIVE_C", drive_c},
                 {"DOS_CWD", "A:\\"},
                 {"COMSPEC", support::bin("command.com")}};
        RunResult r = support::run({support::bin("tqinstal"), c.dest, "/T"}, o);
        std::string target = std::string(c.dest) + (*c.below ? "\\" : "") + "tq.cnf";
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(ends_with(r.out, "Cannot copy to " + target + "\n")) << r.out;
        for (const auto& [name, bytes] : before) {
            SCOPED_TRACE(name);
            EXPECT_EQ(support::read_file(set + "/" + name), bytes);
        }
    }
}

// A FIFO standing as a diskette file is no file: it cannot be opened, and
// nothing waits for a writer that never comes.
TEST(InstallerFaults, AFifoOnTheDisketteIsAFileThatCannotBeOpened) {
    Installer m;
    std::string cnf = m.disk_file("tq.cnf");
    ASSERT_EQ(unlink(cnf.c_str()), 0);
    ASSERT_EQ(mkfifo(cnf.c_str(), 0644), 0);
    RunOptions o;
    o.input = "xy";
    o.timeout_seconds = 20;
    o.env = {
        {"DOS_DRIVE_A", m.hd}, {"DOS_DRIVE_C", m.c}, {"DOS_CWD", "A:\\"}, {"COMSPEC", support::bin("command.com")}};
    RunResult r = support::run({support::bin("tqinstal"), "C:\\TQ"}, o);
    // As for a file missing from the diskette: the disk is asked for again,
    // until the keys end.
    EXPECT_EQ(r.status, 130) << r.out << r.err;
    EXPECT_NE(r.out.find("Cannot open file tq.cnf\n\nInsert Tabrix Disk 1 in drive A - Press any key to continue..."),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(ends_with(r.err, support::timed_out_marker));
    EXPECT_FALSE(support::exists(m.installed("tq.cnf")));
}

TEST(InstallerFaults, ADestinationWhoseParentIsMissingIsNotCreated) {
    Installer m;
    RunResult r = m.run({"C:\\NOSUCH\\TQ"}, "x");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(ends_with(r.out, "To proceed, press any key...\nCannot create C:\\NOSUCH\\TQ\n")) << r.out;
    EXPECT_TRUE(support::list_files(m.c).empty());
}

// A packed file replaced by a script: the command processor starts, the
// "unpacker" fails in its own way.
struct BrokenUnpacker {
    const char* name;
    const char* script;
};

TEST(InstallerFaults, AnUnpackerThatCrashesOrHangsUpItsOutputIsReportedAndPassedOver) {
    const BrokenUnpacker cases[] = {
        {"crash", "#!/bin/sh\nkill -SEGV $$\n"},
        {"output hung up", "#!/bin/sh\nexec >&- 2>&-\necho lost\nkill -PIPE $$\n"},
        {"killed", "#!/bin/sh\nkill -KILL $$\n"},
    };
    for (const BrokenUnpacker& c : cases) {
        SCOPED_TRACE(c.name);
        Installer m;
        std::string packed = m.disk_file("tqpcf.exe");
        support::write_file(packed, c.script);
        chmod(packed.c_str(), 0755);
        RunResult r = m.run({"C:\\TQ"}, "xy");
        // The last member's line; the installation goes on to the end, and
        // does not call itself complete.
        EXPECT_NE(
            r.out.find("  tqprint3.pcf ->  C:\\TQ\\tqprint3.pcf\n\nCannot copy to C:\\TQ\\tqprint3.pcf\n  tq.cnf"),
            std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("\nTabrix is not completely installed in C:\\TQ.  Remove Tabrix Disk 2 from drive A.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.out.find("Tabrix is installed"), std::string::npos) << r.out;
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(file_size(m.installed("tqprint3.pcf")), -1);
        EXPECT_EQ(support::read_file(m.installed("tq.hfc")), support::read_file(m.disk_file("tq.hfc")));
    }
}

TEST(InstallerFaults, AFullDiskWhileUnpackingIsReportedAndPassedOver) {
    // tq.ovl, unpacked from TQOVL.EXE, cannot be written whole.
    Installer m({"tq.ovl=300000"});
    RunResult r = m.run({"C:\\TQ"}, "xy", "trap '' XFSZ; ulimit -f 256;");
    EXPECT_NE(r.out.find("  tq.ovl       ->  C:\\TQ\\tq.ovl\n\nCannot copy to C:\\TQ\\tq.ovl\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Tabrix is not completely installed in C:\\TQ."), std::string::npos) << r.out;
    EXPECT_EQ(r.status, 1);
}

TEST(InstallerFaults, MembersLostToAFullDiskAreEachReportedThoughTheLastIsThere) {
    // Two of the ten database files do not fit; the unpacker goes on with the
    // others, so the last member is there.
    Installer m({"tqitems.dbf=300000", "tqprices.ndx=300000"});
    RunResult r = m.run({"C:\\TQ", "/T"}, "xy", "trap '' XFSZ; ulimit -f 256;");
    EXPECT_NE(r.out.find("  tqstates.ndx ->  C:\\TQ\\tqstates.ndx\n"
                         "\nCannot copy to C:\\TQ\\tqitems.dbf\n"
                         "\nCannot copy to C:\\TQ\\tqprices.ndx\n"
                         "  tqtutor.rp1 "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(file_size(m.installed("tqitems.dbf")), -1);
    EXPECT_GT(file_size(m.installed("tqstates.ndx")), 0);
    EXPECT_NE(r.out.find("\nTabrix is not completely installed in C:\\TQ.  Remove Tabrix Disk 2 from drive A.\n\n"
                         "Mend the cause of the messages above and install again.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 1);
}

#if TABRIX_HAVE_VTERM

#if defined(__SANITIZE_ADDRESS__)
const bool sanitized = true;
#else
const bool sanitized = false;
#endif

// fontinst on a font disk in a pseudo-terminal; a shell around it prints
// the terminal's mode once it has ended.
struct FontinstTerminal {
    support::TempDir tmp;
    std::string disk = tmp / "font";
    std::string cdrive = tmp / "c";

    FontinstTerminal() {
        support::make_dirs(cdrive + "/FONTS");
        RunResult r = support::run({support::bin("tabrix-disks"), "--font-disk", disk});
        EXPECT_EQ(r.status, 0) << r.err;
    }

    support::TerminalProgram program(bool then_show_mode) const {
        support::TerminalProgram p;
        if (then_show_mode)
            p.argv = {"/bin/sh", "-c",
                      sh_quote(support::bin("fontinst")) +
                          "; echo \"status $?\"; stty -a | tr ' ' '\\n' | "
                          "grep -x -e '-*icanon' -e '-*echo' | tr '\\n' ' '; "
                          "echo MODE-END; exec sleep 600"};
        else
            p.argv = {support::bin("fontinst")};
        p.cwd = disk;
        p.env = {{"DOS_DRIVE_A", disk},
                 {"DOS_DRIVE_C", cdrive},
                 {"DOS_CWD", "A:\\"},
                 {"COMSPEC", support::bin("command.com")}};
        return p;
    }
};

// Up to the main menu: title, disk prompt, a key.
void to_main_menu(support::PtyTerminal& t) {
    ASSERT_TRUE(t.wait_for_text("Press any key to continue")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("x");
    ASSERT_TRUE(t.wait_for_text("Destination")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
}

TEST(FontinstFaults, ASignalWhileFullScreenRestoresTheTerminalAndLeavesTheLastScreen) {
    for (int sig : {SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        FontinstTerminal f;
        support::PtyTerminal t(f.program(true));
        ASSERT_NO_FATAL_FAILURE(to_main_menu(t));
        std::vector<pid_t> kids;
        ASSERT_TRUE(t.wait_for([&] { return !(kids = support::children_of(t.pid())).empty(); }));
        ASSERT_EQ(kids.size(), 1u);
        kill(kids[0], sig);
        ASSERT_TRUE(t.wait_for_text("MODE-END")) << t.screen().text();
        std::string text = t.screen().text();
        // The terminal's own mode: canonical input and echo are back.
        EXPECT_NE(text.find("icanon echo MODE-END"), std::string::npos) << text;
        // Under AddressSanitizer a crash signal goes on to the sanitizer's
        // own handler, whose report ends the program and covers the screen.
        if (sanitized && (sig == SIGSEGV || sig == SIGABRT)) continue;
        EXPECT_NE(text.find("status " + std::to_string(128 + sig)), std::string::npos) << text;
        EXPECT_FALSE(t.alternate_screen());
        EXPECT_TRUE(t.cursor_visible());
        // The last screen stays as plain text: the menu and its description.
        EXPECT_NE(text.find("Destination  Select  Quit"), std::string::npos) << text;
        EXPECT_NE(text.find("Specify destination directory for font information file"), std::string::npos) << text;
    }
}

TEST(FontinstFaults, AResizeDuringTheMenuAndTheFieldRedrawsAndEditingGoesOn) {
    FontinstTerminal f;
    support::PtyTerminal t(f.program(false));
    ASSERT_NO_FATAL_FAILURE(to_main_menu(t));

    // The menu: too small, then large again.
    t.resize(20, 60);
    ASSERT_TRUE(t.wait_for_text("Make the terminal at least 80 x 25")) << t.screen().text();
    t.resize(25, 80);
    ASSERT_TRUE(t.wait_for_text("Specify destination directory for font information file")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    // Destination still highlighted: its cells unlike the gap after it.
    EXPECT_NE(t.cell(1, 0).bg, t.cell(1, 12).bg);
    t.send("\x1b[C");  // Right: Select
    ASSERT_TRUE(t.wait_for_text("Select file to retrieve")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("\x1b[D");  // back to Destination
    ASSERT_TRUE(t.wait_for_text("Specify destination directory")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());

    // The field: half a path typed, a resize, the rest typed.
    t.send("\r");
    ASSERT_TRUE(t.wait_for_text("Destination directory:")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("C:\\FO");
    ASSERT_TRUE(t.wait_for_text("Destination directory: C:\\FO")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.resize(24, 80);
    ASSERT_TRUE(t.wait_for_text("Make the terminal at least 80 x 25")) << t.screen().text();
    t.resize(25, 80);
    ASSERT_TRUE(t.wait_for_text("Destination directory: C:\\FO")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    EXPECT_EQ(t.cursor_row(), 1);
    EXPECT_EQ(t.cursor_col(), 28);
    t.send("NTS\r");
    // Accepted: the menu comes back and Select no longer asks for a destination.
    ASSERT_TRUE(t.wait_for_text("Specify destination directory for font information file")) << t.screen().text();
    ASSERT_TRUE(t.wait_idle());
    t.send("s");
    ASSERT_TRUE(t.wait_for_text("Select file to retrieve")) << t.screen().text();
    EXPECT_FALSE(t.contains("You must first select a destination."));
}

#endif

}  // namespace
