/*
 * Checks, compares, describes and fills in the settings list of a step for the full-field flash
 * heads and, when IsEog() holds, for the EOG LEDs, whose list uses EogItem positions instead of
 * GanzItem ones. The defaults are taken from the current values in parameters_. Validation and
 * description both use the dialog from Form(): its fields give descriptions for messages and item
 * texts for choices. So the first call of either one builds the dialog. Intensity and gamut checks
 * go through state_, and head detection goes through the console that state_ holds.
 */
#include "stimulators/fullfield/ganz_module.h"

#include "core/conversions.h"
#include "core/host_text.h"
#include "core/module_list.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "hardware/io_card.h"
#include "platform/regular_file.h"
#include "stimulators/fullfield/ganz_settings.h"
#include "stimulators/fullfield/glintrover_form.h"
#include "stimulators/fullfield/user_file_text.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/settings_check.h"
#include "touchkit/touch_edit.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>

namespace {

// Compare kinds of ParameterListsDiffer.
constexpr int32_t kText = 0;
// Kind bits added to a list position in the compare tables below; positions stay under 0x1000, so
// "4 | kReal" means position 4 compared as a real number.
constexpr int32_t kReal = 0x1000;
constexpr int32_t kInteger = 0x2000;

// The choice text of an item index; the number itself when the field has
// no such item.
QString ChoiceText(const TTouchEdit* field, int index) {
    // Example: index 7 of a field with 3 items gives "7". A negative index also falls back to its
    // number.
    const QStringList& items = field->Items();
    return index >= 0 && index < items.size() ? items[index] : QString::number(index);
}

// The suffix that marks an intensity row as photopic or scotopic.
QString Photometric(bool photopic) { return photopic ? QStringLiteral(" (P)") : QStringLiteral(" (S)"); }

}  // namespace

// ---- defaults and upgrades --------------------------------------------------------------

void TDLLGanz::MakeDefaults(TMODULELIST&, TMODULELIST& settings) {
    // Every default is the current value of a parameter in force (a name's own, or its model's
    // stimulus module's). The settings already in the list are not read.
    const TMODULELIST& d = parameters_;
    auto value = [&d](const char* name) { return d.GetCurrentValue(QString::fromLatin1(name)); };
    if (IsEog()) {
        settings.SetInteger(EogItem::Format, kEogFormat);
        settings.SetString(EogItem::LedFrequency, value("LED Frequency"));
        settings.SetString(EogItem::BackgroundIntensity, value("Background Intensity"));
        settings.SetString(EogItem::BackgroundColor, QStringLiteral("Peak"));
        settings.SetString(EogItem::LedIntensity, value("Fixation Level"));
        settings.SetInteger(EogItem::Flags, kEogBackgroundPhotopic);
        settings.SetInteger(EogItem::FlagsCopy, kEogBackgroundPhotopic);
        // EOG spare positions 7 to 13 are filled with "0", so every position up to EogItem::Count
        // exists.
        for (int i = EogItem::FlagsCopy + 1; i < EogItem::Count; ++i) settings.SetString(i, QStringLiteral("0"));
        return;
    }
    const bool lanternwisp = Model() == kModelLanternwisp;
    int32_t flags = FixationFlag(d.GetCurrentIndex(QStringLiteral("Fixation LEDS")));
    if (TextToBool(value("Pulse Alternated"))) flags |= kGanzAlternate;
    flags |= kGanzSingleFlash;
    // A pulse longer than one frame is stored as a luminance. This is the same test
    // DescribeSettings makes to decide between luminance and energy units.
    if (state_.FrameDuration() < TextToIntDef(value("Pulse Period"), 0)) flags |= kGanzPulseLuminance;
    flags |= kGanzFlashPhotopic | kGanzBackgroundPhotopic;

    settings.SetInteger(GanzItem::Format, kGanzFormat);
    settings.SetString(GanzItem::PulseFrequency, value("Pulse Frequency"));
    settings.SetString(GanzItem::PulseIntensity, value("Pulse Intensity"));
    settings.SetString(GanzItem::FlashColor, lanternwisp ? QStringLiteral("Stimulus") : QStringLiteral("Peak"));
    settings.SetString(GanzItem::BackgroundIntensity, value("Background Intensity"));
    settings.SetString(GanzItem::BackgroundColor, lanternwisp ? QStringLiteral("Background") : QStringLiteral("Peak"));
    settings.SetInteger(GanzItem::Flags, flags);
    settings.SetString(GanzItem::PulsePeriod, value("Pulse Period"));
    // Only the low 8 bits are kept: a "Fixation Level" of 300 is stored as 44.
    settings.SetInteger(GanzItem::FixationLevel, TextToIntDef(value("Fixation Level"), 0) & 0xFF);
    // The copy drops the fixation bits 0x2, 0x10 and 0x20, which are absent from 0xCD. It keeps
    // the single-flash, photopic, pulse-luminance and alternate bits.
    settings.SetInteger(GanzItem::FlagsCopy, flags & 0xCD);
    settings.SetInteger(GanzItem::FlashMode, d.GetCurrentIndex(QStringLiteral("Flash Mode")));
    settings.SetString(GanzItem::WaveFrequency, value("Waveform Frequency"));
    settings.SetInteger(GanzItem::WaveShape, d.GetCurrentIndex(QStringLiteral("Waveform Shape")));
    settings.SetString(GanzItem::WaveTimeConstant, value("Waveform Time Constant"));
    settings.SetString(GanzItem::WaveContrast, value("Waveform Contrast"));
    settings.SetInteger(GanzItem::FlashCycles, 1);
    // Clears the user file, its four variables, the output and the source intensity (positions 16
    // to 22). Output "0" means head 1.
    for (int i = GanzItem::UserFile; i <= GanzItem::SourceIntensity; ++i) settings.SetString(i, QStringLiteral("0"));
    settings.SetString(GanzItem::SourceColor, QStringLiteral("Stimulus"));
    settings.SetString(GanzItem::XenonAttenuation, value("Xenon Filter Attenuation"));
    // Spare positions 25 to 28 are set to "0".
    for (int i = GanzItem::XenonAttenuation + 1; i < GanzItem::Count; ++i) settings.SetString(i, QStringLiteral("0"));
}

// Lists of format 262 or above are left as they are. In an older list only a pulse step that has
// the single-flash bit keeps it. Every other step, such as an old waveform step, gets flash cycles
// 0 (shown as "Continuous") and the bit cleared. The format number itself is not raised here.
void TDLLGanz::UpgradeSettings(TMODULELIST& settings) {
    // The EOG list has no flash cycles to upgrade.
    if (IsEog() || settings.GetInteger(GanzItem::Format) > 261) return;
    const int32_t flags = settings.GetInteger(GanzItem::Flags);
    if (settings.GetInteger(GanzItem::FlashMode) == kFlashPulse && (flags & kGanzSingleFlash)) return;
    settings.SetInteger(GanzItem::FlashCycles, 0);
    settings.SetInteger(GanzItem::Flags, flags & ~kGanzSingleFlash);
}

// ---- comparisons and periods --------------------------------------------------------------

int32_t TDLLGanz::SettingsChanged(TMODULELIST& current, TMODULELIST& next) {
    // Each table names positions and how to compare them. The same changed value is passed through
    // every ParameterListsDiffer call, so the tables add to one result.
    int32_t changed = 0;
    if (IsEog()) {
        static const int32_t kEog[] = {3 | kText, 2 | kReal, 4 | kInteger, 1 | kReal, 6 | kText};
        ParameterListsDiffer(current, next, kEog, changed);
        return changed;
    }
    // Flash mode, background colour and intensity and the flag copy are always compared. The mode
    // is read from the next list, so a change of mode selects the next mode's table.
    static const int32_t kCommon[] = {10 | kText, 5 | kText, 4 | kReal, 9 | kText};
    static const int32_t kWaveform[] = {11 | kReal, 15 | kInteger, 12 | kInteger, 14 | kReal};
    static const int32_t kPulse[] = {1 | kReal, 15 | kInteger, 2 | kReal, 3 | kText, 7 | kReal};
    ParameterListsDiffer(current, next, kCommon, changed);
    const int mode = next.GetInteger(GanzItem::FlashMode);
    // A user-file step compares only the common positions, because its file, variables and cycles
    // are not in any table.
    if (mode == kFlashWaveform)
        ParameterListsDiffer(current, next, kWaveform, changed);
    else if (mode != kFlashUserFile)
        ParameterListsDiffer(current, next, kPulse, changed);
    return changed;
}

int32_t TDLLGanz::StimulusPeriod(TMODULELIST& settings) {
    // f stays 0 for a user file or a single flash. PeriodMs then returns its `none` of 0, and the
    // period is 0.
    double f = 0;
    if (IsEog()) {
        f = settings.GetFloat(EogItem::LedFrequency);
    } else {
        const int mode = settings.GetInteger(GanzItem::FlashMode);
        if (mode == kFlashWaveform)
            f = settings.GetFloat(GanzItem::WaveFrequency);
        else if (mode != kFlashUserFile && !(settings.GetInteger(GanzItem::Flags) & kGanzSingleFlash))
            f = settings.GetFloat(GanzItem::PulseFrequency);
    }
    // The period in microseconds. Example: 2 Hz gives 500 ms and 500000 us. The product is formed
    // in 64 bits because a 32-bit millisecond count times 1000 can exceed int32. Example: 0.0001
    // Hz gives 10,000,000 ms, which is clamped to 2147483647.
    const int64_t us = int64_t{PeriodMs(f, 0)} * 1000;
    return static_cast<int32_t>(std::min<int64_t>(us, std::numeric_limits<int32_t>::max()));
}

int32_t TDLLGanz::SpatialInfo(TMODULELIST& settings, int32_t kind, intptr_t pointer) {
    // Kind 0 returns the LED angle (0 for flash heads). Kinds 1 and 2 write text to the host at
    // pointer: the intensity units, or the stored pulse intensity.
    switch (kind) {
    case 0: return IsEog() ? eogLedAngle : 0;
    case 1:
        SetHostTextAt(pointer, IsEog() ? QStringLiteral("Parameter")
                               : (settings.GetInteger(GanzItem::Flags) & kGanzPulseLuminance) ? LuminanceUnits()
                                                                                               : EnergyUnits());
        return 0;
    case 2:
        SetHostTextAt(pointer, IsEog() ? QString() : settings.GetString(GanzItem::PulseIntensity));
        return 0;
    default: return 0;
    }
}

// ---- validation --------------------------------------------------------------------------

int32_t TDLLGanz::ValidateSettings(TMODULELIST& settings, QString& message) {
    // Returns the number of problems found; message gets one line for each. Validation goes on
    // after a problem so that the operator sees all of them at once.
    TGlintroverForm& form = Form();
    int count = 0;
    message.clear();
    // Stays 0 for the EOG LEDs, the value that GanzOutput reads as head 1. Only a flash list sets
    // it from its own output position.
    int output = 0;
    // A colour of the list that a head on the output cannot make on any
    // range: nothing to correct it to, the operator is told.
    auto gamut = [&](const TTouchEdit& field, const QString& name) {
        // A name that is not listed resolves through ColorIndex, so the colour tested is whatever
        // that index gives (the first colour, as said above).
        const TLEDCOLOR& colour = state_.ColorItem(state_.ColorIndex(name));
        for (int head = 0; head < 2; ++head) {
            if (!OutputHasHead(output, head) ||
                state_.ColorInGamut(head, TextToFloatDef(colour.x, 0), TextToFloatDef(colour.y, 0)))
                continue;
            ++count;
            AddMessageLine(message, field.Description() + QLatin1Char(' ') + name +
                                        QStringLiteral(" is outside the stimulator color gamut"));
            // Reports at most once for each colour, even when both heads fail. Returning false
            // stops the intensity check for a colour that no head can make.
            return false;
        }
        return true;
    };
    // A colour name the list lacks plays the list's first colour: the
    // operator is told which, the settings stay as they are.
    auto listed = [&](const TTouchEdit& field, const QString& name) {
        if (state_.FindColor(name) >= 0) return;
        ++count;
        AddMessageLine(message, state_.ColorNotListedText(field.Description() + QLatin1Char(' ') + name));
    };
    // An intensity (cd/m2, as the step drives it) of a colour in the gamut
    // that a head on the output cannot give: told as the colour is. In
    // trolands the test's pupil decides what the head must give.
    const int32_t flags = settings.GetInteger(GanzItem::Flags);
    // attenuation is the xenon filter attenuation for the pulse and 1 for the background.
    auto intensity = [&](const QString& what, const QString& colourName, const QString& stored, double luminance,
                         bool photopic, double attenuation) {
        // A luminance of zero, below zero or NaN is not tested, because !(x > 0) also rejects NaN.
        // Trolands are skipped too, since the result depends on the pupil of the test.
        if (!(luminance > 0) || (flags & kGanzTrolands)) return;
        const TLEDCOLOR& colour = state_.ColorItem(state_.ColorIndex(colourName));
        // With "Bright Only" the head may use only the bright range. Otherwise the low range is
        // the largest one allowed.
        const int largest = (flags & kGanzBrightOnly) ? kRangeBright : kRangeLow;
        for (int head = 0; head < 2; ++head) {
            if (!OutputHasHead(output, head) ||
                state_.IntensityProducible(head, photopic, largest, TextToFloatDef(colour.x, 0),
                                           TextToFloatDef(colour.y, 0), luminance, attenuation))
                continue;
            ++count;
            AddMessageLine(message, what + QLatin1Char(' ') + stored + QStringLiteral(" of ") + colourName +
                                        QStringLiteral(" is beyond what the stimulator can produce"));
            return;
        }
    };
    if (IsEog()) {
        CheckSettingsLine(*form.EogBackColorEdit, settings, EogItem::BackgroundColor, TSettingsCheck::Choice, count, message);
        CheckSettingsLine(*form.ReversalsEdit, settings, EogItem::LedFrequency, TSettingsCheck::Numeric, count, message);
        CheckSettingsLine(*form.LedIntensityEdit, settings, EogItem::LedIntensity, TSettingsCheck::Choice, count, message);
        listed(*form.EogBackColorEdit, settings.GetString(EogItem::BackgroundColor));
        // listed runs before gamut, so a name that is not listed gets its own line and may also
        // get a gamut line for the colour it falls back to.
        gamut(*form.EogBackColorEdit, settings.GetString(EogItem::BackgroundColor));
    } else {
        output = GanzOutput(settings);
        CheckSettingsLine(*form.FlashModeEdit, settings, GanzItem::FlashMode, TSettingsCheck::ChoiceByIndex, count, message);
        CheckSettingsLine(*form.BackColorEdit, settings, GanzItem::BackgroundColor, TSettingsCheck::Choice, count, message);
        const int mode = settings.GetInteger(GanzItem::FlashMode);
        if (mode == kFlashWaveform) {
            CheckSettingsLine(*form.WaveFrequencyEdit, settings, GanzItem::WaveFrequency, TSettingsCheck::Numeric, count, message);
            CheckSettingsLine(*form.ShapeEdit, settings, GanzItem::WaveShape, TSettingsCheck::ChoiceByIndex, count, message);
            CheckSettingsLine(*form.ContrastEdit, settings, GanzItem::WaveContrast, TSettingsCheck::Numeric, count, message);
            if (Model() == kModelLanternwisp) listed(*form.SourceEdit, settings.GetString(GanzItem::SourceColor));
        } else if (mode == kFlashUserFile) {
            // Names are stored with '%' where the path has ':', so ':' is restored before the path
            // is resolved. DescribeSettings does the same.
            const QString name = settings.GetString(GanzItem::UserFile).replace(QLatin1Char('%'), QLatin1Char(':'));
            bool local = true;
            try {
                const QString path = UserFilePath(name, &local);
                QString why;
                // A path that UserFilePath marks as not local is reported as not found, without a
                // look at the disk. An existing file that is not a regular file is reported with
                // the reason CheckRegularFile gives.
                const TFileCheck check = local ? CheckRegularFile(path, &why) : TFileCheck::Missing;
                if (check == TFileCheck::Missing) {
                    ++count;
                    AddMessageLine(message, form.FileEdit->Description() + QLatin1Char(' ') + path +
                                               QStringLiteral(" not found"));
                } else if (check != TFileCheck::Regular) {
                    ++count;
                    AddMessageLine(message, form.FileEdit->Description() + QLatin1Char(' ') + path +
                                               QStringLiteral(": ") + why);
                }
            } catch (const ETAMRIXERROR& e) {
                ++count;
                AddMessageLine(message, form.FileEdit->Description() + QLatin1Char(' ') + e.Message());
            }
        } else {
            CheckSettingsLine(*form.FrequencyEdit, settings, GanzItem::PulseFrequency, TSettingsCheck::Numeric, count, message);
            CheckSettingsLine(*form.OnTimeEdit, settings, GanzItem::PulsePeriod, TSettingsCheck::Numeric, count, message);
            CheckSettingsLine(*form.FlashColorEdit, settings, GanzItem::FlashColor, TSettingsCheck::Choice, count, message);
            const QString flash = settings.GetString(GanzItem::FlashColor);
            listed(*form.FlashColorEdit, flash);
            if (gamut(*form.FlashColorEdit, flash)) {
                // The luminance of the pulse as it is driven.
                const double pulse =
                    state_.PulseLuminance(settings.GetFloat(GanzItem::PulseIntensity),
                                          !(flags & kGanzPulseLuminance), settings.GetInteger(GanzItem::PulsePeriod));
                intensity(QStringLiteral("Pulse Intensity"), flash, settings.GetString(GanzItem::PulseIntensity), pulse,
                          flags & kGanzFlashPhotopic, settings.GetFloat(GanzItem::XenonAttenuation));
            }
        }
        const QString background = settings.GetString(GanzItem::BackgroundColor);
        listed(*form.BackColorEdit, background);
        // The background is checked in every flash mode, including waveform and user-file steps.
        if (gamut(*form.BackColorEdit, background))
            intensity(QStringLiteral("Background Intensity"), background,
                      settings.GetString(GanzItem::BackgroundIntensity),
                      settings.GetFloat(GanzItem::BackgroundIntensity), flags & kGanzBackgroundPhotopic, 1);
    }
    // A Lanternwisp head is a head of its own model only.
    auto detected = [this](int32_t type) {
        // Types 5 and 6 are accepted for either of the other two models, so a Glintrover head
        // passes an Auravault step and the other way round.
        return Model() == kModelLanternwisp ? type == 7 : type == 5 || type == 6;
    };
    TIOCARD& console = state_.Console();
    // Status is requested before the types are read, so the check uses what the heads report now.
    // Each head on the output that does not match adds a line, numbered from 1.
    console.RequestStatus(true);
    for (int head = 0; head < 2; ++head) {
        if (!OutputHasHead(output, head) || detected(console.GetStimulatorType(head))) continue;
        ++count;
        AddMessageLine(message, QStringLiteral("Stimulator %1 has not been detected, try plugging it in").arg(head + 1));
    }
    return count;
}

// ---- description ---------------------------------------------------------------------------

void TDLLGanz::DescribeEog(TMODULELIST& lines, const TMODULELIST& settings) {
    AddDescriptionRow(lines, QStringLiteral("LED Frequency"), settings.GetString(EogItem::LedFrequency), QStringLiteral("Hz"));
    AddDescriptionRow(lines,
           QStringLiteral("Background Intensity") +
               Photometric(settings.GetInteger(EogItem::Flags) & kEogBackgroundPhotopic),
           settings.GetString(EogItem::BackgroundIntensity), LuminanceUnits());
    AddDescriptionRow(lines, QStringLiteral("Background Color"), settings.GetString(EogItem::BackgroundColor), QString());
}

// In mode 0 the output row is also listed, except for Lanternwisp. Rows follow the flash mode: a
// user-file step lists only its file and the variables it uses, and then returns without the
// background rows.
void TDLLGanz::DescribeSettings(int32_t mode, TMODULELIST&, TMODULELIST& lines, TMODULELIST& settings) {
    if (IsEog()) {
        DescribeEog(lines, settings);
        return;
    }
    TGlintroverForm& form = Form();
    const bool lanternwisp = Model() == kModelLanternwisp;
    const int32_t flags = settings.GetInteger(GanzItem::Flags);
    const bool trolands = flags & kGanzTrolands;
    if (mode == 0 && !lanternwisp)
        AddDescriptionRow(lines, QStringLiteral("Flash Output"), ChoiceText(form.OutputEdit, settings.GetInteger(GanzItem::Output)),
               QString());
    AddDescriptionRow(lines, QStringLiteral("Flash Cycles"), FlashCyclesText(settings.GetInteger(GanzItem::FlashCycles)), QString());
    const int flashMode = settings.GetInteger(GanzItem::FlashMode);
    AddDescriptionRow(lines, QStringLiteral("Flash Mode"), ChoiceText(form.FlashModeEdit, flashMode), QString());
    if (flashMode == kFlashUserFile) {
        const QString name = settings.GetString(GanzItem::UserFile).replace(QLatin1Char('%'), QLatin1Char(':'));
        // When the file header cannot be read, only the cycles and mode rows are left.
        if (form.ReadUserFileHeader(name, true)) {
            AddDescriptionRow(lines, form.FileEdit->Description(), name, QString());
            for (int v = 0; v < 4; ++v) {
                // Variables 1 to 4 use flag bits 0x400, 0x800, 0x1000 and 0x2000. A cleared bit
                // hides that variable's row.
                if (flags & (kGanzVariable1 << v))
                    AddDescriptionRow(lines, form.VariableLabel(v), settings.GetString(GanzItem::UserVariable1 + v), QString());
            }
        }
        return;
    }
    if (flashMode == kFlashWaveform) {
        AddDescriptionRow(lines, QStringLiteral("Waveform Frequency"), settings.GetString(GanzItem::WaveFrequency),
               QStringLiteral("Hz"));
        AddDescriptionRow(lines, QStringLiteral("Waveform Shape"), ChoiceText(form.ShapeEdit, settings.GetInteger(GanzItem::WaveShape)),
               QString());
        AddDescriptionRow(lines, QStringLiteral("Waveform Contrast"), settings.GetString(GanzItem::WaveContrast), QStringLiteral("%"));
        if (lanternwisp) {
            AddDescriptionRow(lines, QStringLiteral("Waveform Intensity"), settings.GetString(GanzItem::SourceIntensity), LuminanceUnits());
            AddDescriptionRow(lines, QStringLiteral("Stimulus"), settings.GetString(GanzItem::SourceColor), QString());
        }
    } else {
        AddDescriptionRow(lines, QStringLiteral("Pulse Frequency"), settings.GetString(GanzItem::PulseFrequency), QStringLiteral("Hz"));
        AddDescriptionRow(lines, QStringLiteral("Pulse Period"), settings.GetString(GanzItem::PulsePeriod), QStringLiteral("ms"));
        // A pulse longer than a frame is described by its luminance. The
        // stored value is an energy unless flag 0x40 says it is a luminance.
        const bool longPulse = settings.GetInteger(GanzItem::PulsePeriod) > state_.FrameDuration();
        const bool storedLuminance = flags & kGanzPulseLuminance;
        const QString stored = settings.GetString(GanzItem::PulseIntensity);
        QString value = stored;
        // The shown value is converted only when the stored kind differs from the kind that the
        // pulse length asks for. Example: a 100 ms pulse stored as an energy is shown as a
        // luminance through EnergyToLuminance, with 6 significant digits.
        if (longPulse && !storedLuminance)
            value = FormatGeneral(state_.EnergyToLuminance(settings.GetFloat(GanzItem::PulseIntensity)), 6);
        else if (!longPulse && storedLuminance)
            value = FormatGeneral(state_.LuminanceToEnergy(settings.GetFloat(GanzItem::PulseIntensity)), 6);
        const QString units = longPulse ? (trolands ? TrolandUnits() : LuminanceUnits()) : (trolands ? TrolandEnergyUnits() : EnergyUnits());
        AddDescriptionRow(lines, QStringLiteral("Pulse Intensity") + Photometric(flags & kGanzFlashPhotopic), value, units);
        AddDescriptionRow(lines, lanternwisp ? QStringLiteral("Stimulus") : QStringLiteral("Pulse Color"),
               settings.GetString(GanzItem::FlashColor), QString());
    }
    AddDescriptionRow(lines, QStringLiteral("Background Intensity") + Photometric(flags & kGanzBackgroundPhotopic),
           settings.GetString(GanzItem::BackgroundIntensity), trolands ? TrolandUnits() : LuminanceUnits());
    AddDescriptionRow(lines, lanternwisp ? QStringLiteral("Background") : QStringLiteral("Background Color"),
           settings.GetString(GanzItem::BackgroundColor), QString());
}
