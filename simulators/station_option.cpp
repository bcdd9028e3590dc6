/*
 * Reads the "--simulate" option and, when it is on, builds a simulated station and installs it
 * both as the console source and as the software pattern card's trigger sink; freeing the run
 * removes both again. Hooks set beforehand are called once the station is installed and again
 * before it is taken down.
 */
#include "simulators/station_option.h"

#include "hardware/console_simulation.h"
#include "simulators/simulated_station.h"
#include "platform/soft_pattern_card.h"

TSimulateOption ParseSimulateOption(const QStringList& arguments) {
    TSimulateOption option;
    const QString flag = QStringLiteral("--simulate");
    // The first argument (the program's name) is skipped, and each matching argument overwrites
    // the option, so the last one counts.
    for (const QString& a : arguments.mid(1)) {
        if (a.compare(flag, Qt::CaseInsensitive) == 0) {
            // A plain flag also resets slot 0 to the Glintrover kind, even after an earlier
            // "=AURAVAULT".
            option = {true, 5};
        } else if (a.startsWith(flag + QLatin1Char('='), Qt::CaseInsensitive)) {
            const QString kind = a.mid(flag.size() + 1).toUpper();
            if (kind == QLatin1String("OFF")) {
                // OFF restores the defaults (off, kind 5), so a later "--simulate" can still turn
                // the station on again.
                option = {};
                continue;
            }
            option.on = true;
            // The name is upper-cased first, so "--simulate=qvt" gives 3; any unrecognised name
            // falls back to 5.
            option.slot0Kind = kind == QLatin1String("LANTERNWISP") ? 7
                               : kind == QLatin1String("AURAVAULT") ? 6
                               : kind == QLatin1String("QVT")       ? 3
                               : kind == QLatin1String("NONE")      ? 0
                                                                     : 5;
        }
    }
    return option;
}

namespace {
TStationHooks& Hooks() {
    // A function-local static, so the hooks exist on first use whatever the order of static
    // initialisation.
    static TStationHooks hooks;
    return hooks;
}
}  // namespace

void SetStationHooks(TStationHooks hooks) { Hooks() = std::move(hooks); }

TStationRun::TStationRun(const TSimulateOption& option)
    : station_(std::make_unique<TSimulatedStation>(option.slot0Kind)) {
    TSimulatedStation* station = station_.get();
    SetSimulatedConsole([station] { return station->CreateLink(); });
    // The software pattern card's trigger reaches the console's input.
    SetCardTriggerSink([station](int64_t delayUs) { station->InputTrigger(delayUs); });
    if (Hooks().started) Hooks().started(*station_);
}

TStationRun::~TStationRun() {
    // Both installed lambdas hold a raw pointer to the station, so they are cleared before
    // station_ is freed; the ending hook still sees a live station.
    SetCardTriggerSink({});
    SetSimulatedConsole({});
    if (Hooks().ending) Hooks().ending(*station_);
}

std::unique_ptr<TStationRun> StartSimulatedStation(const QStringList& arguments) {
    const TSimulateOption option = ParseSimulateOption(arguments);
    if (!option.on) return nullptr;
    return std::make_unique<TStationRun>(option);
}
