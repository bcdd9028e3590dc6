// The software pattern card against the 100 Hz frame period: drawing a
// full-HD page of checks (row by row through DrawQuadPoint) and of a
// grating, which must fit in half a period, and one frame's own work (the
// temporal programme's step, the page choice and the take of a changed page
// or palette for upload), which must fit in a tenth. Each benchmark reports
// its mean time as a share of the period, timed on the same steady clock.
#include "platform/pattern_presenter.h"
#include "platform/soft_pattern_card.h"
#include "stimulators/pattern/pattern_card_install.h"
#include "stimulators/pattern/vsg_stimulus.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr double kPeriodNs = 1e7;  // 100 Hz

TSoftCardConfig FullHd() {
    TSoftCardConfig c;
    c.width = 1920;
    c.height = 1080;
    c.frameTime = 10000;
    return c;
}

// Times each pass of `work` on the steady clock and reports the mean as a
// share of the frame period.
template <typename Work>
void AgainstPeriod(benchmark::State& state, Work&& work) {
    using Clock = std::chrono::steady_clock;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        work();
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    state.counters["share_of_10ms"] = total / static_cast<double>(state.iterations()) / kPeriodNs;
}

void CheckPage(benchmark::State& state) {
    TSoftPatternCard card;
    card.Open(FullHd());
    TVsgStimulus vsg(card);
    card.SetDrawPage(1, -2);
    card.SetDrawMode(0x15);
    card.SetColours(1, 2);
    AgainstPeriod(state, [&] { vsg.DrawChecks(0, 0, 1920, 1080, 35); });
}
BENCHMARK(CheckPage)->Unit(benchmark::kMillisecond);

void GratingPage(benchmark::State& state) {
    TSoftPatternCard card;
    card.Open(FullHd());
    card.SetDrawPage(1, -2);
    card.SetDrawMode(0x55);
    AgainstPeriod(state, [&] { card.DrawGrating(960, 540, 1920, 1080, 30, -70, 1, 0, 0); });
}
BENCHMARK(GratingPage)->Unit(benchmark::kMillisecond);

// A card reversing every frame between two drawn pages.
struct Reversing {
    Reversing() : card(StandInMonitorColours) {
        card.Open(FullHd());
        TVSGSTIMULUS record;
        card.SetStimulusDefaults(record);
        record.Words[VsgStimulusWord::TemporalStep] = 65536;
        card.SquareWaveform(0x4000, 1, 0, 1);
        card.DSPPoke(6, 4);
        card.LoadStimulus(1023, 7, record);
        card.SetCommand(kCardRun);
        // Both pages taken once, as a presenter has them after the first frames.
        card.AdvanceFrame();
        card.TakePicture(picture);
        card.AdvanceFrame();
        card.TakePicture(picture);
    }
    TSoftPatternCard card;
    TCardPicture picture;
    TVSGSTIMULUS record;
};

void FrameSwitchingPages(benchmark::State& state) {
    Reversing r;
    AgainstPeriod(state, [&] {
        r.card.AdvanceFrame();
        r.card.TakePicture(r.picture);
    });
}
BENCHMARK(FrameSwitchingPages)->Unit(benchmark::kMicrosecond);

void FrameWithChangedPage(benchmark::State& state) {
    Reversing r;
    AgainstPeriod(state, [&] {
        r.card.SetDrawPage(1 - r.card.ShownPage(), -2);  // the page shown next changes
        r.card.DrawRect(0, 0, 1, 1);
        r.card.AdvanceFrame();
        r.card.TakePicture(r.picture);
    });
}
BENCHMARK(FrameWithChangedPage)->Unit(benchmark::kMicrosecond);

void FrameWithChangedPalette(benchmark::State& state) {
    Reversing r;
    const double gamma[3] = {2.2, 2.2, 2.2};
    AgainstPeriod(state, [&] {
        r.card.ClearPalette(10, 10, 5, 5, 5);
        r.card.AdvanceFrame();
        r.card.TakePicture(r.picture);
        benchmark::DoNotOptimize(ScreenLevels(r.picture.palette, gamma));
    });
}
BENCHMARK(FrameWithChangedPalette)->Unit(benchmark::kMicrosecond);

// The raster path (offscreen, or no OpenGL from the frame thread): the
// changed page composed through the palette into the frame image.
void RasterFrameWithChangedPage(benchmark::State& state) {
    Reversing r;
    TPatternPresenter presenter(r.card, TPatternPresenter::kOnDemand);
    AgainstPeriod(state, [&] {
        r.card.SetDrawPage(1 - r.card.ShownPage(), -2);
        r.card.DrawRect(0, 0, 1, 1);
        r.card.AdvanceFrame();
        benchmark::DoNotOptimize(presenter.RenderFrame());
    });
}
BENCHMARK(RasterFrameWithChangedPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
