// Reducing eight channels of 32768 samples to a 1920-pixel-wide graph, beside
// a plain min/max pass over the same samples, and a full redraw of that graph
// into an offscreen 1920 x 1080 image.
#include "touchkit/graph.h"
#include "touchkit/trace_reduction.h"
#include "bench/widget_bench_main.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr int kChannels = 8;
constexpr int kSamples = 32768;
constexpr int kWidth = 1920;

// Built once on first call, with a fixed seed so every run sees the same samples, and shared by
// all three benchmarks so that generating them is never timed. Each channel is a sine of amplitude
// 8000 whose frequency rises with the channel number (c + 1), plus Gaussian noise with a standard
// deviation of 300.
const std::vector<std::vector<int32_t>>& Traces() {
    static const std::vector<std::vector<int32_t>> traces = [] {
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0, 300);
        std::vector<std::vector<int32_t>> t(kChannels, std::vector<int32_t>(kSamples));
        for (int c = 0; c < kChannels; ++c)
            for (int i = 0; i < kSamples; ++i)
                t[c][i] = static_cast<int32_t>(8000 * std::sin(i * 0.002 * (c + 1)) + noise(rng));
        return t;
    }();
    return traces;
}

void BM_ReduceTrace(benchmark::State& state) {
    const auto& traces = Traces();
    std::vector<QPoint> points(TGraph::kPointBufferSize);
    // 32768 samples 10 us apart over 1920 columns.
    const int32_t xUnits = kSamples * 10 / kWidth + 1;
    for (auto _ : state) {
        for (const auto& t : traces) {
            // Declared inside the loop, so each call starts from the full sample count whatever
            // ReduceTrace leaves in it.
            int32_t n = kSamples;
            const int32_t flags = ReduceTrace(n, points.data(), TGraph::kPointBufferSize, t.data(), 0, 10, xUnits, 0,
                                              0, 0, 100, 100, 0, kWidth, 200, true);
            // Both the returned flags and the point buffer are marked as used, so the compiler
            // cannot drop the reduction as dead work.
            benchmark::DoNotOptimize(flags);
            benchmark::DoNotOptimize(points.data());
        }
    }
    // Counting samples rather than calls lets this rate be compared directly with BM_PlainMinMax,
    // which reads the same 8 * 32768 samples per iteration.
    state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_ReduceTrace);

// This is a baseline: one min/max scan of every sample with no split into columns, giving a floor
// for the cost of the reduction.
void BM_PlainMinMax(benchmark::State& state) {
    const auto& traces = Traces();
    for (auto _ : state) {
        for (const auto& t : traces) {
            // Starting from the first sample is sound because every trace holds 32768 samples.
            int32_t lo = t[0], hi = t[0];
            for (int32_t v : t) {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            benchmark::DoNotOptimize(lo);
            benchmark::DoNotOptimize(hi);
        }
    }
    state.SetItemsProcessed(state.iterations() * kChannels * kSamples);
}
BENCHMARK(BM_PlainMinMax);

void BM_FullRedraw(benchmark::State& state) {
    const auto& traces = Traces();
    TGraph graph;
    graph.SetChannels(kChannels, false);
    graph.SetChannelEnabled(-1, true);
    for (int i = 0; i < kChannels; ++i) graph.SetChannelEnabled(i, true);
    graph.SetLayout(2);
    graph.SetShowChannelLabels(true);
    graph.SetGrid(true);
    graph.SetXScale(AxisScale::kDivisions, 10);
    graph.SetXScale(AxisScale::kValuePerDivision, 32768);
    graph.SetXScale(AxisScale::kZeroPosition, 0);
    for (int i = 0; i < kChannels; ++i) {
        graph.SetChannelName(i, QStringLiteral("Ch"));
        graph.SetYScale(i, AxisScale::kValuePerDivision, 5000);
    }
    // The callback indexes traces by the channel it is given, so it only holds for channels 0 to
    // 7. traces refers to the function-static vector, which outlives graph.
    graph.OnDrawChannel = [&](TGraph* g, int channel, int) {
        g->PlotTrace(channel, kSamples, 0, 0, 0, 0, traces[channel].data(), Qt::blue, true, false, 1, 0, 10, 0, 0,
                     QStringLiteral("R1"));
    };
    // Layout runs once before the loop, so only drawing and rendering are timed.
    graph.Layout(QRect(0, 0, kWidth, 1080));
    QImage image(kWidth, 1080, QImage::Format_RGB32);
    for (auto _ : state) {
        graph.Redraw(-1, 1);
        // Marking every Y axis dirty again keeps each pass a full redraw rather than one that may
        // reuse axes already drawn.
        for (int i = 0; i < kChannels; ++i) graph.YAxis(i)->SetDirty(true);
        graph.render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    // The last frame is saved only after the timed loop, and only when the variable is set, so the
    // saved image can be inspected without affecting the timings.
    if (const char* out = std::getenv("TAMRIX_BENCH_IMAGE")) image.save(QString::fromLocal8Bit(out));
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
