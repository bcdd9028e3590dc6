// The hardware module's start of the pattern stimulator card.
#include "hardware/hardware_module.h"

#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/version_info.h"
#include "hardware/console_wait.h"
#include "platform/pattern_card.h"
#include "platform/pattern_presenter.h"
#include "platform/soft_pattern_card.h"
#include "platform/regular_file.h"

namespace {
// Style value handed to ShowMessageBox with each warning in this file.
constexpr int kWarning = 48;
constexpr int32_t kStartOptions = 16448;
// Pause between resetting the card's registers and reading its kind back.
constexpr int64_t kProbeWaitMs = 80;
}  // namespace

// Turns a card start-up error code into text: codes -1 to -13 have fixed messages, and any other
// code is reported by number.
QString VsgErrorText(int32_t code) {
    switch (code) {
        case -1: return QStringLiteral("Can't find the CONFIG file");
        case -2: return QStringLiteral("No VSG card found");
        case -3: return QStringLiteral("Can't open GSP file");
        case -4: return QStringLiteral("Wrong version of GSPCORE");
        case -5: return QStringLiteral("Error reading GSP file");
        case -6: return QStringLiteral("No DSP card found when one was expected");
        case -7: return QStringLiteral("Can't open DSP file");
        case -8: return QStringLiteral("Can't read DSP file");
        case -9: return QStringLiteral("LUT file failed to open");
        case -10: return QStringLiteral("LUT file was opened but was not read correctly");
        case -11: return QStringLiteral("LUT file error in CIE matrix determination");
        case -12: return QStringLiteral("Error in timing parameters");
        case -13: return QStringLiteral("Wrong version of DSPCORE file");
        default: return QStringLiteral("DLL reports error number ") + QString::number(code);
    }
}

void TDLLHARDWARE::StartPatternStimulator(const TMODULELIST& pattern) {
    // Every start decides afresh: a reload may have switched the card on.
    patternFailed_ = false;
    try {
        // A card switched off in the settings ends the start with the failed flag set and no
        // message.
        if (!TextToBool(pattern.GetCurrentValue(QStringLiteral("Pattern Stimulator Enabled")))) {
            patternFailed_ = true;
            return;
        }
        TPatternCard& card = PatternCard();
        // Something there that is not a file is named for what it is.
        QString why;
        // Only a Refused result stops here; any other outcome goes on to ReadConfig, whose failure
        // gives the not-found message.
        if (CheckRegularFile(patternConfigFile_, &why) == TFileCheck::Refused) {
            ShowMessageBox(QString(),
                           QStringLiteral("Pattern stimulator configuration file %1 cannot be read: %2, disabling "
                                          "generator")
                               .arg(patternConfigFile_, why),
                           kWarning);
            patternFailed_ = true;
            return;
        }
        TVSGConfig config;
        // A result of zero or less from ReadConfig counts as a failed read.
        if (card.ReadConfig(patternConfigFile_, config, 0) <= 0) {
            ShowMessageBox(QString(),
                           QStringLiteral("Pattern stimulator configuration file ") + patternConfigFile_ +
                               QStringLiteral(" not found, disabling generator"),
                           kWarning);
            patternFailed_ = true;
            return;
        }
        // The address read from the configuration is probed before the card is initialised.
        if (!ProbePatternCard(config.IOAddress)) {
            ShowMessageBox(QString(), QStringLiteral("VSG Pattern stimulator not detected, disabling stimulator"),
                           kWarning);
            patternFailed_ = true;
            return;
        }
        const int32_t result = card.Initialise(patternConfigFile_, kStartOptions);
        if (result != 0) {
            ShowMessageBox(QStringLiteral("VSG Initialisation Error"), VsgErrorText(result) + QStringLiteral(",card disabled!"),
                           kWarning);
            patternFailed_ = true;
            // Only an initialisation failure also switches off the button box; the earlier
            // failures leave it as it was.
            buttonBoxEnabled_ = false;
            return;
        }
        // A stimulus screen that is not there is told once, on the screen.
        if (const auto* soft = dynamic_cast<const TSoftPatternCard*>(&card))
            if (const TPatternPresenter* presenter = soft->Presenter(); presenter && !presenter->Note().isEmpty())
                ShowWarningOnce(presenter->Note());
        // The logo named in the settings is located with InProgramFolder, using the folder string
        // from GetOwnHostString(3).
        const QString folder = GetOwnHostString(3);
        ShowPatternLogo(InProgramFolder(folder, pattern.GetCurrentValue(QStringLiteral("Pattern Stimulator Logo File"))));
    } catch (...) {
        // Any exception marks the card failed without a message; because the flag was reset at the
        // top, it reflects this start alone.
        patternFailed_ = true;
    }
}

void TDLLHARDWARE::StopPatternStimulator() {
    // The window and the frame thread go with the module that started them
    // (a program's end, a reload); the next start makes them afresh.
    if (auto* soft = dynamic_cast<TSoftPatternCard*>(&PatternCard()))
        if (TPatternPresenter* presenter = soft->Presenter()) presenter->Stop();
}

bool TDLLHARDWARE::ProbePatternCard(uint16_t address) {
    // On NT systems without direct port access the card cannot be probed and counts as absent.
    if (IsWindowsNT() && !directIO_) return false;
    TPatternCard& card = PatternCard();
    card.SetAddress(address);
    // Registers 12, 14 and 6 are zeroed and register 6 is read back before the pause and the read
    // of register 8.
    card.Poke(12, 0);
    card.Poke(14, 0);
    card.Poke(6, 0);
    card.Peek(6);
    WaitMs(kProbeWaitMs);
    // Bits 2 to 4 give 0 to 7, so kind runs from 2 to 9 and only field values 0 to 2 pass: Peek(8)
    // = 0x04 gives field 1 and kind 3.
    const int32_t kind = ((card.Peek(8) >> 2) & 7) + 2;
    return kind >= 2 && kind <= 4;
}

void TDLLHARDWARE::ShowPatternLogo(const QString& logoFile) {
    QString why;
    const TFileCheck check = CheckRegularFile(logoFile, &why);
    // A refused logo is reported once and skipped; any other result that is not a regular file is
    // skipped silently.
    if (check == TFileCheck::Refused)
        ShowWarningOnce(QStringLiteral("The pattern stimulator logo %1 is left out: %2").arg(logoFile, why));
    if (check != TFileCheck::Regular) return;
    TPatternCard& card = PatternCard();
    // Page 0 gets a cleared palette and the picture at half the screen width and height, and is
    // then put on display.
    card.SetDrawPage(0, 255);
    card.SetDrawMode(64);
    card.ClearPalette(0, 255, 0, 0, 0);
    card.ImportPicture(260, card.ScreenWidth() / 2, card.ScreenHeight() / 2, logoFile);
    card.SetDisplayPage(0, -2);
}
