// The protocol editor as the working model shows it: the whole protocol
// (page 0), a step's acquisition values and a channel's amplifier values
// (page 1), and the form's preparation when a test is made.
#include "core/conversions.h"
#include "core/database_records.h"
#include "core/number_text.h"
#include "core/program_folder.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "engine/console_port.h"
#include "engine/define_form.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "touchkit/touch_bitmaps.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QFileInfo>
#include <QPixmap>
#include <cmath>

namespace {

// The edit descriptor of a dialog field: the value of the module's
// parameter line of that name (nothing when the module has none).
QString ParameterItems(const TMODULELIST& parameters, const char* name) {
    // FindLine yields the whole name=value line, and the descriptor is everything after the first
    // '=': "X=a|b" gives "a|b". A line without '=' gives an empty string, which the callers skip.
    const QString line = parameters.FindLine(QString::fromLatin1(name));
    const int equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.mid(equals + 1);
}

// Milliseconds as text from microseconds.
QString Ms(int32_t us) { return FormatGeneral(us / 1000.0); }

// Typed milliseconds as microseconds; the default for empty or bad text.
int32_t Us(const TTouchEdit* field, double defaultMs) {
    // The typed text and the default are both in milliseconds and scaled together. "2.5" gives
    // 2500 µs, and Us(field, 100) on bad text gives 100000 µs.
    const double us = TextToFloatDef(field->GetText(), defaultMs) * 1000;
    // Infinite, NaN or out-of-range results become 0 rather than the default. The ±2e9 bound keeps
    // the cast inside the int32 range.
    return std::isfinite(us) && std::abs(us) < 2e9 ? static_cast<int32_t>(RoundHalfEven(us)) : 0;
}

// The stimulator's icon as the picture of the steps list's rows.
QPixmap StimulatorIcon(const QString& iconFile) {
    // An empty name, a settings path that does not map to a local file, or a picture that fails to
    // load all return a null pixmap. The caller then keeps the outline's own leaf picture.
    if (iconFile.isEmpty()) return {};
    bool local = false;
    const QString path = SettingsPathToLocal(AddPathTo(ProgramFolder(), iconFile), &local);
    if (!local) return {};
    const QFileInfo where(path);
    const QPixmap picture = LoadPictureFile(LookUpFileInFolder(where.path(), where.fileName()).path);
    if (picture.isNull()) return {};
    // Fits the picture inside 32×32 without distorting it, so the drawn icon may be narrower or
    // shorter than 32 in one direction.
    return picture.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// Field names here are module parameter names, the same strings as the Key column of the parameter
// tables. A field whose parameter the module lacks keeps the items it already had.
void TTESTCLASS::PrepareProtocolEditor() {
    TDefineForm& form = context_->ProtocolEditor();
    TEngineHost& host = context_->Host();
    const QPixmap icon = StimulatorIcon(host.HostText(StimulatorModule, -3));
    if (!icon.isNull()) form.StepsOutline->SetPicture(TTouchCustomOutline::piLeaf, icon);

    const TMODULELIST& parameters = host.MethodParameters();
    // Each edit field is paired with the module parameter whose descriptor supplies its drop-down
    // items.
    const std::pair<TTouchEdit*, const char*> fields[] = {
        {form.AcqDurationCombo, "Trial duration"},
        {form.AcqpreTriggerCombo, "Trial pre-trigger"},
        {form.AcqFirstTrialDelayCombo, "First trial delay"},
        {form.AcqInterTrialDelayCombo, "Inter trial delay"},
        {form.AcqTrialsPerResultCombo, "Trials per result"},
        {form.AcqTriggerDelayCombo, "Trigger Delay"},
        {form.AcqStartCombo, "Autozero Pre-trigger"},
        {form.AcqRangeCombo, "Autozero Range"},
        {form.AcqFrequencyCombo, "Sample Frequency"},
        {form.AmpWindowRangeCombo, "Reject level"},
        {form.AmpMaxVoltageCombo, "Max Voltage"},
    };
    for (const auto& [field, name] : fields)
        if (const QString items = ParameterItems(parameters, name); !items.isEmpty()) field->SetItemsString(items);
    const std::pair<TTouchRadio*, const char*> toggles[] = {
        {form.AcqAutoZeroRadio, "Autozero Enabled"},
        {form.ACQBaselineRadio, "Baseline Removal"},
        {form.AmpLineFilterRadio, "Line Filter"},
        {form.AmpRejectionRadio, "Auto Reject"},
    };
    for (const auto& [toggle, name] : toggles)
        if (const QString items = ParameterItems(parameters, name); !items.isEmpty()) toggle->SetItemsString(items);
    // Without a console the filter fields keep their existing lists. The lists built here assume a
    // rate of 1000, and ShowAmplifierDialog rebuilds them for the step's actual rate.
    if (console_) {
        form.AmpHighFilterCombo->SetItemsString(console_->GetHighCutList(1000));
        form.AmpLowFilterCombo->SetItemsString(console_->GetLowCutList(1000));
    }
}

// Returns the form's result unchanged unless it is 1. Only on 1 are steps retimed and the protocol
// saved, and a save failure turns the result into 2.
int32_t TTESTCLASS::EditProtocol(int32_t flags, TTESTRECORD& record) {
    ProtocolEditorFlags = flags;
    TDefineForm& form = context_->ProtocolEditor();
    form.SetTest(this);
    // Bit 0x20 takes precedence over 0x10; with neither set the editor is prepared with rmNone.
    form.PrepareEdit((flags & 0x20) ? rmAll : (flags & 0x10) ? rmSelected : rmNone);
    int32_t result = form.exec();
    // Cleared right after the dialog closes, so the shared form holds no pointer to this test on
    // any return path.
    form.SetTest(nullptr);
    if (result != 1) return result;
    // The protocol file changes only when the edit is taken.
    try {
        // Timing is recomputed before saving so the written protocol carries the edited steps'
        // current timing.
        for (const auto& step : steps_) step->UpdateTiming();
        ProtocolChecksum = SaveToFile(record.GetTempFile(kProtocolDataSlot), 0);
    } catch (const ETAMRIXERROR& error) {
        // On a save error ProtocolChecksum keeps its old value, but any step timing already
        // updated stays updated.
        context_->Dialogs().MessageBox(QString(), error.Message(), 48);
        result = 2;
    }
    return result;
}

// Times are shown in milliseconds from the step's microsecond fields, and the trigger delay in
// tenths with one decimal: 25 shows as "2.5". Cancelling leaves every step member untouched.
int32_t TSTEPCLASS::ShowAcquisitionDialog(int32_t flags) {
    TDefineForm& form = Test->Context().ProtocolEditor();
    form.SetTest(Test);
    form.SetDialogTarget(this, nullptr);
    form.PrepareDialog(0, flags, QStringLiteral("Acquisition Parameters"));
    form.AcqpreTriggerCombo->SetText(Ms(PreTriggerTime));
    form.AcqDurationCombo->SetText(Ms(PostTriggerTime));
    form.AcqFrequencyCombo->SetText(QString::number(GetSampleFrequency()));
    form.AcqTrialsPerResultCombo->SetText(QString::number(TrialsPerResult));
    form.AcqFirstTrialDelayCombo->SetText(Ms(FirstTrialDelay));
    form.AcqInterTrialDelayCombo->SetText(Ms(InterTrialDelay));
    form.AcqManualRadio->SetDown(AcquisitionFlags & afManualRejection);
    form.AcqAutoZeroRadio->SetDown(AcquisitionFlags & afAutoZero);
    form.ACQBaselineRadio->SetDown(AcquisitionFlags & afBaselineRemoval);
    form.AcqStartCombo->SetText(Ms(AutoZeroStart));
    form.AcqRangeCombo->SetText(Ms(AutoZeroRange));
    form.AcqTriggerDelayCombo->SetText(FormatFixed(TriggerDelay / 10.0, 1));
    const int32_t result = form.exec();
    form.SetTest(nullptr);
    form.SetDialogTarget(nullptr, nullptr);
    if (result != 1) return result;

    // The close check has refused a rate or trial that cannot be recorded.
    PreTriggerTime = Us(form.AcqpreTriggerCombo, 0);
    PostTriggerTime = Us(form.AcqDurationCombo, 100);
    // The period is whole microseconds from the typed rate: 1000 gives 1000, and 3000 gives 333
    // after integer division.
    SamplePeriod = 1000000 / TextToIntDef(form.AcqFrequencyCombo->GetText(), 1000);
    TrialsPerResult = TextToIntDef(form.AcqTrialsPerResultCombo->GetText(), 1);
    FirstTrialDelay = Us(form.AcqFirstTrialDelayCombo, 0);
    InterTrialDelay = Us(form.AcqInterTrialDelayCombo, 0);
    // The typed trigger delay is read back into tenths: "2.5" becomes 25.
    const double tenths = TextToFloatDef(form.AcqTriggerDelayCombo->GetText(), 0) * 10;
    TriggerDelay = std::isfinite(tenths) && std::abs(tenths) < 2e9 ? static_cast<int32_t>(RoundHalfEven(tenths)) : 0;
    // Clears only the three bits the dialog shows, keeping any other acquisition flags as they
    // were.
    int32_t acquisitionFlags = AcquisitionFlags & ~(afManualRejection | afAutoZero | afBaselineRemoval);
    if (form.AcqManualRadio->GetDown()) acquisitionFlags |= afManualRejection;
    if (form.AcqAutoZeroRadio->GetDown()) acquisitionFlags |= afAutoZero;
    if (form.ACQBaselineRadio->GetDown()) acquisitionFlags |= afBaselineRemoval;
    AcquisitionFlags = acquisitionFlags;
    AutoZeroStart = Us(form.AcqStartCombo, 0);
    AutoZeroRange = Us(form.AcqRangeCombo, 0);
    // The settings text and timing are rebuilt only after every member is written, so both reflect
    // the new values. The table Set functions do neither.
    AcquisitionSettings = GetAcquisitionData();
    UpdateTiming();
    SetModified(true);
    return result;
}

// The filter lists are rebuilt for the step's clamped sample rate before the current cutoffs are
// shown. Maximum voltage is shown divided by 1000 and read back times 1000: "1.5" becomes 1500,
// and bad text gives the default 1, i.e. 1000.
int32_t TCHANCLASS::ShowAmplifierDialog(int32_t flags) {
    TDefineForm& form = Test->Context().ProtocolEditor();
    form.SetTest(Test);
    form.SetDialogTarget(Step, this);
    form.PrepareDialog(1, flags, QStringLiteral("Amplifier Parameters"));
    if (TConsolePort* console = Test->Console()) {
        const int32_t rate = ClampSampleRate(Step->GetSampleFrequency());
        form.AmpLowFilterCombo->SetItemsString(console->GetLowCutList(rate));
        form.AmpHighFilterCombo->SetItemsString(console->GetHighCutList(rate));
    }
    form.AmpInvertRadio->SetDown(GetFlag(cfInverted));
    form.AmpGraphicalRadio->SetDown(GetFlag(cfRejectByGraph));
    form.AmpRejectionRadio->SetDown(AutoReject);
    form.AmpWindowRangeCombo->SetText(QString::number(WindowRange));
    form.AmpMaxVoltageCombo->SetText(FormatGeneral(MaxVoltage / 1000.0));
    form.AmpLineFilterRadio->SetDown(LineFilter);
    form.AmpFilterEnabledRadio->SetDown(!FilterDisabled);
    form.AmpLowFilterCombo->SetText(FormatGeneral(LowCut));
    form.AmpHighFilterCombo->SetText(FormatGeneral(HighCut));
    const int32_t result = form.exec();
    form.SetTest(nullptr);
    form.SetDialogTarget(nullptr, nullptr);
    if (result != 1) return result;

    AutoReject = form.AmpRejectionRadio->GetDown();
    SetFlag(cfInverted, form.AmpInvertRadio->GetDown());
    SetFlag(cfRejectByGraph, form.AmpGraphicalRadio->GetDown());
    WindowRange = TextToIntDef(form.AmpWindowRangeCombo->GetText(), 0);
    const double maxVoltage = TextToFloatDef(form.AmpMaxVoltageCombo->GetText(), 1) * 1000;
    MaxVoltage = std::isfinite(maxVoltage) && std::abs(maxVoltage) < 2e9 ? static_cast<int32_t>(RoundHalfEven(maxVoltage))
                                                                       : 0;
    LineFilter = form.AmpLineFilterRadio->GetDown();
    // The radio shows "filter enabled", so its state is stored inverted in FilterDisabled.
    FilterDisabled = !form.AmpFilterEnabledRadio->GetDown();
    LowCut = TextToFloatDef(form.AmpLowFilterCombo->GetText(), 0);
    HighCut = TextToFloatDef(form.AmpHighFilterCombo->GetText(), 1000);
    // The amplifier settings text is rebuilt after all channel members are written, so it matches
    // the accepted values.
    AmplifierSettings = GetAmplifierData();
    SetModified(true);
    return result;
}
