// Stored tests read back:
//   LoadStoredTest   a whole test file with its trials (5 channels, one
//                    result each of 200 trials of 32768 points, 131 MB),
//                    opened as a stored test is, beside one fread of the same
//                    bytes into memory that is already there
//                    (FreadStoredTest/new_memory:0); compare bytes_per_second.
//                    Into memory new each time (new_memory:1) fread shows
//                    what the system charges for first touches of memory,
//                    which a test read into new memory pays alike.
//   OpenStoredTests  100 stored tests opened one after another and kept, as
//                    the stored-test screen does before it merges them; the
//                    peak resident memory, the heap and the allocations they
//                    take beside the size of their samples (data_mb).
//   ReviewAndClose   a stored test of 656 MB (5 channels, one result each of
//                    1000 trials of 32768 points) read for review and closed,
//                    then a small test read, as the review screen does: the
//                    resident memory left above what the program held before
//                    once the large test is closed (closed_rss_mb; the sample
//                    store keeps up to 256 MB of it for the next test,
//                    kept_mb) and once the next test is read (next_rss_mb).
//                    The brief run of the test suite (TAMRIX_BENCH_BRIEF)
//                    reviews a test of 26 MB.
#include "bench/engine_bench_support.h"
#include "engine/sample_store.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<int64_t> gAllocations{0};
std::atomic<int64_t> gAllocatedBytes{0};

// One step of `points` points at 8 kHz on every channel of the test, each
// channel with `results` results of `trials` trials of noise on a ramp.
void FillTest(TTESTCLASS& test, int32_t postTriggerMs, int results, int trials) {
    TSTEPCLASS* step = test.AddStep();
    step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:8000:%1:96:3:0:1:0:0:96:96:0:0").arg(postTriggerMs));
    uint32_t seed = 1;
    for (const auto& channel : step->Channels()) {
        for (int r = 0; r < results; ++r) {
            TRESULTCLASS* result = channel->AddResult();
            for (int t = 0; t < trials; ++t) {
                TTRIALCLASS* trial = result->AddTrial();
                int32_t* samples = trial->GetData().Samples();
                for (int32_t i = 0; i < trial->GetData().Points(); ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    samples[i] = static_cast<int32_t>(seed >> 16) - 32768 + i * 3;
                }
                trial->ValidPoints = trial->GetData().Points();
            }
            result->Reaverage();
        }
    }
}

// A stored test in the record's whole-test file, written with its trials.
struct StoredTest : TLoadOnlyTest {
    int64_t sampleBytes = 0;
    StoredTest(int32_t postTriggerMs, int results, int trials) : TLoadOnlyTest(5) {
        FillTest(*test, postTriggerMs, results, trials);
        for (const auto& step : test->Steps())
            for (const auto& channel : step->Channels())
                for (const auto& result : channel->Results()) {
                    sampleBytes += int64_t{result->GetData().SampleCount()} * 4;
                    for (const auto& trial : result->Trials()) sampleBytes += int64_t{trial->GetData().SampleCount()} * 4;
                }
        test->SaveToFile(File(), 3);
    }
    QString File() { return record.GetTempFile(kTestDataSlot); }
};

// The large stored test, made once for the benchmarks that read it.
std::unique_ptr<StoredTest> gLarge;
StoredTest& Large() {
    // 96 ms before and 4000 ms after the trigger at 8 kHz: 32768 points.
    if (!gLarge) gLarge = std::make_unique<StoredTest>(4000, 1, 200);
    return *gLarge;
}

void LoadStoredTest(benchmark::State& state) {
    StoredTest& stored = Large();
    const QString file = stored.File();
    const int64_t bytes = QFile(file).size();
    // Once before the timing: a program that reviews tests has had memory
    // for one before (the first in a new program meets fresh memory, whose
    // cost FreadStoredTest/new_memory:1 shows).
    stored.test.reset();
    stored.test = std::make_unique<TTESTCLASS>(stored.context, stored.record, tmLoadOnly | tmReview);
    for (auto _ : state) {
        // The test opened as a stored test is: a new object, the one before
        // it gone.
        stored.test.reset();
        stored.test = std::make_unique<TTESTCLASS>(stored.context, stored.record, tmLoadOnly | tmReview);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_mb"] = static_cast<double>(bytes) / 1e6;
    stored.test.reset();
    ReleaseSampleBlocks();
}
BENCHMARK(LoadStoredTest)->Unit(benchmark::kMillisecond)->UseRealTime();

void FreadStoredTest(benchmark::State& state) {
    StoredTest& stored = Large();
    stored.test.reset();
    const QByteArray path = QFile::encodeName(stored.File());
    const std::size_t bytes = static_cast<std::size_t>(QFile(stored.File()).size());
    const bool fresh = state.range(0) != 0;
    std::vector<char> kept(fresh ? 0 : bytes, 1);
    for (auto _ : state) {
        // Into memory already there, or into memory new each time (the
        // system's first touch of every page, as a new test's trials meet).
        std::unique_ptr<char[]> made(fresh ? new char[bytes] : nullptr);
        char* memory = fresh ? made.get() : kept.data();
        FILE* f = std::fopen(path.constData(), "rb");
        benchmark::DoNotOptimize(std::fread(memory, 1, bytes, f));
        std::fclose(f);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(FreadStoredTest)->Arg(0)->Arg(1)->ArgName("new_memory")->Unit(benchmark::kMillisecond)->UseRealTime();

// A line of /proc/self/status in kB.
int64_t StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0) return std::atoll(line.c_str() + prefix.size());
    return 0;
}

int64_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

void OpenStoredTests(benchmark::State& state) {
    constexpr int kTests = 100;
    // A visual evoked test: 5 channels, 2 results of 10 trials of 1000
    // points (125 ms at 8 kHz) each.
    StoredTest stored(29, 2, 10);
    stored.test.reset();
    TEngineContext context;
    double peakRss = 0, peakHeap = 0, allocations = 0, allocated = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<TTESTCLASS>> kept;
        kept.reserve(kTests);
        ReleaseSampleBlocks();
        malloc_trim(0);
        // Writing 5 there starts the peak resident size afresh.
        std::ofstream("/proc/self/clear_refs") << "5";
        const int64_t rssBefore = StatusKb("VmRSS");
        const int64_t heapBefore = HeapInUse();
        const int64_t countBefore = gAllocations.load();
        const int64_t bytesBefore = gAllocatedBytes.load();
        int64_t heap = 0;
        for (int i = 0; i < kTests; ++i) {
            kept.push_back(std::make_unique<TTESTCLASS>(context, stored.record, tmLoadOnly | tmReview));
            heap = std::max(heap, HeapInUse() - heapBefore);
        }
        peakRss = static_cast<double>(StatusKb("VmHWM") - rssBefore) * 1024;
        peakHeap = static_cast<double>(heap);
        allocations = static_cast<double>(gAllocations.load() - countBefore);
        allocated = static_cast<double>(gAllocatedBytes.load() - bytesBefore);
    }
    const double data = static_cast<double>(stored.sampleBytes) * kTests;
    state.counters["data_mb"] = data / 1e6;
    state.counters["peak_rss_growth_mb"] = peakRss / 1e6;
    state.counters["peak_heap_mb"] = peakHeap / 1e6;
    state.counters["heap_per_data"] = peakHeap / data;
    state.counters["allocations_per_test"] = allocations / kTests;
    state.counters["allocated_mb_per_test"] = allocated / kTests / 1e6;
}
BENCHMARK(OpenStoredTests)->Unit(benchmark::kMillisecond)->Iterations(3);

void ReviewAndClose(benchmark::State& state) {
    const int trials = std::getenv("TAMRIX_BENCH_BRIEF") ? 40 : 1000;
    StoredTest large(4000, 1, trials);
    large.test.reset();
    StoredTest next(29, 2, 10);
    next.test.reset();
    double closed = 0, kept = 0, afterNext = 0;
    for (auto _ : state) {
        ReleaseSampleBlocks();
        malloc_trim(0);
        const int64_t before = StatusKb("VmRSS");
        {
            // Reviewed, then closed.
            TTESTCLASS reviewed(large.context, large.record, tmLoadOnly | tmReview);
            benchmark::DoNotOptimize(reviewed.StepCount());
        }
        closed = static_cast<double>(StatusKb("VmRSS") - before) * 1024;
        kept = static_cast<double>(KeptSampleBytes());
        {
            TTESTCLASS reviewed(next.context, next.record, tmLoadOnly | tmReview);
            benchmark::DoNotOptimize(reviewed.StepCount());
        }
        afterNext = static_cast<double>(StatusKb("VmRSS") - before) * 1024;
    }
    state.counters["test_mb"] = static_cast<double>(large.sampleBytes) / 1e6;
    state.counters["closed_rss_mb"] = closed / 1e6;
    state.counters["kept_mb"] = kept / 1e6;
    state.counters["next_rss_mb"] = afterNext / 1e6;
}
BENCHMARK(ReviewAndClose)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Counted allocations (those through operator new; Qt's own containers take
// theirs from malloc and show only in the heap and resident figures).
void* operator new(std::size_t size) {
    ++gAllocations;
    gAllocatedBytes += static_cast<int64_t>(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gLarge.reset();
    return 0;
}
