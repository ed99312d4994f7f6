// What the installer tests share: a sample diskette set, drive C:, a run of
// the installer, and the texts it prints.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/pty_terminal.h"
#include "tests/support/support.h"

namespace installer {

// The installer's texts for a source drive A:.
std::string instructions(const std::vector<std::string>& args);
std::string now_installing(int disk, const std::string& dest);
std::string prompt(int disk);
std::string line(const std::string& name, const std::string& target);
std::string closing(const std::string& dest, int disk);
// The closing messages when files of the installation are missing.
std::string closing_incomplete(const std::string& dest, int disk);
// A whole transcript whose installation misses files: `report` follows the
// listing lines `after`, and the closing messages say so.
std::string with_report(const std::string& transcript, const std::string& after, const std::string& report,
                        const std::string& dest, int disk);

// Listing lines of the packed files' members, in the file table's order.
extern const std::vector<std::string> tqexe, tqset, tqpcf, tqovl, tqrt, tqctr, tqtut;
std::string lines(const std::vector<std::string>& members, const std::string& dest_path);

// The output of a whole installation that meets no failure.
struct Expected {
    std::vector<std::string> args;
    std::string dest;       // as typed
    std::string dest_path;  // with its backslash
    bool runtime = false, tutorial = false, two_disk = false;
    bool config = true;         // tq.cnf is listed
    std::string config_target;  // default: dest_path + "tq.cnf"
    bool unin = true;           // tqunin.dbf is listed (with runtime)
};
std::string transcript(const Expected& run);
// No switches but those in args; dest_path follows from dest.
Expected simple(const std::vector<std::string>& args, const std::string& dest);

// How often `what` occurs in text (overlaps counted).
size_t count_of(const std::string& text, const std::string& what);

// A machine with a diskette set in tmp/disks and an empty drive C: in tmp/c.
// Drive A: is tmp/a, holding the files of the diskette in the drive, unless
// the set is merged into one folder.
struct Machine {
    support::TempDir tmp;
    std::string disks;    // the set's folder
    std::string c;        // drive C:
    std::string f;        // drive F:, for link directories
    std::string drive_a;  // DOS_DRIVE_A
    bool merged = false;
    std::vector<std::string> tool_args;  // what the set was written with

    // Writes the set with the tool's options; the tool's failures fail the test.
    explicit Machine(const std::vector<std::string>& tool_args = {});

    // Puts diskette n (1-3) into drive A:.
    void insert(int disk) const;
    // The installer with these arguments and keys, from A:\.
    support::RunResult install(const std::vector<std::string>& args, const std::string& keys,
                               support::RunOptions options = support::RunOptions()) const;
    // The installer with the first key given, then at each diskette prompt the
    // next diskette of the list is inserted and a key pressed; after the list
    // the keys end.
    support::RunResult install_changing(const std::vector<std::string>& args, const std::vector<int>& disks_at_prompts,
                                        const std::string& first_key = "x") const;
    // A file of the set, wherever it lies.
    std::string disk_file(const std::string& name) const;
};

// What the set as images needs that may be missing here (DOSBox, mtools,
// the DOS programs built with nasm); empty when nothing is.
std::string dos_images_missing();
// The set's three diskettes as FAT images m.tmp/disk1.img ... disk3.img, in
// order. A diskette's files never run on the host, so its packed files are
// the DOS programs of the same set (the same members with the same dates,
// run in DOSBox), the installer only the name it looks for. A file named in
// `renamed` (lower case) goes on its image under the name given.
std::vector<std::string> set_as_images(const Machine& m, const std::map<std::string, std::string>& renamed = {});

// Everything the set would install, unpacked by hand from the disks into
// a folder: plain files copied, packed files run with -o.
void reference_tree(const Machine& m, const std::string& into);

// Expects the files of `expected` (relative names) to be in `dir` with the
// same contents and time stamps as in `from`.
void expect_same_files(const std::string& from, const std::string& dir, const std::vector<std::string>& names);
// Expects `dir` to hold the files of the reference tree `ref` and no others,
// names compared without regard to case, each byte for byte.
void expect_installed_as(const std::string& ref, const std::string& dir);

// The text with insertions[i] put after the i-th "..." (the end of a
// prompt at which a key is waited for): what the machine says on standard
// error at each key wait, seen in the same terminal.
std::string after_each_wait(std::string text, const std::vector<std::string>& insertions);
// The line at a key wait while drive A: holds several disks ("disk 1 of 3 —
// disk1"), on the terminal below the prompt, and the line after Ctrl-F4.
std::string disk_in_drive_line(const std::string& disk);
std::string ctrl_f4_line(const std::string& disk);
// A terminal's bytes with the machine's notes below a waiting prompt as
// plain lines: each note's start (room made below the prompt, the cursor
// moved there) and the move to the end of the notes after the key become a
// new line, the cursor's way back behind the prompt nothing; carriage
// returns dropped. Any other escape sequence stays.
std::string notes_as_lines(const std::string& bytes);

// The keys of a run whose drive A: is the file `drive`: a key at the
// instructions; at the first "Insert Tabrix Disk 2" prompt `drive` is made
// the file `next` (a hard link) and a key pressed; at the second the keys end.
void swap_at_disk_2_prompt(support::RunOptions* o, const std::string& drive, const std::string& next);
// In a terminal at the instructions: a key, then at the Disk 2 and Disk 3
// prompts Ctrl-F4 and a key. False, with the failure added, when a prompt
// did not come.
bool answer_disk_prompts_with_ctrl_f4(support::PtyTerminal& t);

// A terminal's bytes without their carriage returns, for a failure's text.
std::string without_returns(const std::string& s);

// Host name of a DOS-named file in a folder, found without regard to case.
std::string find_name(const std::string& folder, const std::string& name);

}  // namespace installer
