// command.com /c LINE, run as a program: program lookup, redirections, exit
// statuses and messages.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include "tests/support/archive_writer.h"
#include "tests/support/support.h"

namespace {

// Runs command.com as a separate process and judges it from outside, by its standard output,
// standard error, exit status and the files left on disk. A test plants small shell scripts under
// DOS program names, in a host folder that stands for drive C: or in a PATH folder, then calls a
// helper that hands over the drives, current directory and PATH through the environment. A second
// fixture builds on the first and adds a drive A: made of a FAT image, a host folder or several
// joined, to check which programs may run. Error messages are compared as exact text, so rewording
// one in command.com means changing it here too.
class CommandCom : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test meets the scripts or output
    // files of another.
    support::TempDir tmp;
    std::string c_root, path_dir;
    // run() reads this at each call, so a test may replace it after SetUp, as the relative PATH
    // test does.
    std::string path_variable;  // PATH for the command

    // The planted folder comes first in PATH, ahead of the system folders that supply the tools
    // the scripts call, such as tr.
    void SetUp() override {
        c_root = tmp / "c";
        path_dir = tmp / "path";
        support::make_dirs(c_root + "/tq");
        support::make_dirs(path_dir);
        path_variable = path_dir + ":/usr/bin:/bin";
    }
    // The execute bit has to be set separately, as the host starts a #! script only when its file
    // has one.
    static void script(const std::string& host_path, const std::string& body) {
        support::write_file(host_path, "#!/bin/sh\n" + body);
        chmod(host_path.c_str(), 0755);
    }
    // Each element of words becomes its own argument after /c, so a one-element list passes a
    // whole DOS line, spaces and redirections included, as a single argument. The process starts
    // in tmp and not in the folder of C:, which lets tests tell whether command.com itself moves
    // to the DOS current directory.
    support::RunResult run(const std::vector<std::string>& words, const std::string& input = "",
                           const std::string& cwd = "C:\\TQ") {
        std::vector<std::string> argv = {support::bin("command.com"), "/c"};
        argv.insert(argv.end(), words.begin(), words.end());
        support::RunOptions options;
        options.env["DOS_DRIVE_C"] = c_root;
        options.env["DOS_CWD"] = cwd;
        options.env["PATH"] = path_variable;
        options.input = input;
        options.cwd = tmp.path();
        return support::run(argv, options);
    }
};

// Every step adds a candidate that must win over those already there, so the order of the steps is
// the order of precedence read backwards. The mixed case of file names and typed names shows that
// case plays no part in the match.
TEST_F(CommandCom, DotComComesBeforeDotExeAndTheCurrentDirectoryBeforePath) {
    script(path_dir + "/hello.exe", "echo path-exe\n");
    EXPECT_EQ(run({"hello"}).out, "path-exe\n");
    script(path_dir + "/HELLO.COM", "echo path-com\n");
    EXPECT_EQ(run({"hello"}).out, "path-com\n");
    // An .EXE in the current directory beats the .COM in PATH: the folder is decided first, and
    // the extension only within a folder.
    script(c_root + "/tq/Hello.Exe", "echo here-exe\n");
    EXPECT_EQ(run({"HELLO"}).out, "here-exe\n");
    script(c_root + "/tq/hello.com", "echo here-com\n");
    EXPECT_EQ(run({"Hello"}).out, "here-com\n");
    // A typed extension switches off the .COM preference, although hello.com now stands in the
    // same folder.
    EXPECT_EQ(run({"hello.exe"}).out, "here-exe\n");
}

// Both programs exist, so a failure here comes from where command.com looks and not from a missing
// file. OTHER is in PATH, which a name with a drive or directory must not fall back to.
TEST_F(CommandCom, ANameWithADriveOrDirectoryIsLookedForThereOnly) {
    script(c_root + "/bin/tool.exe", "echo tool\n");
    script(path_dir + "/other.exe", "echo other\n");
    EXPECT_EQ(run({"C:\\BIN\\TOOL"}).out, "tool\n");
    EXPECT_EQ(run({"..\\bin\\tool.exe"}).out, "tool\n");
    EXPECT_EQ(run({"C:\\BIN\\OTHER"}).err, "Bad command or file name\n");
    // A drive without a backslash means the current directory of that drive, here C:\TQ, and is
    // enough to keep PATH out of the search.
    EXPECT_EQ(run({"C:OTHER"}).err, "Bad command or file name\n");
    EXPECT_EQ(run({"TOOL"}).err, "Bad command or file name\n");
}

// DATA.TXT does exist, so the list also covers a file without a program's extension, its bare
// name, and a wildcard, all answered like a name that is not there.
TEST_F(CommandCom, AMissingProgramGivesTheDosMessageAndStatus1) {
    support::write_file(c_root + "/tq/data.txt", "not a program");
    for (const char* name : {"NOSUCH", "nosuch.exe", "DATA.TXT", "DATA", "A*B"}) {
        SCOPED_TRACE(name);
        support::RunResult r = run({name});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Bad command or file name\n");
    }
}

TEST_F(CommandCom, TheCommandsOutputRedirectionTakesTheMissingProgramsMessageToo) {
    support::make_dirs(c_root + "/out");
    // The redirection may stand after the name, after the arguments or before the name, and is
    // taken out of the line in each place.
    for (const char* line : {"NOSUCH > NUL", "NOSUCH -o C:\\TQ\\ >nul", ">NUL NOSUCH"}) {
        SCOPED_TRACE(line);
        support::RunResult r = run({line});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    support::RunResult r = run({"NOSUCH > C:\\OUT\\WHY.TXT"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(support::read_file(c_root + "/out/WHY.TXT"), "Bad command or file name\n");
    // An input redirection leaves the message on standard error; only an output redirection takes
    // it.
    r = run({"NOSUCH < C:\\TQ\\NUL"});
    EXPECT_EQ(r.err, "Bad command or file name\n");
}

TEST_F(CommandCom, ArgumentsPassUnchangedAndTheExitStatusIsTheProgramsNeverAShell) {
    script(path_dir + "/args.exe", "for a in \"$@\"; do echo \"[$a]\"; done\nexit 7\n");
    support::RunResult r = run({"ARGS -o C:\\TQ\\ $(touch\\ pwned) `x` ;&"});
    EXPECT_EQ(r.status, 7);
    EXPECT_EQ(r.out, "[-o]\n[C:\\TQ\\]\n[$(touch\\]\n[pwned)]\n[`x`]\n[;&]\n");
    // Both folders are checked because command.com starts in tmp while the program runs in the
    // folder of C:\TQ; a shell started at either point would leave its file in one of them.
    EXPECT_FALSE(support::exists(tmp / "pwned"));
    EXPECT_FALSE(support::exists(c_root + "/tq/pwned"));
    // The line may also come as several words.
    r = run({"args", "one", "two"});
    EXPECT_EQ(r.out, "[one]\n[two]\n");
}

TEST_F(CommandCom, TheProgramRunsInTheFolderOfTheCurrentDirectory) {
    script(path_dir + "/where.exe", "pwd; echo \"$DOS_CWD\"\n");
    support::RunResult r = run({"where"});
    char buf[PATH_MAX];
    // The temporary folder may be reached through a symbolic link, so the expected path is
    // resolved before it is compared with what pwd prints.
    ASSERT_NE(realpath((c_root + "/tq").c_str(), buf), nullptr);
    EXPECT_EQ(r.out, std::string(buf) + "\nC:\\TQ\n");
}

TEST_F(CommandCom, ARelativePathFolderIsTheOneWhereTheProgramWasFound) {
    // command.com starts in tmp, the program runs in C:\TQ's folder.
    script(path_dir + "/where.exe", "pwd\n");
    // A decoy: after the move to C:\TQ's folder, the relative "path/where.exe" names this script.
    // If the found name were not tied to the starting folder before the move, "wrong one" would be
    // printed.
    support::make_dirs(c_root + "/tq/path");
    script(c_root + "/tq/path/where.exe", "echo wrong one\n");
    path_variable = "path:/usr/bin:/bin";
    support::RunResult r = run({"where"});
    char buf[PATH_MAX];
    ASSERT_NE(realpath((c_root + "/tq").c_str(), buf), nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(buf) + "\n");
    EXPECT_EQ(r.err, "");
}

// NUL is the device whatever its case, directory or extension, so C:\TQ\Nul.Txt discards output as
// well.
TEST_F(CommandCom, OutputToNulIsDiscarded) {
    script(path_dir + "/noisy.exe", "echo noise; echo more noise\n");
    for (const char* line : {"noisy > NUL", "noisy >nul", "noisy >C:\\TQ\\Nul.Txt", ">NUL noisy"}) {
        SCOPED_TRACE(line);
        support::RunResult r = run({line});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
    }
    // The script lives in the PATH folder, so any file found under C: would be a NUL created by
    // mistake.
    EXPECT_TRUE(support::list_files(c_root).empty());
}

// The three writes cover creating with >, appending with >> through a path in another case, and >>
// to a file that does not exist yet, which creates it.
TEST_F(CommandCom, RedirectionsToDosPathsCreateAppendAndRead) {
    script(path_dir + "/say.exe", "echo \"$1\"\n");
    script(path_dir + "/upper.exe", "tr a-z A-Z\n");
    support::make_dirs(c_root + "/out");
    EXPECT_EQ(run({"say first > C:\\OUT\\Result.TXT"}).status, 0);
    EXPECT_EQ(run({"say second >>c:\\out\\result.txt"}).status, 0);
    EXPECT_EQ(run({"say third >> ..\\OUT\\NEW.TXT"}).status, 0);
    // Two names and not three: the second write found the first one's file despite the different
    // case. New files get upper-case names on the host, so Result.TXT becomes RESULT.TXT.
    EXPECT_EQ(support::list_files(c_root), (std::vector<std::string>{"out/NEW.TXT", "out/RESULT.TXT"}));
    EXPECT_EQ(support::read_file(c_root + "/out/RESULT.TXT"), "first\nsecond\n");
    EXPECT_EQ(support::read_file(c_root + "/out/NEW.TXT"), "third\n");
    support::RunResult r = run({"upper < C:\\OUT\\RESULT.TXT"});
    EXPECT_EQ(r.out, "FIRST\nSECOND\n");
    // A single > empties the existing file first, so neither "first" nor "second" survives.
    EXPECT_EQ(run({"say again >C:\\OUT\\RESULT.TXT"}).status, 0);
    EXPECT_EQ(support::read_file(c_root + "/out/RESULT.TXT"), "again\n");
}

TEST_F(CommandCom, RedirectionsThatCannotBeMadeStopTheCommand) {
    // The marker has an absolute path, so it would show up no matter which folder the script ran
    // in.
    script(path_dir + "/say.exe", "echo ran > '" + tmp.path() + "/ran'\n");
    support::write_file(c_root + "/tq/ro.txt", "keep");
    chmod((c_root + "/tq/ro.txt").c_str(), 0444);
    // Each line pairs a redirection or pipe that fails with everything expected on standard error.
    // An unmapped drive gives two lines, first the mapping error and then the usual creation
    // error.
    struct Case {
        const char* line;
        const char* err;
    } cases[] = {
        {"say < MISSING.TXT", "File not found\n"},
        {"say > C:\\NONE\\X.TXT", "File creation error\n"},
        {"say > RO.TXT", "Access denied\n"},
        {"say > A*.TXT", "File creation error\n"},
        {"say > Q:\\X.TXT", "DOS_DRIVE_Q is not set: drive Q: is not mapped\nFile creation error\n"},
        {"say >", "Syntax error\n"},
        {"say | more", "Pipes are not supported\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        support::RunResult r = run({c.line});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
    // One check after the loop covers all the cases, since any of them that ran the script would
    // leave the same marker.
    EXPECT_FALSE(support::exists(tmp / "ran"));
    EXPECT_EQ(support::read_file(c_root + "/tq/ro.txt"), "keep");
}

// The two failures have different statuses: 1 for a wrong call, 2 for a bad setting. The second
// call uses an upper-case /C and gets past the usage check, so the switch is accepted in either
// case.
TEST_F(CommandCom, WithoutSlashCOrWithBadSettingsNothingRuns) {
    support::RunResult r = support::run({support::bin("command.com")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "usage: command.com /c LINE\n");
    support::RunOptions options;
    options.env["DOS_DRIVE_C"] = tmp / "missing";
    options.env["DOS_CWD"] = "C:\\";
    r = support::run({support::bin("command.com"), "/C", "x"}, options);
    EXPECT_EQ(r.status, 2);
    // The / operator binds tighter than +, so the path is joined first and the message is built
    // around it.
    EXPECT_EQ(r.err,
              "DOS_DRIVE_C: " + tmp / "missing" + " does not exist (a host folder or a diskette image is needed)\n");
}

// Host programs that would leave a marker: a #! script and an ELF binary (a
// copy of touch), each named as a DOS program, on a FAT image, in host
// folders, and joined with '+'. None of the image's ever runs; a folder's
// runs only with DOS_HOST_PROGRAMS=1.
class HostPrograms : public CommandCom {
protected:
    std::string img, folder;  // an image and a host folder holding the same programs

    // The base SetUp must come first, because it sets the folders and PATH that run_on() uses.
    // GTEST_SKIP returns from here and keeps the test body from running, so no test sees an unset
    // img.
    void SetUp() override {
        CommandCom::SetUp();
        if (!support::have_mtools()) GTEST_SKIP() << "mtools is not installed";
        std::string files = tmp / "img-files";
        folder = tmp / "folder";
        // The same programs go into the image's source folder and into the host folder, so a
        // different outcome can only come from the kind of drive.
        for (const std::string& f : {files, folder}) {
            script(f + "/TQSET.EXE", "touch \"$1\"\n");
            support::write_file(f + "/TOUCH.EXE", support::read_file("/usr/bin/touch"));
            chmod((f + "/TOUCH.EXE").c_str(), 0755);
        }
        // Only the image gets this third program. It needs no chmod, as a FAT file system stores
        // no execute bit.
        support::write_file(files + "/SUB/TQSET.COM", support::read_file(files + "/TQSET.EXE"));
        img = tmp / "disk.img";
        ASSERT_TRUE(support::make_fat_image(img, files));
    }
    // command.com /c LINE with drive A: (C: as the fixture has it).
    support::RunResult run_on(const std::string& drive_a, const std::string& cwd, const std::string& line,
                              const std::map<std::string, std::string>& env) {
        support::RunOptions options;
        options.env = {{"DOS_DRIVE_A", drive_a},
                       {"DOS_DRIVE_C", c_root},
                       {"DOS_CWD", cwd},
                       {"PATH", path_variable},
                       {"TMPDIR", tmp / "tmpdir"}};
        // Applied last, so a caller's value replaces any default set above.
        for (const auto& [name, value] : env) options.env[name] = value;
        options.cwd = tmp.path();
        support::make_dirs(tmp / "tmpdir");
        return support::run({support::bin("command.com"), "/c", line}, options);
    }
};

TEST_F(HostPrograms, AnImagesNeverRunAFoldersOnlyWhenAskedFor) {
    struct Case {
        const char* name;
        const char* drive_a;  // "image", "folder", or joined: "image+folder" ...
        const char* cwd;
        const char* program;  // the line's program; the marker follows
        const char* setting;  // DOS_HOST_PROGRAMS; "" unsets it
        const char* refused;  // the program as the line names it; null: it runs
    } cases[] = {
        {"a script on an image", "image", "A:\\", "A:\\TQSET", "1", "TQSET.EXE"},
        {"an ELF on an image", "image", "A:\\", "A:\\TOUCH.EXE", "1", "TOUCH.EXE"},
        {"a script in an image's folder", "image", "C:\\TQ", "A:\\SUB\\TQSET", "1", "TQSET.COM"},
        {"found in the image's current directory", "image", "A:\\SUB", "tqset", "1", "TQSET.COM"},
        {"the image's part of a joined drive", "folder+image", "A:\\", "TQSET", "1", "TQSET.EXE"},
        {"the image's part, the folder first", "image+folder", "A:\\", "A:\\SUB\\TQSET", "1", "TQSET.COM"},
        // One image makes the whole drive a diskette's: its folder's programs do not run either.
        {"the folder's part of a joined drive", "image+folder", "A:\\", "A:\\TOUCH", "1", "TOUCH.EXE"},
        {"an image's, without the setting", "image", "A:\\", "A:\\TQSET", "", "TQSET.EXE"},
        {"a script in a folder, without the setting", "folder", "A:\\", "TQSET", "", "TQSET.EXE"},
        {"an ELF in a folder, set to 0", "folder", "A:\\", "A:\\TOUCH", "0", "TOUCH.EXE"},
        {"a script in a folder", "folder", "A:\\", "TQSET", "1", nullptr},
        {"an ELF in a folder", "folder", "C:\\TQ", "A:\\TOUCH.EXE", "1", nullptr},
        {"folders joined", "folder+c", "A:\\", "TQSET", "1", nullptr},
    };
    // Numbers the markers ran-0, ran-1 and so on, so a case is never judged by the marker of an
    // earlier one.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string drive_a, kinds = c.drive_a;
        // Splits kinds at '+' and puts the real paths together again with '+'. For "image+folder"
        // the first pass finds plus at 5 and takes "image"; the second starts at 6, finds no '+',
        // uses the length 12 and takes "folder"; at is then 13 and the loop ends.
        for (size_t at = 0, plus; at <= kinds.size(); at = plus + 1) {
            plus = kinds.find('+', at);
            if (plus == std::string::npos) plus = kinds.size();
            std::string part = kinds.substr(at, plus - at);
            drive_a += (drive_a.empty() ? "" : "+") + (part == "image" ? img : part == "folder" ? folder : c_root);
        }
        std::string marker = tmp / ("ran-" + std::to_string(n++));
        support::RunResult r =
            run_on(drive_a, c.cwd, std::string(c.program) + " " + marker, {{"DOS_HOST_PROGRAMS", c.setting}});
        EXPECT_EQ(r.out, "");
        // A refusal is checked three ways: status, message and absent marker. The message names
        // the file that was found, extension included, and not what was typed.
        if (c.refused) {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "Cannot run " + std::string(c.refused) + ": it is not a DOS program\n");
            EXPECT_FALSE(support::exists(marker));
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(support::exists(marker));
        }
        // Holds for both outcomes: whatever command.com unpacks under TMPDIR must be gone when it
        // exits.
        EXPECT_EQ(support::list_dir(tmp / "tmpdir"), std::vector<std::string>());
    }
}

// The refusal is command.com's own line, not the command's output: a
// redirection neither takes it nor is made by a program that never runs...
TEST_F(HostPrograms, TheRefusalStaysOnStandardErrorWhateverTheRedirection) {
    for (const char* redirection : {"> NUL", "> C:\\TQ\\OUT.TXT", "< C:\\TQ\\NUL"}) {
        SCOPED_TRACE(redirection);
        support::RunResult r = run_on(img, "A:\\", "TQSET " + tmp / "ran" + " " + redirection, {});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "Cannot run TQSET.EXE: it is not a DOS program\n");
    }
    EXPECT_FALSE(support::exists(tmp / "ran"));
    // ... which were made before it, as DOS makes them before the program runs.
    EXPECT_EQ(support::read_file(c_root + "/tq/OUT.TXT"), "");
}

// While command.com holds an image's files, a host program of a folder
// (which runs) sees none of them with an execute bit, whatever they were
// when imaged.
TEST_F(HostPrograms, TheFilesOfAnImageCarryNoExecuteBit) {
    // The first find counts the programs and the second lists files with any execute bit. The
    // expected output is just "3", for TQSET.EXE, TOUCH.EXE and SUB\TQSET.COM; the count proves
    // the files were there, so the empty second part means something.
    script(c_root + "/LIST.COM",
           "find \"$TMPDIR\" -type f -name '*.[EC][XO][EM]' | wc -l\n"
           "find \"$TMPDIR\" -type f -perm /0111\n");
    support::RunResult r = run_on(img, "A:\\", "C:\\LIST", {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(HostPrograms, AMalformedSettingIsASettingErrorAndNothingRuns) {
    // The value is compared as text and not read as a number, so "01" and a 1 with a space on
    // either side are refused too.
    for (const char* value : {"yes", "2", "01", " 1", "1 "}) {
        SCOPED_TRACE(value);
        // Uses the host folder, where the program would run with the value 1, so it is the
        // malformed value that stops it.
        support::RunResult r = run_on(folder, "A:\\", "TQSET " + tmp / "ran", {{"DOS_HOST_PROGRAMS", value}});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "DOS_HOST_PROGRAMS: malformed value \"" + std::string(value) +
                             "\" (1 runs host programs found on host folders, 0 or nothing refuses them)\n");
    }
    EXPECT_FALSE(support::exists(tmp / "ran"));
}

// command.com runs once for every DOS program: at its start it loads no
// terminal library (it draws no screen) and no libarchive, which it loads
// only to read an archive that is a drive's disk.
TEST_F(CommandCom, ItLoadsTheArchiveLibraryOnlyToReadAnArchiveAndNoTerminalLibrary) {
    support::RunOptions trace;
    // Makes the dynamic loader print the libraries and exit before main, which is why a call
    // without /c gives status 0 here and not the usage error.
    trace.env["LD_TRACE_LOADED_OBJECTS"] = "1";
    support::RunResult r = support::run({support::bin("command.com")}, trace);
    ASSERT_EQ(r.status, 0) << r.err;
    // Proves that the listing was really printed; without it, the searches below would pass on
    // empty output.
    ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    for (const char* lib : {"libarchive", "libncurses", "libtinfo", "libxml2", "libicu"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " in\n" << r.out;

    // The second half needs the library for real: drive A: is a zip, and the redirection reads a
    // file inside it.
    support::write_file(tmp / "kit.zip",
                        archives::write_archive("zip", {{"IN.TXT", "from the zip\r\n"}, {"SUB/B.TXT", "b"}}));
    script(c_root + "/tq/SHOW.COM", "cat\n");
    support::RunOptions options;
    options.env["DOS_DRIVE_A"] = tmp / "kit.zip";
    options.env["DOS_DRIVE_C"] = c_root;
    options.env["DOS_CWD"] = "C:\\TQ";
    // SHOW.COM is a script in a host folder, so it needs this setting to run.
    options.env["DOS_HOST_PROGRAMS"] = "1";
    options.env["TMPDIR"] = tmp / "tmpdir";
    options.cwd = tmp.path();
    support::make_dirs(tmp / "tmpdir");
    r = support::run({support::bin("command.com"), "/c", "show < A:\\IN.TXT"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "from the zip\r\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(support::list_dir(tmp / "tmpdir"), std::vector<std::string>());
}

// An empty line after /c is a valid command that succeeds, unlike a call without /c, which is a
// usage error.
TEST_F(CommandCom, AnEmptyLineDoesNothing) {
    support::RunResult r = run({""});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
}

}  // namespace
