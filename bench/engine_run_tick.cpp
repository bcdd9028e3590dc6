// The run loop's 10 ms tick while a 5-channel, 10 kHz step of 32768 points
// records: 100 new samples per channel each tick from a scripted console,
// and on the tick that completes a sweep automatic rejection on every
// channel, the trial into the run sums, the average, its baseline with the
// trend removed, and the new trial. Each tick is timed on its own; the
// median and the worst go against the 10 ms budget, beside a plain loop that
// adds the same samples into 64-bit sums in the same run. Heap allocations
// are counted per tick. The ticks that only fill make the next sweep's
// trials ahead, a trial or a slice of one a tick (the ticks that make one
// count as preparing, those that only set a slice to 0 as filling); beside
// them the cost of fresh memory for one whole trial, measured the same way,
// shows what of it is the system's. On a
// loaded machine the worst tick also holds the time other programs had the
// processor; the worst tick's own processor time stands beside it.
#include "core/database_records.h"
#include "core/date_time.h"
#include "core/record_stream.h"
#include "core/dll_server.h"
#include "core/host_command.h"
#include "core/message_hook.h"
#include "core/module_list.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/settings_registry.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "platform/temp_folder.h"

#include "widget_bench_main.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

namespace {

std::atomic<int64_t> gAllocations{0};

constexpr int kChannels = 5;
constexpr int kPoints = 32768;
constexpr int kPerTick = 100;  // 10 ms at 10 kHz
constexpr double kBudgetUs = 10000;

// A console that streams a sweep of the requested length, 100 samples per
// fetch, and reports the trigger wait before each sweep.
class ScriptedCard : public TConsolePort {
public:
    ScriptedCard() {
        for (int c = 0; c < kChannels; ++c) {
            signal_[c].resize(kPoints);
            for (int i = 0; i < kPoints; ++i)
                signal_[c][i] = static_cast<int32_t>(5000 * std::sin(i * (c + 1) * 0.002) + 40 * c);
        }
    }
    void SetParam(int, bool) override {}
    int32_t GetParam(int) override { return 0; }
    int32_t GetIndexedParam(int, int) override { return 0; }
    void RequestStatus(bool) override {}
    int Command1(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override { return 0; }
    int Command6(int32_t) override { return 0; }
    int Command9(int32_t, int32_t) override { return 0; }
    int Command14(int32_t, int32_t) override { return 0; }
    int Command24(int32_t) override { return 0; }
    int Command32(int32_t) override { return 0; }
    int SetTriggerOutput(int32_t) override { return 0; }
    int SetImpedanceMode(bool) override { return 0; }
    int SetupAcquisition(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t) override {
        return 0;
    }
    int ResetAcquisition(int32_t) override { return 0; }
    int ResetCard(int) override { return 0; }
    int CheckHeadbox(int32_t) override { return 1; }
    QString GetLowCutList(int32_t) override { return QString(); }
    QString GetHighCutList(int32_t) override { return QString(); }
    bool MatchFilter(int32_t, double&, double&, bool&, bool&) override { return false; }
    void SetChannelFilter(int, int32_t, bool, bool, double, double) override {}
    int32_t GetFilterDelay(int32_t, double, double) override { return 0; }

    int32_t GetSweep(int, TSweepRecord& sweep) override {
        sweep.added = 0;
        sweep.complete = 0;
        sweep.valid = 1;
        if (sweep.position >= sweep.length) sweep.position = 0;
        if (sweep.position == 0 && waiting_) {
            // Between sweeps the console waits one tick for the trigger.
            waiting_ = false;
            sweep.flags = 1 | 2;
            return 0;
        }
        const int n = std::min(kPerTick, sweep.length - sweep.position);
        for (int c = 0; c < kChannels; ++c) {
            std::copy_n(signal_[c].data() + sweep.position, n, sweep.buffers[c] + sweep.position);
            if (sweep.position == 0) sweep.means[c] = 40 * c;
        }
        sweep.flags = 1 | 4 | (sweep.position == 0 ? 16 : 0);
        sweep.position += n;
        sweep.added = n;
        if (sweep.position >= sweep.length) {
            sweep.complete = 1;
            ++sweep.counter;
            waiting_ = true;
        }
        return n;
    }

private:
    std::vector<int32_t> signal_[kChannels];
    bool waiting_ = true;
};

// The host of a test without a button box or patient.
class QuietHost : public TEngineHost {
public:
    const TMODULELIST& MethodParameters() const override { return parameters_; }
    QString HostText(const QString&, int32_t) override { return QString(); }
    bool HostOption(int32_t) override { return false; }
    int32_t HostInteger(int32_t) override { return 0; }
    int32_t ReadButtonBoxKey() override { return 0; }
    void ButtonBoxBeep(int32_t, int32_t) override {}
    void ButtonBoxText(int32_t, const QByteArray&) override {}
    QString SubjectField(int32_t) override { return QString(); }
    int32_t GetCompatibleTests(TMODULELIST&) override { return 0; }
    int32_t ReadRecord(const QString&, TRECORDCLASS&) override { return 0; }
    int32_t SaveRecord(TRECORDCLASS&) override { return 0; }
    bool FindMatchingNormal(TRECORDCLASS&) override { return false; }
    THostCommand HostCommand() const override { return &GLOBALCommand; }

private:
    TMODULELIST parameters_;
};

// A trigger-output stimulator that answers every operation.
class QuietStimulus : public TDLLSERVERSTIMULUS {
public:
    int32_t HardwareStatus() override { return 0x40; }
    int32_t TriggerConfig() override { return 2; }
};

// The shipped settings in a temporary program folder, the stimulator
// registered, a recording test of one step on five channels running.
struct Station {
    Station() {
        SetProgramFolder(dir.path());
        SetPrivateTempFolder(dir.path());
        SetMessageHandler([](const QString&, const QString&, int) { return 1; });
        QFile shipped(QStringLiteral(TAMRIX_SOURCE_DIR "/core/files/TAMRIX.INI"));
        shipped.open(QIODevice::ReadOnly);
        QFile ini(dir.filePath("TAMRIX.INI"));
        ini.open(QIODevice::WriteOnly);
        ini.write(shipped.readAll());
        ini.close();
        InstallModuleFramework();
        RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), DispatchEntry(stimulus));
        registry = std::make_unique<TGlobal>();
        registry->Reload();
        context.SetHost(&host);
        context.SetConsoleFactory([] { return std::make_unique<ScriptedCard>(); });
        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, kChannels);
        // The protocol the database hands over: a test without steps.
        for (const int slot : {kProtocolDataSlot, kTestDataSlot}) {
            TVEPERGTESTCLASS empty;
            TRECORDSTREAM stream(record.GetTempFile(slot), QIODevice::WriteOnly | QIODevice::Truncate);
            empty.WriteToStream(stream, 1);
            stream.Finish();
        }
        test = std::make_unique<TTESTCLASS>(context, record, tmRecording);
        TSTEPCLASS* step = test->AddStep();
        step->SamplePeriod = 100;
        step->PreTriggerTime = 100000;
        step->PostTriggerTime = 3176800;
        step->PointsPerTrial = kPoints;
        step->TrialsPerResult = 1000;
        step->AcquisitionFlags = 3;  // autozero with the trend removed
        step->AutoZeroStart = 100000;
        step->AutoZeroRange = 100000;
        for (const auto& channel : step->Channels()) {
            channel->AutoReject = true;
            channel->MaxVoltage = 1000000000;
            channel->WindowRange = 100;
        }
        test->StepPercent = 100;
        if (!test->Start()) std::abort();
    }
    ~Station() {
        test.reset();
        registry.reset();
        ClearModuleEntries();
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }
    QTemporaryDir dir;
    QuietStimulus stimulus;
    QuietHost host;
    std::unique_ptr<TGlobal> registry;
    TEngineContext context;
    TTESTRECORD record;
    std::unique_ptr<TTESTCLASS> test;
};

// The processor time this thread has used, including the system's work for
// it (first touches of memory), but not the time other programs ran.
double ThreadCpuUs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_RunTick(benchmark::State& s) {
    Station station;
    TTESTCLASS& test = *station.test;
    std::vector<double> ticks;
    std::vector<double> sweepTicks;
    double worstFilling = 0, worstPreparing = 0;
    int64_t plainAllocations = 0, plainTicks = 0, waitAllocations = 0, waitTicks = 0, sweepAllocations = 0;
    double plainSumUs = 0;
    std::vector<int64_t> sums(static_cast<size_t>(kChannels) * kPoints);
    // Fresh memory for one channel's trial, kept as the trials are: what the
    // system charges for the pages a new trial first touches.
    std::vector<std::vector<int32_t>> kept;
    std::vector<double> freshUs;
    double worstCpu = 0;
    for (auto _ : s) {
        const int64_t before = gAllocations.load();
        const double c0 = ThreadCpuUs();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(test.PollAcquisition());
        const auto t1 = std::chrono::steady_clock::now();
        worstCpu = std::max(worstCpu, ThreadCpuUs() - c0);
        const int64_t allocations = gAllocations.load() - before;
        const double us = std::chrono::duration<double, std::micro>(t1 - t0).count();
        ticks.push_back(us);
        const bool waiting = (test.Sweep.flags & 2) != 0;
        if (test.Sweep.position == 0 && test.TrialsProcessed > static_cast<int32_t>(sweepTicks.size())) {
            sweepTicks.push_back(us);
            sweepAllocations += allocations;
            // The same samples through a plain 64-bit summing loop.
            const auto p0 = std::chrono::steady_clock::now();
            for (int c = 0; c < kChannels; ++c) {
                const int32_t* samples = test.Sweep.buffers[c];
                int64_t* out = sums.data() + static_cast<size_t>(c) * kPoints;
                for (int i = 0; i < kPoints; ++i) out[i] += samples[i];
            }
            benchmark::DoNotOptimize(sums.data());
            plainSumUs += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - p0).count();
            for (int c = 0; c < kChannels; ++c) {
                const auto f0 = std::chrono::steady_clock::now();
                kept.emplace_back(static_cast<size_t>(kPoints), 0);
                freshUs.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - f0).count());
            }
        } else if (waiting) {
            waitAllocations += allocations;
            ++waitTicks;
            worstPreparing = std::max(worstPreparing, us);
        } else {
            plainAllocations += allocations;
            ++plainTicks;
            if (allocations > 0)
                worstPreparing = std::max(worstPreparing, us);
            else
                worstFilling = std::max(worstFilling, us);
        }
    }
    const double worst = *std::max_element(ticks.begin(), ticks.end());
    s.counters["median_tick_us"] = Median(ticks);
    s.counters["worst_tick_us"] = worst;
    s.counters["worst_share_of_budget"] = worst / kBudgetUs;
    // The same without the time other programs held the processor.
    s.counters["worst_tick_cpu_us"] = worstCpu;
    s.counters["sweeps"] = static_cast<double>(sweepTicks.size());
    s.counters["worst_filling_tick_us"] = worstFilling;
    s.counters["worst_preparing_tick_us"] = worstPreparing;
    if (!sweepTicks.empty()) {
        s.counters["sweep_tick_median_us"] = Median(sweepTicks);
        s.counters["sweep_tick_worst_us"] = *std::max_element(sweepTicks.begin(), sweepTicks.end());
        s.counters["plain_sum_us"] = plainSumUs / static_cast<double>(sweepTicks.size());
        s.counters["allocs_sweep_tick"] = static_cast<double>(sweepAllocations) / static_cast<double>(sweepTicks.size());
    }
    if (!freshUs.empty()) {
        s.counters["fresh_trial_memory_median_us"] = Median(freshUs);
        s.counters["fresh_trial_memory_worst_us"] = *std::max_element(freshUs.begin(), freshUs.end());
    }
    s.counters["allocs_filling_tick"] = plainTicks ? static_cast<double>(plainAllocations) / plainTicks : 0;
    s.counters["allocs_trigger_wait_tick"] = waitTicks ? static_cast<double>(waitAllocations) / waitTicks : 0;
}
// Ten sweeps of 329 ticks each (328 filling, one waiting for the trigger).
BENCHMARK(BM_RunTick)->Iterations(3290)->Unit(benchmark::kMicrosecond);

}  // namespace

void* operator new(std::size_t size) {
    ++gAllocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// A recording test builds its protocol editor, a dialog, when it is made:
// the run needs an application object as the program has.
int main(int argc, char** argv) { return RunWidgetBenchmarks(argc, argv); }
