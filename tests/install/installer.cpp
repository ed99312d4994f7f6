/*
 * Runs the tqinstal program against a freshly made set of diskettes and supplies the text and
 * files that tests expect from it. A Machine has tabrix-disks build the set in a temporary folder,
 * lets host folders stand for the drives, and passes them to the program in DOS_ variables. The
 * expected output is joined from small text builders, in the order the program prints, by
 * transcript(). Disks are changed during a run by swapping hard links under an unchanged path,
 * always before the key that answers the prompt is sent. Other helpers build diskette images,
 * reduce terminal output to plain lines and compare installed files with a reference.
 */
#include "tests/install/installer.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>

#include "tests/support/terminal_screen.h"

namespace installer {

// The command is echoed with its arguments as given, so {"C:\TQ", "/R"} yields "      tqinstal
// C:\TQ /R". The text ends at the key wait without a line end; callers add the one that follows
// the key.
std::string instructions(const std::vector<std::string>& args) {
    std::string echo = "      tqinstal";
    for (const auto& a : args) echo += " " + a;
    return "        Tabrix Relational Report Writer - Version 4.0 Installation\n\n"
           "------------------ READ THESE INSTRUCTIONS CAREFULLY -----------------\n\n"
           "This procedure installs Tabrix from the current diskette drive, A, onto the\n"
           "drive you specify.  You have entered the installation command as follows:\n\n" +
           echo +
           "\n\nPlease compare your command to this sample command, which installs Tabrix\n"
           "from the current drive into the TQ directory on the C drive:\n\n"
           "      TQINSTAL C:\\TQ /C /R /T\n\n"
           "The C, R, T and L switches have the following effects:\n"
           "       C - DON'T install the configuration file if one exists\n"
           "       R - DO install the Tabrix Runtime program\n"
           "       T - DO install the Tabrix tutorial database files\n"
           "       L - DO install the configuration file TQ.CNF in a link directory \n\n"
           "To start over, press CTRL and C together; you may retype your command\n"
           "in upper or lower case, using any combination of switches.\n\n\n"
           "To proceed, press any key...";
}

std::string now_installing(int disk, const std::string& dest) {
    return "\n\nNow installing Tabrix Disk " + std::to_string(disk) + " in " + dest + "\n\n";
}

// There is no line end here either: the cursor waits behind the dots, and now_installing() opens
// with the line ends that follow the key.
std::string prompt(int disk) {
    return "\nInsert Tabrix Disk " + std::to_string(disk) + " in drive A - Press any key to continue...";
}

// Twelve columns fit the longest 8.3 name, eight characters, a dot and three more, so the arrows
// line up; tq.exe is followed by six spaces of padding.
std::string line(const std::string& name, const std::string& target) {
    char buf[256];
    snprintf(buf, sizeof buf, "  %-12s ->  %s\n", name.c_str(), target.c_str());
    return buf;
}

std::string closing(const std::string& dest, int disk) {
    return "\nTabrix is installed in " + dest + ".  Remove Tabrix Disk " + std::to_string(disk) +
           " from drive A.\n\n"
           "Run the TQSETUP program to set up Tabrix to run on your computer.\n"
           "\nPlease type the TQEADME file located on Tabrix Disk 1 for\n"
           "additional information.\n\n"
           "Please take time now to fill out the enclosed registration card and\n"
           "return it to Corvantis. You will then be registered to receive\n"
           "customer support and to be notified of future program upgrades to Tabrix.\n";
}

// This differs from closing() in its first sentence and in the advice that stands in place of the
// TQSETUP line. The rest must stay the same in both, as with_report() exchanges one for the other.
std::string closing_incomplete(const std::string& dest, int disk) {
    return "\nTabrix is not completely installed in " + dest + ".  Remove Tabrix Disk " + std::to_string(disk) +
           " from drive A.\n\n"
           "Mend the cause of the messages above and install again.\n"
           "\nPlease type the TQEADME file located on Tabrix Disk 1 for\n"
           "additional information.\n\n"
           "Please take time now to fill out the enclosed registration card and\n"
           "return it to Corvantis. You will then be registered to receive\n"
           "customer support and to be notified of future program upgrades to Tabrix.\n";
}

// Turns the transcript of a good run into that of a run with an error: the report goes in right
// behind the first occurrence of `after`, and the closing is exchanged for the incomplete one. If
// `after` is not found, the test fails and the transcript comes back unchanged.
std::string with_report(const std::string& transcript, const std::string& after, const std::string& report,
                        const std::string& dest, int disk) {
    std::string out = transcript;
    size_t at = out.find(after);
    EXPECT_NE(at, std::string::npos) << after;
    if (at == std::string::npos) return out;
    out.insert(at + after.size(), report);
    std::string done = closing(dest, disk);
    // The closing is cut off by its length alone, so this check makes sure that dest and disk are
    // those the transcript was made with.
    EXPECT_EQ(out.substr(out.size() - done.size()), done);
    return out.substr(0, out.size() - done.size()) + closing_incomplete(dest, disk);
}

// Each of these lists holds the members of one packed file of the set, in the order their lines
// are printed. Tests compare whole transcripts, so the order counts as much as the names.
const std::vector<std::string> tqexe = {"tq.exe"};
const std::vector<std::string> tqset = {"tqsetup.exe"};
const std::vector<std::string> tqpcf = {"tqprint.pcf", "tqprint3.pcf"};
const std::vector<std::string> tqovl = {"tq.ovl"};
// tqunin.dbf is not in this list because transcript() prints it on a condition of its own, and
// reference_tree() copies it as a plain file.
const std::vector<std::string> tqrt = {"tqun.exe",     "tquntime.exe", "tqsample.prg", "tqsample.dbf",
                                       "tqsample.rp1", "tqeport.prg",  "tqordate.ndx"};
const std::vector<std::string> tqctr = {"tqcust.dbf",   "tqcust.ndx",   "tqitems.dbf",  "tqitems.ndx",  "tqorders.dbf",
                                        "tqorders.ndx", "tqprices.dbf", "tqprices.ndx", "tqstates.dbf", "tqstates.ndx"};
const std::vector<std::string> tqtut = {"tqtutor.rp1", "tqtutor.fif"};

// dest_path is put straight before the member's name, so it must already end in a backslash, as
// simple() sees to.
std::string lines(const std::vector<std::string>& members, const std::string& dest_path) {
    std::string out;
    for (const auto& m : members) out += line(m, dest_path + m);
    return out;
}

// Adds a backslash to the destination unless it has one: "C:\TQ" gives "C:\TQ\", while "C:\" stays
// as it is. The other fields keep their defaults for the caller to change.
Expected simple(const std::vector<std::string>& args, const std::string& dest) {
    Expected e;
    e.args = args;
    e.dest = dest;
    e.dest_path = dest + (!dest.empty() && dest.back() == '\\' ? "" : "\\");
    return e;
}

// Builds the output of a complete installation. With three disks there are prompts for 2 and 3;
// with two_disk, last is 2, so the Disk 2 files follow Disk 1's without a prompt and the one
// prompt left asks for Disk 2. The closing then names that same last disk.
std::string transcript(const Expected& r) {
    const std::string& dp = r.dest_path;
    int last = r.two_disk ? 2 : 3;
    std::string out = instructions(r.args) + "\n" + now_installing(1, r.dest);
    out += lines(tqexe, dp) + lines(tqset, dp) + lines(tqpcf, dp);
    // An empty config_target means that TQ.CNF goes beside the programs; otherwise the target is
    // printed as given, file name included.
    if (r.config) out += line("tq.cnf", r.config_target.empty() ? dp + "tq.cnf" : r.config_target);
    if (!r.two_disk) out += prompt(2) + now_installing(2, r.dest);
    out += line("tqsetup.hfc", dp + "tqsetup.hfc") + lines(tqovl, dp);
    out += prompt(last) + now_installing(last, r.dest);
    out += line("tq.hfc", dp + "tq.hfc");
    if (r.runtime) {
        out += lines(tqrt, dp);
        if (r.unin) out += line("tqunin.dbf", dp + "tqunin.dbf");
    }
    // The runtime and the tutorial share these tables, so they are listed once even when both are
    // chosen.
    if (r.runtime || r.tutorial) out += lines(tqctr, dp);
    if (r.tutorial) out += lines(tqtut, dp);
    return out + closing(r.dest, last);
}

// Makes the folders for C: and F: and the diskette set, then puts Disk 1 in the drive. A failure
// of the tool is recorded with EXPECT, since gtest's ASSERT macros cannot be used in a
// constructor; construction goes on after it.
Machine::Machine(const std::vector<std::string>& tool_args) : tool_args(tool_args) {
    disks = tmp / "disks";
    c = tmp / "c";
    f = tmp / "f";
    support::make_dirs(c);
    support::make_dirs(f);
    std::vector<std::string> argv = {support::bin("tabrix-disks")};
    argv.insert(argv.end(), tool_args.begin(), tool_args.end());
    argv.push_back(disks);
    for (const auto& a : tool_args)
        if (a == "--merged") merged = true;
    support::RunResult r = support::run(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    // A merged set lies in one folder, which serves as drive A: itself. Otherwise A: is a folder
    // apart, whose contents insert() exchanges.
    if (merged) {
        drive_a = disks;
    } else {
        drive_a = tmp / "a";
        insert(1);
    }
}

void Machine::insert(int disk) const {
    // The drive's folder gets the diskette's files as hard links, as if the
    // diskette were changed (the drive's folder itself stays the same).
    std::string drive = tmp / "a";
    // The old names have to go first, because link() refuses a name that exists. Removing them
    // does the set no harm: each file keeps its other name in its diskette's folder. Hard links
    // also need both folders on one file system, which holds as both are below tmp.
    for (const auto& name : support::list_files(drive)) unlink((drive + "/" + name).c_str());
    support::make_dirs(drive);
    std::string from = disks + "/disk" + std::to_string(disk);
    for (const auto& name : support::list_files(from))
        EXPECT_EQ(link((from + "/" + name).c_str(), (drive + "/" + name).c_str()), 0) << name;
}

static std::map<std::string, std::string> machine_env(const Machine& m) {
    return {{"DOS_DRIVE_A", m.drive_a}, {"DOS_DRIVE_C", m.c}, {"DOS_DRIVE_F", m.f}, {"DOS_CWD", "A:\\"}};
}

support::RunResult Machine::install(const std::vector<std::string>& args, const std::string& keys,
                                    support::RunOptions options) const {
    // An earlier run may have left another disk in the drive, so each run starts from Disk 1.
    if (!merged) insert(1);
    std::vector<std::string> argv = {support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());
    // emplace does not replace, so a setting that the caller put into options, even an empty one,
    // takes precedence over the machine's. The keys are different: they overwrite options.input.
    for (const auto& [name, value] : machine_env(*this)) options.env.emplace(name, value);
    options.input = keys;
    return support::run(argv, options);
}

// Gives the first reason why image tests cannot run here, or an empty string when nothing is
// lacking, so that a test can skip with the reason as its message.
std::string dos_images_missing() {
    for (const char* p : {"dosbox", "mformat", "mcopy"})
        if (support::find_in_path(p).empty()) return std::string(p) + " is not installed";
    if (!support::exists(support::bin("dos-sfx-stub.exe"))) return "the DOS programs were not built";
    return "";
}

// Makes one FAT image per diskette and returns their paths with Disk 1 at index 0. The keys of
// `renamed` must be in small letters, because the lookup uses the lowered name; {"tq.cnf", "Tabrix
// Config.cnf"} changes that one file and leaves the others their names.
std::vector<std::string> set_as_images(const Machine& m, const std::map<std::string, std::string>& renamed) {
    // The same set with DOS programs: the same members, names and dates.
    std::string dos_set = m.tmp / "dos-disks";
    std::vector<std::string> argv = {support::bin("tabrix-disks"), "--dos-programs"};
    argv.insert(argv.end(), m.tool_args.begin(), m.tool_args.end());
    argv.push_back(dos_set);
    support::RunResult made = support::run(argv);
    EXPECT_EQ(made.status, 0) << made.err;
    std::vector<std::string> images;
    for (int d = 1; d <= 3; ++d) {
        std::string from = dos_set + "/disk" + std::to_string(d), staged = m.tmp / ("files" + std::to_string(d));
        for (const std::string& f : support::list_files(from)) {
            std::string content = support::read_file(from + "/" + f), lower = f;
            for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
            // The installer that tests run is the host's binary, so the copy on the disk is cut
            // down to the two letters that begin a DOS executable.
            if (lower == "tqinstal.exe") content = "MZ";
            auto other = renamed.find(lower);
            std::string name = other == renamed.end() ? f : other->second;
            support::write_file(staged + "/" + name, content);
            // The time is set after the write, which would otherwise leave the present time on the
            // staged file.
            support::set_mtime(staged + "/" + name, support::mtime(from + "/" + f));
        }
        images.push_back(m.tmp / ("disk" + std::to_string(d) + ".img"));
        EXPECT_TRUE(support::make_fat_image(images.back(), staged)) << images.back();
    }
    return images;
}

// The search moves on by one character, so overlapping finds count too: "aa" is found twice in
// "aaa".
size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Plays the user at the keyboard: first_key answers the instructions, then each disk prompt gets
// the next entry of disks_at_prompts and a key. With {2, 3} the first prompt gets Disk 2, the
// second Disk 3, and a third prompt would end the keys.
support::RunResult Machine::install_changing(const std::vector<std::string>& args,
                                             const std::vector<int>& disks_at_prompts,
                                             const std::string& first_key) const {
    if (!merged) insert(1);
    std::vector<std::string> argv = {support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());
    support::RunOptions options;
    options.env = machine_env(*this);
    size_t prompts_answered = 0;
    bool first_sent = false;
    // Answer what the output asks for.
    options.on_output = [&](const std::string& out, std::string* keys, bool* end_keys) {
        if (!first_sent && out.find("To proceed, press any key...") != std::string::npos) {
            *keys += first_key;
            first_sent = true;
        }
        // The prompts are counted anew over the output so far and compared with those already
        // answered, so a call that brings no new prompt sends nothing. The instructions write
        // "press" with a small p and are not counted.
        size_t asked = count_of(out, "Press any key to continue...");
        if (first_sent && asked > prompts_answered) {
            if (prompts_answered < disks_at_prompts.size()) {
                // The disk is changed before the key is handed over; the other way round the
                // program could read the old disk.
                insert(disks_at_prompts[prompts_answered]);
                *keys += "k";
                prompts_answered++;
            } else {
                *end_keys = true;  // the end of the keys: a break
            }
        }
    };
    support::RunResult result = support::run(argv, options);
    EXPECT_FALSE(result.input_lost) << "a key could not be written";
    const std::string marker = support::timed_out_marker;
    // The marker for a run that took too long is taken off the end of err, so the caller compares
    // the program's own lines, and the timeout is reported as a failure of its own.
    if (result.err.size() >= marker.size() &&
        result.err.compare(result.err.size() - marker.size(), marker.size(), marker) == 0) {
        result.err.resize(result.err.size() - marker.size());
        ADD_FAILURE() << "timed out; output so far:\n" << result.out;
    }
    return result;
}

// Looks through the disks from 1 to 3 and gives the first match, whatever its case. find_name()
// returns the name itself when it finds nothing, so exists() has to decide. A file on no disk
// gives a path directly below the set's folder.
std::string Machine::disk_file(const std::string& name) const {
    if (merged) return disks + "/" + find_name(disks, name);
    for (int d = 1; d <= 3; d++) {
        std::string folder = disks + "/disk" + std::to_string(d);
        std::string found = folder + "/" + find_name(folder, name);
        if (support::exists(found)) return found;
    }
    return disks + "/" + name;
}

std::string without_returns(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out.push_back(c);
    return out;
}

void swap_at_disk_2_prompt(support::RunOptions* o, const std::string& drive, const std::string& next) {
    o->input = "x";
    // The callback runs after this function has returned and may be copied along with the options.
    // It therefore holds its strings by value, and the flag is shared so that copies agree on
    // whether the disk was changed.
    auto changed = std::make_shared<bool>(false);
    o->on_output = [changed, drive, next](const std::string& out, std::string* more, bool* end) {
        // The first prompt gets the new disk and a key. A second prompt for the same disk means
        // that the program did not accept it, and the keys end there. Calls with the count still
        // at one after the change do nothing.
        size_t n = count_of(out, "Insert Tabrix Disk 2 in drive A");
        if (n == 1 && !*changed) {
            *changed = true;
            unlink(drive.c_str());
            if (link(next.c_str(), drive.c_str()) != 0) ADD_FAILURE() << "cannot put " << next << " in the drive";
            *more += "k";
        } else if (n >= 2) {
            *end = true;
        }
    };
}

// Drives a run on a terminal whose drive A: holds a list of disks in the order 1, 2, 3, as each
// Ctrl-F4 moves on by one. It returns false at the first step that fails, with the output so far
// in the failure message.
bool answer_disk_prompts_with_ctrl_f4(support::PtyTerminal& t) {
    auto shown = [&] { return without_returns(t.output()); };
    auto idle = [&] {
        if (!t.wait_idle()) ADD_FAILURE() << "the program did not wait for a key:\n" << shown();
        // HasFailure covers the whole test so far, so a failure recorded before this call also
        // stops the run here.
        return !::testing::Test::HasFailure();
    };
    if (!t.wait_for_text("To proceed, press any key...")) {
        ADD_FAILURE() << "no instructions:\n" << shown();
        return false;
    }
    if (!idle()) return false;
    t.send("x");
    for (int disk = 2; disk <= 3; ++disk) {
        std::string asked = "Insert Tabrix Disk " + std::to_string(disk) + " in drive A";
        if (!t.wait_for([&] { return count_of(t.output(), asked) == 1; }, 120000)) {
            ADD_FAILURE() << "no prompt for disk " << disk << ":\n" << shown();
            return false;
        }
        // Seeing the prompt is not enough: the program must be waiting for a key before one is
        // sent. The wait after Ctrl-F4 likewise lets the disk change finish before the k answers
        // the prompt.
        if (!idle()) return false;
        t.send("\x1b[1;5S");  // Ctrl-F4
        if (!idle()) return false;
        t.send("k");
    }
    return true;
}

// Finds the spelling a name has on the host, ignoring case; if several entries match, the last one
// read wins. Without a match, or if the folder cannot be opened, the name comes back as given, so
// a result does not prove that the file exists.
std::string find_name(const std::string& folder, const std::string& name) {
    std::string found = name;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcasecmp(e->d_name, name.c_str()) == 0) found = e->d_name;
        closedir(d);
    }
    return found;
}

// Builds what a full installation should leave without using tqinstal: the plain files are copied
// with their times, and the packed ones are run to unpack themselves.
void reference_tree(const Machine& m, const std::string& into) {
    support::make_dirs(into);
    for (const char* plain : {"tq.cnf", "tqsetup.hfc", "tq.hfc", "tqunin.dbf"}) {
        std::string from = m.disk_file(plain);
        // Named as a DOS copy names a new file: in capitals.
        support::write_file(into + "/" + support::dos_upper(plain), support::read_file(from));
        support::set_mtime(into + "/" + support::dos_upper(plain), support::mtime(from));
    }
    for (const char* packed :
         {"tqexe.exe", "tqset.exe", "tqpcf.exe", "tqovl.exe", "tqrt.exe", "tqctr.exe", "tqtut.exe"}) {
        support::RunOptions o;
        o.env["DOS_DRIVE_R"] = into;
        o.env["DOS_CWD"] = "R:\\";
        support::RunResult r = support::run({m.disk_file(packed), "-o", "R:\\"}, o);
        EXPECT_EQ(r.status, 0) << packed << ": " << r.err;
    }
}

// Puts each insertion behind the next "...": "a...b..." with {"X"} becomes "a...Xb...". The search
// goes on behind the inserted text, so dots within an insertion are not taken for a wait.
// Insertions left over when the waits run out are dropped.
std::string after_each_wait(std::string text, const std::vector<std::string>& insertions) {
    size_t at = 0;
    for (const std::string& s : insertions) {
        at = text.find("...", at);
        if (at == std::string::npos) break;
        at += 3;
        text.insert(at, s);
        at += s.size();
    }
    return text;
}

std::string disk_in_drive_line(const std::string& disk) {
    return "\nIn the drive: A: " + disk + " (Ctrl-F4 puts the next disk in)\n";
}

std::string ctrl_f4_line(const std::string& disk) { return "Ctrl-F4: now in the drive: A: " + disk + "\n"; }

std::string notes_as_lines(const std::string& bytes) {
    std::string s;
    for (char c : bytes)
        if (c != '\r') s.push_back(c);
    // The literals are split because a hex escape takes in as many hex digits as follow: in one
    // piece, the D or the 8 would become part of the escape.
    static const std::regex note_start(
        "(\x1b"
        "D)+(\x1b"
        "M)+\x1b"
        "7\x1b\\[[0-9]+B\x1b\\[J");
    static const std::regex back(
        "\x1b"
        "8");
    static const std::regex to_end("\x1b\\[[0-9]+B(\x1b\\[[0-9]+C)?");
    // This replacement has to come first. The start of a note contains a cursor-down sequence that
    // to_end would match as well, and the rest of the start would then be left in the text.
    s = std::regex_replace(s, note_start, "\n");
    s = std::regex_replace(s, back, "");
    return std::regex_replace(s, to_end, "\n");
}

// Checks that dir holds the reference's files and no others, by name without regard to case, and
// then that their contents agree. Times are not compared here, unlike in expect_same_files().
void expect_installed_as(const std::string& ref, const std::string& dir) {
    auto upper = [](std::string n) {
        for (char& c : n) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return n;
    };
    std::vector<std::string> names = support::list_files(ref), installed, expected;
    for (const std::string& n : support::list_files(dir)) installed.push_back(upper(n));
    for (const std::string& n : names) expected.push_back(upper(n));
    // Both lists are sorted after the change to capitals, as the order of listing may depend on
    // how the names are spelled.
    std::sort(installed.begin(), installed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(installed, expected);
    for (const std::string& n : names) {
        SCOPED_TRACE(n);
        std::string host = find_name(dir, n);
        ASSERT_FALSE(host.empty());
        EXPECT_TRUE(support::read_file(ref + "/" + n) == support::read_file(dir + "/" + host));
    }
}

// Checks the listed names alone, so dir may hold other files too. The modification times must
// agree as well as the contents.
void expect_same_files(const std::string& from, const std::string& dir, const std::vector<std::string>& names) {
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        // `from` is made afresh, so in capitals; in `dir` a name already
        // there keeps its spelling.
        std::string n = support::dos_upper(name), there = find_name(dir, name);
        ASSERT_TRUE(support::exists(dir + "/" + there));
        EXPECT_TRUE(support::read_file(from + "/" + n) == support::read_file(dir + "/" + there));
        EXPECT_EQ(support::mtime(from + "/" + n), support::mtime(dir + "/" + there));
    }
}

}  // namespace installer
