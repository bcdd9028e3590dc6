// The colour picker's palette against a 60 Hz frame: dragging the
// luminance bar renders the whole palette (252 x 272 colour conversions)
// once per move, which must take less than half of the 16.7 ms a frame
// lasts for the drag to stay smooth. Reported as the mean share of the
// frame, timed on the steady clock, for each colour plane the picker draws.
#include "stimulators/common/colour_plane.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <chrono>

namespace {

constexpr double kFrameNs = 1e9 / 60;

TCOLORMATRIX Display() {
    TCOLORMATRIX m;
    const double x[4] = {0.64, 0.30, 0.15, 0}, y[4] = {0.33, 0.60, 0.06, 0}, lum[4] = {21.3, 71.5, 7.2, 0};
    SetColorPrimaries(m, x, y, lum);
    return m;
}

void Palette(benchmark::State& state, int tab, int zoom = 0) {
    const TCOLORMATRIX matrix = Display();
    QImage image(252, 272, QImage::Format_RGB32);
    const TAxisRange range = ZoomedAxisRange(zoom, tab, 0.33, 0.35);
    using Clock = std::chrono::steady_clock;
    double total = 0;
    double third = 10;
    for (auto _ : state) {
        third = third < 90 ? third + 1 : 10;  // the bar moves between renders
        const auto start = Clock::now();
        RenderColourPlane(image, matrix, TabSpace(tab), range, third);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["share_of_60Hz_frame"] = total / static_cast<double>(state.iterations()) / kFrameNs;
}

void BM_PaletteCIE(benchmark::State& state) { Palette(state, kTabCIE); }
void BM_PaletteLUV(benchmark::State& state) { Palette(state, kTabLUV); }
void BM_PaletteSML(benchmark::State& state) { Palette(state, kTabSML); }
void BM_PaletteHSV(benchmark::State& state) { Palette(state, kTabHSV); }
// Zoomed in around white every pixel lies inside the gamut: all 252 x 272
// pixels take a conversion.
void BM_PaletteCIEZoomedIn(benchmark::State& state) { Palette(state, kTabCIE, -3); }

}  // namespace

BENCHMARK(BM_PaletteCIE)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteLUV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteSML)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteHSV)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaletteCIEZoomedIn)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
