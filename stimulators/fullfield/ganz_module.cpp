/*
 * Implements the full-field server object: opening and closing, hardware status and information,
 * calibration hooks, a dialog form made on demand, and small conversions the settings share.
 * Initialise fills parameters_, sets the delimiter, frame duration and debug mode, points
 * state_.display at the form and builds the colour list from the heads' calibrations. opens_
 * counts the names the object is open under, so Shutdown tears down only at the last close.
 * Dispatch, Initialise and Execute copy the selected model into state_ before it is used.
 */
#include "stimulators/fullfield/ganz_module.h"

#include "core/conversions.h"
#include "core/message_hook.h"
#include "core/module_list.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_record.h"
#include "hardware/io_card.h"
#include "stimulators/fullfield/calibration_screens.h"
#include "stimulators/fullfield/ganz_settings.h"
#include "stimulators/fullfield/glintrover_form.h"
#include "touchkit/touchkit_init.h"

#include <limits>

namespace {
constexpr int kWarning = 48;

// Calibration screens registered at start-up; each is tested before use, so one never registered
// is skipped.
TFullFieldCalibrationScreens& Screens() {
    static TFullFieldCalibrationScreens screens;
    return screens;
}

bool IsHeadType(int32_t type) { return type >= 5 && type <= 7; }

// The items of a parameter without its descriptor, joined with "|".
QString ParameterItems(const TMODULELIST& definitions, const QString& name) {
    return JoinText(QLatin1Char('|'), *definitions.GetValueItems(name));
}
}  // namespace

void RegisterFullFieldCalibrationScreens(TFullFieldCalibrationScreens screens) { Screens() = std::move(screens); }
const TFullFieldCalibrationScreens& FullFieldCalibrationScreens() { return Screens(); }

// ---- small shared routines of the settings ------------------------------------------

int32_t FixationFlag(int choice) {
    switch (choice) {
    case 0: return kGanzFixationCentre;
    case 1: return kGanzFixationLeft;
    case 2: return kGanzFixationRight;
    default: return 0;
    }
}

// Checked in this order, so centre wins when several bits are set; no fixation bit gives 3.
int FixationChoice(int32_t flags) {
    if (flags & kGanzFixationCentre) return 0;
    if (flags & kGanzFixationLeft) return 1;
    if (flags & kGanzFixationRight) return 2;
    return 3;
}

// A frequency not above 0, NaN included, gives `none`; otherwise 1000/hz is rounded half to even:
// 60 Hz gives 16.67, so 17, and 400 Hz gives 2.5, so 2.
int32_t PeriodMs(double hz, int32_t none) {
    if (!(hz > 0)) return none;
    const double ms = 1000.0 / hz;
    if (!(ms < std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(RoundHalfEven(ms));
}

QString FlashCyclesText(int32_t cycles) {
    if (cycles == 0) return QStringLiteral("Continuous");
    if (cycles == 1) return QStringLiteral("Single");
    return QString::number(cycles);
}

// Other text goes through TextToIntDef with 1 as its default, and a negative count becomes 1.
int32_t FlashCyclesOf(const QString& text) {
    if (text.compare(QLatin1String("Continuous"), Qt::CaseInsensitive) == 0) return 0;
    if (text.compare(QLatin1String("Single"), Qt::CaseInsensitive) == 0) return 1;
    const int32_t n = TextToIntDef(text, 1);
    return n < 0 ? 1 : n;
}

int GanzOutput(const TMODULELIST& settings) {
    const int output = settings.GetInteger(GanzItem::Output);
    return output >= 0 && output <= 2 ? output : 0;
}

// ---- the object ----------------------------------------------------------------------

TDLLGanz::TDLLGanz() = default;

TDLLGanz::~TDLLGanz() {
    // The form is handed to DeleteWithApplication rather than owned here, so the state's pointer
    // is cleared and the form is told to drop its module.
    state_.display = nullptr;
    if (form_) form_->ClearModule();
}

TGlintroverForm& TDLLGanz::Form() {
    if (!form_) {
        form_ = new TGlintroverForm(*this);
        DeleteWithApplication(form_);
    }
    return *form_;
}

// Bit 0 runs the background calibration screen in debug, bit 1 makes HardwareStatus report 5
// without asking the console, bit 2 writes the user file dump.
int32_t TDLLGanz::DebugMode() { return GetHostInteger(10); }

int32_t TDLLGanz::Dispatch(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    state_.model = selection.model;
    return TDLLSERVERSTIMULUS::Dispatch(user, command, x, y);
}

int32_t TDLLGanz::Initialise(TMODULELIST& own) {
    SetVersion(IsEog() ? kEogFormat : kGanzFormat);
    state_.model = selection.model;
    ++opens_;
    parameters_.Assign(own);
    // Without "Frame Rate", parameters_ is filled from the parameters of the model's module name;
    // model & 3 indexes the names in the order of the model constants.
    if (own.IndexOfName(QStringLiteral("Frame Rate")) < 0) {
        static const char* const kStimulusModule[4] = {"GLINTROVER", "EOGLEDS", "LANTERNWISP", "AURAVAULT"};
        GetModuleParameters(QString::fromLatin1(kStimulusModule[selection.model & 3]), parameters_);
    }
    const TMODULELIST& definitions = parameters_;
    state_.SetDelimiterChoice(definitions.GetCurrentIndex(QStringLiteral("User File Delimiter")));
    eogLedAngle = TextToIntDef(definitions.GetCurrentValue(QStringLiteral("EOG LED Angle")), 30);
    state_.SetFrameDuration(TextToIntDef(definitions.GetCurrentValue(QStringLiteral("Frame Rate")), 4));
    state_.debugMode = DebugMode();
    state_.display = &Form();
    // The heads as they are now: a head plugged in since the last opening
    // brings its own calibration.
    state_.Console().RequestStatus(true);
    // Comes after the status request because it loads both heads' calibration records.
    state_.InitialiseColours(ParameterItems(definitions, QStringLiteral("Color Name")),
                             ParameterItems(definitions, QStringLiteral("Color CIE(x)")),
                             ParameterItems(definitions, QStringLiteral("Color CIE(y)")));
    calibrationEnabled = TextToBool(definitions.GetCurrentValue(QStringLiteral("Calibration Enabled")));
    state_.Console().SetTriggerOutput(TriggerConfig());
    return 1;
}

void TDLLGanz::Shutdown() {
    // Another name of the object is still in use.
    if (opens_ > 1) {
        --opens_;
        return;
    }
    // Last close: streaming stops and the colour list is emptied; the next Initialise rebuilds it.
    opens_ = 0;
    state_.StopStreaming();
    state_.Colors().clear();
}

int32_t TDLLGanz::TriggerConfig() { return TDLLSERVERSTIMULUS::TriggerConfig() + 2; }

void TDLLGanz::SetTestValues(double a, double b) {
    pupil[0] = a;
    pupil[1] = b;
}

int32_t TDLLGanz::CheckBeforeTest(intptr_t, intptr_t) {
    TIOCARD& console = state_.Console();
    console.RequestStatus(true);
    const bool head = IsHeadType(console.GetStimulatorType(0)) || IsHeadType(console.GetStimulatorType(1));
    const auto& screen = Screens().backgroundCalibration;
    // The background calibration runs only when enabled, a head of type 5 to 7 is on either port
    // and a screen is registered; afterwards both heads' records are reloaded.
    if (calibrationEnabled && head && screen) {
        screen(*this, (DebugMode() & 1) != 0);
        // Correction factors stored by the calibration count from now on.
        state_.LoadStimulatorCalibration(0);
        state_.LoadStimulatorCalibration(1);
    }
    return 1;
}

int32_t TDLLGanz::Calibrate(int32_t mode, TMODULELIST& list) {
    // Mode 0 edits the colour table; mode 1 runs the registered calibration screen, or returns 2
    // when there is none; any other mode returns 0.
    if (mode == 0) return Form().EditColorTable(list);
    if (mode != 1) return 0;
    const auto& screen = Screens().calibrationScreen;
    if (!screen) return 2;
    return screen(*this, GetHostInteger(3) < 2, list);
}

int32_t TDLLGanz::HardwareStatus() {
    if (DebugMode() & 2) return 5;
    TIOCARD& console = state_.Console();
    const int32_t head1 = console.GetStimulatorType(0);
    // An entry with a hardware type needs head 1 to be exactly that type. Without one, EOG needs
    // type 5 or 6 on head 1, Glintrover type 5 on either head and Auravault type 6 on either head.
    if (selection.hardwareType != 0) return head1 == selection.hardwareType ? selection.hardwareType : 0;
    switch (selection.model) {
    case kModelEogLeds: return head1 == 5 || head1 == 6 ? head1 : 0;
    case kModelGlintrover:
    case kModelAuravault: {
        const int32_t wanted = selection.model == kModelGlintrover ? 5 : 6;
        return head1 == wanted || console.GetStimulatorType(1) == wanted ? wanted : 0;
    }
    default: return 0;
    }
}

int32_t TDLLGanz::GetInfo(TMODULELIST& list) {
    TDLLSERVER::GetInfo(list);
    try {
        TIOCARD& console = state_.Console();
        for (int head = 0; head < 2; ++head) {
            // Each head adds a heading row with an empty value, then pairs of label and value.
            list.Add(QStringLiteral("Stimulator %1").arg(head + 1));
            list.Add(QString());
            const int32_t type = console.GetStimulatorType(head);
            QString name = QStringLiteral("Not detected");
            if (type == 5) name = QStringLiteral("Glintrover");
            if (type == 6) name = QStringLiteral("Auravault");
            // Type 7 is named only on head 1; on head 2 it reads as not detected and its details
            // are skipped.
            if (type == 7 && head == 0) name = QStringLiteral("Lanternwisp");
            list.Add(QStringLiteral("   Hardware"));
            list.Add(name);
            if (name == QLatin1String("Not detected")) continue;
            const int32_t version = console.GetDeviceVersion(head);
            list.Add(QStringLiteral("   Firmware version"));
            // Version 123 shows as V1.2: 123 / 100 = 1 and 23 / 10 = 2.
            list.Add(QStringLiteral("V%1.%2").arg(version / 100).arg(version % 100 / 10));
            list.Add(QStringLiteral("   Model number"));
            list.Add(QString::number(console.GetDeviceCode(head)));
            list.Add(QStringLiteral("   Serial number"));
            list.Add(QString::number(console.GetStimulatorSerial(head)));
            TCalibrationRecord record;
            console.GetCalibration(head, record);
            list.Add(QStringLiteral("   Calibration location"));
            list.Add(record.Source() == 1   ? QStringLiteral("INI File")
                     : record.Source() == 2 ? QStringLiteral("Calibration File")
                                            : QStringLiteral("Defaults"));
        }
    } catch (const ETAMRIXERROR& e) {
        // A console error shows a warning and returns 0, keeping the rows already added.
        ShowMessageBox(QString(), e.Message(), kWarning);
        return 0;
    }
    return 1;
}

int32_t TDLLGanz::ShowDialog(int32_t flags, intptr_t) { return Form().ShowDialog(flags); }
void TDLLGanz::SetupForm(TMODULELIST&) { Form().SetupForm(parameters_); }
void TDLLGanz::SettingsToForm(TMODULELIST& settings) { Form().SettingsToForm(settings); }
void TDLLGanz::FormToSettings(TMODULELIST& settings) { Form().FormToSettings(settings); }
