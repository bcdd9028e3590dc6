/*
 * Serves three module names from one object, each entry selecting a variant before forwarding.
 * Initialise marks the calling name open, drops earlier hardware, rebuilds the user colour list,
 * then sets up the pattern card or, failing that, the QVT console and generator with colour matrix
 * and pixel pitch. Execute turns host modes into builds, runs, stops and progress-clock redraws,
 * refusing colours outside the display gamut. Shutdown frees hardware only when the last open name
 * closes; dialog calls go to the shared form, settings calls to the settings helpers.
 */
#include "stimulators/pattern/pattern_module.h"

#include "core/conversions.h"
#include "core/host_text.h"
#include "core/message_hook.h"
#include "core/module_registry.h"
#include "core/module_selection.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "hardware/calibration_record.h"
#include "hardware/io_card.h"
#include "platform/pattern_card.h"
#include "stimulators/pattern/pattern_card_install.h"
#include "stimulators/pattern/qvt_commands.h"
#include "stimulators/pattern/vsg_form.h"
#include "stimulators/pattern/vsg_stimulus.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

constexpr int kWarning = 48;
// Host integer read by HardwareStatus; its bit kDebugQvt forces the QVT status whatever hardware
// is fitted.
constexpr int32_t kDebugModeIndex = 10;
constexpr int32_t kDebugQvt = 4;  // "Debug Mode" bit 2: the QVT counts as present

// The module that owns the user colour list.
const QString kColourModule = QStringLiteral("VSGPATTERNHARDWARE");

}  // namespace

TDLLVSG::TDLLVSG() = default;

TDLLVSG::~TDLLVSG() {
    // At exit the windowing system may already be gone: a dialog still held
    // then is left to the process end.
    if (!QCoreApplication::instance()) (void)form_.release();
}

// ---- initialisation and hardware ---------------------------------------------------------------

int32_t TDLLVSG::Initialise(TMODULELIST& definitions) {
    SetVersion(kModuleVersion);
    // The clamp keeps an out-of-range variant from indexing past the three flags; such a variant
    // marks slot 0 or 2 instead.
    open_[static_cast<size_t>(std::clamp(variant_, 0, 2))] = true;
    // Starting from no hardware matters: HardwareStatus below then probes a fresh console instead
    // of a held one, and the matrix stays invalid unless setup replaces it.
    ReleaseHardware();
    BuildColourList(definitions);
    // Only ever set here, and Shutdown does not clear it, so a true StandAlone seen once lasts for
    // the object's life.
    if (TextToBool(definitions.GetCurrentValue(QStringLiteral("StandAlone")))) standAlone_ = true;
    // 0 for "Positive" in any letter case, 1 for any other text, an empty value included.
    triggerPolarity_ =
        definitions.GetCurrentValue(QStringLiteral("Trigger Polarity")).compare(QLatin1String("Positive"), Qt::CaseInsensitive) == 0
            ? 0
            : 1;
    // Other variants keep the delay an earlier call gave, or the default.
    if (variant_ == kCalibrationVariant)
        calibrationDelay_ = TextToIntDef(definitions.GetCurrentValue(QStringLiteral("Calibration Delay")),
                                         kDefaultCalibrationDelay);
    const int32_t status = HardwareStatus();
    vsgPresent_ = (status & kVsgStatus) != 0;
    // vsgPresent_ needs bit 0x80 and qvtPresent_ a low byte of exactly 3; HardwareStatus returns
    // 3, 0x80 or 0, so at most one is set.
    qvtPresent_ = (status & 0xFF) == kQvtStatus;
    SetUpHardware();
    return 1;
}

void TDLLVSG::BuildColourList(const TMODULELIST& definitions) {
    // One user colour list serves every variant: the hardware module's, which
    // "Configure Colors" edits; the definitions are the stand-in without a host.
    colourSource_.Clear();
    TMODULELIST owner;
    // When GetModuleParameters returns true its filled owner is read; otherwise the definitions
    // passed in are.
    const TMODULELIST& source = GetModuleParameters(kColourModule, owner) ? owner : definitions;
    for (const char* name : {"Color Name", "Color CIE(x)", "Color CIE(y)"}) {
        const QString line = source.FindLine(QString::fromLatin1(name));
        // A missing line is left out, so its Values come back empty to Build.
        if (!line.isEmpty()) colourSource_.Add(line);
    }
    colours_ = TVSGCOLORLIST();
    colours_.Build(colourSource_.Values(QStringLiteral("Color Name")), colourSource_.Values(QStringLiteral("Color CIE(x)")),
                   colourSource_.Values(QStringLiteral("Color CIE(y)")));
}

void TDLLVSG::SetUpHardware() {
    // The colour matrix comes from whichever hardware is present, whatever
    // the variant, so a build after any of the three names opened has one.
    if (vsgPresent_) {
        TPatternCard& card = PatternCard();
        SetUpCardColorMatrix(matrix_, card);
        vsg_ = std::make_unique<TVsgStimulus>(card);
        // The card setup returns the interline width later handed to every build.
        interlineWidth_ = vsg_->SetUpCard();
    } else if (qvtPresent_) {
        io_ = std::make_unique<TIOCARD>();
        io_->SetTriggerOutput(1);
        TCalibrationRecord record;
        // Slot 0 holds the QVT's calibration; its record gives both the colour matrix and the
        // interline width.
        io_->GetCalibration(0, record);
        SetUpQvtColorMatrix(matrix_, record);
        interlineWidth_ = record.Int(CalibrationOffset::CalibrationWidth);
        qvt_ = std::make_unique<TQvtGenerator>(*io_);
    }
}

void TDLLVSG::ReleaseHardware() {
    tracking_ = false;
    // The generator goes before the console it was built from, the reverse of SetUpHardware's
    // order.
    qvt_.reset();
    io_.reset();
    vsg_.reset();
    // No display, no colours: conversions say so until hardware gives one.
    matrix_ = TCOLORMATRIX();
    matrix_.invalid = true;
    vsgPresent_ = qvtPresent_ = false;
}

int32_t TDLLVSG::HardwareStatus() {
    // The debug bit wins even over a started pattern card.
    if (GetHostInteger(kDebugModeIndex) & kDebugQvt) return kQvtStatus;
    if (HardwareReady() & kVsgStatus) return kVsgStatus;
    // A fresh status block says what sits in slot 0.
    if (io_) return io_->GetStimulatorType(0) == kHardwarePattern ? kQvtStatus : 0;
    TIOCARD io;
    return io.GetStimulatorType(0) == kHardwarePattern ? kQvtStatus : 0;
}

bool TDLLVSG::AnyNameOpen() const { return std::find(open_.begin(), open_.end(), true) != open_.end(); }

void TDLLVSG::Shutdown() {
    // The object serves three names: closing one of them leaves the others
    // working; the last one to close shuts the stimulator down.
    open_[static_cast<size_t>(std::clamp(variant_, 0, 2))] = false;
    if (AnyNameOpen()) return;
    if (vsg_) vsg_->ShutDown(standAlone_);
    ReleaseHardware();
    colours_ = TVSGCOLORLIST();
    colourSource_.Clear();
}

// ---- execution --------------------------------------------------------------------------------------

int32_t TDLLVSG::ErrorFlag() const {
    // A refused colour counts as an error before either device is asked, so Execute returns 0
    // until a build succeeds.
    if (outsideGamut_) return 1;
    if (vsg_) return vsg_->ErrorFlag();
    if (qvt_) return qvt_->ErrorFlag();
    return 0;
}

int32_t TDLLVSG::Execute(int32_t mode, intptr_t pointer, TMODULELIST& settings) {
    // With no hardware every mode reports success and nothing, tracking included, happens.
    if (!vsgPresent_ && !qvtPresent_) return 1;
    switch (mode) {
        case 0:
        case 1: Build(mode, settings); break;
        case 6:
            // Mode 6 runs nothing while the last build was refused.
            if (outsideGamut_) break;
            if (vsg_) vsg_->Run();
            else if (qvt_) qvt_->Start();
            break;
        case 2:
            tracking_ = true;
            // Reset so the first update of the trial is drawn once it reaches 5 percent.
            lastPercent_ = 0;
            break;
        case -1:
        case 5:
        case 7: Stop(mode); break;
        // Other modes, 3 and 4 among them, only feed the progress update below.
        default: break;
    }
    // pointer is read as an int32 array: element 1 the current count, element 2 the expected
    // total.
    if (tracking_ && pointer != 0 && !outsideGamut_) TrackProgress(settings, reinterpret_cast<const int32_t*>(pointer));
    if (mode == 5) tracking_ = false;
    return ErrorFlag() == 0 ? 1 : 0;
}

void TDLLVSG::Build(int32_t mode, const TMODULELIST& settings) {
    const TPatternSettings s = TPatternSettings::FromList(settings);
    options_ = s.options;
    viewDistance_ = s.viewDistance;
    // A colour the display cannot make is refused: whatever ran is stopped
    // and nothing is drawn for it.
    const bool fixationShown = s.options.TestOptionBits(kOptionFixation);
    // Each colour is checked against the display's matrix; the fixation colour counts only when
    // the fixation option is on.
    outsideGamut_ = !InsideDisplayGamut(matrix_, s.colour1X, s.colour1Y) ||
                    !InsideDisplayGamut(matrix_, s.colour2X, s.colour2Y) ||
                    (fixationShown && !InsideDisplayGamut(matrix_, s.fixationX, s.fixationY));
    if (outsideGamut_) {
        // The same stop mode -1 gives: the card stops with its blanking flag set and the QVT
        // stops.
        if (vsg_)
            vsg_->Stop(true);
        else if (qvt_)
            qvt_->Stop();
        return;
    }
    const TColourVector colours = ColourVector(matrix_, s);
    if (vsg_) {
        vsg_->Build(s, colours, matrix_, interlineWidth_, triggerPolarity_);
        // The card build runs at once and mode 1 then holds it, while the QVT gets the mode and
        // handles both itself.
        vsg_->Run();
        if (mode == 1) vsg_->Hold();
    } else if (qvt_) {
        qvt_->Build(mode, s, colours, matrix_, interlineWidth_);
    }
}

void TDLLVSG::Stop(int32_t mode) {
    if (vsg_) {
        vsg_->Stop(mode == -1);
    } else if (qvt_) {
        if (mode == -1)
            qvt_->Stop();
        else
            qvt_->Hold();
    }
    tracking_ = false;
}

void TDLLVSG::TrackProgress(const TMODULELIST& settings, const int32_t* progress) {
    const int64_t current = progress[1], expected = progress[2];
    // e.g. current 9 of expected 50 gives (9 + 1) × 100 / 50 = 20; a total of 0 or less gives 0,
    // which never passes the 5-point step.
    const int64_t value = expected > 0 ? (current + 1) * 100 / expected : 0;
    // 64-bit arithmetic and the clamp keep any counts within int range.
    const int percent = static_cast<int>(std::clamp<int64_t>(value, -1000000, 1000000));
    // Redraws happen only in steps of at least 5: after 20, a value of 22 is skipped and 25 is
    // drawn.
    if (percent < lastPercent_ + 5) return;
    lastPercent_ = percent;
    const TPatternSettings s = TPatternSettings::FromList(settings);
    // Only the clock fixation shows progress; lastPercent_ is updated before this test all the
    // same.
    if (s.fixationShape != kFixClock) return;
    if (vsg_) vsg_->RedrawProgress(s, interlineWidth_, percent);
    else if (qvt_) qvt_->SendFixation(s, matrix_, interlineWidth_, false, percent);
}

// ---- dialog -------------------------------------------------------------------------------------------

void TDLLVSG::SetupForm(TMODULELIST& definitions) {
    // One dialog for the three names: each sets up its own part of it.
    if (!form_) form_ = std::make_unique<TVSGForm>(*this);
    form_->Setup(definitions, variant_);
}

void TDLLVSG::FreeForm() {
    if (!AnyNameOpen()) form_.reset();
}

int32_t TDLLVSG::ShowDialog(int32_t flags, intptr_t) { return form_ ? form_->ShowStimulus(flags) : 2; }

void TDLLVSG::SettingsToForm(TMODULELIST& settings) {
    if (form_) form_->SettingsToForm(settings);
}

void TDLLVSG::FormToSettings(TMODULELIST& settings) {
    if (form_) form_->FormToSettings(settings);
}

int32_t TDLLVSG::ValidateSettings(TMODULELIST& settings, QString& message) {
    return form_ ? form_->Validate(settings, message) : 0;
}

int32_t TDLLVSG::Calibrate(int32_t kind, TMODULELIST& list) {
    // Calibration can come before any SetupForm; the dialog is then made from the module's
    // definitions.
    if (!form_) SetupForm(Definitions());
    if (kind == 0) {
        form_->LoadColourList(list);
        const int32_t result = form_->ShowColourEditor(ModuleDescription());
        // The edited list is written back only when the editor returns 1.
        if (result == 1) form_->StoreColourList(list);
        return result;
    }
    if (kind != 1) return 0;
    // Hardware is probed afresh, so a QVT plugged in after Initialise is found here.
    if (HardwareStatus() != kQvtStatus) {
        ShowMessageBox(QString(), QStringLiteral("QVT Stimulator not detected. Plug it in and try again"), kWarning);
        return 0;
    }
    // In that case no console was set up; one is made for the calibration, while the generator
    // stays unset.
    if (!io_) io_ = std::make_unique<TIOCARD>();
    form_->PrepareCalibration();
    const int32_t result = form_->ShowCalibration();
    if (result == 1 && form_->CalibrationToSave()) form_->SaveCalibration();
    return result;
}

// ---- information ------------------------------------------------------------------------------------------

int32_t TDLLVSG::GetInfo(TMODULELIST& list) {
    // Base lines first, then label and value pairs for the detected hardware.
    TDLLSERVER::GetInfo(list);
    try {
        if (vsgPresent_) {
            TPatternCard& card = PatternCard();
            TVSGCARDCONFIG config;
            card.GSPTigaConfig(config);
            const int32_t type = config.CardType() == 0 ? 5 : config.CardType();
            const int32_t core = config.CoreVersion();
            const int32_t frame = card.ScreenFrameTime();
            list.Add(QStringLiteral("Type"));
            list.Add(QStringLiteral("VSG2/%1").arg(type));
            list.Add(QStringLiteral("Core version"));
            // e.g. core 207 shows as V2.07: the hundreds, then the remainder padded to two digits.
            list.Add(QStringLiteral("V%1.%2").arg(core / 100).arg(core % 100, 2, 10, QLatin1Char('0')));
            list.Add(QStringLiteral("Frame rate"));
            // e.g. a frame time of 16667 µs shows 60.0Hz; a zero or negative frame time shows
            // 0.0Hz.
            list.Add((frame > 0 ? FormatFixed(1000000.0 / frame, 1) : QStringLiteral("0.0")) + QStringLiteral("Hz"));
            list.Add(QStringLiteral("Resolution"));
            list.Add(QStringLiteral("%1*%2Pixels").arg(config.Width()).arg(config.Height()));
        } else if (qvtPresent_) {
            // qvtPresent_ means SetUpHardware made io_, so it is set here.
            TIOCARD& io = *io_;
            const int32_t version = io.GetDeviceVersion(0);
            TCalibrationRecord record;
            io.GetCalibration(0, record);
            const int32_t source = record.Source();
            list.Add(QStringLiteral("Type"));
            list.Add(QStringLiteral("QVT"));
            list.Add(QStringLiteral("Firmware version"));
            // e.g. 123 shows as V1.2: the hundreds, then the tens digit of the remainder.
            list.Add(QStringLiteral("V%1.%2").arg(version / 100).arg((version % 100) / 10));
            list.Add(QStringLiteral("Model number"));
            list.Add(QString::number(io.GetDeviceCode(0)));
            list.Add(QStringLiteral("Serial number"));
            list.Add(QString::number(io.GetStimulatorSerial(0)));
            list.Add(QStringLiteral("Frame rate"));
            list.Add(QStringLiteral("100Hz"));
            list.Add(QStringLiteral("Resolution"));
            list.Add(QStringLiteral("800*600Pixels"));
            list.Add(QStringLiteral("Calibration location"));
            list.Add(source == 1   ? QStringLiteral("INI File")
                     : source == 2 ? QStringLiteral("Calibration File")
                                   : QStringLiteral("Defaults"));
        } else {
            list.Add(QStringLiteral("HARDWARE"));
            list.Add(QStringLiteral("Not detected"));
        }
    } catch (const std::exception& e) {
        const auto* own = dynamic_cast<const ETAMRIXERROR*>(&e);
        // The program's own error type supplies its message; other exceptions give their what()
        // text.
        ShowMessageBox(QString(), own ? own->Message() : QString::fromLocal8Bit(e.what()), kWarning);
        return 0;
    }
    return 1;
}

// ---- settings -------------------------------------------------------------------------------------------

void TDLLVSG::MakeDefaults(TMODULELIST& definitions, TMODULELIST& settings) {
    // The option word is the one the last build read, or options_' initial value before any build.
    PatternDefaults(definitions, options_.word, colours_, settings);
}

void TDLLVSG::UpgradeSettings(TMODULELIST& settings) {
    // A short list takes the defaults for the lines it lacks; a colour's CIE
    // lines come from the list entry of its name (Black for a name it does
    // not hold).
    if (settings.Count() < TPatternSettings::kLines) {
        TMODULELIST defaults;
        PatternDefaults(Definitions(), options_.word, colours_, defaults);
        const int have = settings.Count();
        for (int i = have; i < TPatternSettings::kLines; ++i) settings.SetLine(i, defaults.GetLine(i));
        // Name lines of colour 1, colour 2 and the fixation colour, whose CIE pairs start at 24,
        // 26 and 28.
        const int nameLine[3] = {6, 7, 12};
        for (int k = 0; k < 3; ++k) {
            const int x = 24 + 2 * k;
            if (x < have) continue;
            const TVSGCOLOR& c = colours_.ColorEntry(colours_.FindColor(settings.GetString(nameLine[k])));
            settings.SetLine(x, c.CIEx);
            settings.SetLine(x + 1, c.CIEy);
        }
    }
    UpgradePatternSettings(settings);
}

int32_t TDLLVSG::SettingsChanged(TMODULELIST& current, TMODULELIST& next) {
    return PatternSettingsChanged(current, next);
}

void TDLLVSG::DescribeSettings(int32_t, TMODULELIST& definitions, TMODULELIST& lines, TMODULELIST& settings) {
    DescribePatternSettings(definitions, settings, lines);
}

int32_t TDLLVSG::StimulusPeriod(TMODULELIST& settings) { return PatternStimulusPeriod(settings); }

int32_t TDLLVSG::SpatialInfo(TMODULELIST& settings, int32_t kind, intptr_t pointer) {
    // Kind 1 gives the size column's label, kind 2 the spatial size text; the result is 0 for
    // every kind.
    if (kind == 1)
        SetHostTextAt(pointer, (settings.GetInteger(1) != kChequerboard ? QStringLiteral("Cycles") : QStringLiteral("Size")) +
                                   QStringLiteral(" (deg)"));
    else if (kind == 2)
        SetHostTextAt(pointer, settings.GetString(4));
    return 0;
}

// ---- the server and its entries ---------------------------------------------------------------------------

TDLLVSG& PatternServer() {
    static TDLLVSG server;
    return server;
}

namespace {
int32_t Forward(int32_t variant, intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    TDLLVSG& server = PatternServer();
    // Variant() hands the variant by reference, which ForwardWithSelection sets to this entry's
    // value.
    return ForwardWithSelection(server, server.Variant(), variant, user, command, x, y);
}
}  // namespace

int32_t VsgPatternEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return Forward(TDLLVSG::kStimulusVariant, user, command, x, y);
}

int32_t VsgPatternHardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return Forward(TDLLVSG::kColourListVariant, user, command, x, y);
}

int32_t QvtPatternHardwareEntry(intptr_t user, int32_t command, intptr_t x, intptr_t y) {
    return Forward(TDLLVSG::kCalibrationVariant, user, command, x, y);
}

void RegisterPatternModule() {
    RegisterModuleEntry(QStringLiteral("VSGPATTERN"), VsgPatternEntry);
    RegisterModuleEntry(QStringLiteral("VSGPATTERNHARDWARE"), VsgPatternHardwareEntry);
    RegisterModuleEntry(QStringLiteral("QVTPATTERNHARDWARE"), QvtPatternHardwareEntry);
    InstallPatternCard();
}
