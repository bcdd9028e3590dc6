// The running-test screen while a 5-channel, 10 kHz step records on the
// demonstration card: for each data block the card delivers (100 sample
// positions, 10 ms of signal), the time from its arrival at the console layer
// to the end of the paint that shows its samples on the screen's graph, and
// beside it the run tick itself (fetch through the signal path, trial
// processing, the screen's refreshes) in the same run. The screen is shown
// on the offscreen platform; the aim is one 60 Hz frame (16.7 ms) at the
// median and two at the worst.
#include "core/database_records.h"
#include "core/date_time.h"
#include "core/dll_module.h"
#include "core/dll_server.h"
#include "core/host_command.h"
#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/program_folder.h"
#include "core/record_stream.h"
#include "core/settings_registry.h"
#include "engine/test_model.h"
#include "hardware/console_packets.h"
#include "hardware/console_routines.h"
#include "hardware/fake_card.h"
#include "hardware/io_card.h"
#include "platform/temp_folder.h"
#include "screens/test_method_module.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kChannels = 5;
constexpr double kFrameMs = 1000.0 / 60;

// The trigger-output stimulator: before each trial one flash cycle on the
// console card, so that the card places a trigger.
class TriggerStimulus : public TDLLSERVERSTIMULUS {
public:
    int32_t HardwareStatus() override { return 0x40; }
    int32_t TriggerConfig() override { return 2; }
    int32_t Execute(int32_t mode, intptr_t, TMODULELIST&) override {
        if (mode == 2 || mode == 3) {
            uint32_t flash[15] = {CommandHeader(0, kCmdFlash, 0, 14)};
            flash[6] = 10;
            flash[9] = 1;
            IOCardCommand(15, flash, 0);
            TIOCARD().Command8(0, 2);
        }
        return 1;
    }
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The shipped settings, the module bound to its names, a protocol of one
// 10 kHz step on five channels, and the screen recording it.
struct Station {
    Station() {
        InitTouchKit();
        SetProgramFolder(dir.path());
        SetPrivateTempFolder(dir.path());
        SetMessageHandler([](const QString&, const QString&, int) { return 1; });
        QFile shipped(QStringLiteral(TAMRIX_SOURCE_DIR "/core/files/TAMRIX.INI"));
        if (!shipped.open(QIODevice::ReadOnly)) std::abort();
        QFile ini(dir.filePath(QStringLiteral("TAMRIX.INI")));
        if (!ini.open(QIODevice::WriteOnly)) std::abort();
        ini.write(shipped.readAll());
        ini.close();
        InstallModuleFramework();
        RegisterModuleEntry(QStringLiteral("HARDWARE"), [](intptr_t, int32_t command, intptr_t, intptr_t) {
            return command == CmdInitialise ? 1 : 0;
        });
        RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), DispatchEntry(stimulus));
        RegisterModuleEntry(QStringLiteral("VEPERG"), &VepErgEntry);
        registry = std::make_unique<TGlobal>();
        registry->Reload();
        OpenIOCard(-1, 0, QString(), QString(), QString());
        TIOCARD().SetAmplifierScaling(0, 1, 2, 3, 4, 1.0, 2.0);
        card = dynamic_cast<TFAKECARD*>(IOCardObject());
        if (!card) std::abort();

        record.SetString(TPROTOCOLRECORD::MethodModule, QStringLiteral("VEPERG"));
        record.SetString(TPROTOCOLRECORD::StimulatorModule, QStringLiteral("EXTOUTTRIG"));
        record.SetString(TPROTOCOLRECORD::Description, QStringLiteral("Pattern VEP"));
        record.SetInteger(TPROTOCOLRECORD::TotalChannels, kChannels);
        client = std::make_unique<TDLLTESTMETHOD>(QStringLiteral("VEPERG"), &GLOBALCommand);
        WriteProtocol();

        TDLLVEPERG& module = TestMethodModule();
        module.OpenScreens(64);
        TTESTRECORD& transfer = module.State().TransferRecord;
        transfer.Assign(record);
        for (int slot : {kProtocolDataSlot, kTestDataSlot}) transfer.SetTempFile(slot, record.GetTempFile(slot));
        module.Screen()->LoadTest(transfer, 64 + 0x1100);
        test = module.State().CurrentTest;
        test->ButtonBoxDisabled = 0;
        module.Screen()->show();
        QApplication::processEvents();
        test->Timer()->stop();
        card->Timer().stop();
        module.Screen()->StartRun();
        test->Timer()->stop();
        if (test->RunState != 2) std::abort();
    }

    void WriteProtocol() {
        TDLLVEPERG& module = TestMethodModule();
        TTESTCLASS protocol(module.Context(), record, tmProtocolOnly | tmDefaultProtocol);
        TSTEPCLASS* step = protocol.GetStep(0);
        step->SetAcquisitionData(QStringLiteral("ACQUISITION:258:10000:90:10:0:0:1000:0:0:0:0:0:0"));
        for (const auto& channel : step->Channels()) channel->AutoReject = false;
        for (int slot : {kProtocolDataSlot, kTestDataSlot}) {
            TVEPERGTESTCLASS empty;
            TRECORDSTREAM stream(record.GetTempFile(slot), QIODevice::WriteOnly | QIODevice::Truncate);
            empty.WriteToStream(stream, 1);
            stream.Finish();
        }
        protocol.SaveToFile(record.GetTempFile(kProtocolDataSlot), 1);
    }

    ~Station() {
        TestMethodModule().CloseScreens();
        client.reset();
        CloseIOCard();
        registry.reset();
        ClearModuleEntries();
        SetMessageHandler({});
        SetProgramFolder(QString());
        SetPrivateTempFolder(QString());
    }

    QTemporaryDir dir;
    TriggerStimulus stimulus;
    std::unique_ptr<TGlobal> registry;
    std::unique_ptr<TDLLTESTMETHOD> client;
    TTESTRECORD record;
    TFAKECARD* card = nullptr;
    TTESTCLASS* test = nullptr;
};

void BM_BlockToPaint(benchmark::State& s) {
    Station station;
    TTESTCLASS& test = *station.test;
    std::vector<double> latency, tick;
    int64_t samples = 0;
    for (auto _ : s) {
        // The block arrives at the console layer.
        station.card->TimerEvent();
        const auto arrived = std::chrono::steady_clock::now();
        test.RunTimer();
        const auto ticked = std::chrono::steady_clock::now();
        test.Timer()->stop();
        // The paints the tick asked for.
        QApplication::processEvents();
        const auto painted = std::chrono::steady_clock::now();
        latency.push_back(std::chrono::duration<double, std::milli>(painted - arrived).count());
        tick.push_back(std::chrono::duration<double, std::milli>(ticked - arrived).count());
        samples += test.Sweep.added;
    }
    if (test.RunState != 2) s.SkipWithError("the run ended");
    const double worstLatency = *std::max_element(latency.begin(), latency.end());
    s.counters["latency_median_ms"] = Median(latency);
    s.counters["latency_worst_ms"] = worstLatency;
    s.counters["latency_median_frames"] = Median(latency) / kFrameMs;
    s.counters["latency_worst_frames"] = worstLatency / kFrameMs;
    s.counters["tick_median_ms"] = Median(tick);
    s.counters["tick_worst_ms"] = *std::max_element(tick.begin(), tick.end());
    s.counters["samples_per_block"] = static_cast<double>(samples) / static_cast<double>(latency.size());
    s.counters["trials"] = test.TrialsProcessed;
}
// About 180 sweeps of 1000 points: 2000 blocks of 100 positions.
BENCHMARK(BM_BlockToPaint)->Iterations(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
