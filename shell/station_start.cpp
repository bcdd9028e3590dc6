/*
 * Starts the simulated station and keeps the module parameter overrides it needs.
 * StartTamrixStation starts the station, attaches the photometer and the button box, records as
 * start choices the parameters that must be switched on, and prints what runs where.
 * ReloadWithStartChoices later wraps a registry reload: from inside the reload callback it
 * rewrites each chosen parameter line so that it selects the wanted item. Once the reload returns
 * or throws, it writes every original line back. Both functions share one function-local list of
 * choices, and an empty list makes the reload change nothing.
 */
#include "shell/station_start.h"

#include "core/module.h"
#include "core/module_list.h"
#include "core/settings_registry.h"
#include "simulators/simulated_station.h"
#include "simulators/station_option.h"

#include <cstdio>

namespace {

// A function-local static, so the list exists on first use and is the one that SetStartChoices,
// StartChoices and the reload share.
std::vector<TStartChoice>& Choices() {
    static std::vector<TStartChoice> choices;
    return choices;
}

// The parameter line with its descriptor's chosen index set to `item`;
// the line unchanged when the item is not one of its choices.
QString WithChoice(const QString& line, const QString& item) {
    // Worked example: "Name=A|B|C|x:0:y" with item "C" splits into A, B, C and "x:0:y". C is at
    // index 2, so the descriptor becomes "x:2:y" and the result is "Name=A|B|C|x:2:y". With no '='
    // or fewer than two items, the line is returned unchanged.
    const int equals = line.indexOf(QLatin1Char('='));
    if (equals < 0) return line;
    QStringList items = line.mid(equals + 1).split(QLatin1Char('|'));
    if (items.size() < 2) return line;
    // The last item is the descriptor, so it is left out of the search. The match is exact and
    // case-sensitive.
    const int index = items.mid(0, items.size() - 1).indexOf(item);
    if (index < 0) return line;
    QStringList descriptor = items.last().split(QLatin1Char(':'));
    if (descriptor.size() < 2) return line;
    descriptor[1] = QString::number(index);
    items.last() = descriptor.join(QLatin1Char(':'));
    return line.left(equals + 1) + items.join(QLatin1Char('|'));
}

}  // namespace

void SetStartChoices(std::vector<TStartChoice> choices) { Choices() = std::move(choices); }

const std::vector<TStartChoice>& StartChoices() { return Choices(); }

void ReloadWithStartChoices(TGlobal& registry) {
    struct Kept {
        TModule* module;
        int line;
        QString text;
    };
    std::vector<Kept> kept;
    // Restores the lines in the order they were recorded, then empties the record, so the later
    // call after a rethrow finds nothing to do.
    const auto putBack = [&kept] {
        for (const Kept& k : kept) k.module->Parameters().Put(k.line, k.text);
        kept.clear();
    };
    try {
        registry.Reload([&] {
            // A choice whose module or parameter line is missing is skipped, so a station with
            // fewer modules still reloads.
            for (const TStartChoice& choice : Choices()) {
                TModule* module = registry.FindModule(choice.module);
                if (!module) continue;
                TMODULELIST& parameters = module->Parameters();
                const int line = parameters.IndexOfName(choice.name);
                if (line < 0) continue;
                const QString text = parameters.Strings(line);
                // The original text is recorded before the line is rewritten, so putBack can
                // restore exactly what the settings held.
                kept.push_back({module, line, text});
                parameters.Put(line, WithChoice(text, choice.item));
            }
        });
    } catch (...) {
        // On any exception the original lines go back before the rethrow, so an override never
        // outlives a failed reload.
        putBack();
        throw;
    }
    putBack();
}

std::unique_ptr<TStationRun> StartTamrixStation(const QStringList& arguments) {
    const TSimulateOption option = ParseSimulateOption(arguments);
    std::unique_ptr<TStationRun> station = StartSimulatedStation(arguments);
    // Without a station the choices are emptied, so later reloads leave every parameter as
    // written.
    if (!station) {
        SetStartChoices({});
        return station;
    }
    std::vector<TStartChoice> choices;
    // A QVT pattern generator in slot 0 is the pattern stimulator there.
    if (option.slot0Kind != 3)
        choices.push_back({QStringLiteral("VSGPATTERNHARDWARE"), QStringLiteral("Pattern Stimulator Enabled"),
                           QStringLiteral("True")});
    // A missing photometer is only reported on standard error, and start-up continues with
    // whatever attached.
    for (const char* port : {"COM1", "COM2"})
        if (!station->Station().AttachPhotometer(QString::fromLatin1(port)))
            std::fprintf(stderr, "The simulated station has no photometer on %s.\n", port);
    const bool box = station->Station().AttachButtonBox({QStringLiteral("COM3"), QStringLiteral("COM4")});
    // The three button-box settings are chosen only when the box attached to one of the two ports.
    if (box) {
        choices.push_back({QStringLiteral("HARDWARE"), QStringLiteral("Button Box Enabled"), QStringLiteral("True")});
        choices.push_back({QStringLiteral("HARDWARE"), QStringLiteral("Button Box Type"), QStringLiteral("MWX")});
        choices.push_back({QStringLiteral("HARDWARE"), QStringLiteral("Button Box Port"), QStringLiteral("COM3")});
    } else {
        std::fprintf(stderr, "socat is not available: the simulated station has no button box.\n");
    }
    SetStartChoices(std::move(choices));
    // Any slot kind other than 7, 6, 3 or 0 is described as a Glintrover head.
    const char* const first = option.slot0Kind == 7   ? "a Lanternwisp head"
                              : option.slot0Kind == 6 ? "an Auravault dome"
                              : option.slot0Kind == 3 ? "the QVT pattern generator"
                              : option.slot0Kind == 0 ? "nothing"
                                                      : "a Glintrover head";
    std::printf("Tamrix runs on the simulated station: %s on the console's first stimulator connector and the "
                "Auravault dome on its second, %s, the photometer on COM1 and COM2%s. "
                "The option --simulate=OFF starts it on its settings (the demonstration console).\n",
                first,
                option.slot0Kind == 3 ? "the pattern stimulator on the QVT" : "the pattern stimulator on the software card",
                box ? ", the button box on COM3" : "");
    // Flushed so the message appears at once even when standard output is buffered, as it is when
    // piped.
    std::fflush(stdout);
    return station;
}
