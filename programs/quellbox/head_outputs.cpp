/*
 * Builds TGanzForm's dim and fixation page, the Lanternwisp sound controls, and the Auravault LED
 * page and status, and sends each setting to the card as soon as it changes. Sets of buttons
 * become bit masks through BitsDown and the bit tables below, and fields become numbers through
 * Integer or their item indices. SendLeds carries both the fixation and the EOG LED bits and
 * records what it sent for each stimulator in ledBitsSent; RefreshDimFix reads that record back
 * instead of asking the card. The refresh methods read the rest from EEPROM fields or card
 * parameters, and show empty text when ReadEepromField returns false.
 */
#include "programs/quellbox/ganz_form.h"

#include "core/conversions.h"
#include "core/rounding.h"
#include "hardware/io_card.h"
#include "programs/quellbox/page_widgets.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_speed.h"

#include <QGroupBox>
#include <QLabel>

namespace {
const char* const kByteLevelItems = "0|1|2|5|10|20|50|100|255|IRN:8:3:0:0:255:1";
// The EOG LEDs at positions -4 to 4.
constexpr uint32_t kLedBits[9] = {4, 8, 16, 32, 2, 64, 128, 256, 1};
// The dome's adaptation lights: Bright Blue, Dim Blue, Bright White, Dim White.
constexpr uint32_t kLightBits[4] = {8, 4, 2, 1};
// The fixation LEDs Left, Center, Right.
constexpr uint32_t kFixationBits[3] = {4, 2, 1};

// Adds up the bits of the buttons that are down, index by index, so Left and Right fixation down
// give 4 + 1 = 5. Both arrays must hold count entries.
uint32_t BitsDown(const TTouchSpeed* const* buttons, const uint32_t* bits, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        if (Down(buttons[i])) sum += bits[i];
    return sum;
}

// An item index of a field as a number to send: 0 for a typed value that
// is none of its items.
int32_t ItemOrZero(const TTouchEdit* edit) { return std::max(edit->GetItemIndex(), 0); }
}  // namespace

// ---- pages --------------------------------------------------------------------------

QWidget* TGanzForm::BuildDimFixPage() {
    auto* w = new QWidget;
    TDimFixControls& c = DimFix;
    auto* adaptation = new QGroupBox(QStringLiteral("Adaptation light"), w);
    adaptation->setGeometry(8, 8, 340, 90);
    // Sent at once to the selected stimulator as its adaptation level; RefreshDimFix later fills
    // this field from EEPROM field 6.
    c.Adaptation = Field(adaptation, QStringLiteral("Adaptation light"), QString::fromLatin1(kByteLevelItems), 12, 24);
    c.Adaptation->OnChange = [this](QObject*) { AdaptationLightChange(); };

    auto* fixation = new QGroupBox(QStringLiteral("Fixation leds"), w);
    fixation->setGeometry(8, 106, 700, 90);
    const char* const names[3] = {"Left", "Center", "Right"};
    for (int i = 0; i < 3; ++i) {
        TTouchSpeed* b = Toggle(fixation, QString::fromLatin1(names[i]), 12 + 120 * i, 38, 110, 40);
        b->OnPush = [this](QObject*) { ChangeFixation(); };
        c.Fixation[static_cast<size_t>(i)] = b;
    }
    c.Intensity = Field(fixation, QStringLiteral("Intensity"), QString::fromLatin1(kByteLevelItems), 400, 24);
    c.Intensity->OnChange = [this](QObject*) { ChangeFixation(); };

    auto* dim = new QGroupBox(QStringLiteral("Dim DAC range"), w);
    dim->setGeometry(8, 204, 700, 90);
    c.Dim = Field(dim, QStringLiteral("Dim"), QStringLiteral("0|127|255|IRN:3:3:0:0:255:1"), 12, 24);
    // Tags 4 and 5 are the EEPROM field indices ChangeDim writes, the same ones RefreshDimFix
    // reads back into these fields.
    c.Dim->OnChange = [this](QObject*) { ChangeDim(4); };
    c.Low = Field(dim, QStringLiteral("Low"), QStringLiteral("0|127|255|IRN:3:3:0:0:255:1"), 140, 24);
    c.Low->OnChange = [this](QObject*) { ChangeDim(5); };
    c.LowDim = Toggle(dim, QStringLiteral("Low Dim"), 280, 38, 110, 40);
    // The sender is cast back to the pushed toggle, and Auravault's Low Dim toggle uses the same
    // handler.
    c.LowDim->OnPush = [this](QObject* sender) { LowDimPush(static_cast<TTouchSpeed*>(sender)); };
    return w;
}

void TGanzForm::BuildLanternwispSound(QWidget* page) {
    TLanternwispSoundControls& c = LanternwispSound;
    auto* sound = new QGroupBox(QStringLiteral("Sound"), page);
    sound->setGeometry(8, 170, 700, 90);
    // The Sound button sends the item indices of these two fields, not their texts, as
    // LanternwispSoundValue shows.
    c.Duration = Field(sound, QStringLiteral("Duration ms"), QStringLiteral("5|10|20|40|80|160|320|640|IRN:0:6:0:0:0:0"),
                       12, 24);
    c.Frequency = Field(sound, QStringLiteral("Frequency Hz"),
                        QStringLiteral("4882|2441|1220|610|305|152|76|38|IRN:0:6:0:0:0:0"), 140, 24);
    c.SoundButton = Button(sound, QStringLiteral("Sound"), 268, 30, 110, 44);
    c.SoundButton->OnPush = [this](QObject*) { LanternwispSoundPush(); };
    c.Value = Reading(sound, QStringLiteral("Value (hex)"), 400, 24, 100);
    // Placed on the page itself below the Sound group, and always sent to slot 0.
    c.DiopterLight = Field(page, QStringLiteral("Diopter Light"), QString::fromLatin1(kByteLevelItems), 8, 272);
    c.DiopterLight->OnChange = [this](QObject*) { DiopterLightChange(); };
}

QWidget* TGanzForm::BuildAuravaultLedsPage() {
    auto* w = new QWidget;
    TAuravaultControls& c = Auravault;
    auto* lights = new QGroupBox(QStringLiteral("Adaptation Lights"), w);
    lights->setGeometry(8, 8, 700, 90);
    const char* const lightNames[4] = {"Bright Blue", "Dim Blue", "Bright White", "Dim White"};
    for (int i = 0; i < 4; ++i) {
        TTouchSpeed* b = Toggle(lights, QString::fromLatin1(lightNames[i]), 12 + 124 * i, 38, 116, 40);
        b->OnPush = [this](QObject*) { AuravaultLightsChange(); };
        c.Lights[static_cast<size_t>(i)] = b;
    }
    // Intensity is in clocks and starts at 64000; it goes out unscaled, together with the light
    // bits.
    c.LightIntensity = Field(lights, QStringLiteral("Intensity"), QString::fromLatin1(kClockItems), 520, 24);
    c.LightIntensity->SetText(QStringLiteral("64000"));
    c.LightIntensity->OnChange = [this](QObject*) { AuravaultLightsChange(); };

    auto* leds = new QGroupBox(QStringLiteral("Leds"), w);
    leds->setGeometry(8, 106, 700, 200);
    for (int i = 0; i < 9; ++i) {
        // Captions run from -4 to 4, so index i is position i - 4, and kLedBits gives each
        // position's bit.
        TTouchSpeed* b = Toggle(leds, QString::number(i - 4), 12 + 76 * i, 28, 70, 40);
        b->OnPush = [this](QObject*) { ChangeEOGLeds(); };
        c.Leds[static_cast<size_t>(i)] = b;
    }
    c.LedIntensity = Field(leds, QStringLiteral("Intensity"), QString::fromLatin1(kByteLevelItems), 12, 80);
    c.LedIntensity->OnChange = [this](QObject*) { ChangeEOGLeds(); };
    c.CycleFrequency = Field(leds, QStringLiteral("Frequency Hz"), QStringLiteral("0.1|0.2|0.5|1.0|2.0|FANS:3:3:0:0.1:5:0.1"),
                             140, 80);
    // Changing the cycle frequency resends the dome flash page's flash through
    // FlashFieldChanged(1) while a repeating flash runs; the new cycle frequency goes out only
    // with the next Cycle push.
    c.CycleFrequency->OnChange = [this](QObject*) { FlashFieldChanged(1); };
    c.Cycle30 = Toggle(leds, QString::fromUtf8("Cycle 30\u00B0"), 268, 94, 100, 40);
    c.Buzzer = Toggle(leds, QStringLiteral("Buzzer"), 376, 94, 100, 40);
    c.Sine = Toggle(leds, QStringLiteral("Sine"), 484, 94, 100, 40);
    c.CycleButton = Button(leds, QStringLiteral("Cycle"), 12, 142, 110, 44);
    c.CycleButton->OnPush = [this](QObject*) { CycleEOGLeds(Auravault.CycleFrequency->GetText()); };
    c.StopButton = Button(leds, QStringLiteral("Stop"), 134, 142, 110, 44);
    c.StopButton->OnPush = [this](QObject*) { StopEOGLeds(); };

    auto* sound = new QGroupBox(QStringLiteral("Sound"), w);
    sound->setGeometry(8, 314, 400, 90);
    // Sixteen items, 0 to 15, so each field's index fits in one hex digit of the value BuzzerPush
    // builds.
    const QString items = QStringLiteral("0|1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|IRN:0:2:1:0:15:1");
    c.SoundDuration = Field(sound, QStringLiteral("Duration"), items, 12, 24);
    // A sound change goes through ChangeEOGLeds, which sends the LED bits and intensity again;
    // only the Buzzer button sends the sound values.
    c.SoundDuration->OnChange = [this](QObject*) { ChangeEOGLeds(); };
    c.SoundFrequency = Field(sound, QStringLiteral("Frequency"), items, 140, 24);
    c.SoundFrequency->OnChange = [this](QObject*) { ChangeEOGLeds(); };
    c.BuzzerButton = Button(sound, QStringLiteral("Buzzer"), 268, 30, 110, 44);
    c.BuzzerButton->OnPush = [this](QObject*) { BuzzerPush(); };
    return w;
}

void TGanzForm::BuildAuravaultStatus(QWidget* page) {
    TAuravaultControls& c = Auravault;
    auto* status = new QGroupBox(QStringLiteral("Status"), page);
    status->setGeometry(8, 452, 700, 76);
    c.Lock = Reading(status, QStringLiteral("Lock"), 12, 24, 100);
    c.Sag250 = Reading(status, QStringLiteral("250V Sag"), 124, 24, 100);
    c.Sag295 = Reading(status, QStringLiteral("295V Sag"), 236, 24, 100);
    c.HvAdc = Reading(status, QStringLiteral("HV ADC"), 348, 24, 100);
    // These two buttons sit on the page below the Status group; RefreshAuravaultStatus updates the
    // Lock reading, and pushing the toggle does not.
    c.LowDim = Toggle(page, QStringLiteral("Low Dim"), 320, 540, 130, 56);
    c.LowDim->OnPush = [this](QObject* sender) { LowDimPush(static_cast<TTouchSpeed*>(sender)); };
    c.ToggleLock = Button(page, QStringLiteral("Toggle Lock"), 466, 540, 140, 56);
    c.ToggleLock->OnPush = [this](QObject*) { ToggleLockPush(); };
}

// ---- commands -----------------------------------------------------------------------

void TGanzForm::SendLeds(int slot, uint32_t bits, int32_t intensity) {
    if (!card_) return;
    // ledBitsSent changes only after the command is sent, and only for slots 0 to 2. Fixation and
    // EOG LEDs share an entry, so RefreshDimFix shows whichever was sent last.
    card_->Command2(slot, static_cast<int32_t>(bits), intensity);
    // Both stimulators take what goes to "both".
    if (slot == 2) ledBitsSent.fill(bits);
    else if (slot == 0 || slot == 1) ledBitsSent[static_cast<size_t>(slot)] = bits;
}

void TGanzForm::AdaptationLightChange() {
    if (card_) card_->SetAdaptationLight(SelectedStimulator(), 0, Integer(DimFix.Adaptation, 0));
}

void TGanzForm::ChangeFixation() {
    const uint32_t bits = BitsDown(DimFix.Fixation.data(), kFixationBits, 3);
    SendLeds(SelectedStimulator(), bits, Integer(DimFix.Intensity, 0));
}

void TGanzForm::ChangeDim(int tag) {
    const int slot = SelectedStimulator();
    // EEPROM writes here go to a single stimulator only, so with both selected nothing is written.
    if (slot == 2 || !card_) return;
    const TTouchEdit* edit = tag == 4 ? DimFix.Dim : DimFix.Low;
    card_->WriteEEPROMField(slot, tag, Real(edit, 0.0));
}

void TGanzForm::LowDimPush(const TTouchSpeed* button) {
    if (card_) card_->Command25(SelectedStimulator(), button->GetDown() ? 1 : 0);
}

int TGanzForm::LanternwispSoundValue() const {
    // The duration index fills the high hex digit and the frequency index the low one, each masked
    // to 0 to 7. 20 ms (index 2) with 1220 Hz (index 2) gives 2*16 + 2 = 34, shown as 22.
    return (LanternwispSound.Duration->GetItemIndex() & 7) * 16 + (LanternwispSound.Frequency->GetItemIndex() & 7);
}

void TGanzForm::LanternwispSoundPush() {
    const int value = LanternwispSoundValue();
    // Shown as two upper-case hex digits with zero padding, so 10 shows as 0A.
    LanternwispSound.Value->SetCaption(QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper());
    if (card_) card_->Command9(SelectedStimulator(), value);
}

void TGanzForm::DiopterLightChange() {
    if (card_) card_->SetAdaptationLight(0, 0, Integer(LanternwispSound.DiopterLight, 0));
}

void TGanzForm::AuravaultLightsChange() {
    if (!card_) return;
    const uint32_t bits = BitsDown(Auravault.Lights.data(), kLightBits, 4);
    // The bits are Bright Blue 8, Dim Blue 4, Bright White 2 and Dim White 1, so Bright Blue with
    // Dim White sends 9.
    card_->SetAdaptationLight(SelectedStimulator(), static_cast<int32_t>(bits), Integer(Auravault.LightIntensity, 0));
}

void TGanzForm::ChangeEOGLeds() {
    // Position 0 alone sends 2, and -4 together with 4 sends 4 + 1 = 5.
    const uint32_t bits = BitsDown(Auravault.Leds.data(), kLedBits, 9);
    SendLeds(SelectedStimulator(), bits, Integer(Auravault.LedIntensity, 0));
}

void TGanzForm::CycleEOGLeds(const QString& frequency) {
    if (!card_) return;
    const int slot = SelectedStimulator();
    // Text that does not parse reads as 0, and any value not above zero sends the same stop
    // command as StopEOGLeds.
    const double f = TextToFloatDef(frequency.trimmed(), 0.0);
    card_->SetParam(22, true);
    if (!(f > 0)) {
        card_->Command8High(slot, 4);
    } else {
        // Cycle 30° sends a limit of 30, otherwise 60, and Buzzer raises the mode from 4 to 12.
        // The period is in ms: 0.5 Hz gives 2000, and 0.3 Hz gives 3333.
        const int32_t limit = Down(Auravault.Cycle30) ? 30 : 60;
        const int32_t mode = Down(Auravault.Buzzer) ? 12 : 4;
        card_->Command37(static_cast<int32_t>(RoundHalfEven(1000.0 / f)), limit, Down(Auravault.Sine));
        card_->Command8(slot, mode);
    }
    card_->SetParam(22, false);
}

void TGanzForm::StopEOGLeds() {
    if (card_) card_->Command8High(SelectedStimulator(), 4);
}

void TGanzForm::BuzzerPush() {
    // An index is 0 when the typed value is none of the items, and Duration 3 with Frequency 5
    // sends 3*16 + 5 = 53.
    if (card_)
        card_->Command9(SelectedStimulator(),
                        ItemOrZero(Auravault.SoundDuration) * 16 + ItemOrZero(Auravault.SoundFrequency));
}

void TGanzForm::ToggleLockPush() {
    if (card_) card_->SetLock(SelectedStimulator());
}

// ---- refreshes ------------------------------------------------------------------------

void TGanzForm::RefreshDimFix() {
    if (!card_) return;
    const int slot = SelectedStimulator();
    // The fixation switches as this program last set them on that slot.
    const uint32_t bits = ledBitsSent[static_cast<size_t>(slot)];
    // Bits 4, 2 and 1 map to Left, Center and Right, the same as kFixationBits.
    DimFix.Fixation[2]->SetDown(bits & 1);
    DimFix.Fixation[1]->SetDown(bits & 2);
    DimFix.Fixation[0]->SetDown(bits & 4);
    // A field whose read gets no answer shows empty text rather than 0, and a stimulator already
    // known silent is not asked again.
    auto field = [&](int index) {
        double value = 0;
        return ReadEepromField(slot, index, false, value) ? QString::number(static_cast<int32_t>(value)) : QString();
    };
    DimFix.Dim->SetText(field(4));
    DimFix.Low->SetText(field(5));
    DimFix.Adaptation->SetText(field(6));
}

void TGanzForm::RefreshAuravaultStatus() {
    if (!card_) return;
    const int selected = SelectedStimulator();
    // With both stimulators selected, the status comes from stimulator 0.
    const uint32_t bits = static_cast<uint32_t>(card_->GetIndexedParam(selected == 1 ? 1 : 0, 31));
    // Bit 1 set shows Lock OFF, and bits 4 and 8 set mark the 250 V and 295 V sags as LOW.
    Auravault.Lock->SetCaption((bits & 1) ? QStringLiteral("OFF") : QStringLiteral("ON"));
    Auravault.Sag250->SetCaption((bits & 4) ? QStringLiteral("LOW") : QStringLiteral("OK"));
    Auravault.Sag295->SetCaption((bits & 8) ? QStringLiteral("LOW") : QStringLiteral("OK"));
    double adc = 0;
    // The HV ADC value is EEPROM field 12, read without asking a stimulator already known silent
    // again.
    Auravault.HvAdc->SetCaption(ReadEepromField(selected, 12, false, adc) ? QString::number(static_cast<int32_t>(adc))
                                                                          : QString());
}
