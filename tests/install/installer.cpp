#include "tests/install/installer.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>

extern char** environ;

namespace installer {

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

std::string prompt(int disk) {
    return "\nInsert Tabrix Disk " + std::to_string(disk) + " in drive A - Press any key to continue...";
}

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

const std::vector<std::string> tqexe = {"tq.exe"};
const std::vector<std::string> tqset = {"tqsetup.exe"};
const std::vector<std::string> tqpcf = {"tqprint.pcf", "tqprint3.pcf"};
const std::vector<std::string> tqovl = {"tq.ovl"};
const std::vector<std::string> tqrt = {"tqun.exe",     "tquntime.exe", "tqsample.prg", "tqsample.dbf",
                                       "tqsample.rp1", "tqeport.prg",  "tqordate.ndx"};
const std::vector<std::string> tqctr = {"tqcust.dbf",   "tqcust.ndx",   "tqitems.dbf",  "tqitems.ndx",
                                        "tqorders.dbf", "tqorders.ndx", "tqprices.dbf", "tqprices.ndx",
                                        "tqstates.dbf", "tqstates.ndx"};
const std::vector<std::string> tqtut = {"tqtutor.rp1", "tqtutor.fif"};

std::string lines(const std::vector<std::string>& members, const std::string& dest_path) {
    std::string out;
    for (const auto& m : members) out += line(m, dest_path + m);
    return out;
}

Expected simple(const std::vector<std::string>& args, const std::string& dest) {
    Expected e;
    e.args = args;
    e.dest = dest;
    e.dest_path = dest + (!dest.empty() && dest.back() == '\\' ? "" : "\\");
    return e;
}

std::string transcript(const Expected& r) {
    const std::string& dp = r.dest_path;
    int last = r.two_disk ? 2 : 3;
    std::string out = instructions(r.args) + "\n" + now_installing(1, r.dest);
    out += lines(tqexe, dp) + lines(tqset, dp) + lines(tqpcf, dp);
    if (r.config) out += line("tq.cnf", r.config_target.empty() ? dp + "tq.cnf" : r.config_target);
    if (!r.two_disk) out += prompt(2) + now_installing(2, r.dest);
    out += line("tqsetup.hfc", dp + "tqsetup.hfc") + lines(tqovl, dp);
    out += prompt(last) + now_installing(last, r.dest);
    out += line("tq.hfc", dp + "tq.hfc");
    if (r.runtime) {
        out += lines(tqrt, dp);
        if (r.unin) out += line("tqunin.dbf", dp + "tqunin.dbf");
    }
    if (r.runtime || r.tutorial) out += lines(tqctr, dp);
    if (r.tutorial) out += lines(tqtut, dp);
    return out + closing(r.dest, last);
}

Machine::Machine(const std::vector<std::string>& tool_args) {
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
    if (!merged) insert(1);
    std::vector<std::string> argv = {support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());
    for (const auto& [name, value] : machine_env(*this)) options.env.emplace(name, value);
    options.input = keys;
    return support::run(argv, options);
}

static size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

support::RunResult Machine::install_changing(const std::vector<std::string>& args,
                                             const std::vector<int>& disks_at_prompts,
                                             const std::string& first_key) const {
    if (!merged) insert(1);
    int in_pipe[2], out_pipe[2], err_pipe[2];
    EXPECT_EQ(pipe(in_pipe) | pipe(out_pipe) | pipe(err_pipe), 0);
    std::vector<std::string> env;
    std::map<std::string, std::string> mine = machine_env(*this);
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        std::string name = entry.substr(0, entry.find('='));
        if (name.rfind("DOS_", 0) == 0 || name == "COMSPEC") continue;
        env.push_back(entry);
    }
    for (const auto& [name, value] : mine) env.push_back(name + "=" + value);
    std::vector<std::string> argv = {support::bin("tqinstal")};
    argv.insert(argv.end(), args.begin(), args.end());

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        setsid();
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
        e.push_back(nullptr);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);

    support::RunResult result;
    int in_fd = in_pipe[1];
    int fds[2] = {out_pipe[0], err_pipe[0]};
    std::string* into[2] = {&result.out, &result.err};
    size_t prompts_answered = 0;
    bool first_sent = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fds[0] >= 0 || fds[1] >= 0) {
        // Answer what the output asks for.
        if (in_fd >= 0) {
            if (!first_sent && result.out.find("To proceed, press any key...") != std::string::npos) {
                EXPECT_EQ(write(in_fd, first_key.data(), first_key.size()), static_cast<ssize_t>(first_key.size()));
                first_sent = true;
            }
            size_t asked = count_of(result.out, "Press any key to continue...");
            if (first_sent && asked > prompts_answered) {
                if (prompts_answered < disks_at_prompts.size()) {
                    insert(disks_at_prompts[prompts_answered]);
                    EXPECT_EQ(write(in_fd, "k", 1), 1);
                    prompts_answered++;
                } else {
                    close(in_fd);  // the end of the keys: a break
                    in_fd = -1;
                }
            }
        }
        struct pollfd p[2];
        int n = 0;
        int idx[2] = {-1, -1};
        for (int i = 0; i < 2; i++)
            if (fds[i] >= 0) {
                p[n] = {fds[i], POLLIN, 0};
                idx[i] = n++;
            }
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            ADD_FAILURE() << "timed out; output so far:\n" << result.out;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(p, n, left) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; i++) {
            if (idx[i] < 0 || !(p[idx[i]].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t r = read(fds[i], buf, sizeof buf);
            if (r > 0) {
                into[i]->append(buf, static_cast<size_t>(r));
            } else {
                close(fds[i]);
                fds[i] = -1;
            }
        }
    }
    for (int fd : {fds[0], fds[1], in_fd})
        if (fd >= 0) close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string Machine::disk_file(const std::string& name) const {
    if (merged) return disks + "/" + find_name(disks, name);
    for (int d = 1; d <= 3; d++) {
        std::string folder = disks + "/disk" + std::to_string(d);
        std::string found = folder + "/" + find_name(folder, name);
        if (support::exists(found)) return found;
    }
    return disks + "/" + name;
}

std::string find_name(const std::string& folder, const std::string& name) {
    std::string found = name;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcasecmp(e->d_name, name.c_str()) == 0) found = e->d_name;
        closedir(d);
    }
    return found;
}

void reference_tree(const Machine& m, const std::string& into) {
    support::make_dirs(into);
    for (const char* plain : {"tq.cnf", "tqsetup.hfc", "tq.hfc", "tqunin.dbf"}) {
        std::string from = m.disk_file(plain);
        support::write_file(into + "/" + plain, support::read_file(from));
        support::set_mtime(into + "/" + plain, support::mtime(from));
    }
    for (const char* packed : {"tqexe.exe", "tqset.exe", "tqpcf.exe", "tqovl.exe", "tqrt.exe", "tqctr.exe", "tqtut.exe"}) {
        support::RunOptions o;
        o.env["DOS_DRIVE_R"] = into;
        o.env["DOS_CWD"] = "R:\\";
        support::RunResult r = support::run({m.disk_file(packed), "-o", "R:\\"}, o);
        EXPECT_EQ(r.status, 0) << packed << ": " << r.err;
    }
}

void expect_same_files(const std::string& from, const std::string& dir, const std::vector<std::string>& names) {
    for (const auto& n : names) {
        SCOPED_TRACE(n);
        ASSERT_TRUE(support::exists(dir + "/" + n));
        EXPECT_TRUE(support::read_file(from + "/" + n) == support::read_file(dir + "/" + n));
        EXPECT_EQ(support::mtime(from + "/" + n), support::mtime(dir + "/" + n));
    }
}

}  // namespace installer
