/*
 * Moves the full-field stimulator's settings between a settings list and the dialog's fields.
 * SetupForm fills the fields' item lists from the module definitions, SettingsToForm fills the
 * field values, and FormToSettings writes them back; each of these takes an EOG branch or a flash
 * branch depending on FModule->IsEog(). FLoading is held true while fields are filled so the
 * change handlers return early, and SettingsToForm runs those handlers itself once loading ends.
 * The pulse intensity is kept in FPulseEnergy as an energy, and luminanceMode and trolandMode
 * choose the units it is shown in. ReadUserFileHeader scans a user file's GLOBAL lines to name and
 * preset the four user variables and set the title.
 */
#include "stimulators/fullfield/glintrover_form.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/tamrix_error.h"
#include "core/win1252.h"
#include "hardware/io_card.h"
#include "platform/regular_file.h"
#include "stimulators/fullfield/ganz_module.h"
#include "stimulators/fullfield/ganz_settings.h"
#include "stimulators/fullfield/user_file_text.h"
#include "touchkit/file_browser.h"
#include "touchkit/touch_btn.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"
#include "touchkit/touch_speed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace CO = CalibrationOffset;

namespace {

// Largest user file line looked at for GLOBAL keywords.
constexpr qint64 kMaxHeaderLine = 4096;

// Fills the field's item list from the whole definition line of that name.
void Load(TTouchEdit* field, const TMODULELIST& definitions, const QString& name) {
    field->SetItemsString(definitions.FindLine(name));
}

// Selects the item of that text (case ignored); the first item for a text
// the list does not hold, which is what the module makes of it.
void SelectItem(TTouchEdit* field, const QString& text) {
    const QStringList& items = field->Items();
    // A field with no item list shows the text as it stands.
    if (items.isEmpty()) {
        field->SetText(text);
        return;
    }
    // Stays 0 when no item matches, which gives the first-item fallback.
    int index = 0;
    for (int i = 0; i < items.size(); ++i) {
        if (items[i].compare(text, Qt::CaseInsensitive) == 0) {
            index = i;
            break;
        }
    }
    field->SetItemIndex(index);
}

// Selects item n; the first item for an index the list does not hold.
void SelectIndex(TTouchEdit* field, int n) {
    // With no item list the number itself is shown as text.
    if (field->Items().isEmpty()) {
        field->SetText(QString::number(n));
        return;
    }
    field->SetItemIndex(n >= 0 && n < field->Items().size() ? n : 0);
}

// A negative index, meaning no selection, is read as item 0, so the stored index is never below 0.
int IndexOf(const TTouchEdit* field) { return std::max(0, field->GetItemIndex()); }

void SetValue(TTouchEdit* field, const QString& text) { field->SetValue(text, false); }

// The frequency the console really plays: 1000 / p with p = 1000 / f
// rounded and at least 2 ms.
QString PlayedFrequency(const QString& text) {
    const double f = TextToFloatDef(text, 0);
    // Zero, negative and unreadable text (read as 0) is returned unchanged; the negated test also
    // catches NaN.
    if (!(f > 0)) return text;
    // Example: 1000 Hz gives a 1 ms period, raised to 2, so "500.00" is shown.
    return FormatFixed(1000.0 / std::max(2, PeriodMs(f, 2)), 2);
}

QString Photometric(bool photopic) { return photopic ? QStringLiteral("Photopic") : QStringLiteral("Scotopic"); }

// A maximum as the panels show it: cut to two decimals, "N/A" when none.
QString MaximumText(double value, const QString& units) {
    // The negated test also sends NaN to "N/A".
    if (!(value > 0)) return QStringLiteral("N/A");
    // Example: 12.3456 becomes trunc(1234.56) / 100 = 12.34, shown with a space and the units.
    return FormatGeneral(std::trunc(value * 100.0) / 100.0, 6) + QLatin1Char(' ') + units;
}
}  // namespace

// ---- set-up and the settings --------------------------------------------------------------

void TGlintroverForm::SetColorItems(TTouchEdit* field, const QString& header, const QStringList& names,
                                    const QString& descriptor) {
    // Example: header "Flash Color", names Red and Blue and descriptor D give "Flash
    // Color=Red|Blue|D".
    field->SetItemsString(header + QLatin1Char('=') + names.join(QLatin1Char('|')) + QLatin1Char('|') + descriptor);
}

void TGlintroverForm::SetupForm(TMODULELIST& d) {
    if (!FModule) return;
    // Filling item lists can fire the change handlers; FLoading makes them return early.
    FLoading = true;
    TFullFieldState& s = FModule->State();
    QStringList all;
    QStringList background;
    // Every colour goes into the flash list; only names without "Xenon" (PosNoCase gives 0) go
    // into the background list.
    for (const TLEDCOLOR& c : s.Colors()) {
        all << c.name;
        if (PosNoCase(QStringLiteral("Xenon"), c.name) == 0) background << c.name;
    }
    // The EOG dialog loads only its four fields and returns early.
    if (FModule->IsEog()) {
        Load(ReversalsEdit, d, QStringLiteral("LED Frequency"));
        Load(LedIntensityEdit, d, QStringLiteral("Fixation Level"));
        Load(EogBackIntensityEdit, d, QStringLiteral("Background Intensity"));
        TATTRIBUTES attributes;
        TMODULELIST items;
        QString current;
        // Only the descriptor of the "Color Name" definition is used, as the tail of the
        // background colour list.
        ParseParameterValue(d.FindLine(QStringLiteral("Color Name")), QLatin1Char('|'), attributes, current, false,
                            items);
        SetColorItems(EogBackColorEdit, QStringLiteral("Background Color"), all,
                      attributes.GetText(TATTRIBUTES::Descriptor));
        // FLoading is cleared on this early return as well as at the end.
        FLoading = false;
        return;
    }
    Load(FlashModeEdit, d, QStringLiteral("Flash Mode"));
    Load(OutputEdit, d, QStringLiteral("Flash Output"));
    Load(CyclesEdit, d, QStringLiteral("Flash Cycles"));
    Load(BackIntensityEdit, d, QStringLiteral("Background Intensity"));
    Load(IntensityEdit, d, QStringLiteral("Pulse Intensity"));
    // Both intensity fields take their items from the same "Pulse Intensity" definition.
    Load(SourceIntensityEdit, d, QStringLiteral("Pulse Intensity"));
    Load(FrequencyEdit, d, QStringLiteral("Pulse Frequency"));
    Load(OnTimeEdit, d, QStringLiteral("Pulse Period"));
    AlternateRadio->SetItemsString(d.Values(QStringLiteral("Pulse Alternated")));
    Load(AttenuationEdit, d, QStringLiteral("Xenon Filter Attenuation"));
    Load(WaveFrequencyEdit, d, QStringLiteral("Waveform Frequency"));
    Load(ShapeEdit, d, QStringLiteral("Waveform Shape"));
    Load(TimeConstantEdit, d, QStringLiteral("Waveform Time Constant"));
    Load(ContrastEdit, d, QStringLiteral("Waveform Contrast"));
    Load(FixationEdit, d, QStringLiteral("Fixation LEDS"));
    Load(FixIntensityEdit, d, QStringLiteral("Fixation Level"));
    // IsLanternwisp() gives the flash, background and source fields one fixed list of sources
    // instead of the colour names.
    if (IsLanternwisp()) {
        const QString sources = QStringLiteral("Both|Background|Stimulus|SRN:0:30:0:0:0:0");
        FlashColorEdit->SetItemsString(QStringLiteral("Flash Color=") + sources);
        BackColorEdit->SetItemsString(QStringLiteral("Background Color=") + sources);
        SourceEdit->SetItemsString(QStringLiteral("Source=") + sources);
    } else {
        SetColorItems(FlashColorEdit, QStringLiteral("Flash Color"), all, QStringLiteral("SRN:0:0:0:0:0"));
        SetColorItems(BackColorEdit, QStringLiteral("Background Color"), background, QStringLiteral("SRN:0:0:0:0:0"));
    }
    FLoading = false;
}

void TGlintroverForm::SettingsToForm(TMODULELIST& settings) {
    if (!FModule) return;
    FLoading = true;
    if (FModule->IsEog()) {
        const int32_t flags = settings.GetInteger(EogItem::Flags);
        // The photopic choices are kept on the module, where the photopic buttons toggle them and
        // FormToSettings reads them.
        FModule->backgroundPhotopic = flags & kEogBackgroundPhotopic;
        AudibleRadio->SetDown(flags & kEogAudible);
        HighVolumeRadio->SetDown(flags & kEogHighVolume);
        SineRadio->SetDown(flags & kEogSine);
        SetValue(ReversalsEdit, settings.GetString(EogItem::LedFrequency));
        SetValue(LedIntensityEdit, settings.GetString(EogItem::LedIntensity));
        SelectItem(EogBackColorEdit, settings.GetString(EogItem::BackgroundColor));
        SetValue(EogBackIntensityEdit, settings.GetString(EogItem::BackgroundIntensity));
        EogBackPhotopicButton->SetCaption(Photometric(FModule->backgroundPhotopic));
        FLoading = false;
        return;
    }
    const int32_t flags = settings.GetInteger(GanzItem::Flags);
    // luminanceMode set here matters only for the intensity conversion below; OnTimeChange later
    // sets it again from the on time.
    luminanceMode = flags & kGanzPulseLuminance;
    trolandMode = flags & kGanzTrolands;
    FModule->flashPhotopic = flags & kGanzFlashPhotopic;
    FModule->backgroundPhotopic = flags & kGanzBackgroundPhotopic;
    // FixationChoice turns the flag bits into the item index of the fixation field.
    SelectIndex(FixationEdit, FixationChoice(flags));
    AlternateRadio->SetDown(flags & kGanzAlternate);
    TrolandsButton->SetDown(trolandMode);
    BrightOnlyRadio->SetDown(flags & kGanzBrightOnly);
    FlashPhotopicButton->SetCaption(Photometric(FModule->flashPhotopic));
    BackPhotopicButton->SetCaption(Photometric(FModule->backgroundPhotopic));

    SelectIndex(FlashModeEdit, settings.GetInteger(GanzItem::FlashMode));
    SelectIndex(OutputEdit, GanzOutput(settings));
    // When the single-flash flag is set, 1 cycle is shown whatever count is stored.
    SetValue(CyclesEdit, FlashCyclesText((flags & kGanzSingleFlash) ? 1 : settings.GetInteger(GanzItem::FlashCycles)));
    // Only the low byte of the fixation level is shown, matching the mask applied when saving.
    SetValue(FixIntensityEdit, QString::number(settings.GetInteger(GanzItem::FixationLevel) & 0xFF));
    // The stored frequency is shown as the one the console plays, so 1000 appears as 500.00.
    SetValue(FrequencyEdit, PlayedFrequency(settings.GetString(GanzItem::PulseFrequency)));
    SetValue(OnTimeEdit, settings.GetString(GanzItem::PulsePeriod));
    // The dialog holds the pulse intensity as an energy.
    FPulseEnergy = settings.GetString(GanzItem::PulseIntensity);
    // A pulse intensity stored as a luminance is converted once to the energy the dialog keeps;
    // luminanceMode is then cleared.
    if (luminanceMode) {
        FPulseEnergy = FormatGeneral(FModule->State().LuminanceToEnergy(settings.GetFloat(GanzItem::PulseIntensity)));
        luminanceMode = false;
    }
    SelectItem(FlashColorEdit, settings.GetString(GanzItem::FlashColor));

    const QString attenuation = settings.GetString(GanzItem::XenonAttenuation);
    // An attenuation that reads as 0, or cannot be read, is shown as 1.
    SetValue(AttenuationEdit, TextToIntDef(attenuation, 0) == 0 ? QStringLiteral("1") : attenuation);
    SetValue(WaveFrequencyEdit, settings.GetString(GanzItem::WaveFrequency));
    SelectIndex(ShapeEdit, settings.GetInteger(GanzItem::WaveShape));
    SetValue(TimeConstantEdit, settings.GetString(GanzItem::WaveTimeConstant));
    SetValue(ContrastEdit, settings.GetString(GanzItem::WaveContrast));
    // The stored file name holds '%' where the field shows ':'; FormToSettings swaps them back.
    FileEdit->SetText(settings.GetString(GanzItem::UserFile).replace(QLatin1Char('%'), QLatin1Char(':')));
    for (int v = 0; v < 4; ++v) VariableEdit[v]->SetText(settings.GetString(GanzItem::UserVariable1 + v));
    SelectItem(BackColorEdit, settings.GetString(GanzItem::BackgroundColor));
    SetValue(BackIntensityEdit, settings.GetString(GanzItem::BackgroundIntensity));
    SelectItem(SourceEdit, settings.GetString(GanzItem::SourceColor));
    const QString source = settings.GetString(GanzItem::SourceIntensity);
    // An empty source intensity is shown as 0.
    SetValue(SourceIntensityEdit, source.isEmpty() ? QStringLiteral("0") : source);

    // Each variable has one flag bit, kGanzVariable1 << v; FormToSettings sets that bit for each
    // variable field that is not hidden.
    for (int v = 0; v < 4; ++v) {
        const bool shown = flags & (kGanzVariable1 << v);
        VariableEdit[v]->setVisible(shown);
        VariableLabels[v]->setVisible(shown);
    }
    // FLoading must be cleared first because each handler returns early while loading.
    // OnTimeChange runs before the handlers that refresh units, since it sets luminanceMode.
    FLoading = false;
    OnTimeChange();
    FlashModeChange();
    FlashColorChange();
    ShapeChange();
    UnitsChange();
}

void TGlintroverForm::FormToSettings(TMODULELIST& settings) {
    if (!FModule) return;
    if (FModule->IsEog()) {
        // Both branches stamp the same format value, kGanzFormat.
        settings.SetInteger(EogItem::Format, kGanzFormat);
        settings.SetString(EogItem::LedFrequency, ReversalsEdit->GetText());
        settings.SetString(EogItem::LedIntensity, LedIntensityEdit->GetText());
        settings.SetString(EogItem::BackgroundColor, EogBackColorEdit->GetText());
        settings.SetString(EogItem::BackgroundIntensity, EogBackIntensityEdit->GetText());
        int32_t flags = 0;
        if (AudibleRadio->GetDown()) flags |= kEogAudible;
        if (HighVolumeRadio->GetDown()) flags |= kEogHighVolume;
        if (SineRadio->GetDown()) flags |= kEogSine;
        if (FModule->backgroundPhotopic) flags |= kEogBackgroundPhotopic;
        settings.SetInteger(EogItem::Flags, flags);
        // The EOG flags are written to both flag items unchanged.
        settings.SetInteger(EogItem::FlagsCopy, flags);
        return;
    }
    const bool lanternwisp = IsLanternwisp();
    settings.SetInteger(GanzItem::Format, kGanzFormat);
    settings.SetInteger(GanzItem::FlashMode, IndexOf(FlashModeEdit));
    // IsLanternwisp() always stores output 0, whatever the hidden output field holds.
    settings.SetInteger(GanzItem::Output, lanternwisp ? 0 : IndexOf(OutputEdit));
    int32_t flags = 0;
    const int32_t cycles = FlashCyclesOf(CyclesEdit->GetText());
    settings.SetInteger(GanzItem::FlashCycles, cycles);
    // A cycle count of 1 also sets the single-flash flag, which SettingsToForm reads back as 1
    // cycle.
    if (cycles == 1) flags |= kGanzSingleFlash;
    settings.SetString(GanzItem::PulseFrequency, FrequencyEdit->GetText());
    settings.SetString(GanzItem::FlashColor, FlashColorEdit->GetText());
    // The kept energy is saved, not the shown text, so the intensity is always stored as an
    // energy.
    settings.SetString(GanzItem::PulseIntensity, FPulseEnergy);
    settings.SetString(GanzItem::PulsePeriod, OnTimeEdit->GetText());
    settings.SetString(GanzItem::BackgroundColor, BackColorEdit->GetText());
    settings.SetString(GanzItem::BackgroundIntensity, BackIntensityEdit->GetText());
    settings.SetString(GanzItem::XenonAttenuation, AttenuationEdit->GetText());
    settings.SetString(GanzItem::SourceColor, SourceEdit->GetText());
    settings.SetString(GanzItem::SourceIntensity, SourceIntensityEdit->GetText());
    settings.SetInteger(GanzItem::FixationLevel,
                        lanternwisp ? 0 : TextToIntDef(FixIntensityEdit->GetText(), 255) & 0xFF);
    if (!lanternwisp) flags |= FixationFlag(FixationEdit->GetItemIndex());
    settings.SetString(GanzItem::WaveTimeConstant, TimeConstantEdit->GetText());
    settings.SetInteger(GanzItem::WaveShape, IndexOf(ShapeEdit));
    settings.SetString(GanzItem::WaveFrequency, WaveFrequencyEdit->GetText());
    settings.SetString(GanzItem::WaveContrast, ContrastEdit->GetText());
    settings.SetString(GanzItem::UserFile, FileEdit->GetText().replace(QLatin1Char(':'), QLatin1Char('%')));
    for (int v = 0; v < 4; ++v) {
        settings.SetString(GanzItem::UserVariable1 + v, VariableEdit[v]->GetText());
        // Variables shown because the user file names them keep their bits, so they are shown
        // again on reload.
        if (!VariableEdit[v]->isHidden()) flags |= kGanzVariable1 << v;
    }
    // IsLanternwisp() always sets both photopic flags and never the troland flag.
    if (FModule->flashPhotopic || lanternwisp) flags |= kGanzFlashPhotopic;
    if (FModule->backgroundPhotopic || lanternwisp) flags |= kGanzBackgroundPhotopic;
    if (trolandMode && !lanternwisp) flags |= kGanzTrolands;
    if (AlternateRadio->GetDown()) flags |= kGanzAlternate;
    if (BrightOnlyRadio->GetDown()) flags |= kGanzBrightOnly;
    settings.SetInteger(GanzItem::Flags, flags);
    // The copy keeps only the bits in the mask 0x1CD.
    settings.SetInteger(GanzItem::FlagsCopy, flags & 0x1CD);
}

// ---- showing ---------------------------------------------------------------------------------

void TGlintroverForm::ShowCalibrationFactors() {
    TFullFieldState* s = State();
    for (int head = 0; head < 2; ++head) {
        for (int i = 0; i < 4; ++i) {
            // Consecutive factors lie 8 entries apart in the head's record, from CO::LightRatio;
            // with no state every label shows 0.00.
            const double factor = s ? s->Head(head).record.Real(CO::LightRatio + 8 * i) : 0;
            FactorLabel[head][i]->setText(FormatFixed(factor, 2));
        }
    }
}

int TGlintroverForm::ShowDialog(int flags) {
    // Without a module the dialog is not shown and 2 is returned.
    if (!FModule) return 2;
    FColorMode = false;
    // Either bit of 0x30 disables the parameter group; bit 0x20 also disables the fixation enable
    // group.
    ParameterGroup.SetEnabled(!(flags & 0x30));
    FixationEnableGroup.SetEnabled(!(flags & 0x20));
    ShowIconFile(FModule->ModuleIconFile());
    setWindowTitle(FModule->ModuleDescription());
    ShowCalibrationFactors();
    // The power panel starts blank; ChargeCountdown writes the countdown into it.
    PowerPanel->SetCaption(QString());
    PowerPanel->SetColor(palette().color(QPalette::Button));
    CalibrationGroup->show();
    // The EOG page hides every control that only the flash page uses.
    if (FModule->IsEog()) {
        Pages->setCurrentWidget(EogPage);
        BrowseButton->hide();
        DeleteButton->hide();
        TrolandsButton->hide();
        PowerLabel->hide();
        PowerPanel->hide();
    } else {
        Pages->setCurrentWidget(FlashPage);
        // While the flash page is shown, the Delete button acts as Stop; the caption is set back
        // to Delete after exec returns.
        DeleteButton->SetCaption(QStringLiteral("Stop"));
        DeleteButton->show();
        // The debug panel is shown only when bit 0 of the module's debug mode is set.
        DebugPanel->setVisible(FModule->DebugMode() & 1);
        PowerLabel->show();
        PowerPanel->show();
        const bool lanternwisp = IsLanternwisp();
        FixationGroup->setVisible(!lanternwisp);
        FlashPhotopicButton->setVisible(!lanternwisp);
        BackPhotopicButton->setVisible(!lanternwisp);
        IntensityUnits->setVisible(!lanternwisp);
        BackUnits->setVisible(!lanternwisp);
        OutputEdit->setVisible(!lanternwisp);
        OutputLabel->setVisible(!lanternwisp);
        SourceEdit->setVisible(lanternwisp);
        SourceLabel->setVisible(lanternwisp);
        SourceIntensityEdit->setVisible(lanternwisp);
        SourceIntensityLabel->setVisible(lanternwisp);
        const QString colour = lanternwisp ? QStringLiteral("Source") : QStringLiteral("Color");
        FlashColorLabel->setText(lanternwisp ? colour : QStringLiteral("Flash Color"));
        BackColorLabel->setText(colour);
        // Runs after the page is chosen, because it checks the current page to decide which
        // buttons to show.
        FlashModeChange();
    }
    // Flag bit 0x100 hides Apply for this showing.
    ApplyButton->setVisible(!(flags & 0x100));
    const int result = exec();
    // Apply and Delete are hidden again after the modal loop, whatever result it returned.
    ApplyButton->hide();
    DeleteButton->hide();
    DeleteButton->SetCaption(QStringLiteral("Delete"));
    return result;
}

void TGlintroverForm::done(int result) {
    // Stopping the charge timer here means no countdown poll fires once the dialog has closed.
    ChargeTimer->stop();
    TTouchDialog::done(result);
}

void TGlintroverForm::OkPush() {
    // In colour mode OK does nothing until the colour names are unique.
    if (FColorMode && !ColorNamesUnique()) return;
    done(1);
}

// ---- buttons ----------------------------------------------------------------------------------

void TGlintroverForm::ApplyPush() {
    if (!FModule) return;
    // The charge countdown runs only from the flash page, polling every 75 ms.
    if (Pages->currentWidget() == FlashPage) ChargeTimer->start(75);
    FModule->Start();
}

void TGlintroverForm::StopPush() {
    if (FModule) FModule->Stop();
}

void TGlintroverForm::ChargeCountdown() {
    // The timer is stopped and started again only while charge remains, so each poll runs once.
    ChargeTimer->stop();
    if (!FModule) return;
    TIOCARD& console = FModule->State().Console();
    console.RequestStatus(false);
    // Example: a parameter value of 3 shows "2" and polls again; a value of 1 or 0 clears the
    // caption and ends the polling.
    const int32_t left = std::max(0, console.GetStimulatorParam(0, 26) - 1);
    PowerPanel->SetCaption(left > 0 ? QString::number(left) : QString());
    if (left > 0) ChargeTimer->start(75);
}

// ---- field handlers -------------------------------------------------------------------------------

void TGlintroverForm::FlashModeChange() {
    if (FLoading || !FModule) return;
    const int mode = IndexOf(FlashModeEdit);
    // Modes above 2 show the last stimulus page.
    StimulusPages->setCurrentIndex(std::clamp(mode, 0, 2));
    const bool userFile = mode == kFlashUserFile;
    // Changing the mode reads the user file's names and title but leaves the variable values as
    // they are.
    if (userFile) ReadUserFileHeader(FileEdit->GetText(), false);
    const bool onFlashPage = Pages->currentWidget() == FlashPage && !FColorMode;
    // Trolands are offered only on the flash page outside colour mode, for a mode other than user
    // file, on kModelGlintrover.
    TrolandsButton->setVisible(onFlashPage && !userFile && FModule->Model() == kModelGlintrover);
    BrowseButton->setVisible(onFlashPage && userFile);
}

void TGlintroverForm::OnTimeChange() {
    if (FLoading || !FModule) return;
    // Luminance units are used when the on time, read as an integer (0 if unreadable), exceeds the
    // frame duration; with a frame duration of 16, an on time of 20 gives luminance and 10 gives
    // energy.
    luminanceMode = FModule->State().FrameDuration() < TextToIntDef(OnTimeEdit->GetText(), 0);
    RefreshFlashUnits();
}

void TGlintroverForm::FlashColorChange() {
    if (FLoading) return;
    // Xenon handling applies only to a colour whose name contains "Xenon" in pulse mode.
    const bool xenon = PosNoCase(QStringLiteral("Xenon"), FlashColorEdit->GetText()) > 0 &&
                       IndexOf(FlashModeEdit) == kFlashPulse;
    if (xenon) {
        // A xenon pulse forces an on time of 0, no alternation and a single flash, then recomputes
        // the units from the new on time.
        SetValue(OnTimeEdit, QStringLiteral("0"));
        AlternateRadio->SetDown(false);
        SetValue(CyclesEdit, QStringLiteral("Single"));
        OnTimeChange();
    }
    // These fields stay locked while the xenon case holds.
    AlternateRadio->SetEnabled(!xenon);
    OnTimeEdit->SetEnabled(!xenon);
    RefreshFlashUnits();
}

// The time constant is editable only for shape items above index 3.
void TGlintroverForm::ShapeChange() { TimeConstantEdit->SetEnabled(IndexOf(ShapeEdit) > 3); }

void TGlintroverForm::UnitsChange() {
    if (FLoading) return;
    RefreshFlashUnits();
    RefreshBackgroundUnits();
}

// The typed frequency is replaced by the one the console plays.
void TGlintroverForm::FrequencyChange() { SetValue(FrequencyEdit, PlayedFrequency(FrequencyEdit->GetText())); }

void TGlintroverForm::IntensityChange() {
    if (!FModule) return;
    const QString shown = IntensityEdit->GetText();
    // In luminance mode the shown value is converted back to energy; otherwise the text is the
    // energy.
    FPulseEnergy = luminanceMode ? FormatGeneral(FModule->State().LuminanceToEnergy(TextToFloatDef(shown, 0)), 6)
                                 : shown;
    RefreshPanels();
}

void TGlintroverForm::ShowPulseIntensity() {
    if (!FModule) return;
    // Converts the other way, from the kept energy to the shown value, so changing units never
    // changes FPulseEnergy.
    IntensityEdit->SetText(luminanceMode
                               ? FormatGeneral(FModule->State().EnergyToLuminance(TextToFloatDef(FPulseEnergy, 0)), 6)
                               : FPulseEnergy);
}

void TGlintroverForm::RefreshFlashUnits() {
    // One of four unit texts, chosen by luminanceMode and trolandMode.
    const QString units = luminanceMode ? (trolandMode ? TrolandUnits() : LuminanceUnits())
                                        : (trolandMode ? TrolandEnergyUnits() : EnergyUnits());
    IntensityUnits->setText(units);
    // The units also go into the edit's attributes as well as the label.
    IntensityEdit->Attributes().SetText(TATTRIBUTES::Units, units);
    ShowPulseIntensity();
    RefreshPanels();
}

void TGlintroverForm::RefreshBackgroundUnits() {
    const QString units = trolandMode ? TrolandUnits() : LuminanceUnits();
    BackUnits->setText(units);
    BackIntensityEdit->Attributes().SetText(TATTRIBUTES::Units, units);
    RefreshPanels();
}

void TGlintroverForm::FlashPhotopicPush() {
    if (!FModule) return;
    FModule->flashPhotopic = !FModule->flashPhotopic;
    FlashPhotopicButton->SetCaption(Photometric(FModule->flashPhotopic));
    RefreshFlashUnits();
}

void TGlintroverForm::BackPhotopicPush() {
    if (!FModule) return;
    FModule->backgroundPhotopic = !FModule->backgroundPhotopic;
    BackPhotopicButton->SetCaption(Photometric(FModule->backgroundPhotopic));
    EogBackPhotopicButton->SetCaption(Photometric(FModule->backgroundPhotopic));
    RefreshBackgroundUnits();
}

void TGlintroverForm::RefreshPanels() {
    TFullFieldState* s = State();
    // Does nothing while loading, with no state or module, or for EOG.
    if (!s || FLoading || !FModule || FModule->IsEog()) return;
    const int output = IndexOf(OutputEdit);
    // An unreadable on time counts as 4.
    const double onTime = TextToFloatDef(OnTimeEdit->GetText(), 4);
    auto colourOf = [s](const QString& name) { return s->ColorItem(s->ColorIndex(name)); };

    const TLEDCOLOR flash = colourOf(FlashColorEdit->GetText());
    // The flash maximum takes the attenuation field (1 if unreadable); the background maximum
    // below always takes 1.
    const double flashMax = s->MaxColorLuminance(output, onTime, flash.x.toDouble(), flash.y.toDouble(),
                                                 FModule->flashPhotopic,
                                                 TextToFloatDef(AttenuationEdit->GetText(), 1));
    // The maximum is shown in luminance, or converted to energy, to match luminanceMode.
    FlashMaxPanel->SetCaption(luminanceMode ? MaximumText(flashMax, LuminanceUnits())
                                            : MaximumText(s->LuminanceToEnergy(flashMax), EnergyUnits()));
    // The label names the photometric scale other than the one selected.
    FlashConvLabel->setText(FModule->flashPhotopic ? QStringLiteral("Scotopic") : QStringLiteral("Photopic"));
    FlashConvPanel->SetCaption(s->IntensityConversionText(output, FModule->flashPhotopic, luminanceMode, flash.name,
                                                          IntensityEdit->GetText()) +
                               QLatin1Char(' ') + (luminanceMode ? LuminanceUnits() : EnergyUnits()));

    const TLEDCOLOR back = colourOf(BackColorEdit->GetText());
    const double backMax = s->MaxColorLuminance(output, onTime, back.x.toDouble(), back.y.toDouble(),
                                                FModule->backgroundPhotopic, 1);
    BackMaxPanel->SetCaption(MaximumText(backMax, LuminanceUnits()));
    BackConvLabel->setText(FModule->backgroundPhotopic ? QStringLiteral("Scotopic") : QStringLiteral("Photopic"));
    // The background conversion always works in luminance, as the fixed true shows.
    BackConvPanel->SetCaption(s->IntensityConversionText(output, FModule->backgroundPhotopic, true, back.name,
                                                         BackIntensityEdit->GetText()) +
                              QLatin1Char(' ') + LuminanceUnits());
}

// Typing a file name also loads the file's default values.
void TGlintroverForm::FileChange() { ReadUserFileHeader(FileEdit->GetText(), true); }

void TGlintroverForm::BrowsePush() {
    TBrowseForm browse(this);
    browse.setWindowTitle(QStringLiteral("Find File"));
    browse.SetValue(2, ProgramFolder());
    browse.DefaultExt = QStringLiteral(".COL");
    browse.SetValue(0, QStringLiteral("File Type (*.COL)|*.COL"));
    browse.OkCaption = QStringLiteral("Ok");
    // Any result but 1 leaves the file field unchanged.
    if (browse.exec() != 1) return;
    const QString path = browse.GetValue(3);
    const QFileInfo chosen(path);
    // A file in the program folder is kept by name only, with folders compared by canonical path
    // so links still match; any other file keeps its full path.
    const bool inProgramFolder = QDir(chosen.path()).canonicalPath() == QDir(ProgramFolder()).canonicalPath();
    FileEdit->SetText(inProgramFolder ? chosen.fileName() : path);
    ReadUserFileHeader(FileEdit->GetText(), true);
}

// ---- user file header -------------------------------------------------------------------------------

bool TGlintroverForm::ReadUserFileHeader(const QString& fileName, bool setDefaults) {
    bool local = true;
    QString path;
    try {
        // UserFilePath also reports through local whether the file may be read.
        path = UserFilePath(fileName, &local);
    } catch (const ETAMRIXERROR&) {
        return false;  // a name that several files match only by case: the check before a run says so
    }
    // Only a regular file is read (the check before a run says what else
    // is there).
    QFile file;
    // A non-local path, or one that is not a regular file, returns false and leaves the fields
    // unchanged.
    if (!local || OpenRegularFile(file, path, nullptr) != TFileCheck::Regular) return false;
    // The state's delimiter is used, or a tab when there is no state.
    const QChar delimiter = State() ? State()->delimiter : QLatin1Char('\t');
    // Cleared first so that a file without TITLE$ shows no title.
    TitlePanel->SetCaption(QString());
    // Variables that no GLOBAL line names end up hidden.
    bool named[4] = {};
    const auto look = [&](const QString& text) {
        const QString line = text.trimmed();
        // Only lines starting with GLOBAL, in any case after trimming, are looked at.
        if (!line.startsWith(QLatin1String("GLOBAL"), Qt::CaseInsensitive)) return;
        const QStringList tokens = UserFileTokens(line, delimiter);
        for (int v = 0; v < 4; ++v) {
            // The keys run from V1NAME$ to V4NAME$; a later GLOBAL line overwrites an earlier
            // name.
            const int name = FindUserKeyword(tokens, QStringLiteral("V%1NAME$").arg(v + 1));
            if (name >= 0) {
                VariableLabels[v]->setText(UserKeywordValue(tokens, name));
                VariableEdit[v]->SetDescription(UserKeywordValue(tokens, name));
                named[v] = true;
            }
            const int preset = FindUserKeyword(tokens, QStringLiteral("V%1DEFAULT$").arg(v + 1));
            // Default values are applied only when setDefaults is true, as it is from a file
            // change or browse but not from a mode change.
            if (setDefaults && preset >= 0) VariableEdit[v]->SetText(UserKeywordValue(tokens, preset));
        }
        const int title = FindUserKeyword(tokens, QStringLiteral("TITLE$"));
        // A later TITLE$ replaces an earlier one.
        if (title >= 0) TitlePanel->SetCaption(UserKeywordValue(tokens, title));
    };
    // The file is read in pieces up to LF. A piece may hold several lines
    // ended by CR alone, and its last line may go on in the next piece; a
    // line longer than kMaxHeaderLine is passed over.
    QString partial;
    bool overlong = false;
    while (!file.atEnd()) {
        // Each read stops at LF or at kMaxHeaderLine, so a long line arrives over several reads.
        QStringList lines = UserFileLines(FromWin1252(file.readLine(kMaxHeaderLine)));
        // The last element is held back as the start of a line that may go on in the next read.
        const QString last = lines.takeLast();
        // A single element means this read ended no line, so it all joins the held text.
        if (lines.isEmpty()) {
            partial += last;
        } else {
            // The held text completes the first line of this read.
            lines.first().prepend(partial);
            // After an overlong line was dropped, the first line here is its tail and is skipped.
            for (qsizetype i = overlong ? 1 : 0; i < lines.size(); ++i)
                if (lines[i].size() <= kMaxHeaderLine) look(lines[i]);
            partial = last;
            overlong = false;
        }
        // Held text over the limit is dropped, and overlong makes the rest of that line be skipped
        // when it ends; a 10000-character line meets this after its first reads.
        if (partial.size() > kMaxHeaderLine) {
            partial.clear();
            overlong = true;
        }
    }
    // A last line without an LF is still looked at unless it grew too long.
    if (!overlong) look(partial);
    for (int v = 0; v < 4; ++v) {
        VariableEdit[v]->setVisible(named[v]);
        VariableLabels[v]->setVisible(named[v]);
    }
    return true;
}

QString TGlintroverForm::VariableLabel(int variable) const {
    // An index outside 0..3 gives empty text.
    return variable >= 0 && variable < 4 ? VariableLabels[variable]->text() : QString();
}
