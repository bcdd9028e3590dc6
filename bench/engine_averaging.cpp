// Averaging and measurement of the test engine on full sweeps, each beside a
// plain loop that adds the same number of samples into 64-bit sums:
//   RunningAverage  one accepted trial on 5 channels x 32768 points
//                   (accumulate, divide, baseline with trend removal);
//   Reaverage       a result of 499 trials of 32768 points;
//   Measure         32 markers with 100 ms averaging windows and RMS at
//                   10 kHz (RMS from sample 0, or from the previous marker).
// Items are samples; compare items_per_second with the plain loop's. The
// machine's load moves both; run with --benchmark_repetitions and
// --benchmark_enable_random_interleaving for ratios.
#include "bench/engine_bench_support.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kChannels = 5;
constexpr int kPoints = 32768;
constexpr int kTrials = 499;
constexpr int kMarkers = 32;

// A test read only to be measured: no console, no stimulator.
struct Bench : TLoadOnlyTest {
    Bench() : TLoadOnlyTest(kChannels) {}

    // 8 kHz, 96 ms before and 4000 ms after the trigger: 32768 points.
    TSTEPCLASS* SweepStep(int flags) {
        TSTEPCLASS* step = test->AddStep();
        step->SetAcquisitionData(
            QStringLiteral("ACQUISITION:258:8000:4000:96:%1:0:1:0:0:96:96:0:0").arg(flags));
        return step;
    }
};

void Fill(int32_t* samples, int n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> noise(-20000, 20000);
    for (int i = 0; i < n; ++i) samples[i] = noise(random) + i * 3;
}

void Items(benchmark::State& state, int64_t perIteration) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * perIteration);
}

// The same number of samples added into 64-bit sums: `rounds` buffers of
// `n` samples, each into its own `n` sums (`shared`: all into one buffer of
// sums, as averaging many trials does).
void PlainLoop(benchmark::State& state, int n, int rounds, bool shared) {
    std::vector<int32_t> samples(static_cast<std::size_t>(n) * rounds);
    Fill(samples.data(), static_cast<int>(samples.size()), 3);
    std::vector<int64_t> sums(static_cast<std::size_t>(n) * (shared ? 1 : rounds));
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            const int32_t* s = samples.data() + static_cast<std::size_t>(r) * n;
            int64_t* sum = sums.data() + (shared ? 0 : static_cast<std::size_t>(r) * n);
            for (int i = 0; i < n; ++i) sum[i] += s[i];
        }
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    Items(state, static_cast<int64_t>(n) * rounds);
}

void PlainTrial(benchmark::State& state) { PlainLoop(state, kPoints, kChannels, false); }
BENCHMARK(PlainTrial);

void RunningAverage(benchmark::State& state) {
    Bench bench;
    TSTEPCLASS* step = bench.SweepStep(static_cast<int>(state.range(0)));
    std::vector<TRESULTCLASS*> results;
    std::vector<std::vector<int64_t>> sums;
    for (int c = 0; c < kChannels; ++c) {
        // Two trials: the average divides as it does for any later trial.
        TRESULTCLASS* result = step->GetChannel(c)->AddResult();
        Fill(result->AddTrial()->GetData().Samples(), kPoints, c + 11);
        Fill(result->AddTrial()->GetData().Samples(), kPoints, c + 1);
        results.push_back(result);
        sums.emplace_back(kPoints, 0);
    }
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) results[c]->RunningAverage(*results[c]->GetTrial(-1), sums[c]);
        benchmark::ClobberMemory();
    }
    Items(state, int64_t{kChannels} * kPoints);
}
// Autozero alone, and with the trend removed.
BENCHMARK(RunningAverage)->Arg(1)->Arg(3);

void PlainReaverage(benchmark::State& state) { PlainLoop(state, kPoints, kTrials, true); }
BENCHMARK(PlainReaverage);

void Reaverage(benchmark::State& state) {
    Bench bench;
    TRESULTCLASS* result = bench.SweepStep(3)->GetChannel(0)->AddResult();
    for (int t = 0; t < kTrials; ++t) Fill(result->AddTrial()->GetData().Samples(), kPoints, t);
    for (auto _ : state) {
        result->Reaverage();
        benchmark::ClobberMemory();
    }
    Items(state, int64_t{kTrials} * kPoints);
}
BENCHMARK(Reaverage);

// 10 kHz, 3276 ms: 32760 points; marker k at (k + 1) x 100 ms, averaged
// over 100 ms, RMS from sample 0 (range 0) or from the marker before it (1).
int64_t MeasuredSamples(bool chained) {
    int64_t n = 0;
    for (int k = 0; k < kMarkers; ++k) n += 1000 + (chained ? 1001 : (k + 1) * 1000 + 1);
    return n;
}

void PlainMeasure(benchmark::State& state) {
    const int64_t n = MeasuredSamples(state.range(0) != 0);
    PlainLoop(state, 1000, static_cast<int>(n / 1000), true);
}
BENCHMARK(PlainMeasure)->Arg(0)->Arg(1);

void Measure(benchmark::State& state) {
    const bool chained = state.range(0) != 0;
    Bench bench;
    TSTEPCLASS* step = bench.test->AddStep();
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:10000:3276:0:0:0:1:0:0:0:0:0:0"));
    TRESULTCLASS* result = step->GetChannel(0)->AddResult();
    Fill(result->GetData().Samples(), result->GetData().SampleCount(), 9);
    for (int k = 0; k < kMarkers; ++k) {
        TMARKCLASS* marker = step->AddMarker();
        marker->Name = QStringLiteral("M%1").arg(k);
        marker->SetFlags(mfVisible | mfInAverage | mfAmplitudeRMS | (chained && k > 0 ? mfPeriodRelative : 0));
        marker->AverageOver = 100;
        if (k > 0) marker->PeriodRelativeTo = QStringLiteral("M%1").arg(k - 1);
        result->GetLabel(k)->SetPosition((k + 1) * 100000, 0);
    }
    for (auto _ : state) {
        result->Measure();
        benchmark::ClobberMemory();
    }
    Items(state, MeasuredSamples(chained));
}
BENCHMARK(Measure)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
