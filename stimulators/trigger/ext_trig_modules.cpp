/*
 * Runs the two trigger modules, EXTOUTTRIG and EXTINTRIG, on a shared base that creates its
 * TIOCARD console facade when first asked for it and frees it in Shutdown. Each server moves
 * numbered settings lines between a TMODULELIST, the shared ExtTrigForm dialog and the console.
 * SetupForm fills the form's choice lists from the definitions. SettingsToForm and FormToSettings
 * copy values both ways. ValidateSettings checks lines against the form's fields. Execute sends
 * the lines to the console. Each module has one static server and an entry function that forwards
 * to Dispatch, and RegisterTriggerModules binds both entries by name.
 */
#include "stimulators/trigger/ext_trig_modules.h"

#include "core/conversions.h"
#include "core/module_list.h"
#include "core/module_registry.h"
#include "hardware/io_card.h"
#include "stimulators/trigger/ext_trig_form.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/settings_check.h"
#include "touchkit/touch_btn.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <algorithm>
#include <limits>

namespace {
constexpr int32_t kFormat = 256;
constexpr int32_t kInvert = 0x1;
// The same argument goes to Command8 to start the train and to Command8High in StopTrain to stop
// it.
constexpr int32_t kStartTrain = 2;

// Lines of the trigger output's settings.
enum : int { kMark = 1, kSpace = 2, kCount = 3, kOutFlags = 4, kOutGlitch = 5 };
// Lines of the trigger input's settings.
enum : int { kDigital = 1, kAnalogue = 2, kChannel = 3, kVolts = 4, kTime = 5, kInGlitch = 6 };

// Reads a settings line as an integer, with `unreadable` as TextToIntDef's fallback for text that
// is not a number.
int32_t Line(const TMODULELIST& settings, int line, int32_t unreadable) {
    return TextToIntDef(settings.GetString(line), unreadable);
}

void SetField(TTouchEdit* field, const QString& text) { field->SetValue(text, false); }

// Fills a field's items from the definitions line found under `name`.
void Load(TTouchEdit* field, const TMODULELIST& definitions, const QString& name) {
    field->SetItemsString(definitions.FindLine(name));
}

// The current value of a named definition, used only to build default settings.
QString Current(const TMODULELIST& definitions, const char* name) {
    return definitions.GetCurrentValue(QString::fromLatin1(name));
}
}  // namespace

// ---- shared ---------------------------------------------------------------------------------

TDLLEXTTRIG::TDLLEXTTRIG() = default;
TDLLEXTTRIG::~TDLLEXTTRIG() = default;

// Made on first use, so Initialise, Execute and Shutdown all work whether or not a facade exists
// yet; after Shutdown the next call makes a new one.
TIOCARD& TDLLEXTTRIG::Console() {
    if (!console_) console_ = std::make_unique<TIOCARD>();
    return *console_;
}

// Keeps only bit 0x40 of HardwareReady, so the result is 0 or 0x40; ShowDialog offers "Apply" only
// when it is nonzero.
int32_t TDLLEXTTRIG::HardwareStatus() { return HardwareReady() & 0x40; }

// The glitch removal command is sent before the facade is freed. If no facade existed, Console()
// makes one just to send it.
void TDLLEXTTRIG::Shutdown() {
    Console().Command26(0, 0);
    console_.reset();
}

// ---- trigger output ---------------------------------------------------------------------------

int32_t TDLLEXTOUTTRIG::Initialise(TMODULELIST&) {
    SetVersion(kFormat);
    // Makes the console facade now rather than on the first Execute.
    Console();
    return 1;
}

// The same base value Execute passes to SetTriggerOutput when the output is not inverted.
int32_t TDLLEXTOUTTRIG::TriggerConfig() { return 288; }

void TDLLEXTOUTTRIG::StopTrain() { Console().Command8High(0, kStartTrain); }

// Mode -1 stops the train. Otherwise the low four bits choose: 0 or 2 load the settings and start,
// 3 starts with what the console already holds, 5 or 7 stop, and any other value does nothing. The
// result is always 1.
int32_t TDLLEXTOUTTRIG::Execute(int32_t mode, intptr_t, TMODULELIST& settings) {
    if (mode == -1) {
        StopTrain();
        return 1;
    }
    // Higher bits of `mode` are ignored, e.g. 0x12 acts as 2.
    const int32_t m = mode & 0xF;
    if (m == 0 || m == 2) {
        TIOCARD& console = Console();
        // Settings that did not pass the validation (a stored protocol, a
        // stimulus file) are held within the periods' limits as it would
        // hold them; a period is never below 1 ms.
        TMODULELIST held(settings);
        QString notes;
        int corrections = 0;
        const TExtTrigForm& form = ExtTrigForm();
        CheckSettingsLine(*form.ExtOutMarkCombo, held, kMark, TSettingsCheck::Numeric, corrections, notes);
        CheckSettingsLine(*form.ExtOutSpaceCombo, held, kSpace, TSettingsCheck::Numeric, corrections, notes);
        // Both periods are at least 1: an unreadable line or "0" gives 1.
        const int32_t mark = std::max(Line(held, kMark, 1), 1);
        const int32_t space = std::max(Line(held, kSpace, 1), 1);
        // The invert flag and glitch time are read from the caller's settings; only mark and space
        // were checked.
        const bool invert = Line(settings, kOutFlags, 0) & kInvert;
        // 288 for a normal output, 800 (288 + 512) when inverted.
        console.SetTriggerOutput(288 + (invert ? 512 : 0));
        console.Command26(0, Line(settings, kOutGlitch, 0));
        // The sum is formed in unsigned arithmetic and converted back, so an out-of-range total
        // wraps instead of being signed overflow; e.g. mark 2 and space 3 give period 5.
        const auto period = static_cast<int32_t>(static_cast<uint32_t>(mark) + static_cast<uint32_t>(space));
        console.SetFlash(0, true, 0, 0, 0, 0, 0, mark, period, Line(settings, kCount, 0), 0, 0, 0, 1);
    }
    // Mode 3 only restarts, reusing whatever Execute last loaded.
    if (m == 0 || m == 2 || m == 3) Console().Command8(0, kStartTrain);
    if (m == 5 || m == 7) StopTrain();
    return 1;
}

// Reports no line as changed, whatever the two lists hold.
int32_t TDLLEXTOUTTRIG::SettingsChanged(TMODULELIST&, TMODULELIST&) { return 0; }

// A single pulse (count 1) has no period and gives 0. Otherwise mark plus space in ms, times 1000.
// For example, 10 and 40 give 50000. The product is formed in 64 bits and clamped to the int32
// range. Unlike Execute, nothing here raises a zero period to 1.
int32_t TDLLEXTOUTTRIG::StimulusPeriod(TMODULELIST& settings) {
    if (Line(settings, kCount, 0) == 1) return 0;
    const int64_t us = (int64_t{Line(settings, kMark, 1)} + Line(settings, kSpace, 1)) * 1000;
    return static_cast<int32_t>(std::clamp<int64_t>(us, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

void TDLLEXTOUTTRIG::MakeDefaults(TMODULELIST& d, TMODULELIST& settings) {
    settings.SetInteger(0, kFormat);
    settings.SetString(kMark, Current(d, "Pulse Mark Period"));
    settings.SetString(kSpace, Current(d, "Pulse Space Period"));
    settings.SetString(kCount, Current(d, "Pulse Count"));
    // The definition's text becomes the flag word: kInvert when TextToBool reads it as true, else
    // 0.
    settings.SetInteger(kOutFlags, TextToBool(Current(d, "Invert Output")) ? kInvert : 0);
    settings.SetString(kOutGlitch, Current(d, "Glitch Removal"));
    settings.SetString(6, QStringLiteral("0"));
    settings.SetString(7, QStringLiteral("0"));
}

// A count line holding "False" or "True", in any case, becomes "0" or "1". Both tests use the text
// read before either write, and any other text is left as it is.
void TDLLEXTOUTTRIG::UpgradeSettings(TMODULELIST& settings) {
    const QString count = settings.GetString(kCount);
    if (count.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) settings.SetString(kCount, QStringLiteral("0"));
    if (count.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) settings.SetString(kCount, QStringLiteral("1"));
}

void TDLLEXTOUTTRIG::SetupForm(TMODULELIST& d) {
    TExtTrigForm& form = ExtTrigForm();
    Load(form.ExtOutMarkCombo, d, QStringLiteral("Pulse Mark Period"));
    Load(form.ExtOutSpaceCombo, d, QStringLiteral("Pulse Space Period"));
    Load(form.EXTOUTModeCombo, d, QStringLiteral("Pulse Count"));
    // The invert radio takes its items from d.Values, not from a definitions line as the combos
    // do.
    form.ExtOutInvertRadio->SetItemsString(d.Values(QStringLiteral("Invert Output")));
    Load(form.ExtOutGlitchCombo, d, QStringLiteral("Glitch Removal"));
}

void TDLLEXTOUTTRIG::SettingsToForm(TMODULELIST& settings) {
    TExtTrigForm& form = ExtTrigForm();
    SetField(form.ExtOutMarkCombo, settings.GetString(kMark));
    SetField(form.ExtOutSpaceCombo, settings.GetString(kSpace));
    SetField(form.EXTOUTModeCombo, settings.GetString(kCount));
    form.ExtOutInvertRadio->SetDown(Line(settings, kOutFlags, 0) & kInvert);
    SetField(form.ExtOutGlitchCombo, settings.GetString(kOutGlitch));
}

void TDLLEXTOUTTRIG::FormToSettings(TMODULELIST& settings) {
    TExtTrigForm& form = ExtTrigForm();
    settings.SetInteger(0, kFormat);
    settings.SetString(kMark, form.ExtOutMarkCombo->GetText());
    settings.SetString(kSpace, form.ExtOutSpaceCombo->GetText());
    settings.SetString(kCount, form.EXTOUTModeCombo->GetText());
    settings.SetInteger(kOutFlags, form.ExtOutInvertRadio->GetDown() ? kInvert : 0);
    settings.SetString(kOutGlitch, form.ExtOutGlitchCombo->GetText());
    settings.SetString(6, QStringLiteral("0"));
    settings.SetString(7, QStringLiteral("0"));
}

// Apply is offered only when HardwareStatus is nonzero and flag 0x100 is clear. The button is
// hidden again once the dialog closes, since the dialog is shared with the input page.
int32_t TDLLEXTOUTTRIG::ShowDialog(int32_t flags, intptr_t) {
    TExtTrigForm& form = ExtTrigForm();
    const bool apply = HardwareStatus() != 0 && !(flags & 0x100);
    const int result = form.ShowFor(*this, form.TriggerOut, flags, apply);
    form.ApplyButton->hide();
    // A train started by "Apply" ends with the dialog.
    StopTrain();
    return result;
}

// Only mark and space are checked. The result is the number of corrections CheckSettingsLine
// counts, with their notes in `message`, which is cleared first.
int32_t TDLLEXTOUTTRIG::ValidateSettings(TMODULELIST& settings, QString& message) {
    TExtTrigForm& form = ExtTrigForm();
    int count = 0;
    message.clear();
    CheckSettingsLine(*form.ExtOutMarkCombo, settings, kMark, TSettingsCheck::Numeric, count, message);
    CheckSettingsLine(*form.ExtOutSpaceCombo, settings, kSpace, TSettingsCheck::Numeric, count, message);
    return count;
}

// Mark, space and glitch removal carry "ms"; the invert bit is shown as "True" or "False".
void TDLLEXTOUTTRIG::DescribeSettings(int32_t, TMODULELIST&, TMODULELIST& lines, TMODULELIST& settings) {
    AddDescriptionRow(lines, QStringLiteral("Pulse Mark Period"), settings.GetString(kMark), QStringLiteral("ms"));
    AddDescriptionRow(lines, QStringLiteral("Pulse Space Period"), settings.GetString(kSpace), QStringLiteral("ms"));
    AddDescriptionRow(lines, QStringLiteral("Pulse Count"), settings.GetString(kCount), QString());
    AddDescriptionRow(lines, QStringLiteral("Glitch Removal"), settings.GetString(kOutGlitch), QStringLiteral("ms"));
    AddDescriptionRow(lines, QStringLiteral("Invert Output"),
                      (Line(settings, kOutFlags, 0) & kInvert) ? QStringLiteral("True") : QStringLiteral("False"),
                      QString());
}

// ---- trigger input ------------------------------------------------------------------------------

int32_t TDLLEXTINTRIG::Initialise(TMODULELIST&) {
    SetVersion(kFormat);
    // Unlike the output module, this one sets the trigger output (16) as soon as it starts.
    Console().SetTriggerOutput(TriggerConfig());
    return 1;
}

int32_t TDLLEXTINTRIG::TriggerConfig() { return 16; }

// Only mode 2 sends anything; every mode returns 1.
int32_t TDLLEXTINTRIG::Execute(int32_t mode, intptr_t, TMODULELIST& settings) {
    if (mode != 2) return 1;
    TIOCARD& console = Console();
    // The channel is stored counting from 1 and sent counting from 0: "3" is sent as 2, and an
    // unreadable line (read as 0) is sent as -1.
    console.Command7(settings.GetBoolean(kDigital) ? 1 : 0, settings.GetBoolean(kAnalogue) ? 1 : 0,
                     static_cast<int32_t>(static_cast<uint32_t>(Line(settings, kChannel, 0)) - 1u),
                     Line(settings, kVolts, 1), Line(settings, kTime, 1));
    console.Command26(0, Line(settings, kInGlitch, 0));
    return 1;
}

int32_t TDLLEXTINTRIG::SettingsChanged(TMODULELIST& current, TMODULELIST& next) {
    static const int32_t kCodes[] = {kDigital | 0x4000, kAnalogue | 0x4000, kChannel | 0x2000, kVolts | 0x2000,
                                     kTime | 0x2000};
    int32_t changed = 0;
    ParameterListsDiffer(current, next, kCodes, changed);
    return changed;
}

void TDLLEXTINTRIG::MakeDefaults(TMODULELIST& d, TMODULELIST& settings) {
    settings.SetInteger(0, kFormat);
    settings.SetString(kDigital, Current(d, "Digital"));
    settings.SetString(kAnalogue, Current(d, "Analogue"));
    settings.SetString(kChannel, Current(d, "Channel"));
    settings.SetString(kVolts, Current(d, "Volts"));
    settings.SetString(kTime, Current(d, "Time"));
    settings.SetString(kInGlitch, Current(d, "Glitch Removal"));
    for (int i = 7; i <= 9; ++i) settings.SetString(i, QStringLiteral("0"));
}

void TDLLEXTINTRIG::SetupForm(TMODULELIST& d) {
    TExtTrigForm& form = ExtTrigForm();
    form.ExtInDigitalRadio->SetItemsString(d.Values(QStringLiteral("Digital")));
    form.ExtInAnalogRadio->SetItemsString(d.Values(QStringLiteral("Analogue")));
    Load(form.ExtInChannelCombo, d, QStringLiteral("Channel"));
    Load(form.ExtInVoltsCombo, d, QStringLiteral("Volts"));
    Load(form.ExtInTimeCombo, d, QStringLiteral("Time"));
    Load(form.ExtinGlitchCombo, d, QStringLiteral("Glitch Removal"));
}

// AnalogueChange runs last, so the analogue fields follow the radio value just loaded.
void TDLLEXTINTRIG::SettingsToForm(TMODULELIST& settings) {
    TExtTrigForm& form = ExtTrigForm();
    form.ExtInDigitalRadio->SetValueText(settings.GetString(kDigital));
    form.ExtInAnalogRadio->SetValueText(settings.GetString(kAnalogue));
    SetField(form.ExtInChannelCombo, settings.GetString(kChannel));
    SetField(form.ExtInVoltsCombo, settings.GetString(kVolts));
    SetField(form.ExtInTimeCombo, settings.GetString(kTime));
    SetField(form.ExtinGlitchCombo, settings.GetString(kInGlitch));
    form.AnalogueChange();
}

void TDLLEXTINTRIG::FormToSettings(TMODULELIST& settings) {
    TExtTrigForm& form = ExtTrigForm();
    settings.SetInteger(0, kFormat);
    settings.SetString(kDigital, form.ExtInDigitalRadio->GetValueText());
    settings.SetString(kAnalogue, form.ExtInAnalogRadio->GetValueText());
    settings.SetString(kChannel, form.ExtInChannelCombo->GetText());
    settings.SetString(kVolts, form.ExtInVoltsCombo->GetText());
    settings.SetString(kTime, form.ExtInTimeCombo->GetText());
    settings.SetString(kInGlitch, form.ExtinGlitchCombo->GetText());
    for (int i = 7; i <= 9; ++i) settings.SetString(i, QStringLiteral("0"));
}

// The input page never offers "Apply".
int32_t TDLLEXTINTRIG::ShowDialog(int32_t flags, intptr_t) {
    TExtTrigForm& form = ExtTrigForm();
    return form.ShowFor(*this, form.TriggerIn, flags, false);
}

// Channel is checked as a choice, volts and time as numbers; digital, analogue and glitch removal
// are not checked.
int32_t TDLLEXTINTRIG::ValidateSettings(TMODULELIST& settings, QString& message) {
    TExtTrigForm& form = ExtTrigForm();
    int count = 0;
    message.clear();
    CheckSettingsLine(*form.ExtInChannelCombo, settings, kChannel, TSettingsCheck::Choice, count, message);
    CheckSettingsLine(*form.ExtInVoltsCombo, settings, kVolts, TSettingsCheck::Numeric, count, message);
    CheckSettingsLine(*form.ExtInTimeCombo, settings, kTime, TSettingsCheck::Numeric, count, message);
    return count;
}

// Channel, volts (in µV) and time are listed only when the analogue line reads true.
void TDLLEXTINTRIG::DescribeSettings(int32_t, TMODULELIST&, TMODULELIST& lines, TMODULELIST& settings) {
    AddDescriptionRow(lines, QStringLiteral("Digital"), settings.GetString(kDigital), QString());
    AddDescriptionRow(lines, QStringLiteral("Analogue"), settings.GetString(kAnalogue), QString());
    AddDescriptionRow(lines, QStringLiteral("Glitch Removal"), settings.GetString(kInGlitch), QStringLiteral("ms"));
    if (!settings.GetBoolean(kAnalogue)) return;
    AddDescriptionRow(lines, QStringLiteral("Channel"), settings.GetString(kChannel), QString());
    AddDescriptionRow(lines, QStringLiteral("Volts"), settings.GetString(kVolts), QStringLiteral("\u00B5V"));
    AddDescriptionRow(lines, QStringLiteral("Time"), settings.GetString(kTime), QStringLiteral("ms"));
}

// ---- the servers and their entries --------------------------------------------------------------

TDLLEXTOUTTRIG& ExtOutTrigServer() {
    // One server per module, made on the first call.
    static TDLLEXTOUTTRIG server;
    return server;
}

TDLLEXTINTRIG& ExtInTrigServer() {
    static TDLLEXTINTRIG server;
    return server;
}

// Forwards every call to the single server's Dispatch.
int32_t ExtOutTrigEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return ExtOutTrigServer().Dispatch(user, command, x, y);
}

int32_t ExtInTrigEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return ExtInTrigServer().Dispatch(user, command, x, y);
}

// Binds each entry function under its module name.
void RegisterTriggerModules() {
    RegisterModuleEntry(QStringLiteral("EXTOUTTRIG"), ExtOutTrigEntry);
    RegisterModuleEntry(QStringLiteral("EXTINTRIG"), ExtInTrigEntry);
}
