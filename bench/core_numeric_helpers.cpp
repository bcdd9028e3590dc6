// Baseline removal and accumulation over one sweep of 5 channels x 8000
// samples, beside a plain summing loop over the same array.
#include "core/numeric_helpers.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int kChannels = 5;
constexpr int kSamples = 8000;

// Each channel gets noise in -20000..20000 plus a ramp of 3 per sample position, so sample 7999 of
// every channel carries 23997 above its noise, for a largest value of 43997. The fixed seed 7
// gives the same array on every run.
std::vector<int32_t> Sweep() {
    std::vector<int32_t> s(kChannels * kSamples);
    std::mt19937 random(7);
    std::uniform_int_distribution<int32_t> noise(-20000, 20000);
    for (int i = 0; i < kChannels * kSamples; ++i) s[i] = noise(random) + (i % kSamples) * 3;
    return s;
}

// Called after the timing loop; each iteration counts all 5 x 8000 = 40,000 samples as items.
void Items(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChannels * kSamples);
}

void PlainSum(benchmark::State& state) {
    const auto s = Sweep();
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t v : s) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    Items(state);
}
BENCHMARK(PlainSum);

void Accumulate(benchmark::State& state) {
    const auto s = Sweep();
    std::vector<int64_t> sums(kChannels * kSamples);
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c)
            AccumulateSamples(s.data() + c * kSamples, sums.data() + c * kSamples, kSamples, 12);
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(Accumulate);

void BaselineMean(benchmark::State& state) {
    // Kept writable because RemoveBaseline is handed a writable pointer into it. The array is not
    // restored between iterations, so later iterations work on whatever earlier ones left.
    auto s = Sweep();
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            const int32_t b = RemoveBaseline(s.data() + c * kSamples, kSamples, 0, 0, BASELINE_REMOVE);
            benchmark::DoNotOptimize(b);
        }
    }
    Items(state);
}
BENCHMARK(BaselineMean);

void BaselineTrend(benchmark::State& state) {
    auto s = Sweep();
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            const int32_t b =
                RemoveBaseline(s.data() + c * kSamples, kSamples, 0, static_cast<int>(state.range(0)), BASELINE_REMOVE | BASELINE_TREND);
            benchmark::DoNotOptimize(b);
        }
        benchmark::ClobberMemory();
    }
    Items(state);
}
// Each Arg goes into RemoveBaseline's fourth parameter, giving three separate runs: 10, 1000 and
// 0.
BENCHMARK(BaselineTrend)->Arg(10)->Arg(1000)->Arg(0);

void SumsToAverages(benchmark::State& state) {
    const auto s = Sweep();
    // The sums are the sweep's own values widened to 64 bits. They are made once, outside the
    // timing loop, so only SumsToSamples is timed.
    std::vector<int64_t> sums(s.begin(), s.end());
    std::vector<int32_t> out(s.size());
    for (auto _ : state) {
        SumsToSamples(sums.data(), out.data(), kChannels * kSamples, 37);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Items(state);
}
BENCHMARK(SumsToAverages);

}  // namespace

BENCHMARK_MAIN();
