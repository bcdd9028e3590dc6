// A user stimulus file of 10 000 steps of 1 ms (both heads, colour and LED
// blocks with expressions) plays for 10 s; interpreting and uploading it
// should take a small share of that. While it plays, the 100 ms streaming
// timer refills half the console's buffer (200 steps) in one transfer.
#include "core/date_time.h"
#include "core/message_hook.h"
#include "hardware/calibration_store.h"
#include "hardware/console_peer.h"
#include "hardware/console_routines.h"
#include "hardware/console_unit.h"
#include "hardware/loopback_link.h"
#include "hardware/usb_card.h"
#include "stimulators/fullfield/full_field_state.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

int64_t gNow = 0;

// The USB console on a loopback link to a console peer with two dome
// heads, whose default calibration holds the xenon flash that the dense
// file asks for.
class BenchConsole {
public:
    BenchConsole() {
        SetTickSource([] { return gNow; });
        SetMessageHandler([](const QString&, const QString&, int) { return 1; });
        peer.Emulator().SetDevice(0, kHardwareAuravault, 101);
        peer.Emulator().SetDevice(1, kHardwareAuravault, 202);
        auto owned = std::make_unique<TLoopbackLink>(peer);
        auto* card = new TUSBCARD(std::move(owned));
        card->OpenDevice();
        ConsoleUnit().card = card;
        ConsoleUnit().cardType = 1;
        OpenCalibrationStore();
        for (int32_t serial : {101, 202}) {
            TCalibrationRecord r;
            DefaultCalibration(r, kHardwareAuravault, serial);
            r.SetInt(CalibrationOffset::Source, 2);
            ConsoleCalibrations()->Store(r);
        }
    }
    ~BenchConsole() {
        CloseIOCard();
        SetTickSource({});
        SetMessageHandler({});
    }
    TConsolePeer peer;
};

const char kFile[] =
    "GLOBAL,TITLE$,Ten thousand steps\r\n"
    "BLOCK,REPEAT$,0,UNTIL$,4999,INC$,1,CIEX$,Red:Green,CIEY$,Red:Green,LUM$,1+%0/1000,MS$,1 ;colour\r\n"
    "BLOCK,REPEAT$,0,UNTIL$,4999,INC$,1,FLAGS$,1024:0,RED$,0.2+0.1*SIN(%0/50),GREEN$,%0/10000:0.3,"
    "AMBER$,ABS(COS(%0/100))*0.1,MS$,1 ;LED\r\n";

// The largest file the limits allow: 100 000 steps, interpreted on the
// main thread; a reading that takes long shows a progress message.
const char kLargestFile[] =
    "GLOBAL,TITLE$,A hundred thousand steps\r\n"
    "BLOCK,REPEAT$,0,UNTIL$,49999,INC$,1,CIEX$,Red:Green,CIEY$,Red:Green,LUM$,1+%0/100000,MS$,1 ;colour\r\n"
    "BLOCK,REPEAT$,0,UNTIL$,49999,INC$,1,FLAGS$,1024:0,RED$,0.2+0.1*SIN(%0/50),GREEN$,%0/100000:0.3,"
    "AMBER$,ABS(COS(%0/100))*0.1,MS$,1 ;LED\r\n";

// As many steps, every LED value of each head an expression of the step:
// nothing is shared between copies or heads.
const char kDenseFile[] =
    "BLOCK,REPEAT$,0,UNTIL$,99999,INC$,1,RED$,0.2+0.1*SIN(%0/50):0.2+0.1*COS(%0/50),"
    "GREEN$,%0/100000:0.3+%0/1E6,BLUE$,EXP(-%0/1E5):LN(%0+1)/20,AMBER$,ABS(COS(%0/100))*0.1:SQRT(%0)/1000,"
    "XENON$,%0/1E6,MS$,1+%0 MOD 3\r\n";

// The file in a temporary folder and the module's state ready to load it.
struct BenchFile {
    explicit BenchFile(const char* text = kFile) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        state.InitialiseColours(QString(), QString(), QString());
        state.SetDelimiterChoice(1);
    }
    int Load() { return state.LoadUserFile(2, path, true, 10, "-4", "-4", "Red", "0", "0", "0", "0"); }
    QTemporaryDir dir;
    QString path = dir.filePath("BENCH.COL");
    TFullFieldState state;
};

void BM_LoadUserFile10000(benchmark::State& s) {
    BenchConsole console;
    BenchFile file;
    for (auto _ : s)
        if (file.Load() != 10000) s.SkipWithError("the file did not give 10 000 steps");
    s.counters["play_ms"] = 10000;
}
BENCHMARK(BM_LoadUserFile10000)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LoadUserFile100000(benchmark::State& s) {
    BenchConsole console;
    BenchFile file(kLargestFile);
    for (auto _ : s)
        if (file.Load() != 100000) s.SkipWithError("the file did not give 100 000 steps");
    s.counters["play_ms"] = 100000;
}
BENCHMARK(BM_LoadUserFile100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadUserFileDense100000(benchmark::State& s) {
    BenchConsole console;
    BenchFile file(kDenseFile);
    for (auto _ : s)
        if (file.Load() != 100000) s.SkipWithError("the file did not give 100 000 steps");
    s.counters["play_ms"] = 200000;
}
BENCHMARK(BM_LoadUserFileDense100000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StreamRefill(benchmark::State& s) {
    BenchConsole console;
    BenchFile file;
    file.Load();
    file.state.SendRunCommand(2, 3);
    // Ticks 200 ms apart: the console is in the other half at every tick,
    // so each one refills.
    for (auto _ : s) {
        gNow += 200;
        file.state.StreamSequence();
    }
    s.counters["tick_ms"] = 100;
}
BENCHMARK(BM_StreamRefill)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
