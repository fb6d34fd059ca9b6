// The PC widget toolkit on the settings panel: a tick of an unchanged menu
// (the input pass alone, its frame hash equal to the picture's) against a tick
// that recomposes it (both passes and the copy to the frame), and the copy of
// one frame as the baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "pc/arc.h"
#include "pc/cfg.h"
#include "pc/fe_main.h"
#include "pc/gfx.h"
#include "pc/wdg.h"
#include "tests/fixtures/pchome.h"
#include "tests/fixtures/tempdir.h"

namespace {

// The PC archives of the home fixture opened, the fonts and the menu art loaded.
struct MenuData {
    fx::TempDir dir;
    MenuData() {
        for (const auto &[n, entries] : fx::pc_archive_set())
            fx::write_file(dir / ARC_FILE_NAMES[n], fx::pc_archive_file(entries));
        for (int i = 0; i < ARC_SLOTS; ++i) arc_open(i, dir.path().string().c_str());
        gfx_load_fonts();
        fe_load_menu_assets();
        cfg_desktop = 1;
        cfg_open_settings(320);
    }
};

void ensure_menu() {
    static MenuData data;
}

PcInputFrame pointer() {
    PcInputFrame in{};
    in.pointer_x = 100;
    in.pointer_y = 400;
    return in;
}

void BM_PanelUnchanged(benchmark::State &state) {
    ensure_menu();
    const PcInputFrame in = pointer();
    wdg_invalidate();
    wdg_run_screen(&in, cfg_screen_settings);
    wdg_redraw_if_changed(cfg_screen_settings);
    for (auto _ : state) {
        benchmark::DoNotOptimize(wdg_run_screen(&in, cfg_screen_settings));
        wdg_redraw_if_changed(cfg_screen_settings);
    }
}
BENCHMARK(BM_PanelUnchanged);

void BM_PanelRecomposed(benchmark::State &state) {
    ensure_menu();
    const PcInputFrame in = pointer();
    for (auto _ : state) {
        wdg_invalidate();
        benchmark::DoNotOptimize(wdg_run_screen(&in, cfg_screen_settings));
        wdg_redraw_if_changed(cfg_screen_settings);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PanelRecomposed);

// Baseline: copying one frame, the least a recomposed menu costs.
void BM_CopyFrame(benchmark::State &state) {
    std::vector<uint8_t> from(GFX_W * GFX_H, 7);
    for (auto _ : state) {
        std::memcpy(pc_frame, from.data(), from.size());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrame);

} // namespace
