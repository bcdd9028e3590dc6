/*
 * Builds the impedance, channel and debug pages of TGanzForm and runs their handlers against the
 * I/O card. Six amplifier lists, one text line per channel, are read from the AMPLIFIER module's
 * parameters. They are shown in the impedance grid and sent to the card as per-channel scaling.
 * Zero and gain measurements average the card's counts into the offset or gain lists, which are
 * sent straight away but only written back to the settings file by Save, after operator access is
 * granted. Most handlers do nothing when there is no card; the channel and debug readings are read
 * from the card only when their Refresh methods are called.
 */
#include "programs/quellbox/ganz_form.h"

#include "core/conversions.h"
#include "core/module.h"
#include "core/settings_registry.h"
#include "hardware/io_card.h"
#include "programs/quellbox/page_widgets.h"
#include "touchkit/led_gauge.h"
#include "touchkit/message_form.h"
#include "touchkit/operator_access.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_speed.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QThread>

namespace {
// Matches the five entries of the per-channel arrays in TChannelControls; every channel loop here
// runs from 0 to 4.
constexpr int kAmplifierChannels = 5;
// Yes and No with the question icon.
constexpr int kQuestion = 548;

// An item of an amplifier list as an integer; the key's default when it is
// empty or not an integer.
int32_t Item(const TMODULELIST& list, int channel, int32_t fallback) {
    return TextToIntDef(list.GetLine(channel).trimmed(), fallback);
}

// A typed number that stays readable, centred in its cell.
QTableWidgetItem* GridCell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(Qt::AlignCenter);
    // Leaving out ItemIsSelectable and ItemIsEditable makes the cell display-only.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}
}  // namespace

QString TGanzForm::AmplifierKey(int list) {
    static const char* const keys[] = {"Impedance Offset +ve", "Impedance Offset -ve", "Impedance Gain +ve",
                                       "Impedance Gain -ve",   "ADC Scaling",          "ADC High Gain Scaling"};
    // Indexes 0 to 5 pick the key; any other index gives an empty string.
    return list >= 0 && list < 6 ? QString::fromLatin1(keys[list]) : QString();
}

// ---- pages --------------------------------------------------------------------

QWidget* TGanzForm::BuildImpedancePage() {
    auto* w = new QWidget;
    auto* group = new QGroupBox(QStringLiteral("Impedance measurements"), w);
    group->setGeometry(8, 8, 700, 330);
    // Row 0 stays empty; rows 1 to 5 hold the +ve inputs of channels 1 to 5 and rows 6 to 10 the
    // -ve ones. The columns are channel, input, offset, gain and kOhms.
    ImpedanceGrid = new QTableWidget(11, 5, group);
    ImpedanceGrid->setObjectName(QStringLiteral("ImpedanceGrid"));
    ImpedanceGrid->setGeometry(12, 24, 470, 296);
    ImpedanceGrid->horizontalHeader()->hide();
    ImpedanceGrid->verticalHeader()->hide();
    ImpedanceGrid->verticalHeader()->setDefaultSectionSize(26);
    for (int c = 0; c < 5; ++c) ImpedanceGrid->setColumnWidth(c, c < 2 ? 70 : 105);
    ImpedanceGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);

    TImpedanceControls& c = Impedance;
    c.Channel = Field(group, QStringLiteral("Channel"), QStringLiteral("1|2|3|4|5|SRN:0"), 500, 24, 80);
    c.Frequency = Field(group, QStringLiteral("Frequency"), QStringLiteral("50Hz|60Hz|SRN:1"), 596, 24, 90);
    c.AllChannels = Toggle(group, QStringLiteral("All Channels"), 500, 84, 186);
    // Turning All Channels on disables the single-channel field, which then plays no part in
    // MeasureChannels.
    c.AllChannels->OnPush = [this](QObject*) { ImpAllRadioPush(); };

    c.ZeroButton = Button(w, QStringLiteral("Set Zero (0k)"), 8, 350, 160, 50);
    // Zero stores the measured counts as offsets and Gain stores them as gains (see
    // TestImpedances).
    c.ZeroButton->OnPush = [this](QObject*) { TestImpedances(true); };
    c.GainButton = Button(w, QStringLiteral("Set Gain (10k)"), 180, 350, 160, 50);
    c.GainButton->OnPush = [this](QObject*) { TestImpedances(false); };
    c.TestButton = Button(w, QStringLiteral("Test kOhms"), 352, 350, 160, 50);
    c.TestButton->OnPush = [this](QObject*) { ImpTestButtonPush(); };
    c.ReloadButton = Button(w, QStringLiteral("Reload"), 8, 470, 160, 50);
    c.ReloadButton->OnPush = [this](QObject*) { ImpLoadButtonPush(); };
    c.SaveButton = Button(w, QStringLiteral("Save"), 180, 470, 160, 50);
    c.SaveButton->OnPush = [this](QObject*) { ImpSaveButtonPush(); };

    // Progress is shown on a 0 to 1000 scale by MeasureImpedance.
    c.Gauge = new TLEDGAUGE(w);
    c.Gauge->setGeometry(8, 412, 700, 36);
    c.Gauge->SetBooleanProperty(1, true);  // horizontal
    c.Gauge->SetBooleanProperty(0, true);  // separators
    c.Gauge->SetIntegerProperty(1, 40);
    c.Gauge->SetColorProperty(0, 0x0000C000);
    c.Gauge->SetColorProperty(1, 0x0000C000);
    return w;
}

QWidget* TGanzForm::BuildChannelsPage() {
    auto* w = new QWidget;
    TChannelControls& c = Channels;
    auto* readings = new QGroupBox(QStringLiteral("ARN7 channels"), w);
    readings->setGeometry(8, 8, 700, 330);
    // x positions: ADC, DAC, then the four switch columns in the order of TChannelSwitch.
    const int columns[] = {96, 196, 300, 390, 506, 596};
    auto heading = [readings](const QString& text, int x, int y, int width) {
        auto* label = new QLabel(text, readings);
        label->setGeometry(x, y, width, 18);
        label->setAlignment(Qt::AlignCenter);
    };
    heading(QStringLiteral("ADC"), columns[0], 22, 90);
    heading(QStringLiteral("DAC"), columns[1], 22, 90);
    heading(QStringLiteral("Ground switches"), columns[2], 22, 176);
    heading(QStringLiteral("Common switches"), columns[4], 22, 176);
    const char* const switchCaptions[kChannelSwitches] = {"Pos (+ve)", "Neg (-ve)", "Pos (+ve)", "Neg (-ve)"};
    for (int ch = 0; ch < kAmplifierChannels; ++ch) {
        // Each channel's row is 54 pixels below the one before, so channel 5 starts at y = 264.
        const int y = 48 + 54 * ch;
        auto* label = new QLabel(QStringLiteral("Channel %1").arg(ch + 1), readings);
        label->setGeometry(12, y + 8, 80, 24);
        // The loop runs over both arrays; comparing the array's address picks the ADC or the DAC
        // column.
        for (auto* panels : {&c.Adc, &c.Dac}) {
            auto* panel = new TTouchPanel(readings);
            panel->setGeometry(panels == &c.Adc ? columns[0] : columns[1], y + 4, 90, 32);
            panel->SetBevelOuter(TTouchPanel::bvLowered);
            (*panels)[static_cast<size_t>(ch)] = panel;
        }
        for (int s = 0; s < kChannelSwitches; ++s) {
            // Caption s and column 2+s follow the enum order, so the two ground switches sit under
            // "Ground switches" and the two common ones under "Common switches".
            TTouchSpeed* b = Toggle(readings, QString::fromLatin1(switchCaptions[s]), columns[2 + s], y, 86, 40);
            // The channel and switch are captured by value, so each toggle reports its own
            // position to SetChanSwitches.
            b->OnPush = [this, ch, s](QObject*) { SetChanSwitches(ch, s); };
            c.Switches[static_cast<size_t>(ch)][static_cast<size_t>(s)] = b;
        }
    }

    auto* dacs = new QGroupBox(QStringLiteral("ARN7 ADCs/DACs"), w);
    dacs->setGeometry(8, 350, 700, 100);
    // ChanUpdateButtonPush reads this value with a default of 0.
    c.DacValue = Field(dacs, QStringLiteral("DAC value"), QStringLiteral("-2048|-1024|0|1024|2047|IRN:0:5:0:-2048:2047:1"),
                       12, 24, 110);
    c.UpdateButton = Button(dacs, QStringLiteral("Update DACs"), 160, 36, 160, 50);
    c.UpdateButton->OnPush = [this](QObject*) { ChanUpdateButtonPush(); };
    c.CalibrateButton = Button(dacs, QStringLiteral("Calibrate ADCs"), 340, 36, 160, 50);
    c.CalibrateButton->OnPush = [this](QObject*) { ADCCalibrateButtonPush(); };
    c.AutoZeroButton = Button(dacs, QStringLiteral("Auto-Zero ADCs"), 520, 36, 160, 50);
    // Auto-Zero sends the current amplifier lists to the card again.
    c.AutoZeroButton->OnPush = [this](QObject*) { SendAmplifierScaling(); };
    return w;
}

QWidget* TGanzForm::BuildDebugPage() {
    auto* w = new QWidget;
    TDebugControls& c = Debug;
    auto* aux = new QGroupBox(QStringLiteral("Aux ADC Input"), w);
    aux->setGeometry(8, 8, 340, 170);
    c.Adc0 = Reading(aux, QStringLiteral("ADC 0"), 12, 24, 100);
    c.Adc1 = Reading(aux, QStringLiteral("ADC 1"), 124, 24, 100);
    c.Voltages = Toggle(aux, QStringLiteral("Voltages"), 236, 36, 92, 36);
    VoltageEdit = Field(aux, QStringLiteral("Voltage Compensation"), QStringLiteral("4095|IRNS:0:4:1:0:4095:1"), 12,
                        90, 120);
    VoltageEdit->setObjectName(QStringLiteral("VoltageEdit"));
    // Each change is sent to the card at once; an unreadable value falls back to 4095.
    VoltageEdit->OnChange = [this](QObject*) { VoltageCompEditChange(); };

    auto* triggers = new QGroupBox(QStringLiteral("Triggers"), w);
    triggers->setGeometry(360, 8, 348, 80);
    c.VsgInput = Reading(triggers, QStringLiteral("VSG input"), 12, 24, 100);
    c.ExtInput = Reading(triggers, QStringLiteral("Ext. input"), 124, 24, 100);
    c.Arn7Triggers = Reading(triggers, QStringLiteral("ARN7"), 236, 24, 100);
    auto* errors = new QGroupBox(QStringLiteral("Errors"), w);
    errors->setGeometry(360, 98, 348, 140);
    c.Watchdog = Reading(errors, QStringLiteral("Watchdog"), 12, 24, 100);
    c.Timeouts = Reading(errors, QStringLiteral("Timeouts"), 124, 24, 100);
    c.Arn7Errors = Reading(errors, QStringLiteral("ARN7"), 236, 24, 100);
    c.ClearButton = Button(errors, QStringLiteral("Clear"), 12, 82, 100, 44);
    c.ClearButton->OnPush = [this](QObject*) { ClearErrorButtonPush(); };

    auto* trigger = new QGroupBox(QStringLiteral("BNC Trigger Out"), w);
    trigger->setGeometry(8, 250, 460, 80);
    // The trigger toggles are form members rather than TDebugControls fields, so they are reached
    // directly by their handlers.
    TriggerEnabledButton = Toggle(trigger, QStringLiteral("Enabled"), 12, 28, 130, 40);
    TriggerEnabledButton->OnPush = [this](QObject*) { BNCenabledRadioPush(); };
    c.InputOutput = Toggle(trigger, QStringLiteral("Input->Output"), 160, 28, 130, 40);
    c.InputOutput->OnPush = [this](QObject*) { BNCInOutRadioPush(); };
    TriggerInvertButton = Toggle(trigger, QStringLiteral("Invert polarity"), 308, 28, 140, 40);
    TriggerInvertButton->OnPush = [this](QObject*) { BNCInvertRadioPush(); };
    return w;
}

// ---- amplifier values -----------------------------------------------------------

void TGanzForm::LoadAmplifierValues() {
    // Without a registry or an AMPLIFIER module, the lists, the grid and the card stay as they
    // were.
    const TModule* amplifier = registry_ ? registry_->FindModule(QStringLiteral("AMPLIFIER")) : nullptr;
    if (!amplifier) return;
    // Each list holds the key's items as they stand, the descriptor last.
    for (int l = 0; l < 6; ++l)
        amplifier->Parameters().GetValueItemsInto(AmplifierKey(l), amplifierLists[static_cast<size_t>(l)]);
    // The kOhm column is cleared because its readings were taken against the old values; the card
    // then gets the reloaded scaling.
    FillImpedanceGrid(true);
    SendAmplifierScaling();
}

bool TGanzForm::SaveAmplifierValues() {
    TModule* amplifier = registry_ ? registry_->FindModule(QStringLiteral("AMPLIFIER")) : nullptr;
    if (!amplifier) return false;
    // The station's settings file is rewritten: the operator password is
    // asked where the main program's configuration asks it.
    if (!CheckOperatorAccess(this, *registry_)) return false;
    TMODULELIST& parameters = amplifier->Parameters();
    // Only the four offset and gain lists are written; the two ADC scaling lists are read on load
    // but never saved.
    for (int l = alOffsetPos; l <= alGainNeg; ++l) {
        const QString key = AmplifierKey(l);
        SetValueItems(parameters, key, amplifierLists[static_cast<size_t>(l)]);
        const int line = parameters.IndexOfName(key);
        // Each written key is tagged LevelLocal before the local settings file is saved. False
        // comes back on a missing module, refused access or a failed save.
        if (line >= 0) parameters.PutObject(line, LevelLocal);
    }
    return registry_->SaveLocalSettings();
}

void TGanzForm::SendAmplifierScaling() {
    if (!card_) return;
    const auto& a = amplifierLists;
    // The per-channel writes sit between raising parameter 22 with Command32(5) and Command16 with
    // parameter 22 lowered.
    card_->SetParam(22, true);
    card_->Command32(5);
    for (int ch = 0; ch < kAmplifierChannels; ++ch) {
        // Missing or non-numeric items default to 0 for offsets and gains and to 10680 for both
        // ADC scalings.
        card_->SetAmplifierScaling(ch, Item(a[alOffsetPos], ch, 0), Item(a[alGainPos], ch, 0),
                                   Item(a[alOffsetNeg], ch, 0), Item(a[alGainNeg], ch, 0),
                                   Item(a[alAdcScaling], ch, 10680), Item(a[alAdcHighScaling], ch, 10680));
    }
    card_->Command16();
    card_->SetParam(22, false);
}

void TGanzForm::FillImpedanceGrid(bool clearKohms) {
    const auto& a = amplifierLists;
    for (int ch = 0; ch < kAmplifierChannels; ++ch) {
        for (int input = 0; input < 2; ++input) {
            // For example, channel 3 (ch 2) on the -ve input goes to row 1 + 2 + 5 = 8.
            const int row = 1 + ch + 5 * input;
            const TMODULELIST& offsets = a[input == 0 ? alOffsetPos : alOffsetNeg];
            const TMODULELIST& gains = a[input == 0 ? alGainPos : alGainNeg];
            ImpedanceGrid->setItem(row, 0, GridCell(QString::number(ch + 1)));
            ImpedanceGrid->setItem(row, 1, GridCell(input == 0 ? QStringLiteral("+ve") : QStringLiteral("-ve")));
            ImpedanceGrid->setItem(row, 2, GridCell(offsets.GetLine(ch)));
            ImpedanceGrid->setItem(row, 3, GridCell(gains.GetLine(ch)));
            // With false, column 4 keeps the kOhm readings just written by a test.
            if (clearKohms) ImpedanceGrid->setItem(row, 4, GridCell(QString()));
        }
    }
}

// ---- impedance measurement --------------------------------------------------------

TImpedanceAverages TGanzForm::MeasureImpedance(int channel, int frequencyItem, int samples) {
    // Frequency item 0 gives 50 Hz and item 1 gives 60 Hz.
    card_->SetMainsFrequency(frequencyItem * 10 + 50);
    card_->RequestStatus(true);
    // The sums are 64-bit, so adding the samples' 32-bit readings cannot overflow.
    int64_t sums[4] = {};
    int32_t last = 0;
    for (int s = 0; s < samples; ++s) {
        QCoreApplication::processEvents();
        card_->RequestStatus(false);
        // A sample is there when the counter moves; the wait rests between
        // polls and keeps the screen live.
        while (card_->GetParam(31) == last && !abortFlag) {
            QThread::msleep(2);
            QCoreApplication::processEvents();
            card_->RequestStatus(false);
        }
        last = card_->GetParam(31);
        // The order fills sums as +ve ohms, -ve ohms, +ve count and -ve count, matching the
        // averages below.
        const int ids[4] = {29, 30, 27, 28};
        for (int k = 0; k < 4; ++k) sums[k] += card_->GetIndexedParam(channel, ids[k]);
        ++impedanceProgress;
        // With all channels: 10 samples in total, so after the third the gauge stands at 3*1000/10
        // = 300.
        if (impedanceTotal > 0) Impedance.Gauge->setPosition(impedanceProgress * 1000 / impedanceTotal);
    }
    TImpedanceAverages a;
    // No samples leaves the averages as default-constructed.
    if (samples <= 0) return a;
    // Integer division truncates toward zero, so sums of 7 over 2 samples give 3.
    a.ohmsPos = static_cast<int32_t>(sums[0] / samples);
    a.ohmsNeg = static_cast<int32_t>(sums[1] / samples);
    a.countPos = static_cast<int32_t>(sums[2] / samples);
    a.countNeg = static_cast<int32_t>(sums[3] / samples);
    return a;
}

void TGanzForm::MeasureChannels(const std::function<void(int, const TImpedanceAverages&)>& take) {
    Impedance.Gauge->setPosition(0);
    impedanceProgress = 0;
    abortFlag = false;
    const int item = Impedance.Frequency->GetItemIndex();
    card_->SetImpedanceMode(true);
    const bool all = Impedance.AllChannels->GetDown();
    // The field's 1 to 5 become channel indexes 0 to 4.
    const int first = all ? 0 : Integer(Impedance.Channel, 0) - 1;
    const int last = all ? kAmplifierChannels - 1 : first;
    // Two samples per channel: 10 for all five channels, 2 for one.
    impedanceTotal = all ? 10 : 2;
    for (int ch = first; ch <= last; ++ch) take(ch, MeasureImpedance(ch, item, 2));
    // Impedance mode stays on only for the loop above.
    card_->SetImpedanceMode(false);
}

void TGanzForm::TestImpedances(bool zero) {
    RunMeasurement([this, zero] {
        TMODULELIST& pos = amplifierLists[zero ? alOffsetPos : alGainPos];
        TMODULELIST& neg = amplifierLists[zero ? alOffsetNeg : alGainNeg];
        // The test load is announced as 0 for zero and 10000 for gain before measuring, and as -1
        // after.
        emit ImpedanceTestLoad(zero ? 0 : 10000);
        MeasureChannels([&](int ch, const TImpedanceAverages& a) {
            // Only the counts are kept; the ohm averages are dropped here.
            pos.SetLine(ch, QString::number(a.countPos));
            neg.SetLine(ch, QString::number(a.countNeg));
        });
        emit ImpedanceTestLoad(-1);
        // The new values reach the grid and the card at once; they reach the settings file only
        // through Save.
        FillImpedanceGrid(true);
        SendAmplifierScaling();
    });
}

void TGanzForm::ImpTestButtonPush() {
    RunMeasurement([this] {
        MeasureChannels([&](int ch, const TImpedanceAverages& a) {
            if (ch < 0 || ch >= kAmplifierChannels) return;
            // Ohms are shown in kOhms with one decimal: 12345 becomes "12.3"; +ve goes in row 1+ch
            // and -ve in row 6+ch.
            ImpedanceGrid->setItem(1 + ch, 4, GridCell(QString::asprintf("%.1f", a.ohmsPos / 1000.0)));
            ImpedanceGrid->setItem(6 + ch, 4, GridCell(QString::asprintf("%.1f", a.ohmsNeg / 1000.0)));
        });
        FillImpedanceGrid(false);
    });
}

void TGanzForm::ImpLoadButtonPush() {
    // The values are reloaded only when the dialog returns 6.
    if (TouchMessageDlg(this, QString(), QStringLiteral("Are you sure you want to reload the INI file values"),
                        kQuestion) == 6)
        LoadAmplifierValues();
}

void TGanzForm::ImpSaveButtonPush() {
    if (TouchMessageDlg(this, QString(), QStringLiteral("Are you sure you want to save the impedance values"),
                        kQuestion) == 6)
        SaveAmplifierValues();
}

void TGanzForm::ImpAllRadioPush() { Impedance.Channel->SetEnabled(!Impedance.AllChannels->GetDown()); }

void TGanzForm::ResetImpedanceGauge() { Impedance.Gauge->setPosition(0); }

// ---- channels -------------------------------------------------------------------

void TGanzForm::SetChanSwitches(int channel, int pushed) {
    if (channel < 0 || channel >= kAmplifierChannels) return;
    auto& s = Channels.Switches[static_cast<size_t>(channel)];
    // Ground and common of one input exclude each other.
    static const int partner[kChannelSwitches] = {csCommonPos, csCommonNeg, csGroundPos, csGroundNeg};
    if (s[static_cast<size_t>(pushed)]->GetDown()) s[static_cast<size_t>(partner[pushed])]->SetDown(false);
    if (!card_) return;
    // The card takes all four states in the order ground +ve, common +ve, ground -ve, common -ve.
    card_->SetChannelSwitches(channel, Down(s[csGroundPos]), Down(s[csCommonPos]), Down(s[csGroundNeg]),
                              Down(s[csCommonNeg]));
}

void TGanzForm::ChanUpdateButtonPush() {
    if (!card_) return;
    const int32_t value = Integer(Channels.DacValue, 0);
    // The value is split into its upper part and low byte: 1024 goes as 4 and 0. Channels 0 to 4
    // use commands 8 to 12, and 18 follows them.
    for (int ch = 0; ch < kAmplifierChannels; ++ch) card_->Command22(8 + ch, value >> 8, value & 255);
    card_->Command22(18, 0, 0);
}

void TGanzForm::ADCCalibrateButtonPush() {
    if (card_) card_->CalibrateADCs();
}

void TGanzForm::RefreshChannelReadings() {
    if (!card_) return;
    for (int ch = 0; ch < kAmplifierChannels; ++ch) {
        // Parameter 19 is read into the ADC panel and parameter 20 into the DAC panel for each
        // channel.
        Channels.Adc[static_cast<size_t>(ch)]->SetCaption(QString::number(card_->GetIndexedParam(ch, 19)));
        Channels.Dac[static_cast<size_t>(ch)]->SetCaption(QString::number(card_->GetIndexedParam(ch, 20)));
    }
}

// ---- debug ------------------------------------------------------------------------

void TGanzForm::RefreshDebugReadings() {
    if (!card_) return;
    const bool volts = Debug.Voltages->GetDown();
    auto adc = [&](TTouchPanel* panel, int index) {
        // Indexes -1 and -2 give the two aux inputs. In volts the raw value is scaled to 0 to 5:
        // 2048 shows as "2.501" and 4095 as "5.000".
        const int32_t raw = card_->GetIndexedParam(index, 19);
        panel->SetCaption(volts ? QString::asprintf("%.3f", raw * 5.0 / 4095.0) : QString::number(raw));
    };
    adc(Debug.Adc0, -1);
    adc(Debug.Adc1, -2);
    auto count = [&](TTouchPanel* panel, int index) {
        // Each counter is parameter 21 at its own index, 0 to 5, as assigned below.
        panel->SetCaption(QString::number(card_->GetIndexedParam(index, 21)));
    };
    count(Debug.VsgInput, 1);
    count(Debug.ExtInput, 2);
    count(Debug.Arn7Triggers, 0);
    count(Debug.Arn7Errors, 3);
    count(Debug.Timeouts, 4);
    count(Debug.Watchdog, 5);
}

void TGanzForm::VoltageCompEditChange() {
    if (card_) card_->SetVoltageReading(Integer(VoltageEdit, 4095));
}

void TGanzForm::ClearErrorButtonPush() {
    if (card_) card_->ClearErrorCounts();
}
