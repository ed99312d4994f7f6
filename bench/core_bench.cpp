// In-process figures of the core on the virtual console: cells per second
// of the cell routines and keys per second through the entry field and the
// popup menu. They exist so that a change that slows the core shows.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/cells.h"
#include "dialog/entry_field.h"
#include "dialog/popup_menu.h"
#include "platform/vconsole/vconsole.h"
#include "screen/screen.h"
#include "tests/support/fresh_screen.h"

namespace {

constexpr uint16_t SCREEN_CELLS = 25 * 80;

void cells_rate(benchmark::State& state, int64_t cells_per_op) {
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(cells_per_op * state.iterations()), benchmark::Counter::kIsRate);
}

// Arg 0: straight stores; arg 1: every cell waits for retrace (colour card).
void BM_write_cells(benchmark::State& state) {
    support::fresh_screen_init();
    uint16_t retrace = static_cast<uint16_t>(state.range(0));
    uint16_t cell = 0x1F41;
    for (auto _ : state) {
        write_cells(far_video(0xB800, 0), SCREEN_CELLS, cell, retrace);
        cell ^= 0x0001;
        benchmark::ClobberMemory();
    }
    cells_rate(state, SCREEN_CELLS);
}
BENCHMARK(BM_write_cells)->Arg(0)->Arg(1);

void BM_copy_cells(benchmark::State& state) {
    support::fresh_screen_init();
    uint16_t retrace = static_cast<uint16_t>(state.range(0));
    static uint16_t buffer[SCREEN_CELLS];
    bool out = true;
    for (auto _ : state) {
        if (out)
            copy_cells(far_video(0xB800, 0), far_data(buffer), SCREEN_CELLS, retrace);
        else
            copy_cells(far_data(buffer), far_video(0xB800, 0), SCREEN_CELLS, retrace);
        out = !out;
        benchmark::ClobberMemory();
    }
    cells_rate(state, SCREEN_CELLS);
}
BENCHMARK(BM_copy_cells)->Arg(0)->Arg(1);

// The work area (rows 4-23) shifted one column, left and right in turn.
void BM_shift_columns(benchmark::State& state) {
    support::fresh_screen_init();
    int16_t n = 1;
    for (auto _ : state) {
        shift_columns(4, 0, 23, 79, n, 0x0720);
        n = static_cast<int16_t>(-n);
        benchmark::ClobberMemory();
    }
    cells_rate(state, 20 * 80);
}
BENCHMARK(BM_shift_columns);

void BM_paint_attr_run(benchmark::State& state) {
    support::fresh_screen_init();
    uint16_t attr = 0x7000;
    for (auto _ : state) {
        paint_attr_run(0, 0, static_cast<int16_t>(SCREEN_CELLS), attr);
        attr ^= 0x7700;
        benchmark::ClobberMemory();
    }
    cells_rate(state, SCREEN_CELLS);
}
BENCHMARK(BM_paint_attr_run);

// One edit: 70 characters typed into a window of 57 columns (so it scrolls),
// 10 Left, 10 Del, Home, End, 20 Backspace, Enter.
void BM_edit_field_keys(benchmark::State& state) {
    support::fresh_screen_init();
    std::vector<uint16_t> script;
    for (int i = 0; i < 70; ++i) script.push_back(vconsole::key_for(static_cast<char>('A' + i % 26)));
    for (int i = 0; i < 10; ++i) script.push_back(KB_LEFT);
    for (int i = 0; i < 10; ++i) script.push_back(KB_DEL);
    script.push_back(KB_HOME);
    script.push_back(KB_END);
    for (int i = 0; i < 20; ++i) script.push_back(KB_BACKSPACE);
    script.push_back(KB_ENTER);

    FieldDescriptor descriptor{};
    descriptor.flags = EF_WINDOW;
    descriptor.window_left = 23;
    descriptor.window_right = 79;
    char text[81];
    for (auto _ : state) {
        state.PauseTiming();
        text[0] = '\0';
        for (uint16_t k : script) vconsole::key(k);
        state.ResumeTiming();
        int16_t result = edit_field(1, 23, text, 80, -1, nullptr, -1, &descriptor, nullptr, nullptr);
        benchmark::DoNotOptimize(result);
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(script.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_edit_field_keys);

// One pick: a list of 60 entries in 16 rows, 59 Down (scrolling), 30 Up,
// then Enter.
void BM_popup_menu_keys(benchmark::State& state) {
    support::fresh_screen_init();
    static std::vector<std::string> lines;
    static std::vector<const char*> entries;
    if (entries.empty()) {
        for (int i = 0; i < 60; ++i)
            lines.push_back("Roman " + std::to_string(8 + i) + " point    TQROM" + std::to_string(i) + ".FIF");
        for (const std::string& l : lines) entries.push_back(l.c_str());
        entries.push_back(nullptr);
    }
    std::vector<uint16_t> script;
    for (int i = 0; i < 59; ++i) script.push_back(KB_DOWN);
    for (int i = 0; i < 30; ++i) script.push_back(KB_UP);
    script.push_back(KB_ENTER);
    for (auto _ : state) {
        state.PauseTiming();
        for (uint16_t k : script) vconsole::key(k);
        int16_t selection = 0;
        state.ResumeTiming();
        int16_t result = run_popup_menu(entries.data(), &selection, -1, 5, 0, nullptr, nullptr, 16);
        benchmark::DoNotOptimize(result);
    }
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(script.size() * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_popup_menu_keys);

// Every figure is one counter, per_second (cells, or keys for *_keys),
// because the CSV report wants the same counters in every run.

// Peers: what the same cells cost as plain memory work, the limit of each
// routine above.
uint16_t peer_screen[SCREEN_CELLS];

void BM_peer_fill(benchmark::State& state) {
    uint16_t cell = 0x1F41;
    for (auto _ : state) {
        std::fill_n(peer_screen, SCREEN_CELLS, cell);
        cell ^= 0x0001;
        benchmark::ClobberMemory();
    }
    cells_rate(state, SCREEN_CELLS);
}
BENCHMARK(BM_peer_fill);

void BM_peer_memcpy(benchmark::State& state) {
    static uint16_t buffer[SCREEN_CELLS];
    bool out = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(peer_screen);
        benchmark::DoNotOptimize(buffer);
        if (out)
            std::memcpy(buffer, peer_screen, sizeof buffer);
        else
            std::memcpy(peer_screen, buffer, sizeof buffer);
        out = !out;
        benchmark::ClobberMemory();
    }
    cells_rate(state, SCREEN_CELLS);
}
BENCHMARK(BM_peer_memcpy);

void BM_peer_memmove_rows(benchmark::State& state) {
    bool left = true;
    for (auto _ : state) {
        for (int row = 4; row <= 23; ++row) {
            uint16_t* r = peer_screen + row * 80;
            if (left) {
                std::memmove(r, r + 1, 79 * sizeof *r);
                r[79] = 0x0720;
            } else {
                std::memmove(r + 1, r, 79 * sizeof *r);
                r[0] = 0x0720;
            }
        }
        left = !left;
        benchmark::ClobberMemory();
    }
    cells_rate(state, 20 * 80);
}
BENCHMARK(BM_peer_memmove_rows);

void BM_peer_paint(benchmark::State& state) {
    uint16_t attr = 0x7000;
    for (auto _ : state) {
        for (uint16_t& c : peer_screen) c = static_cast<uint16_t>(attr | (c & 0x00FF));
        attr ^= 0x7700;
        benchmark::ClobberMemory();
    }
    cells_rate(state, SCREEN_CELLS);
}
BENCHMARK(BM_peer_paint);

}  // namespace

BENCHMARK_MAIN();
