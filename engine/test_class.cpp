/*
 * Builds a test from its database record and drives its steps. The mode flags choose the path
 * through the constructor: load-only reads the stored test file and opens nothing, while the other
 * paths open the console and stimulator, then load the test or protocol for a review or recording
 * or load or build just the protocol. CurrentStep, CurrentMarker and CurrentChannel index into
 * steps_ and are kept in range by the selection methods. Modified state is the test's own flag
 * plus every step's: IsModified asks both, SetModified sets both, and a few setters touch only the
 * test's own.
 */
#include "core/conversions.h"
#include "core/database_records.h"
#include "core/dll_module.h"
#include "core/message_hook.h"
#include "core/module_list.h"
#include "core/program_folder.h"
#include "core/rounding.h"
#include "core/tamrix_error.h"
#include "engine/engine_context.h"
#include "engine/sample_store.h"
#include "engine/test_model.h"
#include "platform/regular_file.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <optional>
#include <cmath>

namespace {

// Far more than the notes of any test.
constexpr qint64 kMaxNotesTemplateBytes = qint64{1} << 20;

// Zero channels count as one; a count below 0 or above the console's channels raises before
// anything is opened.
int32_t ChannelCountOf(const TTESTRECORD& record) {
    const int32_t channels = record.GetInteger(TPROTOCOLRECORD::TotalChannels);
    if (channels < 0 || channels > kAcquisitionChannels)
        throw ETAMRIXERROR(QStringLiteral("A test of %1 channels cannot be recorded; the console has %2")
                               .arg(channels)
                               .arg(kAcquisitionChannels));
    return channels == 0 ? 1 : channels;
}

}  // namespace

TTESTCLASS::TTESTCLASS(TEngineContext& context, TTESTRECORD& record, int32_t modeFlags)
    : context_(&context), modeFlags_(modeFlags) {
    ChannelCount = ChannelCountOf(record);
    StimulatorModule = record.GetString(TPROTOCOLRECORD::StimulatorModule);
    MethodModule = record.GetString(TPROTOCOLRECORD::MethodModule);
    ProtocolFileName = record.GetTempFile(kProtocolDataSlot);
    CurrentStep = 0;
    CurrentMarker = 0;
    CurrentChannel = 0;

    // Load-only opens neither console nor stimulator, so stimulus_ stays empty for the checks
    // below.
    if (modeFlags & tmLoadOnly) {
        LoadFromFile(record.GetTempFile(kTestDataSlot), 2);
    } else {
        console_ = context.OpenConsole();
        {
            // A stored test gives no stimulus: what its stimulator tells of
            // the stimuli it would give (a missing colour matrix) is not
            // asked of the operator at its opening.
            std::optional<TNotesToLog> quiet;
            // When emplaced, the TNotesToLog guard lives only for the opening and the settings
            // query and ends with the inner block.
            if (modeFlags & tmReview) quiet.emplace();
            stimulus_ = context.OpenStimulator(StimulatorModule);
            StimulatorDefaults = stimulus_->GetSettings(1);
        }
        if (modeFlags & tmRecording) {
            // The notes template (a file of the program folder unless it
            // names its own) becomes the comment.
            const QString name =
                context.Host().MethodParameters().GetCurrentValue(QStringLiteral("Notes Template File"));
            bool local = false;
            const QString path =
                SettingsPathToLocal(AddPathTo(context.Host().HostText(MethodModule, 3), name), &local);
            const QFileInfo where(path);
            QString found;
            try {
                // A search is made only for a named template in a local settings path; a
                // FindFileInFolder error is shown and the constructor goes on without the
                // template.
                if (!name.isEmpty() && local) found = FindFileInFolder(where.path(), where.fileName());
            } catch (const ETAMRIXERROR& e) {
                ShowMessageBox(QString(), QStringLiteral("Notes Template File ") + e.Message(), 48);
            }
            // A template that is no file (a pipe, a device) or larger than
            // any notes is said and left out; a missing one is not said.
            QByteArray text;
            QString why;
            const TFileCheck read =
                found.isEmpty() ? TFileCheck::Missing : ReadRegularFile(found, kMaxNotesTemplateBytes, &text, &why);
            if (read == TFileCheck::Refused)
                ShowMessageBox(QString(), QStringLiteral("Notes Template File %1: %2").arg(found, why), 48);
            if (read == TFileCheck::Regular) {
                // The comment is sized one more than the text and the bytes are copied to its
                // start; the read is capped at kMaxNotesTemplateBytes, so the int32 size cannot
                // overflow.
                SetCommentSize(static_cast<int32_t>(text.size()) + 1);
                std::copy(text.begin(), text.end(), Comment.begin());
                SetFlag(tfCommentValid, true);
            }
            // A review reads the whole test, a recording its protocol. A
            // protocol without notes of its own keeps the template's.
            const bool fromTemplate = GetFlag(tfCommentValid);
            if (modeFlags & tmReview) {
                context.LastChecksum = LoadFromFile(record.GetTempFile(kTestDataSlot), 2);
            } else {
                context.LastChecksum = ProtocolChecksum = LoadFromFile(ProtocolFileName, 1);
                // The flag was taken before loading because LoadFromFile may clear it.
                if (fromTemplate && !GetFlag(tfCommentValid)) SetFlag(tfCommentValid, true);
            }
            console_->SetParam(22, true);
            console_->Command32(ChannelCount);
            triggerConfig_ = stimulus_->TriggerConfig();
            console_->SetTriggerOutput(triggerConfig_);
            console_->SetParam(22, false);
        } else if (modeFlags & tmProtocolOnly) {
            if (modeFlags & tmDefaultProtocol)
                BuildDefaultProtocol();
            else
                context.LastChecksum = ProtocolChecksum = LoadFromFile(ProtocolFileName, 0);
        }
        if (modeFlags & tmDisplayOptions) TakeDisplayOptions();
    }

    // The module names are set again after loading, so the record's values stand whatever loading
    // left in them.
    StimulatorModule = record.GetString(TPROTOCOLRECORD::StimulatorModule);
    MethodModule = record.GetString(TPROTOCOLRECORD::MethodModule);
    Description = record.GetString(TPROTOCOLRECORD::Description);

    const int32_t check = tmCheckStimulator | tmRecording | tmDisplayOptions;
    // All three mode flags must be set and a stimulator open; a load-only test never has one.
    if ((modeFlags & check) == check && stimulus_) {
        stimulus_->CheckBeforeTest(1, 0);
        context.Dialogs().RefreshProgress();
    }
    // A test only read for its results never shows the editor.
    if (!(modeFlags & tmLoadOnly)) PrepareProtocolEditor();
    // The overriding SetModified clears the steps' flags as well, so loading leaves nothing
    // marked.
    SetModified(false);
}

TTESTCLASS::~TTESTCLASS() {
    // The graph outlives the test on its screen: it must not call back.
    AttachDisplay(nullptr, nullptr);
    // Only a recording switches its stimulator off, through the first step, and only when the
    // leave-on flag is clear; with no steps nothing is sent.
    if ((modeFlags_ & tmRecording) && !GetFlag(tfLeaveStimulatorOn)) {
        if (TSTEPCLASS* first = GetStep(0)) {
            try {
                first->ExecuteStimulus(-1, 0, 0);
            } catch (const ETAMRIXERROR&) {
                // A stimulator that cannot be switched off must not keep the
                // test from being freed.
            }
        }
    }
    *alive_ = false;
    // The timer is stopped and its connections cut before the members go; inside its own tick it
    // is handed to deleteLater, otherwise the unique_ptr deletes it with the members.
    if (runTimer_) {
        runTimer_->stop();
        runTimer_->disconnect();
        // Freed by the event loop when the test goes inside its own tick.
        if (inTick_) runTimer_.release()->deleteLater();
    }
    runResults_.clear();
    steps_.Clear();
    stimulus_.reset();
    console_.reset();
    if (context_->State().CurrentTest == this) context_->State().CurrentTest = nullptr;
    // What the samples took goes back to the system, not only to the
    // allocator.
    ReturnFreedSampleMemory();
}

void TTESTCLASS::TakeDisplayOptions() {
    const TMODULELIST& parameters = context_->Host().MethodParameters();
    auto option = [&](const char* name, int32_t flag) {
        SetFlag(flag, TextToBool(parameters.GetCurrentValue(QString::fromLatin1(name))));
    };
    option("Display Eye Labels", tfDisplayEyeLabels);
    option("Display SCR labels", tfDisplaySCRLabels);
    option("Display Channel labels", tfDisplayChannelLabels);
    option("Display Marker labels", tfDisplayMarkerLabels);
    SetFlag(tfCurrentMarkersOnly, parameters.GetCurrentIndex(QStringLiteral("Display Marker results")) == 0);
    MarkerShape = parameters.GetCurrentIndex(QStringLiteral("Display Marker Shape"));
    TableSortOrder = parameters.GetCurrentIndex(QStringLiteral("Display Table Sort Order"));
    ImpedancePassLimit = TextToIntDef(parameters.GetCurrentValue(QStringLiteral("Impedance Pass Limit")), 5000);
    ImpedanceFailLimit = TextToIntDef(parameters.GetCurrentValue(QStringLiteral("Impedance Fail Limit")), 10000);
}

// ---------------------------------------------------------------- navigation

TSTEPCLASS* TTESTCLASS::GetStep(int32_t i) const {
    if (i == -1) i = CurrentStep;
    return steps_.At(i);
}

int32_t TTESTCLASS::NextEnabledChannel(int32_t i) const {
    const TSTEPCLASS* step = GetStep(-1);
    const int32_t count = step ? step->ChannelCount() : 0;
    if (count <= 0) return i;
    // The index is brought into 0 .. count - 1 even when negative: i = -1 with 4 channels starts
    // at 3. The scan wraps forward and returns the first enabled channel, or the start when all
    // are disabled; without a step or channels i comes back unchanged.
    const int32_t start = ((i % count) + count) % count;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t c = (start + k) % count;
        if (!step->GetChannel(c)->GetFlag(cfDisabled)) return c;
    }
    return start;
}

bool TTESTCLASS::HasResults() const {
    return steps_.Any([](const TSTEPCLASS& step) { return step.HasResults(); });
}

bool TTESTCLASS::HasMarkers() const {
    return steps_.Any([](const TSTEPCLASS& step) { return step.MarkerCount() > 0; });
}

int32_t TTESTCLASS::CountRecordedSteps() const {
    return steps_.CountIf([](const TSTEPCLASS& step) { return !step.GetFlag(sfDisplayDisabled) && step.HasResults(); });
}

// ---------------------------------------------------------------- values

double TTESTCLASS::GetPupilSize(int32_t eye) const {
    // Pupil sizes are stored in hundredths of a millimetre; any eye but 0 or 1 gives 0.
    return (eye == 0 ? OSPupilSize : eye == 1 ? ODPupilSize : 0) / 100.0;
}

void TTESTCLASS::SetPupilSize(int32_t eye, double mm) {
    // Rounded half-even to hundredths: 3.456 mm is stored as 346; a non-finite or out-of-range
    // value is stored as 0.
    const double hundredths = mm * 100;
    const int32_t size = std::isfinite(hundredths) && std::abs(hundredths) < INT32_MAX
                             ? static_cast<int32_t>(RoundHalfEven(hundredths))
                             : 0;
    if (eye == 0)
        OSPupilSize = size;
    else if (eye == 1)
        ODPupilSize = size;
    else
        return;
    if (stimulus_) stimulus_->SetTestValues(GetPupilSize(0), GetPupilSize(1));
}

void TTESTCLASS::SetSettingsText(int32_t kind, const QString& text) {
    QString* target = kind == 0 ? &AnalysisSettings : kind == 1 ? &ExportSettings : kind == 2 ? &PrintSettings : nullptr;
    // Text that differs only in case is not taken and marks nothing; the base SetModified marks
    // the test alone, not its steps.
    if (!target || target->compare(text, Qt::CaseInsensitive) == 0) return;
    *target = text;
    TRECORDCLASS::SetModified(true);
}

// ---------------------------------------------------------------- editing

TSTEPCLASS* TTESTCLASS::AddStep() {
    TSTEPCLASS& added = steps_.Append(std::make_unique<TSTEPCLASS>(*this));
    CurrentStep = added.Index;
    return &added;
}

void TTESTCLASS::DeleteStep(int32_t i) {
    if (!steps_.InRange(i)) return;
    // If the current step was past the new end, the last step is selected through SelectStep, with
    // its console and screen work; an empty list resets to 0.
    steps_.Delete(i);
    if (steps_.Count() == 0)
        CurrentStep = 0;
    else if (CurrentStep >= steps_.Count())
        SelectStep(steps_.Count() - 1);
}

void TTESTCLASS::DeleteEmptySteps() {
    // Walks backwards so that deleting does not shift the steps still to visit, and stops once one
    // step remains, so the last remaining step is never deleted.
    for (int32_t i = steps_.Count() - 1; i >= 0 && steps_.Count() > 1; --i)
        if (!steps_.At(i)->HasResults()) DeleteStep(i);
}

void TTESTCLASS::ClearResults() {
    for (const auto& step : steps_) step->ClearResults();
    Comment.clear();
    SetFlag(tfCommentValid, false);
    // Only the test's own flag is cleared; the steps keep whatever their ClearResults left.
    TRECORDCLASS::SetModified(false);
}

void TTESTCLASS::SelectMarker(int32_t i) {
    const TSTEPCLASS* step = GetStep(-1);
    const int32_t last = (step ? step->MarkerCount() : 0) - 1;
    // Only the upper end is clamped: with no markers, or no current step, the marker becomes -1.
    CurrentMarker = std::min(i, last);
}

void TTESTCLASS::SelectStep(int32_t i) {
    if (console_) console_->SetParam(22, true);
    const int32_t count = steps_.Count();
    int32_t step = i;
    // -1 moves to the next step, wrapping at the end (3 steps, current 2 gives 0), -2 reselects
    // the current one, indices past the end give 0 and other negatives the last step; max keeps 0
    // for an empty list.
    if (i == -1)
        step = CurrentStep + 1 >= count ? 0 : CurrentStep + 1;
    else if (i == -2)
        step = CurrentStep;
    else if (i >= count)
        step = 0;
    else if (i < 0)
        step = count - 1;
    step = std::max(step, 0);
    // Reselecting the step already current skips the recording screen, unless -1 or -2 asked for
    // it.
    const bool same = step == CurrentStep && i != -1 && i != -2;
    CurrentStep = step;
    if (TSTEPCLASS* selected = GetStep(step); selected && !same && (modeFlags_ & tmRecording))
        SelectOnRecordingScreen(*selected, i);
    SelectMarker(CurrentMarker);
    if (console_) console_->SetParam(22, false);
}

bool TTESTCLASS::IsModified() const {
    return Modified() || steps_.Any([](const TSTEPCLASS& step) { return step.IsModified(); });
}

void TTESTCLASS::SetModified(bool modified) {
    TRECORDCLASS::SetModified(modified);
    for (const auto& step : steps_) step->SetModified(modified);
}
