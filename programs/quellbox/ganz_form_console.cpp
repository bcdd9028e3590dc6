/*
 * Starts and restarts the console and keeps the window in step with it. StartConsole reads the
 * HARDWARE settings, blanks the device groups, reopens the card, makes a new TIOCARD and resets
 * the pages. The page-change handlers keep the mark arrays equal to the pages in front. TimerTimer
 * polls the console status and refreshes presence, buttons, flash count and titles. It refreshes
 * only the marked pages. A console that stops answering makes ShowConsoleSilent stop the timer
 * until the next StartConsole.
 */
#include "programs/quellbox/ganz_form.h"

#include "core/conversions.h"
#include "core/settings_registry.h"
#include "core/sound_cue.h"
#include "core/touch_screen_keyboard.h"
#include "hardware/calibration_record.h"
#include "hardware/console_routines.h"
#include "hardware/io_card.h"
#include "platform/port_io.h"
#include "programs/quellbox/eeprom_page.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

namespace {
// What the console start takes from the HARDWARE settings.
struct TConsoleSettings {
    // The defaults when the registry has no HARDWARE module. found stays false then, and
    // StartConsole leaves the voltage field as it is.
    int cardType = 0;
    int port = 672;
    QString program = QStringLiteral("DSP.EXE");
    QString boot;
    QString voltage;
    bool found = false;
};

TConsoleSettings ReadConsoleSettings(const TGlobal* registry) {
    TConsoleSettings s;
    const TModule* hardware = registry ? registry->FindModule(QStringLiteral("HARDWARE")) : nullptr;
    if (!hardware) return s;
    const TMODULELIST& p = hardware->Parameters();
    s.found = true;
    s.program = p.GetCurrentValue(QStringLiteral("Tamrix Program"));
    // The port text is trimmed and read as a number, with 672 as the default.
    s.port = TextToIntDef(p.GetCurrentValue(QStringLiteral("IO Card Port")).trimmed(), 672);
    s.boot = p.GetCurrentValue(QStringLiteral("Tamrix Boot File"));
    s.voltage = p.GetCurrentValue(QStringLiteral("IO Card Voltage Reading"));
    s.cardType = p.GetCurrentIndex(QStringLiteral("IO Card Type"));
    return s;
}

// The caption of a stimulator connector's group: the kind's name, or its
// number for a kind the name table does not know.
QString KindCaption(int kind, int connector) {
    // Worked example: kind 6 with no known name on connector 1 gives the caption "6 1".
    QString name = HardwareName(kind);
    if (name.isEmpty()) name = QString::number(kind);
    return name + QLatin1Char(' ') + QString::number(connector);
}
}  // namespace

void TGanzForm::StartConsole() {
    // The timer stops first, so no tick polls while the card is being replaced.
    Timer->stop();
    if (registry_) {
        TouchScreenKeyboard = registry_->GetOption(0);
        SetPlaySounds(registry_->GetOption(8));
    }
    const TConsoleSettings settings = ReadConsoleSettings(registry_.get());
    if (settings.found) VoltageEdit->SetText(settings.voltage);
    for (TDeviceGroup& g : Groups) {
        g.Present->setChecked(false);
        FillDeviceGroup(g, false);
    }
    // repaint() draws the blanked groups at once, not at the next pass of the event loop.
    HardwareStatus->repaint();

    CloseIOCard();
    // Port IO is switched on only for card type 0.
    SetPortIOEnabled(settings.cardType == 0);
    OpenIOCard(settings.cardType, settings.port, settings.program, QString(), settings.boot);
    Timer->start();
    card_.reset();
    consoleSilent_ = false;
    // Forgets which slots failed to answer their EEPROM reads, so every device is asked again.
    eepromSilent_.fill(false);
    card_ = std::make_unique<TIOCARD>();
    // Card type -1: the configured console did not start (it has been told)
    // and the demonstration card answers in its place.
    standIn_ = card_->GetParam(10) == -1;
    // ShowConsoleSilent stops the timer that was just started again.
    if (!card_->StatusAnswered()) ShowConsoleSilent();
    // A voltage field that is not a number sends 4095.
    card_->SetVoltageReading(TextToIntDef(VoltageEdit->GetText().trimmed(), 4095));

    ShowPage(TabBook, pgGlintrover);
    ShowPage(GlintroverPages, gpFlash);
    // ShowPage runs no handler, so the Glintrover mark is set here by hand.
    pageMarks[pgGlintrover] = true;

    const char* const headings[] = {"Chan", "+/-", "0k count", "10k count", "Kohms"};
    // Row 0 of the grid holds the headings.
    for (int c = 0; c < 5; ++c) ImpedanceGrid->setItem(0, c, new QTableWidgetItem(QString::fromLatin1(headings[c])));
    ImpedanceGrid->clearSelection();
    LoadAmplifierValues();

    // The row counts, in ep order: Glintrover, Lanternwisp, Trellix, Auravault, QVT.
    const int rows[kEepromPages] = {14, 12, 4, 14, 6};
    for (int p = 0; p < kEepromPages; ++p) Eeprom[static_cast<size_t>(p)]->SetRowCount(rows[p]);
}

void TGanzForm::FillDeviceGroup(TDeviceGroup& g, bool present) {
    // The panels are blanked first, so an absent device, or no card, leaves them empty.
    g.Model->SetCaption(QString());
    g.Serial->SetCaption(QString());
    g.Version->SetCaption(QString());
    if (!present || !card_) return;
    g.Model->SetCaption(QString::number(card_->GetDeviceCode(g.Slot)));
    g.Serial->SetCaption(QString::number(card_->GetStimulatorSerial(g.Slot)));
    const int v = card_->GetDeviceVersion(g.Slot);
    // The version is split into digits: 123 gives "V1.23" and 205 gives "V2.05".
    g.Version->SetCaption(QString::asprintf("V%d.%d%d", v / 100, (v % 100) / 10, v % 10));
}

void TGanzForm::TabBookChange() {
    PlaySoundCue(-1);
    // Exactly one main mark is true afterwards: the page now in front.
    for (int p = 0; p < kMainPages; ++p) pageMarks[static_cast<size_t>(p)] = TabBook->currentIndex() == p;
    if (pageMarks[pgLanternwisp]) {
        ShowPage(LanternwispPages, lpFlash);
        ShowFrontEeprom(epLanternwisp);
    }
    if (pageMarks[pgChannels]) RefreshChannelReadings();
    if (pageMarks[pgTrellix]) ShowFrontEeprom(epTrellix);
    if (pageMarks[pgAuravault]) ShowFrontEeprom(epAuravault);
    if (pageMarks[pgQvt]) {
        ShowPage(QvtPages, qpPattern);
        ShowFrontEeprom(epQvt);
    }
    if (pageMarks[pgDebug]) {
        RefreshDebugReadings();
        ReleaseTriggerInputButton();
    }
    // Leaving the Imped. page turns impedance mode off on the card.
    if (pageMarks[pgImpedance])
        ResetImpedanceGauge();
    else if (card_)
        card_->SetImpedanceMode(false);
    if (pageMarks[pgMwx])
        EnableButtonBox(false);
    else
        FreeButtonBox();
    CameraOff();
}

void TGanzForm::GlintroverPageChange() {
    // Any flash or background still running stops whenever the Glintrover sub-page changes.
    StopAllOutputs();
    PlaySoundCue(-1);
    for (int p = 0; p < kGlintroverPages; ++p)
        glintroverMarks[static_cast<size_t>(p)] = GlintroverPages->currentIndex() == p;
    if (glintroverMarks[gpDimFix]) RefreshDimFix();
    if (glintroverMarks[gpEeprom]) ShowFrontEeprom(epGlintrover);
}

void TGanzForm::AuravaultPageChange() {
    PlaySoundCue(-1);
    for (int p = 0; p < kAuravaultPages; ++p)
        auravaultMarks[static_cast<size_t>(p)] = AuravaultPages->currentIndex() == p;
    if (auravaultMarks[apEeprom]) ShowFrontEeprom(epAuravault);
    if (!auravaultMarks[apCamera]) CameraOff();
}

void TGanzForm::LanternwispPageChange() {
    PlaySoundCue(-1);
    for (int p = 0; p < kLanternwispPages; ++p)
        lanternwispMarks[static_cast<size_t>(p)] = LanternwispPages->currentIndex() == p;
    if (lanternwispMarks[lpEeprom]) ShowFrontEeprom(epLanternwisp);
}

void TGanzForm::StimulatorChange() {
    const int before = rememberedSlot;
    // Returns early when the choice maps to the same slot as before, for example when the item is
    // chosen again.
    if (SelectedStimulator() == before) return;
    if (TabBook->currentIndex() == pgGlintrover) {
        if (GlintroverPages->currentIndex() == gpEeprom)
            RepaintEeprom(epGlintrover);
        else if (GlintroverPages->currentIndex() == gpDimFix)
            RefreshDimFix();
        // A repeating flash is sent again so that it goes to the newly chosen stimulator.
        if (repeatingFlash) SendFlash(0);
    }
    if (TabBook->currentIndex() == pgAuravault) {
        if (AuravaultPages->currentIndex() == apEeprom) RepaintEeprom(epAuravault);
        if (repeatingFlash) SendFlash(1);
    }
}

void TGanzForm::ShowFrontEeprom(int page) { Eeprom[static_cast<size_t>(page)]->SelectEEPROMField(0); }

void TGanzForm::RepaintEeprom(int page) { Eeprom[static_cast<size_t>(page)]->RepaintGrid(); }

void TGanzForm::ShowConsoleSilent() {
    consoleSilent_ = true;
    Timer->stop();
    for (TDeviceGroup& g : Groups) {
        g.Present->setChecked(false);
        FillDeviceGroup(g, false);
    }
    // The stimulator boxes go back to their default titles, since no kind is known any more.
    for (int connector = 0; connector < 2; ++connector)
        Groups[static_cast<size_t>(3 + connector)].Box->setTitle(QStringLiteral("STIMULATOR %1").arg(connector + 1));
}

void TGanzForm::TimerTimer() {
    if (!card_ || consoleSilent_) return;
    // Stopped for the duration of this tick, so a slow status request does not queue more ticks.
    // Every early return leaves it stopped.
    Timer->stop();
    card_->RequestStatus(false);
    std::array<bool, 6> changed{};
    std::array<int, 6> types{};
    // The groups are taken in slot order 3, 4, 5, 0, 1. types is indexed by slot, and entry 2 is
    // never set.
    for (TDeviceGroup& g : Groups) {
        types[static_cast<size_t>(g.Slot)] = card_->GetStimulatorType(g.Slot);
        // A console that stopped answering is not waited for at every tick:
        // the console layer has told the operator, Reset starts again.
        if (!card_->StatusAnswered()) return ShowConsoleSilent();
        const bool present = types[static_cast<size_t>(g.Slot)] != 0 && !standIn_;
        // Only a change of presence fills the group, marks the slot as changed and lets its EEPROM
        // be asked again.
        if (present == g.Present->isChecked()) continue;
        g.Present->setChecked(present);
        FillDeviceGroup(g, present);
        changed[static_cast<size_t>(g.Slot)] = true;
        eepromSilent_[static_cast<size_t>(g.Slot)] = false;
    }

    // Parameter 18 of the card: 1 ticks Clear, 2 ticks Run, and any other value ticks neither.
    const int button = card_->GetParam(18);
    RunBox->setChecked(button == 2);
    ClearBox->setChecked(button == 1);

    if (repeatingFlash && countedFlash) {
        const int n = card_->GetStimulatorParam(SelectedStimulator(), 26);
        // Worked example: n = 5 shows 4 left. When n reaches 0 or below, the repeating flash ends
        // and n itself is shown.
        if (n > 0) {
            FlashesLeftPanel->SetCaption(QString::number(n - 1));
        } else {
            repeatingFlash = false;
            FlashesLeftPanel->SetCaption(QString::number(n));
        }
    }

    if (changed[5] && pageMarks[pgTrellix] && trellixEepromMark) RepaintEeprom(epTrellix);
    for (int connector = 0; connector < 2; ++connector) {
        if (!changed[static_cast<size_t>(connector)]) continue;
        const int type = types[static_cast<size_t>(connector)];
        TDeviceGroup& g = Groups[static_cast<size_t>(3 + connector)];
        // Type 0 means no device. Otherwise the low 7 bits pick the kind's name: 0x86 gives kind
        // 6.
        g.Box->setTitle(type == 0 ? QStringLiteral("STIMULATOR %1").arg(connector + 1)
                                  : KindCaption(type & 0x7F, connector + 1));
        // This tests the full type, not the masked kind, so only a type of exactly 6 on connector
        // 0 sets the EOG LEDs.
        if (connector == 0 && type == 6) ChangeEOGLeds();
        if (pageMarks[pgGlintrover] && glintroverMarks[gpEeprom]) RepaintEeprom(epGlintrover);
        if (connector == 0 && pageMarks[pgLanternwisp] && lanternwispMarks[lpEeprom]) RepaintEeprom(epLanternwisp);
        if (pageMarks[pgAuravault] && auravaultMarks[apEeprom]) RepaintEeprom(epAuravault);
    }

    CalibrationCompletion();
    if (pageMarks[pgHeadBox]) QueryHeadbox();
    // types[3] is the DSP's slot; these page readings are refreshed only while that slot reports
    // type 1.
    if (types[3] == 1) {
        if (pageMarks[pgDebug]) RefreshDebugReadings();
        if (pageMarks[pgChannels]) RefreshChannelReadings();
        if (pageMarks[pgMwx]) ShowButtonBoxKey();
        if (pageMarks[pgAuravault]) RefreshAuravaultStatus();
    }
    Timer->start();
}

void TGanzForm::CalibrationCompletion() {
    if (!calibrationRunning) return;
    // Flag 24 of the slot set means the calibration is still running; the check is made again at
    // the next tick.
    auto finish = [this](int slot, TCalibrateControls& controls, bool packed) {
        if (card_->GetStimulatorFlag(slot, 24)) return;
        calibrationRunning = false;
        card_->Command8High(slot, 255);
        const int32_t reading = card_->GetStimulatorParam(slot, 25);
        const uint32_t u = static_cast<uint32_t>(reading);
        // For "Both" on the Glintrover the reading holds two 16-bit halves, low half first:
        // 0x00020001 shows "1:2".
        controls.Reading->SetCaption(packed ? QString::asprintf("%d:%d", static_cast<int>(u & 0xFFFF),
                                                                static_cast<int>(u >> 16))
                                            : QString::number(reading));
    };
    // Only a calibrate page that is in front is checked, using the stimulator chosen now.
    if (pageMarks[pgGlintrover] && glintroverMarks[gpCalibrate]) {
        const int slot = SelectedStimulator();
        finish(slot, Calibrate[chGlintrover], slot == 2);
    }
    if (pageMarks[pgLanternwisp] && lanternwispMarks[lpCalibrate]) finish(0, Calibrate[chLanternwisp], false);
    if (pageMarks[pgAuravault] && auravaultMarks[apCalibrate])
        finish(SelectedStimulator(), Calibrate[chAuravault], false);
}
