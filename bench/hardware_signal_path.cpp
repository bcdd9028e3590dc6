// The signal path as the recording loop runs it every 10 ms: a full data
// block of 5 channels x 8000 samples through baseline removal, notch and
// band filters, decimation and the trigger search; and the filter sections
// alone, the part scipy.signal.sosfilt is measured against
// (bench/signal_path_scipy.py).
//
// With TAMRIX_BENCH_DUMP set to a folder, the input, the filtered output and
// the sections are written there for the comparison script.
#include "hardware/filter_file.h"
#include "hardware/signal_block.h"
#include "hardware/signal_path.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {
// Five channels of 8000 samples each, the size of the full block.
constexpr int kChannels = 5;
constexpr int kSamples = 8000;

// Loads the filter file on first use into a static local, so every later call reuses it. The load
// result is not checked; Filter below aborts when a needed record is absent.
const TFILTERS& ShippedFilters() {
    static TFILTERS f = [] {
        TFILTERS filters;
        filters.Load(QStringLiteral(TAMRIX_SOURCE_DIR "/hardware/files/TXFILTER.INI"));
        return filters;
    }();
    return f;
}

// Returns the first record with this description at frequency 1000, and aborts if there is none,
// so the benchmarks never run on a filter they did not find.
const TFilterRecord& Filter(const char* description) {
    for (const TFilterRecord& f : ShippedFilters().Filters())
        if (f.description == QLatin1String(description) && f.frequency == 1000) return f;
    std::abort();
}

// An ERG-like signal in ADC counts: slow drift, 50 Hz mains, a response and noise.
std::vector<int32_t> Input() {
    // Channel-major: channel c fills positions c*8000 to c*8000+7999.
    std::vector<int32_t> x(static_cast<size_t>(kChannels) * kSamples);
    // The fixed seed gives the same noise on every run, so the dumped input matches what the
    // benchmarks filter.
    std::mt19937 gen(1);
    std::normal_distribution<double> noise(0, 40);
    for (int c = 0; c < kChannels; ++c)
        for (int i = 0; i < kSamples; ++i) {
            const double t = i / 1000.0;
            // A 30 Hz burst restarts every half second and decays as exp(-20·(t mod 0.5)); 0.1 s
            // into each half it is down to e^-2, about 0.135, an envelope of about 203 counts. The
            // 0.2 Hz drift is offset in phase by c radians per channel.
            const double v = 3000 * std::sin(2 * M_PI * 0.2 * t + c) + 800 * std::sin(2 * M_PI * 50 * t) +
                             1500 * std::sin(2 * M_PI * 30 * t) * std::exp(-std::fmod(t, 0.5) * 20) + noise(gen);
            x[static_cast<size_t>(c) * kSamples + static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(v));
        }
    return x;
}

// The view holds raw pointers into this object's own table, rings, flags and tp, so a copy of a
// Console would still point at the original's storage.
struct Console {
    int32_t table[135] = {};
    // Twelve rings of 8001 values each, laid out back to back.
    std::vector<int32_t> rings = std::vector<int32_t>(12 * 8001, 0);
    uint8_t flags[5] = {1, 1, 1, 1, 1};
    int32_t tp = -1;
    TSignalPathCard view;
    Console() {
        view.table = table;
        for (int i = 0; i < 12; ++i) view.rings[i] = rings.data() + 8001 * i;
        view.channelFlags = flags;
        view.triggerPosition = &tp;
    }
};

void BM_SignalPathFullBlock(benchmark::State& state) {
    const auto input = Input();
    Console con;
    TSignalPath path;
    // Every channel gets the same filter settings, so the per-channel work is uniform.
    for (int c = 0; c < kChannels; ++c) path.SetChannelFilter(c, ShippedFilters(), 1000, 50, true, true, 100, 0.3);
    con.table[112] = 1000;
    // The benchmark argument, 1000 or 500, goes into entry 113 beside 1000 in entry 112, so the
    // two runs differ only there.
    con.table[113] = static_cast<int32_t>(state.range(0));
    TSweepRecord sweep;
    std::vector<int32_t> buffers[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        buffers[c].resize(8000);
        sweep.buffers[c] = buffers[c].data();
    }
    sweep.length = 500;
    for (auto _ : state) {
        // The block the console just delivered.
        for (int c = 0; c < kChannels; ++c)
            std::copy_n(input.begin() + c * kSamples, kSamples, con.view.rings[c]);
        // Ring 10 holds 4 at positions 999, 1999 and so on, eight marks in the 8000-sample block,
        // and 0 elsewhere.
        for (int i = 0; i < kSamples; ++i) con.view.rings[10][i] = (i % 1000 == 999) ? 4 : 0;
        // The table entries are rewritten before every call so that each call sees the same table
        // as the first.
        con.table[99] = 0x04;
        con.table[100] = kSamples;
        con.table[101] = 0;
        con.table[108] = kChannels;
        benchmark::DoNotOptimize(path.GetSweep(1, sweep, con.view, ShippedFilters()));
        benchmark::ClobberMemory();
    }
    // One counter counts samples across all five channels; the other counts sample positions, one
    // per 8000 samples of each block.
    state.counters["samples/s"] =
        benchmark::Counter(double(state.iterations()) * kChannels * kSamples, benchmark::Counter::kIsRate);
    state.counters["channel samples/s"] =
        benchmark::Counter(double(state.iterations()) * kSamples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SignalPathFullBlock)->Arg(1000)->Arg(500)->Unit(benchmark::kMicrosecond);

// The notch and band sections alone on 5 x 8000 samples, as sosfilt runs
// them: all channels at once as the signal path runs them, and one channel
// after the other through the plain per-channel routine.
void BM_FilterSections(benchmark::State& state) {
    const auto input = Input();
    const TFilterRecord& notch = Filter("Notch 50 Hz");
    const TFilterRecord& band = Filter("Butterworth band-pass 1-100 Hz");
    std::vector<int32_t> rings(static_cast<size_t>(kChannels) * 8001);
    // Each channel has its own state for each filter, so one channel's history does not carry into
    // the next.
    TSectionState s1[kChannels], s2[kChannels];
    TChannelStages stages[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        stages[c].ring = rings.data() + 8001 * c;
        stages[c].notch = &notch;
        stages[c].notchState = &s1[c];
        stages[c].band = &band;
        stages[c].bandState = &s2[c];
    }
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) std::copy_n(input.begin() + c * kSamples, kSamples, stages[c].ring);
        // All five channels go through in one call, covering positions 0 to kSamples-1.
        FilterChannelBlock(stages, kChannels, 0, kSamples, true);
        benchmark::DoNotOptimize(rings.data());
        benchmark::ClobberMemory();
    }
    state.counters["channel samples/s"] =
        benchmark::Counter(double(state.iterations()) * kChannels * kSamples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterSections)->Unit(benchmark::kMicrosecond);

void BM_FilterSectionsOneChannelAtATime(benchmark::State& state) {
    const auto input = Input();
    const TFilterRecord& notch = Filter("Notch 50 Hz");
    const TFilterRecord& band = Filter("Butterworth band-pass 1-100 Hz");
    std::vector<int32_t> ring(8001);
    TSectionState s1, s2;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            std::copy_n(input.begin() + c * kSamples, kSamples, ring.begin());
            // Notch before band-pass, the same order the stages use; the one ring and the two
            // states are reused for every channel.
            FilterSectionsInRing(ring.data(), 0, kSamples, notch.coefficients, notch.taps, s1, true);
            FilterSectionsInRing(ring.data(), 0, kSamples, band.coefficients, band.taps, s2, true);
            benchmark::DoNotOptimize(ring.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["channel samples/s"] =
        benchmark::Counter(double(state.iterations()) * kChannels * kSamples, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FilterSectionsOneChannelAtATime)->Unit(benchmark::kMicrosecond);

// Writes input, output and sections for the comparison with scipy.
void Dump(const char* folder) {
    const auto input = Input();
    const TFilterRecord& notch = Filter("Notch 50 Hz");
    const TFilterRecord& band = Filter("Butterworth band-pass 1-100 Hz");
    // Filtered at the same 8001 stride as the benchmarks, then packed to 8000 per channel and cut
    // to the input's size, so output.i32 has the same layout as input.i32.
    std::vector<int32_t> out(static_cast<size_t>(kChannels) * 8001);
    TSectionState s1[kChannels], s2[kChannels];
    TChannelStages stages[kChannels];
    for (int c = 0; c < kChannels; ++c) {
        stages[c].ring = out.data() + 8001 * c;
        std::copy_n(input.begin() + c * kSamples, kSamples, stages[c].ring);
        stages[c].notch = &notch;
        stages[c].notchState = &s1[c];
        stages[c].band = &band;
        stages[c].bandState = &s2[c];
    }
    FilterChannelBlock(stages, kChannels, 0, kSamples, true);
    for (int c = 0; c < kChannels; ++c)
        std::copy_n(stages[c].ring, kSamples, out.begin() + c * kSamples);
    out.resize(input.size());
    // A file that cannot be opened is skipped without any message.
    const auto write = [&](const char* name, const void* data, size_t bytes) {
        QFile f(QString::fromLocal8Bit(folder) + "/" + name);
        if (f.open(QIODevice::WriteOnly)) f.write(static_cast<const char*>(data), static_cast<qint64>(bytes));
    };
    write("input.i32", input.data(), input.size() * 4);
    write("output.i32", out.data(), out.size() * 4);
    // Each filter as 16 float coefficients after its tap count.
    std::vector<float> coeff;
    for (const TFilterRecord* f : {&notch, &band}) {
        coeff.push_back(static_cast<float>(f->taps));
        coeff.insert(coeff.end(), f->coefficients, f->coefficients + kMaxFilterTaps);
    }
    write("sections.f32", coeff.data(), coeff.size() * 4);
}
}  // namespace

int main(int argc, char** argv) {
    // The dump runs once, before benchmark setup, and whichever benchmarks are selected.
    if (const char* folder = std::getenv("TAMRIX_BENCH_DUMP")) Dump(folder);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
