// Quellbox's 50 ms status timer makes five status round trips to the
// console, and a Glintrover EEPROM grid refresh fifteen byte reads. Both run
// here on the simulated station behind the loopback console link, beside a
// bare status round trip: each should cost close to its round trips (aim:
// within 1.5 times).
#include "service_program_bench.h"

#include "hardware/console_routines.h"
#include "hardware/io_card.h"
#include "platform/temp_folder.h"
#include "programs/quellbox/eeprom_page.h"
#include "programs/quellbox/ganz_form.h"
#include "simulators/station_option.h"
#include "touchkit/touchkit_init.h"

#include <QApplication>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace {

// Quellbox on the simulated station, made once.
struct Bench {
    Bench() {
        MakeServiceProgramFolder(
            folder, "[MODULES]\r\nVERSION=2\r\n\r\n[DATABASE]\r\nCreate Default Database=Off|On|BMN:0:3:0:0:0:0\r\n");
        SetPrivateTempFolder(temp.path());
        const QStringList words = {QStringLiteral("quellbox"), QStringLiteral("--simulate")};
        station = StartSimulatedStation(words);
        form = std::make_unique<TGanzForm>(words);
        form->Timer->stop();
        form->GlintroverPages->setCurrentIndex(TGanzForm::gpEeprom);
    }
    QTemporaryDir folder;
    QTemporaryDir temp;
    std::unique_ptr<TStationRun> station;
    std::unique_ptr<TGanzForm> form;
};

Bench& Quellbox() {
    static Bench b;
    return b;
}

void StatusRoundTrip(benchmark::State& state) {
    Quellbox();
    TIOCARD card;
    for (auto _ : state) card.RequestStatus(true);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(StatusRoundTrip)->Unit(benchmark::kMicrosecond);

void TimerTick(benchmark::State& state) {
    TGanzForm& form = *Quellbox().form;
    for (auto _ : state) {
        form.TimerTimer();
        form.Timer->stop();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["round_trips_per_s"] = benchmark::Counter(5.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(TimerTick)->Unit(benchmark::kMicrosecond);

void GlintroverGridRefresh(benchmark::State& state) {
    TEepromPage* page = Quellbox().form->Eeprom[TGanzForm::epGlintrover];
    for (auto _ : state) page->RepaintGrid();
    state.SetItemsProcessed(state.iterations());
    state.counters["round_trips_per_s"] = benchmark::Counter(15.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(GlintroverGridRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    InitTouchKit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Quellbox().form.reset();
    CloseIOCard();
    return 0;
}
