/*
 * Flat routines over the single card kept in ConsoleUnit. OpenIOCard builds a card of the
 * requested type and starts it with firmware files found in the program folder. Any failure falls
 * back to the demonstration card, so a card is always present after opening. The transfer, reset
 * and sequence routines pass calls on to the card and turn its exceptions into a warning box and a
 * 0 result. IOCardColourTable builds a command 39 packet. IOCardParam maps parameter numbers onto
 * unit fields, card fields and slices of the card's parameter table.
 */
#include "hardware/console_routines.h"

#include "core/message_hook.h"
#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "hardware/adi_card.h"
#include "hardware/calibration_store.h"
#include "hardware/console_hooks.h"
#include "hardware/console_signal.h"
#include "hardware/console_simulation.h"
#include "hardware/console_unit.h"
#include "hardware/dsp_card.h"
#include "hardware/fake_card.h"
#include "hardware/srecord_image.h"
#include "hardware/usb_card.h"

#include <QFileInfo>
#include <exception>

namespace {
// Style value passed with every warning box in this file.
constexpr int kWarning = 48;

// The program's own errors give their message; other exceptions give what() decoded in the local
// 8-bit encoding.
QString ErrorText(const std::exception& e) {
    if (auto* t = dynamic_cast<const ETAMRIXERROR*>(&e)) return t->Message();
    return QString::fromLocal8Bit(e.what());
}
}  // namespace

TDSPCARD* IOCardObject() { return ConsoleUnit().card; }

QString ConsoleFileInProgramFolder(const QString& name) {
    // Backslashes become slashes first, so "C:\fw\dsp.ldr" yields "dsp.ldr", which is looked up in
    // the program folder; a name without a file part returns empty and is not looked up.
    const QString plain = QFileInfo(QString(name).replace('\\', '/')).fileName();
    if (plain.isEmpty()) return QString();
    return FindFileInFolder(ProgramFolder(), plain);
}

bool OpenIOCard(int cardType, int portValue, const QString& programFile, const QString& filterFile,
                const QString& bootFile) {
    // Any previous card is freed before a new one is built.
    CloseIOCard();
    const bool simulated = SimulatedConsole();
    if (simulated) {
        // The simulated console always runs as the USB card over the simulation link, whatever
        // type was asked for.
        cardType = 1;
        if (portValue == 0) portValue = 1;  // a simulated console needs no firmware
    }
    TConsoleUnit& u = ConsoleUnit();
    u.cardType = cardType;
    u.filterFileName = filterFile;
    u.cardStarted = true;
    OpenCalibrationStore();
    TDSPCARD* card = nullptr;
    if (cardType == 0 || cardType == 1) {
        if (cardType == 0)
            card = new TADICARD();
        else
            card = simulated ? new TUSBCARD(CreateSimulatedConsoleLink()) : new TUSBCARD();
        // ConsoleUnit refers to the new card while it starts.
        u.card = card;
        // A program or boot file whose name several files match only by
        // case is told, and the card is not started with either.
        QString program, boot;
        bool named = true;
        try {
            program = ConsoleFileInProgramFolder(programFile);
            boot = ConsoleFileInProgramFolder(bootFile);
        } catch (const ETAMRIXERROR& e) {
            ShowMessageBox(QString(), e.Message(), kWarning);
            // A failed lookup skips Initialise, so the "did not initialise" box follows this one.
            named = false;
        }
        bool ok = false;
        try {
            ok = named && card->Initialise(portValue, program, boot);
        } catch (const EFirmwareFileError& e) {
            // A firmware file that is no file is told by name.
            ShowMessageBox(QString(), e.Message(), kWarning);
            ok = false;
        } catch (const std::exception&) {
            // Other exceptions are not shown on their own and lead to the same generic box.
            ok = false;
        }
        if (!ok) {
            ShowMessageBox(QString(),
                           cardType == 0 ? QStringLiteral("ADI DSP did not initialise correctly, disabling DSP interface")
                                         : QStringLiteral("USB DSP did not initialise correctly, disabling USB interface"),
                           kWarning);
            // u.card is cleared before the delete, so the unit never holds a pointer to a freed
            // card.
            u.cardType = -1;
            u.card = nullptr;
            delete card;
            card = nullptr;
        }
    }
    // Reached with a null card both for types other than 0 and 1 and after a failed start; both
    // cases end with the demonstration card.
    if (!card || u.cardType == -1) {
        delete card;
        card = new TFAKECARD();
    }
    u.card = card;
    // The signal path is opened for every card, the demonstration card included.
    OpenSignalPath(filterFile);
    u.cardStarted = true;
    return true;
}

bool CloseIOCard() {
    TConsoleUnit& u = ConsoleUnit();
    // The calibration store is closed before the card is deleted; with no card open, deleting null
    // does nothing, so repeated calls are harmless.
    CloseCalibrationStore();
    delete u.card;
    u.card = nullptr;
    CloseSignalPath();
    return true;
}

int IOCardTransfer(int words, uint32_t* packet, int waitMode, int capacity) {
    TDSPCARD* card = ConsoleUnit().card;
    // Missing card, null packet or fewer than one word: nothing is sent and the result is 0.
    if (!card || !packet || words < 1) return 0;
    int result = 0;
    try {
        // Any negative capacity means the number of words sent.
        result = card->SendCommand(words, packet, capacity < 0 ? words : capacity, waitMode);
    } catch (const std::exception& e) {
        ShowMessageBox(QStringLiteral("DSPCARD ERROR"), ErrorText(e), kWarning);
        return 0;
    }
    // A command left unanswered is told once, not at every later wait.
    if (const int code = card->TakeUnansweredReport())
        ShowMessageBox(QStringLiteral("DSPCARD ERROR"),
                       QStringLiteral("The console did not answer command %1").arg(code), kWarning);
    return result;
}

bool IOCardAnswered(int command) {
    const TDSPCARD* card = ConsoleUnit().card;
    // Without a card the answer is false.
    return card && !card->Unanswered(command);
}

int IOCardCommand(int words, uint32_t* packet, int waitMode, int capacity) {
    // The reply code is dropped; only the reply copied into `packet` remains.
    IOCardTransfer(words, packet, waitMode, capacity);
    return 0;
}

int IOCardReset(int argument) {
    TDSPCARD* card = ConsoleUnit().card;
    if (!card) return 0;
    try {
        // The card's true/false becomes 1/0.
        return card->Reset(argument) ? 1 : 0;
    } catch (const std::exception& e) {
        ShowMessageBox(QStringLiteral("DSPCARD ERROR"), ErrorText(e), kWarning);
        return 0;
    }
}

int IOCardLoadSequence(int first, int count, const TStimulusStep* steps) {
    TDSPCARD* card = ConsoleUnit().card;
    if (!card) return 0;
    try {
        // The card's own count or code is passed through unchanged.
        return card->LoadSequence(first, count, steps);
    } catch (const std::exception& e) {
        ShowMessageBox(QStringLiteral("DSPCARD ERROR"), ErrorText(e), kWarning);
        return 0;
    }
}

int IOCardColourTable(int, int mode, const int32_t* entries) {
    const int n = ColourTableEntryCount(mode);
    uint32_t e[16] = {};
    // Each entry is cut to its low byte; a null `entries` leaves all entries 0.
    for (int i = 0; i < n && entries; ++i) e[i] = static_cast<uint32_t>(entries[i]) & 0xFFu;
    const int low = mode & 15;
    // Gamma replacement applies only when bit 6 is clear and the low four bits are 4, 5, 7 or 9;
    // mode 0x45 has bit 6 set and keeps its raw entries.
    if (!(mode & 64) && (low == 4 || low == 5 || low == 7 || low == 9)) {
        // Parameter 9, index 0, is slot 24 of the card's parameter table.
        const int serial = IOCardParam(9, 0, 0) & 0xFFFF;
        // Triples start at index 1, so entry 0 is never converted, and a triple must fit entirely
        // below n.
        for (int i = 1; i + 2 < n; i += 3) {
            uint32_t g[3];
            bool found = true;
            for (int k = 0; k < 3 && found; ++k) found = ConsolePatternGamma(serial, static_cast<int>(e[i + k]), g[k]);
            // The first triple without a record stops the loop, so it and every later triple keep
            // their raw values.
            if (!found) break;  // no calibration record of the pattern stimulator
            if (e[i] == e[i + 1] && e[i + 1] == e[i + 2]) {
                const uint32_t top = g[0] >> 24;
                // Three equal entries, such as (10,10,10), all take the top byte of the first
                // gamma value.
                e[i] = e[i + 1] = e[i + 2] = top;
            } else {
                // Otherwise entry k takes byte k of its own gamma value.
                for (int k = 0; k < 3; ++k) e[i + k] = (g[k] >> (8 * k)) & 0xFFu;
            }
        }
    }
    // The header declares 18 payload words but 17 words go out (header plus 16), the pairing the
    // console peer expects; unused words stay 0.
    uint32_t p[17] = {CommandHeader(0, kCmdColourTable, 0, 18)};
    p[1] = static_cast<uint32_t>(n + 1);
    // Bits 0-3 and 6-7 of the mode are kept: mode 0x45 gives 5 + 64 = 69.
    p[2] = static_cast<uint32_t>((mode & 15) + (mode & 0xC0));
    for (int i = 0; i < n; ++i) p[3 + i] = e[i];
    IOCardCommand(17, p, 0);
    return 0;
}

// Only numbers 0, 1, 2 and 7 take writes; for the others `write` is ignored.
int32_t IOCardParam(int number, int index, int write) {
    TConsoleUnit& u = ConsoleUnit();
    TDSPCARD* card = u.card;
    auto table = [&](int base, int count, int i) -> int32_t {
        // A missing card or an index outside the slice reads 0.
        if (!card || i < 0 || i >= count) return 0;
        return card->ConsoleParameterTable[base + i];
    };
    int32_t value = 0;
    switch (number) {
    case 0:
        value = u.portBase;
        if (write) u.portBase = index;
        break;
    case 1:
        value = u.cardStarted ? 1 : 0;
        if (write) u.cardStarted = index != 0;
        break;
    case 2:
        if (card) {
            value = card->channelCount;
            // A written channel count is capped at the card's maximum.
            if (write) card->channelCount = std::min(index, card->maxChannelCount);
        }
        break;
    case 3:
        value = u.cardType;
        break;
    case 4:
        // Index -2 and -1 read the five-volt readings; other indexes read table slots 0 onward.
        if (card && index == -2)
            value = card->fiveVoltReading;
        else if (card && index == -1)
            value = card->compensatedFiveVoltReading;
        else
            value = table(0, kMaxConsoleChannels, index);
        break;
    case 5: value = table(6, kMaxConsoleChannels, index); break;
    case 6: value = table(36, 6, index); break;
    case 7:
        if (card) {
            value = card->batchingCounter;
            if (write) card->SetBatching(index);
        }
        break;
    // For numbers 8 to 11 only the low byte of the index is used.
    case 8: value = table(12, 6, index & 0xFF); break;
    case 9: value = table(24, 6, index & 0xFF); break;
    case 10: value = table(30, 6, index & 0xFF); break;
    case 11: value = table(18, 6, index & 0xFF); break;
    // Numbers 12, 13 and 22 are single slots and ignore the index.
    case 12: value = table(85, 1, 0); break;
    case 13: value = table(86, 1, 0); break;
    case 14: value = table(73, 3, index); break;
    case 15: value = table(76, 3, index); break;
    case 16: value = table(79, 3, index); break;
    case 17: value = table(82, 3, index); break;
    case 18: value = table(42, kMaxConsoleChannels, index); break;
    case 19: value = table(48, kMaxConsoleChannels, index); break;
    case 20: value = table(54, kMaxConsoleChannels, index); break;
    case 21: value = table(60, kMaxConsoleChannels, index); break;
    case 22: value = table(66, 1, 0); break;
    case 23: value = table(97, 2, index); break;
    default: break;
    }
    return value;
}
