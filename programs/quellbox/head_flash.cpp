/*
 * Builds TGanzForm's flash, light-calibration and Lanternwisp flash pages, and turns their fields
 * into card commands. Each flash page keeps its controls in Flash[page]. Page 1 is the dome
 * variant, which adds the Amber button and the Xenon group. Field changes go through
 * FlashFieldChanged, which calls SendFlash again only while a repeating flash runs. SendFlash,
 * StopAllOutputs and StartLightCalibration place their main commands between SetParam(22, true)
 * and SetParam(22, false), and they share the repeatingFlash, countedFlash and calibrationRunning
 * flags. Each method that talks to the card returns at once when card_ is null.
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
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QGroupBox>
#include <QLabel>

namespace {
// Clock count that means full level: clock fields are divided by it, so 16000 clocks give a level
// of 0.25 and 64000 give 1.0.
constexpr double kFullClocks = 64000.0;

const char* const kXenonClockItems =
    "0|1|2|4|8|15|31|62|125|250|500|1000|2000|4000|8000|16000|32000|64000|IRN:0:6:0:0:64000:1";
// Item order matters, because SendFlash sends the chosen item's index, and item 0, Off, also sends
// a zero xenon level.
const char* const kTubeItems =
    "Off|LoTube+LoCap|LoTube+HiCap|LoTube+Time||HiTube+LoCap|HiTube+HiCap|HiTube+Time||X1+Time|X2+Time|X3+Time|"
    "X4+Time|X5+Time|X6+Time|X7+Time|X8+Time|SRN:0:4:0:0:0:0";

// Exclusive colour buttons; the first one starts down.
std::array<TTouchSpeed*, kColourButtons> ColourButtons(QWidget* parent, bool amber, int x, int y) {
    // Without the Amber button its entry stays null and the following buttons move left into its
    // place, since left grows only when a button is made.
    std::array<TTouchSpeed*, kColourButtons> buttons{};
    const char* const names[kColourButtons] = {"Red", "Green", "Blue", "Amber", "Rod", "Peak"};
    int left = x;
    for (int c = 0; c < kColourButtons; ++c) {
        if (c == cbAmber && !amber) continue;
        auto* b = new TTouchSpeed(QString::fromLatin1(names[c]), parent);
        b->setGeometry(left, y, 62, 34);
        // A shared group index of 1 makes the set exclusive, so SelectColourLevels normally sees a
        // single colour down.
        b->SetGroupIndex(1);
        b->Tag = c;
        buttons[static_cast<size_t>(c)] = b;
        left += 66;
    }
    buttons[cbRed]->SetDown(true);
    return buttons;
}

// Reads the six buttons of one set and passes them, with the level, to SelectColourLevels, which
// picks one colour.
std::array<double, 4> Levels(const std::array<TTouchSpeed*, kColourButtons>& b, double level) {
    return TGanzForm::SelectColourLevels(Down(b[cbRed]), Down(b[cbGreen]), Down(b[cbBlue]), Down(b[cbAmber]),
                                         Down(b[cbRod]), Down(b[cbPeak]), level);
}

}  // namespace

QWidget* TGanzForm::BuildFlashPage(int page) {
    // Page 1 is the dome variant: it gets the Amber button, shorter captions and the Xenon group,
    // and SendFlash tells the variants apart by whether the Tube field exists.
    const bool dome = page == 1;
    auto* w = new QWidget;
    TFlashControls& c = Flash[static_cast<size_t>(page)];
    // Used by nearly every field so that an edit takes effect at once while a repeating flash
    // runs; the Background switch goes to SwitchBackground instead.
    auto changed = [this, page](QObject*) { FlashFieldChanged(page); };

    auto* flash = new QGroupBox(QStringLiteral("Flash"), w);
    flash->setGeometry(8, 8, 700, 190);
    c.FlashClocks = Field(flash, QStringLiteral("Clocks"), QString::fromLatin1(kClockItems), 12, 24);
    c.FlashDim = Switch(flash, QStringLiteral("Dim on"), 140, 42);
    c.FlashColour = ColourButtons(flash, dome, 290, 40);
    c.Frequency = Field(flash, QStringLiteral("Frequency Hz"), QStringLiteral("0|1|2|5|10|20|30.3|FANS:0:5:0:0:200:0.01"),
                        12, 100);
    c.Duration = Field(flash, dome ? QStringLiteral("LED Duration ms") : QStringLiteral("Duration ms"),
                       QStringLiteral("1|2|3|4|10|50|100|500|IANS:3:3:0:1:999:1"), 140, 100);
    c.Flashes = Field(flash, QStringLiteral("Flashes"), QStringLiteral("CONT|1|2|5|10|100|IANS:0:3:0:1:999:1"), 268,
                      100);

    auto* background = new QGroupBox(dome ? QStringLiteral("Backgrnd") : QStringLiteral("Background"), w);
    background->setGeometry(8, 206, 700, 146);
    c.Background = Switch(background, dome ? QStringLiteral("Backgrnd") : QStringLiteral("Background"), 12, 44);
    c.BackgroundClocks = Field(background, QStringLiteral("Clocks"), QString::fromLatin1(kClockItems), 140, 24);
    c.BackgroundDim = Switch(background, QStringLiteral("Dim on"), 268, 44);
    c.BackgroundColour = ColourButtons(background, dome, 12, 96);

    if (dome) {
        auto* xenon = new QGroupBox(QStringLiteral("Xenon"), w);
        xenon->setGeometry(8, 360, 700, 84);
        c.Tube = Field(xenon, QStringLiteral("Tube to Flash"), QString::fromLatin1(kTubeItems), 12, 20, 160);
        c.XenonClocks = Field(xenon, QStringLiteral("Clocks"), QString::fromLatin1(kXenonClockItems), 190, 20);
        for (TTouchEdit* e : {c.Tube, c.XenonClocks}) e->OnChange = changed;
    }

    c.FlashButton = Button(w, QStringLiteral("Flash"), 8, 540, 140, 56);
    c.FlashButton->OnPush = [this, page](QObject*) { SendFlash(page); };
    c.StopButton = Button(w, dome ? QStringLiteral("Stop") : QStringLiteral("Stop All"), 160, 540, 140, 56);
    c.StopButton->OnPush = [this](QObject*) { StopAllOutputs(); };

    for (TTouchEdit* e : {c.FlashClocks, c.Frequency, c.Duration, c.Flashes, c.BackgroundClocks}) e->OnChange = changed;
    for (TTouchRadio* r : {c.FlashDim, c.BackgroundDim}) r->OnPush = changed;
    for (auto* set : {&c.FlashColour, &c.BackgroundColour})
        for (TTouchSpeed* b : *set)
            if (b) b->OnPush = changed;
    c.Background->OnPush = [this, page](QObject*) { SwitchBackground(page); };
    return w;
}

QWidget* TGanzForm::BuildCalibratePage(int head) {
    auto* w = new QWidget;
    // Each head has its own Calibrate entry, so head must be a valid index into that array.
    TCalibrateControls& c = Calibrate[static_cast<size_t>(head)];
    auto* group = new QGroupBox(QStringLiteral("Light calibration"), w);
    group->setGeometry(8, 8, 700, 260);
    c.Flashes = Field(group, QStringLiteral("Flashes"), QStringLiteral("1|2|5|10|20|50|100|200|500|IRN:3:3:0:0:999:1"),
                      12, 24);
    c.Frequency = Field(group, QStringLiteral("Freq Hz"), QStringLiteral("1|2|5|10|20|50|IRN:3:3:0:0:999:1"), 140, 24);
    c.Intensity = Field(group, QStringLiteral("Intensity"), QString::fromLatin1(kClockItems), 268, 24);
    // Starts at full level, the 64000 clocks of kFullClocks.
    c.Intensity->SetText(QStringLiteral("64000"));
    c.Dim = Switch(group, QStringLiteral("Dim on"), 400, 42);
    auto* readingLabel = new QLabel(QStringLiteral("Reading"), group);
    readingLabel->setGeometry(530, 24, 150, 18);
    c.Reading = new TTouchPanel(group);
    c.Reading->setGeometry(530, 42, 150, 30);
    c.Reading->SetBevelOuter(TTouchPanel::bvLowered);

    struct Code {
        const char* caption;
        int code;
    };
    std::vector<Code> codes;
    // Each code becomes the tag StartLightCalibration receives. Glintrover's codes add bits
    // cumulatively (Green 3, Blue 7), which the test order in that method relies on. Any head that
    // is neither Glintrover nor Auravault gets only Background and Stimulus.
    if (head == chGlintrover)
        codes = {{"Red", 1}, {"Green", 3}, {"Blue", 7}, {"White", 15}};
    else if (head == chAuravault)
        codes = {{"Red", 1}, {"Green", 2}, {"Blue", 4}, {"White", 15}, {"Amber", 8}};
    else
        codes = {{"Background", 1}, {"Stimulus", 2}};
    int x = 12;
    for (const Code& code : codes) {
        TTouchButton* b = Button(group, QString::fromLatin1(code.caption), x, 110, 120, 50);
        const int tag = code.code;
        b->OnPush = [this, head, tag](QObject*) { StartLightCalibration(head, tag); };
        c.Buttons.push_back(b);
        x += 130;
    }
    return w;
}

QWidget* TGanzForm::BuildLanternwispFlashPage() {
    auto* w = new QWidget;
    // Lanternwisp has one fixed control set, and its commands always go to slot 0, whatever
    // stimulator is selected.
    TLanternwispControls& c = Lanternwisp;
    auto* group = new QGroupBox(QStringLiteral("Flash"), w);
    group->setGeometry(8, 8, 700, 150);
    c.FlashClocks = Field(group, QStringLiteral("Flash Clocks"), QString::fromLatin1(kClockItems), 12, 24);
    c.BackgroundClocks = Field(group, QStringLiteral("Background Clocks"), QString::fromLatin1(kClockItems), 160, 24);
    c.Frequency = Field(group, QStringLiteral("Frequency"),
                        QStringLiteral("41.66|0|1|2|5|10|20|30.3|FANS:0:5:0:0:200:0.01"), 308, 24);
    auto* hz = new QLabel(QStringLiteral("Hz"), group);
    hz->setGeometry(422, 48, 30, 24);
    c.Dim = Switch(group, QStringLiteral("Dim on"), 470, 48);
    // Only Dim reacts at once. It goes through FlashFieldChanged(0), which resends the first flash
    // page's flash, not this one, while a repeating flash runs. The clock and frequency fields
    // take effect on the next Flash push.
    c.Dim->OnPush = [this](QObject*) { FlashFieldChanged(0); };
    c.FlashButton = Button(w, QStringLiteral("Flash"), 8, 540, 140, 56);
    c.FlashButton->OnPush = [this](QObject*) { SendLanternwispFlash(); };
    c.StopButton = Button(w, QStringLiteral("Stop"), 160, 540, 140, 56);
    c.StopButton->OnPush = [this](QObject*) { StopLanternwisp(); };
    return w;
}

void TGanzForm::FlashFieldChanged(int page) {
    // SendFlash sets repeatingFlash for a positive frequency and clears it for a single flash, and
    // StopAllOutputs clears it too, so an edit alone never starts a flash.
    if (repeatingFlash) SendFlash(page);
}

// Only the first colour that is down counts, in the order red, blue, green, amber, rod, peak. The
// result holds red, green, blue and amber levels. Rod lights green and blue, Peak lights all four,
// and with none down all four are zero. For example, Green and Peak both down at level 0.5 give
// {0, 0.5, 0, 0}.
std::array<double, 4> TGanzForm::SelectColourLevels(bool red, bool green, bool blue, bool amber, bool rod, bool peak,
                                                    double level) {
    std::array<double, 4> l{};
    if (red)
        l[0] = level;
    else if (blue)
        l[2] = level;
    else if (green)
        l[1] = level;
    else if (amber)
        l[3] = level;
    else if (rod)
        l[1] = l[2] = level;
    else if (peak)
        l.fill(level);
    return l;
}

void TGanzForm::SendFlash(int page) {
    if (!card_) return;
    // Any page other than 1 maps to the first set.
    const TFlashControls& c = Flash[static_cast<size_t>(page == 1 ? 1 : 0)];
    const int slot = SelectedStimulator();
    const double f = Real(c.Frequency, 0.0);
    const int32_t d = Integer(c.Duration, 0);
    int32_t n = Integer(c.Flashes, 0);
    const bool flashDim = c.FlashDim->GetDown();
    const double flashLevel = Real(c.FlashClocks, 0.0) / kFullClocks;
    const bool backgroundDim = c.BackgroundDim->GetDown();
    const double backgroundLevel = Real(c.BackgroundClocks, 0.0) / kFullClocks;
    const bool backgroundOn = c.Background->GetDown();
    double xenon = 0.0;
    int32_t tube = 0;
    // Only the dome page has a Tube field. A negative item index, from a typed value that is none
    // of the items, is treated as Off, and Off sends no xenon level.
    if (c.Tube) {
        xenon = Real(c.XenonClocks, 0.0) / kFullClocks;
        tube = c.Tube->GetItemIndex();
        if (tube < 0) tube = 0;
        if (tube == 0) xenon = 0.0;
    }
    const std::array<double, 4> flash = Levels(c.FlashColour, flashLevel);
    const std::array<double, 4> background = Levels(c.BackgroundColour, backgroundLevel);

    // The period is in ms: 20 Hz gives RoundHalfEven(50) = 50, and 30.3 Hz gives 33.003, so 33.
    // Without a positive frequency a single flash is sent and the duration goes out as the period.
    int32_t period = d;
    if (f > 0) {
        period = static_cast<int32_t>(RoundHalfEven(1000.0 / f));
        repeatingFlash = true;
    } else {
        n = 1;
        repeatingFlash = false;
    }
    // No path below returns early, so the closing SetParam(22, false) is always reached.
    card_->SetParam(22, true);
    // With the background switch up, the slot's background is set to zero rather than left as it
    // was.
    if (backgroundOn)
        card_->SetBackgroundLevels(slot, backgroundDim, background[0], background[1], background[2], background[3]);
    else
        card_->SetBackgroundLevels(slot, true, 0, 0, 0, 0);
    // Stores trigger code 2 and sends it before the flash is set.
    SetTriggerCode(2);
    card_->SetFlash(slot, flashDim, flash[0], flash[1], flash[2], flash[3], xenon, d, period, n, 0, 0, tube + 64, 1);
    // True for any positive count, including the single flash that f <= 0 forces through n = 1.
    countedFlash = n > 0;
    card_->Command8(slot, 3);
    card_->SetParam(22, false);
}

void TGanzForm::StopAllOutputs() {
    if (!card_) return;
    card_->SetParam(22, true);
    // Slot 2 addresses both stimulators, so both backgrounds go dark whatever is selected.
    card_->SetBackgroundLevels(2, true, 0, 0, 0, 0);
    card_->Command8High(2, 255);
    // Clearing these flags stops FlashFieldChanged and SwitchBackground from sending a flash
    // again.
    repeatingFlash = false;
    countedFlash = false;
    calibrationRunning = false;
    card_->SetParam(22, false);
}

void TGanzForm::SwitchBackground(int page) {
    if (!card_) return;
    const TFlashControls& c = Flash[static_cast<size_t>(page == 1 ? 1 : 0)];
    // Turning the background off acts at once on the selected slot. Turning it on resends only
    // while a repeating flash runs; otherwise the background goes out with the next SendFlash.
    if (!c.Background->GetDown()) {
        card_->SetBackgroundLevels(SelectedStimulator(), true, 0, 0, 0, 0);
        return;
    }
    if (repeatingFlash) SendFlash(page);
}

void TGanzForm::StartLightCalibration(int head, int code) {
    if (!card_) return;
    // Lanternwisp is always slot 0; the other heads use the selected stimulator.
    const int slot = head == chLanternwisp ? 0 : SelectedStimulator();
    TCalibrateControls& c = Calibrate[static_cast<size_t>(head)];
    // An unreadable intensity falls back to 1000 clocks and a flash count to 1. The frequency is
    // kept at 1 or more, so the period division below never divides by zero.
    const double intensity = Real(c.Intensity, 1000.0);
    const bool dim = c.Dim->GetDown();
    const int32_t flashesField = Integer(c.Flashes, 1);
    const int32_t frequency = std::max(Integer(c.Frequency, 1), 1);
    c.Reading->SetCaption(QString());

    card_->SetParam(22, true);
    card_->SetBackgroundLevels(slot, false, 0, 0, 0, 0);
    const double level = intensity / kFullClocks;
    std::array<double, 4> l{};
    // The tests run from white down through blue, green and red, so cumulative codes light their
    // top colour: Glintrover's Blue 7 lights only blue, and Green 3 only green. Auravault's Amber
    // 8 has none of the low bits and falls to the fourth level. White lights the first three
    // levels, not amber.
    if ((code & 15) == 15)
        l[0] = l[1] = l[2] = level;
    else if (code & 4)
        l[2] = level;
    else if (code & 2)
        l[1] = level;
    else if (code & 1)
        l[0] = level;
    else
        l[3] = level;
    // Above 250 Hz the period would go negative: the console gets 0.
    const int32_t period = std::max(1000 / frequency - 4, 0);
    // The calibration code goes in the argument place where SendFlash puts tube + 64.
    card_->SetFlash(slot, dim, l[0], l[1], l[2], l[3], 0.0, 4, period, flashesField, 0, code, 0, 1);
    card_->Command8(slot, 2);
    calibrationRunning = true;
    card_->SetParam(22, false);
    // A console known silent is not waited for: the timer that would see
    // the run end stands still until Reset.
    if (!consoleSilent_) card_->RequestStatus(true);
}

void TGanzForm::SendLanternwispFlash() {
    if (!card_) return;
    const TLanternwispControls& c = Lanternwisp;
    const double f = Real(c.Frequency, 1.0);
    // A non-positive frequency gives a 4 ms period. The field's first item, 41.66, gives
    // RoundHalfEven(24.003) = 24 ms.
    const int32_t period = f > 0 ? static_cast<int32_t>(RoundHalfEven(1000.0 / f)) : 4;
    const bool dim = c.Dim->GetDown();
    // The background level goes in the second of the four levels, where SelectColourLevels puts
    // green, and Dim applies to both the background and the flash.
    card_->SetBackgroundLevels(0, dim, 0, Real(c.BackgroundClocks, 0.0) / kFullClocks, 0, 0);
    card_->SetFlash(0, dim, Real(c.FlashClocks, 0.0) / kFullClocks, 0, 0, 0, 0.0, 1, period, 0, 0, 0, 0, 0);
    card_->Command8(0, 3);
}

void TGanzForm::StopLanternwisp() {
    if (!card_) return;
    // Stores code 4, so a later SetTriggerCode with a negative code sends 4 again.
    SetTriggerCode(4);
    card_->SetBackgroundLevels(0, false, 0, 0, 0, 0);
    card_->Command8High(0, 255);
}

void TGanzForm::SetTriggerCode(int code) {
    if (!card_) return;
    // A positive code is stored and sent, 0 sends 0 and keeps the stored code, and a negative code
    // sends the stored one again. The two buttons add flag bits, so code 2 with the trigger
    // enabled and not inverted sends 258.
    int value = triggerCode;
    if (code > 0) triggerCode = value = code;
    if (code == 0) value = 0;
    if (TriggerEnabledButton->GetDown()) value += 256;
    if (TriggerInvertButton->GetDown()) value += 512;
    card_->SetTriggerOutput(value);
}
