/*
 * Runs two scripted sessions and returns the screens they pass through as titled shots. The
 * fontinst session runs inside this process: a Camera takes the place of the console backend,
 * hands out queued keys and copies the virtual console's screen at points queued between them. The
 * tqinstal session runs as a child on a pseudo-terminal, where each screen is read after the
 * expected text has come and the output has gone idle. Both first build their disks with
 * tabrix-disks in a temporary directory. A step that fails or a wanted screen that is not reached
 * throws SessionError, so a caller gets a full set or none.
 */
#include "tests/pictures/sessions.h"

#include <deque>
#include <map>

#include "fontinst/fontinst.h"
#include "platform/host.h"
#include "platform/pc/bios_keys.h"
#include "platform/vconsole/vconsole.h"
#include "tests/support/drive_fixture.h"
#include "tests/support/fresh_dialog.h"
#include "tests/support/fresh_screen.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/support.h"

namespace pictures {

namespace {

void require(bool ok, const std::string& what) {
    if (!ok) throw SessionError(what);
}

// Stands between the program and the virtual console: feeds the scripted
// keys and takes a picture where the script says, either when the program
// idles at the keyboard (it looks at it twice and finds it empty: so the
// type-ahead that a message throws away ends there, and the screen is the
// one the user looks at while the program waits) or when it starts a child,
// whose screen stays as it is while the child runs.
class Camera : public host::Backend {
public:
    // Holds a reference only: the wrapped backend must outlive the camera.
    explicit Camera(host::Backend& console) : console_(console) {}

    void key(uint16_t code) { steps_.push_back(Step{code, ""}); }
    void type(const std::string& text) {
        for (char c : text) key(vconsole::key_for(c));
    }
    // The name is what tells a picture from a key, so it must not be empty: an empty one would be
    // handed out as key 0.
    void picture(const std::string& name) { steps_.push_back(Step{0, name}); }
    // Not queued with the steps: the name is armed at once, so the first child to start takes it,
    // whatever keys are still waiting. A second call before that replaces the name.
    void picture_at_next_child(const std::string& name) { at_child_ = name; }
    const std::map<std::string, Screen>& taken() const { return taken_; }
    bool script_done() const { return steps_.empty() && at_child_.empty(); }

    void start() override { console_.start(); }
    void present() override { console_.present(); }
    int next_key(int wait_ms, uint16_t* key) override {
        if (steps_.empty()) return console_.next_key(wait_ms, key);
        // A copy, because pop_front destroys the queued element before its key is handed out.
        Step s = steps_.front();
        if (!s.picture.empty()) {
            // A poll that does not wait gets "no key" and leaves the picture queued, so a loop
            // that drains type-ahead cannot eat the keys behind it. The first call willing to wait
            // takes the picture and returns 0 too; the next key comes with a later call.
            if (wait_ms == 0) return 0;
            take(s.picture);
            steps_.pop_front();
            return 0;
        }
        steps_.pop_front();
        *key = s.key;
        return 1;
    }
    uint8_t shift_flags() override { return console_.shift_flags(); }
    void tone() override { console_.tone(); }
    void tone_unit() override { console_.tone_unit(); }
    void suspend() override { console_.suspend(); }
    void before_child() override {
        console_.before_child();
        // After the wrapped console's own preparation, so the picture has the screen as that step
        // leaves it. Clearing the name keeps a later child from replacing the picture and lets
        // script_done become true.
        if (!at_child_.empty()) take(at_child_);
        at_child_.clear();
    }
    void after_child() override { console_.after_child(); }

private:
    struct Step {
        uint16_t key;
        std::string picture;  // non-empty: a picture instead of a key
    };
    void take(const std::string& name) { taken_[name] = vconsole_now(); }

    host::Backend& console_;
    std::deque<Step> steps_;
    std::string at_child_;
    std::map<std::string, Screen> taken_;
};

struct Wanted {
    const char* file;
    const char* title;
};

// The shots come in the order of `wanted`, not in the map's order by name. A picture that was
// taken but is not wanted is left out without an error.
std::vector<Shot> collect(const std::map<std::string, Screen>& taken, const std::vector<Wanted>& wanted,
                          const std::string& session) {
    std::vector<Shot> shots;
    for (const Wanted& w : wanted) {
        auto it = taken.find(w.file);
        require(it != taken.end(), session + " did not reach the screen of " + w.file);
        shots.push_back(Shot{w.file, w.title, it->second});
    }
    return shots;
}

}  // namespace

std::vector<Shot> fontinst_screens() {
    const std::vector<Wanted> wanted = {
        {"fontinst-title.svg", "fontinst: the title and the prompt for the font disk"},
        {"fontinst-menu.svg", "fontinst: the main menu, Destination highlighted"},
        {"fontinst-message.svg", "fontinst: a message on the bottom line, ERROR at the top right"},
        {"fontinst-destination.svg", "fontinst: the Destination field while the directory is typed"},
        {"fontinst-pick-list.svg", "fontinst: the pick list during incremental pointing"},
        {"fontinst-wait.svg", "fontinst: WAIT while the unpacker runs"},
        {"fontinst-result.svg", "fontinst: the result line, the main menu back"},
        {"fontinst-replace.svg", "fontinst: the Cancel/Replace question"},
    };

    support::TempDir tmp;
    std::string disk = tmp / "font";
    std::string cdrive = tmp / "c";
    // The directory that the corrected field names; C:\FONST, typed first, is not made.
    support::make_dirs(cdrive + "/FONTS");
    support::RunResult made = support::run({support::bin("tabrix-disks"), "--font-disk", disk});
    require(made.status == 0, "tabrix-disks --font-disk failed: " + made.err);

    support::DriveFixture drives;
    drives.drive('A', disk).drive('C', cdrive).cwd("A:\\").comspec(support::bin("command.com"));
    // fontinst_main runs in this process, so the screen and the dialog's globals are renewed
    // first: what an earlier run left in them could show in the pictures.
    support::fresh_screen();
    support::fresh_dialog_globals();
    // The current backend is read before the camera replaces it; in the other order the camera
    // would forward its calls to itself.
    Camera camera(host::backend());
    host::set_backend(&camera);

    // From here to the final Q the script is only queued. Nothing runs until fontinst_main asks
    // for keys, so the order of these calls is the whole timing of the session.
    camera.picture("fontinst-title.svg");
    camera.key(vconsole::key_for(' '));
    camera.picture("fontinst-menu.svg");
    // A directory that is not there, then corrected in the field.
    camera.key(vconsole::key_for('D'));
    camera.type("C:\\FONST");
    camera.key(KB_ENTER);
    camera.picture("fontinst-message.svg");
    camera.key(KB_ENTER);
    // From the end of C:\FONST two backspaces leave C:\FON, and TS makes it C:\FONTS.
    camera.key(KB_END);
    camera.key(KB_BACKSPACE);
    camera.key(KB_BACKSPACE);
    camera.type("TS");
    camera.picture("fontinst-destination.svg");
    camera.key(KB_ENTER);
    // Alt+H and more letters point at "Helvetica 14 point bold".
    camera.key(vconsole::key_for('S'));
    camera.key(kb_alt('H'));
    camera.type("elvetica 14");
    camera.picture("fontinst-pick-list.svg");
    camera.picture_at_next_child("fontinst-wait.svg");
    camera.key(KB_ENTER);
    camera.picture("fontinst-result.svg");
    // The same font again: it is there now.
    camera.key(vconsole::key_for('S'));
    camera.key(kb_alt('H'));
    camera.type("elvetica 14");
    camera.key(KB_ENTER);
    camera.picture("fontinst-replace.svg");
    camera.key(vconsole::key_for('C'));
    camera.key(vconsole::key_for('Q'));

    char name[] = "fontinst";
    char* argv[] = {name, nullptr};
    int status = -1;
    std::string ended;
    // The one good ending is ProgramExit with status 0. A plain return or a wait beyond the last
    // key puts its text in `ended`, which is thrown further down.
    try {
        fontinst_main(1, argv);
        ended = "fontinst_main returned";
    } catch (const vconsole::ProgramExit& e) {
        status = e.status;
    } catch (const vconsole::NoKeyLeft&) {
        ended = "fontinst waits for a key after the session's last";
    }
    // The results are copied out and the console is stopped before the checks, so a failed session
    // throws with the console already down.
    bool done = camera.script_done();
    std::map<std::string, Screen> taken = camera.taken();
    vconsole::stop();
    require(ended.empty(), ended);
    require(status == 0, "fontinst ended with status " + std::to_string(status));
    require(done, "fontinst ended before the session's last key");
    require(support::exists(cdrive + "/FONTS/TQHEL14B.FIF"), "the session installed no TQHEL14B.FIF");
    return collect(taken, wanted, "fontinst");
}

#if TABRIX_HAVE_VTERM

namespace {

// What xterm sends for Ctrl+F4: the 5 stands for Ctrl, the closing S for F4.
const char CTRL_F4[] = "\x1b[1;5S";

Screen terminal_screen(const support::PtyTerminal& t) {
    return from_terminal(t.screen(), t.cursor_visible(), t.cursor_row(), t.cursor_col(), t.cursor_shape());
}

}  // namespace

std::vector<Shot> tqinstal_screens() {
    support::TempDir tmp;
    std::string set = tmp / "set";
    std::string cdrive = tmp / "c";
    support::make_dirs(cdrive);
    support::RunResult made = support::run({support::bin("tabrix-disks"), set});
    require(made.status == 0, "tabrix-disks failed: " + made.err);

    support::TerminalProgram p;
    p.argv = {support::bin("tqinstal"), "C:\\TQ", "/R", "/T"};
    p.cwd = set;
    // Drive A gets three folders, one for each diskette, and starts with disk1; Ctrl+F4 in the
    // loop below changes the disk.
    p.env = {{"DOS_DRIVE_A", set + "/disk1:" + set + "/disk2:" + set + "/disk3"},
             {"DOS_DRIVE_C", cdrive},
             {"DOS_CWD", "A:\\"},
             {"COMSPEC", support::bin("command.com")}};
    support::PtyTerminal t(p);
    std::vector<Shot> shots;

    // The text alone is not enough: the rest of the screen may still be on its way, so the picture
    // waits until the output is idle.
    require(t.wait_for_text("To proceed, press any key...") && t.wait_idle(), "tqinstal showed no instructions");
    shots.push_back(Shot{"tqinstal-instructions.svg", "tqinstal: the instruction screen", terminal_screen(t)});
    t.send("x");
    for (int disk : {2, 3}) {
        std::string prompt = "Insert Tabrix Disk " + std::to_string(disk) + " in drive A";
        require(t.wait_for_text(prompt) && t.wait_idle(), "tqinstal did not ask for Disk " + std::to_string(disk));
        // The disk is changed before the key that answers the prompt; the other way round the
        // program could go on with the old disk still in the drive.
        t.send(CTRL_F4);
        t.send("x");
    }
    // The status and the last screen are read after the program has ended, so the listing is
    // complete.
    require(t.wait_exit(), "tqinstal did not end");
    require(t.exit_status() == 0, "tqinstal ended with status " + std::to_string(t.exit_status()));
    shots.push_back(Shot{"tqinstal-listing.svg", "tqinstal: the end of an installation's listing", terminal_screen(t)});
    return shots;
}

#else

std::vector<Shot> tqinstal_screens() {
    throw SessionError("tqinstal's screens are read through libvterm (scripts/deps test installs libvterm-dev)");
}

#endif

}  // namespace pictures
