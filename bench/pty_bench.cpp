// Drives the real programs through a pseudo terminal and prints one line per
// figure: the measured value, the peer's value from the same run, the ratio
// and whether the target is met.
//
//   bench_pty fontinst BIN_DIR FONT_DISK DEST_DRIVE WORK_DIR
//   bench_pty tqinstal BIN_DIR DISK_SET DEST_DRIVE WORK_DIR
//
// BIN_DIR holds the programs and bench_peer; WORK_DIR takes the peer's frames.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/pty_session.h"

using namespace bench;

namespace {

// Both figure sets follow one plan: run the real program in a Session, keep the screens or text it
// shows, hand them to the peer through a file in WORK_DIR, and put the peer through the same
// steps. The real program has to go first, because the peer replays what was captured from it.
// Samples are gathered along the way and the figures are printed together at the end by report().
// A missed target shows only in the printed line, while an exception ends the run with status 1.
const std::string RIGHT = "\x1b[C";
const std::string LEFT = "\x1b[D";
const std::string DOWN = "\x1b[B";
const std::string ESC = "\x1b";
constexpr int IDLE_SECONDS = 10;
constexpr int LATENCY_KEYS = 1000;
// Keep this even. The samples alternate Right and Left, so after ten of them the highlight is back
// on the first menu screen, which is where key_latency() has to start.
constexpr int MOVE_SAMPLES = 10;

// NONE prints the figure with an empty target and no verdict.
enum class Goal { AT_MOST, BELOW, AT_LEAST, NONE };

// One figure line. target: the bound the value is held against (for
// Goal::AT_MOST with a peer, ratio <= target; otherwise value against target).
void report(const std::string& name, double value, double peer, const std::string& unit, Goal goal, double target,
            bool ratio_goal) {
    char ratio[32] = "-";
    if (peer > 0) std::snprintf(ratio, sizeof ratio, "%.2f", value / peer);
    // ratio_goal, not the kind of goal, decides whether the ratio or the value itself is checked.
    // With no peer value to divide by, zero still counts as 0, but anything positive becomes 1e9:
    // 12 bytes against a peer's 0 misses a target of 1.0, and 0 bytes against 0 meets it.
    double checked = ratio_goal ? (peer > 0 ? value / peer : (value <= 0 ? 0 : 1e9)) : value;
    const char* verdict = "";
    switch (goal) {
        case Goal::AT_MOST: verdict = checked <= target ? "meets" : "MISSES"; break;
        case Goal::BELOW: verdict = checked < target ? "meets" : "MISSES"; break;
        case Goal::AT_LEAST: verdict = checked >= target ? "meets" : "MISSES"; break;
        case Goal::NONE: verdict = ""; break;
    }
    // Gives, for example, "<= 1x peer" for a ratio and "< 0.5 %core" for a plain value. The unit
    // is passed as an argument and never as part of the format, so its percent sign is printed as
    // it stands.
    char target_text[48] = "";
    if (goal != Goal::NONE)
        std::snprintf(target_text, sizeof target_text, "%s %g%s%s",
                      goal == Goal::AT_LEAST ? ">="
                      : goal == Goal::BELOW  ? "<"
                                             : "<=",
                      target, ratio_goal ? "x peer" : " ", ratio_goal ? "" : unit.c_str());
    std::printf("%-46s %12.3f %12.3f %-6s %6s  %-16s %s\n", name.c_str(), value, peer, unit.c_str(), ratio, target_text,
                verdict);
    // Keeps the figures in step with the notes on stderr when stdout goes to a pipe or file.
    std::fflush(stdout);
}

// Takes v by value, so sorting leaves the caller's samples in the order they were measured.
double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Picks the nearest sample and does not interpolate. With 1000 samples, p = 0.99 gives 989.01
    // + 0.5, cut to index 989; with the seven starts, p = 0.5 gives index 3, the middle one.
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

double mean(const std::vector<double>& v) {
    return v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Processor time over IDLE_SECONDS while the program waits, as a share of
// one core in percent; the terminal is drained meanwhile.
double idle_share(Session& s, uint64_t* bytes_sent) {
    uint64_t cpu0 = s.cpu_ns();
    uint64_t bytes0 = s.bytes;
    Clock::time_point t0 = Clock::now();
    Clock::time_point end = t0 + std::chrono::seconds(IDLE_SECONDS);
    while (Clock::now() < end) {
        // The added 1 rounds the remainder up: with 0.4 ms to go the wait is 1, not 0, so the loop
        // does not spin through the last fraction.
        int left = static_cast<int>(ms_since(Clock::now(), end)) + 1;
        s.pump(left);
        // exit_status stays negative while the program runs. One that had ended would use no
        // processor time and pass for perfectly idle.
        if (s.exit_status >= 0) throw std::runtime_error("the program ended while idle");
    }
    uint64_t cpu1 = s.cpu_ns();
    // The time that really passed is used, since the last pump can run beyond the planned end. The
    // factor turns milliseconds into nanoseconds to match cpu_ns(): 50 ms of processor time in 10
    // s comes to 0.5 percent.
    double wall_ns = ms_since(t0, Clock::now()) * 1e6;
    if (bytes_sent) *bytes_sent = s.bytes - bytes0;
    return 100.0 * static_cast<double>(cpu1 - cpu0) / wall_ns;
}

struct Latency {
    // One entry per key, in the order sent.
    std::vector<double> ms;
    double cpu_ms_per_key = 0;
};

// Keys alternate between two screens a and b; each key waits until the
// whole expected screen has arrived.
Latency key_latency(Session& s, const std::string& key_ab, const std::string& key_ba, const Frame& a, const Frame& b) {
    // The screen must already show a, because the first key is key_ab and waits for b. An even
    // LATENCY_KEYS leaves the program on a again.
    Latency out;
    uint64_t cpu0 = s.cpu_ns();
    for (int i = 0; i < LATENCY_KEYS; ++i) {
        bool forward = i % 2 == 0;
        const Frame& expected = forward ? b : a;
        // Read before the send, so the time to hand over the key is part of the latency.
        Clock::time_point sent = Clock::now();
        s.send(forward ? key_ab : key_ba);
        Clock::time_point arrived = s.wait_for([&](const Frame& f) { return f.same(expected); }, 10000);
        out.ms.push_back(ms_since(sent, arrived));
    }
    // An average over the whole loop, so it includes both directions. It is read before
    // wait_idle(), which only settles the terminal for the next step.
    out.cpu_ms_per_key = static_cast<double>(s.cpu_ns() - cpu0) / 1e6 / LATENCY_KEYS;
    s.wait_idle();
    return out;
}

// A difference is reported but does not stop the run. It means the two byte counts did not come
// from quite the same change, so their ratio should be read with care.
void check_same(const char* what, const Frame& program, const Frame& peer) {
    int n = program.changed_cells(peer);
    if (n) std::fprintf(stderr, "note: the peer's %s differs from the program's in %d cells\n", what, n);
}

// Median of several fresh starts: exec to the first screen that pred accepts.
constexpr int STARTS = 7;
// Each round has its own Session, so nothing carries over from one start to the next. The clock
// runs from the session's started time until the wait ends.
double startup_median(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd,
                      const std::function<bool(const Frame&)>& pred) {
    std::vector<double> ms;
    for (int i = 0; i < STARTS; ++i) {
        Session s;
        s.start(argv, env, cwd);
        ms.push_back(ms_since(s.started, s.wait_for(pred)));
    }
    return percentile(ms, 0.5);
}

std::string peer_path(const std::string& bin) { return bin + "/bench_peer"; }

int fontinst(const std::string& bin, const std::string& font_disk, const std::string& dest, const std::string& work) {
    std::vector<std::string> env = {"DOS_DRIVE_A=" + font_disk, "DOS_DRIVE_C=" + dest, "DOS_CWD=A:\\",
                                    "COMSPEC=" + bin + "/command.com", "DOS_HOST_PROGRAMS=1"};
    Session s;
    s.start({bin + "/fontinst"}, env, font_disk);
    Clock::time_point first = s.wait_for([](const Frame& f) { return f.contains("Press any key to continue"); });
    (void)first;
    s.wait_idle();
    // Counted after the output has settled, not when the text first matches, so the rest of the
    // screen is included. The peer's count is taken at the same point.
    uint64_t first_bytes = s.bytes;
    s.show_trace(0);
    Frame title = s.frame();

    s.step(" ");
    s.wait_for([](const Frame& f) { return f.contains("Destination") && f.contains("Select"); });
    s.wait_idle();
    Frame m0 = s.frame();

    uint64_t idle_bytes = 0;
    double idle = idle_share(s, &idle_bytes);

    std::vector<double> move_bytes;
    Frame m1;
    for (int i = 0; i < MOVE_SAMPLES; ++i) {
        move_bytes.push_back(static_cast<double>(s.step(i % 2 == 0 ? RIGHT : LEFT)));
        // Only the first move is kept: it shows the screen after Right, and the one after Left is
        // m0 again.
        if (i == 0) m1 = s.frame();
    }
    // If both screens were equal, each wait in key_latency() would accept the screen already there
    // and the latencies would mean nothing.
    if (m0.same_cells(m1)) throw std::runtime_error("Right did not move the menu highlight");
    Latency lat = key_latency(s, RIGHT, LEFT, m0, m1);

    // Destination: the letter chooses it; then one character at a time.
    s.step("D");
    // Starts with the field before any typing, so the eight characters of the path give nine
    // frames and eight steps for the peer to repeat.
    std::vector<Frame> dest_frames = {s.frame()};
    std::vector<double> char_bytes;
    for (char c : std::string("C:\\FONTS")) {
        char_bytes.push_back(static_cast<double>(s.step(std::string(1, c))));
        dest_frames.push_back(s.frame());
    }
    s.step("\r");
    s.wait_for([](const Frame& f) { return f.contains("Select file to retrieve") || f.contains("Destination"); });

    // Select: the pick list of the catalogue; the first 15 Down keys move
    // within the 16 rows, the following ones scroll.
    s.step("S");
    for (int i = 0; i < 15; ++i) s.step(DOWN, 100);
    // The list as it stands just before the first scroll; the five Downs that follow add five more
    // frames.
    std::vector<Frame> scroll_frames = {s.frame()};
    std::vector<double> scroll_bytes;
    for (int i = 0; i < 5; ++i) {
        scroll_bytes.push_back(static_cast<double>(s.step(DOWN)));
        scroll_frames.push_back(s.frame());
    }
    // Checks that the sixteenth Down really scrolled. A moved highlight alone may change few
    // cells, and its bytes would then be filed under scrolling.
    int scroll_cells = scroll_frames[1].changed_cells(scroll_frames[0]);
    if (scroll_cells < 80)
        std::fprintf(stderr, "note: the sixteenth Down changed only %d cells; no scroll?\n", scroll_cells);
    s.step(ESC);
    long peak = s.peak_rss_kib();
    s.send("Q");
    int status = s.wait_exit();
    if (status != 0) std::fprintf(stderr, "note: fontinst ended with status %d\n", status);

    // The peer, making the same changes.
    std::string frames_path = work + "/menu.frames";
    // The title is shown once and then m0 and m1 take turns, so the 1 names m0, the frame to go on
    // from after m1.
    write_frames(frames_path, {title, m0, m1}, 1);
    Session p;
    p.start({peer_path(bin), frames_path}, {}, work);
    Clock::time_point peer_first = p.wait_for([&](const Frame& f) { return f.same_cells(title); });
    (void)peer_first;
    p.wait_idle();
    uint64_t peer_first_bytes = p.bytes;
    p.show_trace(0);
    p.step(" ");
    check_same("main menu", m0, p.frame());
    uint64_t peer_idle_bytes = 0;
    double peer_idle = idle_share(p, &peer_idle_bytes);
    std::vector<double> peer_move_bytes;
    for (int i = 0; i < MOVE_SAMPLES; ++i) peer_move_bytes.push_back(static_cast<double>(p.step(" ")));
    Latency peer_lat = key_latency(p, " ", " ", m0, m1);
    long peer_peak = p.peak_rss_kib();
    p.send("\x04");
    p.wait_exit();

    auto title_shown = [](const Frame& f) { return f.contains("Press any key to continue"); };
    double startup_ms = startup_median({bin + "/fontinst"}, env, font_disk, title_shown);
    // The same path is written again for each peer run, so this must wait until the earlier peer
    // has ended.
    write_frames(frames_path, {title}, 0);
    double peer_startup_ms =
        startup_median({peer_path(bin), frames_path}, {}, work, [&](const Frame& f) { return f.same_cells(title); });

    write_frames(frames_path, dest_frames, static_cast<int>(dest_frames.size() - 1));
    Session pd;
    pd.start({peer_path(bin), frames_path}, {}, work);
    pd.wait_for([&](const Frame& f) { return f.same_cells(dest_frames[0]); });
    pd.wait_idle();
    std::vector<double> peer_char_bytes;
    // Starts at 1 because frame 0 is already on the screen; its bytes are a first full frame, not
    // a typed character.
    for (size_t i = 1; i < dest_frames.size(); ++i) peer_char_bytes.push_back(static_cast<double>(pd.step(" ")));
    check_same("destination field", dest_frames.back(), pd.frame());
    pd.send("\x04");
    pd.wait_exit();

    write_frames(frames_path, scroll_frames, static_cast<int>(scroll_frames.size() - 1));
    Session ps;
    ps.start({peer_path(bin), frames_path}, {}, work);
    ps.wait_for([&](const Frame& f) { return f.same_cells(scroll_frames[0]); });
    ps.wait_idle();
    std::vector<double> peer_scroll_bytes;
    for (size_t i = 1; i < scroll_frames.size(); ++i) peer_scroll_bytes.push_back(static_cast<double>(ps.step(" ")));
    check_same("pick list", scroll_frames.back(), ps.frame());
    ps.send("\x04");
    ps.wait_exit();

    report("fontinst idle at main menu (10 s)", idle, peer_idle, "%core", Goal::BELOW, 0.5, false);
    // Printed only when either side sent something, so this line can be absent from a run.
    if (idle_bytes || peer_idle_bytes)
        report("fontinst bytes sent while idle (10 s)", static_cast<double>(idle_bytes),
               static_cast<double>(peer_idle_bytes), "B", Goal::NONE, 0, false);
    report("fontinst output: first full frame", static_cast<double>(first_bytes), static_cast<double>(peer_first_bytes),
           "B", Goal::AT_MOST, 1.0, true);
    report("fontinst output: menu highlight move", mean(move_bytes), mean(peer_move_bytes), "B", Goal::AT_MOST, 1.0,
           true);
    report("fontinst output: char typed in Destination", mean(char_bytes), mean(peer_char_bytes), "B", Goal::AT_MOST,
           1.0, true);
    report("fontinst output: pick list line scrolled", mean(scroll_bytes), mean(peer_scroll_bytes), "B", Goal::AT_MOST,
           1.0, true);
    report("fontinst key-to-screen latency, median", percentile(lat.ms, 0.5), percentile(peer_lat.ms, 0.5), "ms",
           Goal::BELOW, 1.0, false);
    report("fontinst key-to-screen latency, p99", percentile(lat.ms, 0.99), percentile(peer_lat.ms, 0.99), "ms",
           Goal::NONE, 0, false);
    report("fontinst processor time per menu key", lat.cpu_ms_per_key, peer_lat.cpu_ms_per_key, "ms", Goal::BELOW, 1.0,
           false);
    report("fontinst start-up to first full frame (median)", startup_ms, peer_startup_ms, "ms", Goal::BELOW, 10.0,
           false);
    report("fontinst peak resident size", static_cast<double>(peak) / 1024.0, static_cast<double>(peer_peak) / 1024.0,
           "MiB", Goal::BELOW, 8.0, false);
    return 0;
}

int tqinstal(const std::string& bin, const std::string& disks, const std::string& dest, const std::string& work) {
    std::vector<std::string> env = {"DOS_DRIVE_A=" + disks, "DOS_DRIVE_C=" + dest, "DOS_CWD=A:\\",
                                    "COMSPEC=" + bin + "/command.com", "DOS_HOST_PROGRAMS=1"};
    const std::string prompt = "To proceed, press any key...";
    Session s;
    s.keep_raw = true;
    s.start({bin + "/tqinstal", "C:\\TQ", "/R", "/T"}, env, disks);
    Clock::time_point first = s.wait_for([&](const Frame& f) { return f.contains(prompt); });
    (void)first;
    s.wait_idle();
    // Copied before any key is sent, so the peer gets the text up to the prompt and nothing of the
    // install itself.
    std::string screen_text = s.raw;
    uint64_t idle_bytes = 0;
    double idle = idle_share(s, &idle_bytes);
    long peak_at_prompt = s.peak_rss_kib();
    // Every further key answers a disk prompt until the program ends.
    s.track_peak = true;
    // The number of prompts is not fixed here: the loop ends as soon as the program does, or after
    // 20 keys.
    for (int round = 0; round < 20 && s.exit_status < 0; ++round) {
        s.send(" ");
        s.wait_idle(300, 120000);
    }
    int status = s.wait_exit();
    if (status != 0) std::fprintf(stderr, "note: tqinstal ended with status %d\n", status);

    std::string text_path = work + "/instructions.txt";
    {
        // The inner block closes the file, and so flushes it, before the peer starts and reads it.
        std::ofstream out(text_path, std::ios::binary);
        out << screen_text;
    }
    Session p;
    p.start({peer_path(bin), "--plain", text_path}, {}, work);
    Clock::time_point peer_first = p.wait_for([&](const Frame& f) { return f.contains(prompt); });
    (void)peer_first;
    p.wait_idle();
    uint64_t peer_idle_bytes = 0;
    double peer_idle = idle_share(p, &peer_idle_bytes);
    long peer_peak = p.peak_rss_kib();
    p.send(" ");
    p.wait_exit();

    auto prompt_shown = [&](const Frame& f) { return f.contains(prompt); };
    // These starts are measured only as far as the prompt; no key is sent, so no disk is asked for
    // or unpacked.
    double startup_ms = startup_median({bin + "/tqinstal", "C:\\START"}, env, disks, prompt_shown);
    double peer_startup_ms = startup_median({peer_path(bin), "--plain", text_path}, {}, work, prompt_shown);

    report("tqinstal idle at key prompt (10 s)", idle, peer_idle, "%core", Goal::BELOW, 0.5, false);
    report("tqinstal start-up to instruction (median)", startup_ms, peer_startup_ms, "ms", Goal::BELOW, 10.0, false);
    report("tqinstal peak resident size at key prompt", static_cast<double>(peak_at_prompt) / 1024.0,
           static_cast<double>(peer_peak) / 1024.0, "MiB", Goal::BELOW, 8.0, false);
    // Tracking was switched on only after the prompt, so the earlier peak has to be joined in to
    // cover the whole run.
    long own_peak = std::max(peak_at_prompt, s.peak_seen_kib);
    report("tqinstal peak resident size, whole install", static_cast<double>(own_peak) / 1024.0,
           static_cast<double>(peer_peak) / 1024.0, "MiB", Goal::BELOW, 8.0, false);
    // wait4 counts the largest of the process and the children it waited
    // for: here the command processor and the unpackers.
    report("tqinstal and its unpackers, largest peak", static_cast<double>(s.max_rss_kib) / 1024.0,
           static_cast<double>(p.max_rss_kib) / 1024.0, "MiB", Goal::NONE, 0, false);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_pty fontinst|tqinstal BIN_DIR DISKS DEST_DRIVE WORK_DIR\n");
        return 2;
    }
    std::string what = argv[1];
    // Failures inside a figure set, such as a program ending while idle, arrive here as exceptions
    // and give status 1; wrong usage gives 2.
    try {
        if (what == "fontinst") return fontinst(argv[2], argv[3], argv[4], argv[5]);
        if (what == "tqinstal") return tqinstal(argv[2], argv[3], argv[4], argv[5]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_pty %s: %s\n", what.c_str(), e.what());
        return 1;
    }
    std::fprintf(stderr, "bench_pty: unknown figure set %s\n", what.c_str());
    return 2;
}
