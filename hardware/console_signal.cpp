/*
 * Holds the filter list and signal path as function-local statics that live for the whole process,
 * and resets them when the console is opened or closed. The filter and sweep routines are routed
 * to them. IOCardGetSweep first asks the card for data, then runs one step of the signal path.
 * That step gets a view of the card's parameter table, twelve rings and channel flags, the unit's
 * trigger state, and a callback that sends the restart command.
 */
#include "hardware/console_signal.h"

#include "core/message_hook.h"
#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "hardware/console_packets.h"
#include "hardware/console_routines.h"
#include "hardware/console_unit.h"
#include "hardware/dsp_card.h"

#include <QFileInfo>

namespace {
// Writable only in this file; other files see it through ConsoleFilters.
TFILTERS& Filters() {
    static TFILTERS filters;
    return filters;
}
}  // namespace

const TFILTERS& ConsoleFilters() { return Filters(); }

TSignalPath& ConsoleSignalPath() {
    static TSignalPath path;
    return path;
}

void OpenSignalPath(const QString& filterFile) {
    // The reset comes before any check of the name, so an empty name still leaves a fresh path and
    // an empty list.
    ConsoleSignalPath().Reset();
    ConsoleUnit().triggerPosition = -1;
    ConsoleUnit().awaitingStart = false;
    Filters().Clear();
    bool local = true;
    const QString name = SettingsPathToLocal(filterFile.trimmed(), &local);
    if (name.isEmpty()) return;
    // A path with a drive letter is reported and no file is loaded.
    if (!local) {
        ShowMessageBox(QString(), QStringLiteral("Filter file %1: a path with a drive letter cannot be used").arg(name),
                       48);
        return;
    }
    const QFileInfo info(name);
    QStringList problems;
    try {
        // The file is looked up in its own folder, and a load error joins the same problem list,
        // so one box shows everything.
        Filters().Load(FindFileInFolder(info.path(), info.fileName()), &problems);
    } catch (const ETAMRIXERROR& e) {
        problems.append(e.Message());
    }
    if (!problems.isEmpty())
        ShowMessageBox(QString(), QStringLiteral("Filter file %1:\n").arg(info.fileName()) + problems.join(QLatin1Char('\n')),
                       48);
}

void CloseSignalPath() {
    Filters().Clear();
    ConsoleSignalPath().Reset();
}

int32_t IOCardFilter(int operation, TFilterRequest& r) {
    const int32_t mains = ConsoleUnit().mainsFrequency;
    switch (operation) {
    case 0:
        // Selector 1 gives the high cut-offs; any other value gives the low ones.
        r.text = r.selector == 1 ? Filters().HighCutList(r.rate) : Filters().LowCutList(r.rate);
        return 1;
    case 1: {
        // Match may change notch and band, and they are written back as 0 or 1.
        bool notch = r.notch != 0, band = r.band != 0;
        const TFilterMatch m = Filters().Match(r.rate, mains, r.lowCut, r.highCut, notch, band);
        r.notch = notch ? 1 : 0;
        r.band = band ? 1 : 0;
        return m.corrected ? 1 : 0;
    }
    case 2:
        // The call passes highCut before lowCut.
        ConsoleSignalPath().SetChannelFilter(r.selector, Filters(), r.rate, mains, r.band != 0, r.notch != 0,
                                             r.highCut, r.lowCut);
        return 1;
    case 3:
        return Filters().FilterDelay(r.rate, mains, r.lowCut, r.highCut);
    default:
        return 0;
    }
}

int32_t IOCardGetSweep(int mode, TSweepRecord& sweep) {
    TDSPCARD* card = ConsoleUnit().card;
    if (!card) {
        // Without a card, every sweep flag is zeroed.
        sweep.added = 0;
        sweep.complete = 0;
        sweep.valid = 0;
        return 0;
    }
    try {
        card->RequestData();
    } catch (const std::exception& e) {
        const auto* t = dynamic_cast<const ETAMRIXERROR*>(&e);
        // A failed data request is shown, but the signal path still runs on whatever the card
        // holds.
        ShowMessageBox(QStringLiteral("DSPCARD ERROR"), t ? t->Message() : QString::fromLocal8Bit(e.what()), 48);
    }
    TSignalPathCard view;
    view.table = card->ConsoleParameterTable;
    for (int i = 0; i < 12; ++i) view.rings[i] = card->Ring(i);
    view.channelFlags = card->channelFlags;
    view.triggerPosition = &ConsoleUnit().triggerPosition;
    view.awaitingStart = &ConsoleUnit().awaitingStart;
    // The callback sends a header-only command 16 without waiting for a reply.
    view.restart = [] {
        uint32_t packet[1] = {CommandHeader(0, kCmdRestart, 0, 0)};
        IOCardCommand(1, packet, 0);
    };
    try {
        return ConsoleSignalPath().GetSweep(mode, sweep, view, Filters());
    } catch (const ETAMRIXERROR&) {
        return 0;  // the block was set aside; the next one starts afresh
    }
}
