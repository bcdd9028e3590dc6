// The protocol editor's step, marker and copy operations, and the checks
// that decide whether and how the editor closes.
#include "core/conversions.h"
#include "core/number_text.h"
#include "core/tamrix_error.h"
#include "engine/console_port.h"
#include "engine/define_form.h"
#include "engine/test_model.h"
#include "platform/temp_folder.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_radio.h"

#include <QFile>
#include <QStackedWidget>
#include <cmath>

namespace {

// A protocol holds at most 36 steps and a step 32 markers.
constexpr int32_t kMaxSteps = 36;
constexpr int32_t kMaxMarkers = 32;

// Case-insensitive, so "EMG" and "emg" count as the same name in the uniqueness checks made on
// closing.
bool SameName(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The category is the high 16 bits of the row's integer -1. A null node, or a node without data,
// gives 0, and Copy Node treats 0 as nothing to copy.
int32_t CategoryOf(const TTouchOutlineNode* node) {
    const TOutlineCode* data = node ? node->Data() : nullptr;
    return data ? static_cast<int32_t>(static_cast<uint32_t>(data->GetInteger(-1)) & 0xFFFF0000u) : 0;
}

}  // namespace

// ---------------------------------------------------------------- steps

void TDefineForm::NewStep() {
    if (!FTest) return;
    // Refuses once 36 steps exist, since StepCount 36 is greater than 35. At 35 steps the 36th may
    // still be added.
    if (FTest->StepCount() > kMaxSteps - 1) {
        Ask(QString(), QStringLiteral("Maximum number of steps already defined"), 48);
        return;
    }
    const int32_t current = FTest->CurrentStep;
    const int answer = Ask(QString(),
                           QStringLiteral("Do you want to create a new step based on current step %1 and append to "
                                          "the end or insert after the current step")
                               .arg(current + 1),
                           42);
    // Only replies 1 and 3 go on. Any other reply leaves the protocol untouched.
    if (answer != 1 && answer != 3) return;
    const TSTEPCLASS* source = FTest->GetStep(current);
    // AddStep appends. If GetStep yields no source, the new step keeps whatever AddStep gave it.
    TSTEPCLASS* added = FTest->AddStep();
    if (source) added->Assign(*source);
    // Reply 1 moves the new step to just after the current one and selects it. With 5 steps and
    // current index 1, the step appended at index 5 moves to index 2, which becomes current. Reply
    // 3 leaves it at the end and keeps the current step selected.
    if (answer == 1) {
        FTest->CurrentStep = current + 1;
        FTest->MoveStep(added->Index, current + 1);
    } else {
        FTest->CurrentStep = current;
    }
    // Steps described by their stimulus are named anew by what now sets
    // them apart: two alike read "Step 1" and "Step 2".
    FTest->UpdateAutoDescriptions();
    // The list is rebuilt because the step count changed. LoadStepList also ends with ShowStep.
    LoadStepList();
}

void TDefineForm::DeleteStep() {
    // A protocol keeps at least one step, so with a single step nothing is offered.
    if (!FTest || FTest->StepCount() <= 1) return;
    const int32_t current = FTest->CurrentStep;
    if (Ask(QString(), QStringLiteral("Are you sure you want to delete current step %1").arg(current + 1), 548) != 6)
        return;
    FTest->DeleteStep(current);
    // When the deleted step was the last one, CurrentStep can lie past the end. With 4 steps and
    // index 3 deleted, 3 steps remain and index 2 is selected.
    if (FTest->CurrentStep >= FTest->StepCount()) FTest->SelectStep(FTest->StepCount() - 1);
    FTest->UpdateAutoDescriptions();
    LoadStepList();
}

void TDefineForm::CopyStep() {
    // There must be a second step to copy onto.
    if (!FTest || FTest->StepCount() <= 1) return;
    const int32_t current = FTest->CurrentStep;
    if (Ask(QString(), QStringLiteral("Are you sure you want to over-write all Steps with current Step %1").arg(current + 1),
            548) != 6)
        return;
    const TSTEPCLASS& source = *FTest->GetStep(current);
    // The source keeps its own settings, and every other step takes a full copy of it.
    for (const auto& step : FTest->Steps())
        if (step->Index != current) step->Assign(source);
    // All steps, the source included, are renamed by position, because the copies would otherwise
    // share one description.
    for (const auto& step : FTest->Steps()) step->Description = QStringLiteral("Step %1").arg(step->Index + 1);
    // Only ShowStep is needed here: the step count is unchanged, so the steps list stays as it is.
    ShowStep();
}

// ---------------------------------------------------------------- markers

void TDefineForm::NewMarker() {
    // Works on the step GetStep(-1) returns. Without a test or a step there is nothing to add to.
    TSTEPCLASS* step = FTest ? FTest->GetStep(-1) : nullptr;
    if (!step) return;
    // At 32 markers the step is full.
    if (step->MarkerCount() > kMaxMarkers - 1) {
        Ask(QString(), QStringLiteral("Maximum number of markers for this step already defined"), 48);
        return;
    }
    if (Ask(QString(), QStringLiteral("Do you want to create a new marker"), 36) != 6) return;
    // The new marker starts from the marker table's defaults. The markers list is then rebuilt to
    // show it.
    ApplyMarkerTableDefaults(*FTest, *step->AddMarker());
    LoadMiscList();
}

void TDefineForm::DeleteMarker() {
    TSTEPCLASS* step = FTest ? FTest->GetStep(-1) : nullptr;
    // With no markers there is nothing to delete.
    if (!step || step->MarkerCount() == 0) return;
    if (Ask(QString(), QStringLiteral("Are you sure you want to delete current marker %1").arg(FTest->CurrentMarker + 1),
            36) != 6)
        return;
    step->DeleteMarker(FTest->CurrentMarker);
    // The same index is passed back to SelectMarker once the marker is gone, so the selection is
    // set again against the shorter list.
    FTest->SelectMarker(FTest->CurrentMarker);
    LoadMiscList();
}

// ---------------------------------------------------------------- copy node

template <typename Target>
void TDefineForm::CopyBranch(TTouchOutlineNode* node, int count, bool descending, Target&& makeCurrent) {
    // Rows below the sheet's visible part hold what they last showed, or
    // their table defaults: they are loaded from the source first.
    StepOutline->WalkBranch(node->GetIndex(), 1);
    // Makes one pass per target. makeCurrent selects the target, then BranchNodeToData writes the
    // branch's rows into it. The source is itself among the targets and gets its own values again.
    for (int k = 0; k < count; ++k) {
        // Descending order visits count-1 down to 0, so with 3 markers the order is 2, 1, 0.
        // Otherwise the order is 0, 1, 2.
        makeCurrent(descending ? count - 1 - k : k);
        StepOutline->BranchNodeToData(node);
    }
}

void TDefineForm::CopyNode() {
    // Called before SelectedNode; its return value is not used.
    StepOutline->GetSelectedItem();
    TTouchOutlineNode* node = StepOutline->SelectedNode();
    // With no test, no selection, or the root row selected, there is nothing to copy.
    if (!FTest || !node || node == StepOutline->RootNode()) return;
    const int32_t category = CategoryOf(node);
    // Test-wide rows belong to no step, channel or marker, and rows without a category cannot be
    // placed, so neither kind is copied.
    if (category == pcTest || category == 0) return;
    // The current step, channel and marker are saved because CopyBranch moves them for each
    // target. They are put back at the end.
    const int32_t steps = FTest->StepCount();
    const int32_t step = FTest->CurrentStep;
    const int32_t channel = FTest->CurrentChannel;
    const int32_t marker = FTest->CurrentMarker;
    auto onStep = [this](int s) { FTest->CurrentStep = s; };

    if (category == pcChannel) {
        const int answer = Ask(QStringLiteral("Copy Node"),
                               QStringLiteral("Do you want to copy this node (and any sub-nodes) to all other channels "
                                              "of this step or the same channel of all other steps"),
                               41);
        // Reply 1 copies across the channels of the current step. Reply 3 copies into the same
        // channel of every step. Any other reply copies nothing.
        if (answer == 1)
            CopyBranch(node, FTest->GetStep(-1)->ChannelCount(), false, [this](int c) { FTest->CurrentChannel = c; });
        else if (answer == 3)
            CopyBranch(node, steps, false, onStep);
    } else if (category == pcStimulus) {
        // With one step there is no other step to copy to.
        if (steps < 2) return;
        if (Ask(QStringLiteral("Copy Parameters"),
                QStringLiteral("Do you want to copy all the stimulus parameters from the current step to all other steps"),
                36) != 6)
            return;
        // While FStimulusSource is set, StepOutlineNodeToData copies the whole stimulus of that
        // step into each target instead of applying row values. It is cleared straight afterwards
        // so that ordinary edits are unaffected.
        FStimulusSource = FTest->GetStep(step);
        CopyBranch(node, steps, false, onStep);
        FStimulusSource = nullptr;
        // The step is restored before the descriptions are rebuilt from the new stimuli.
        FTest->CurrentStep = step;
        FTest->UpdateAutoDescriptions();
    } else if (category == pcMarker) {
        const int answer = Ask(QStringLiteral("Copy Parameters"),
                               QStringLiteral("Do you want to copy this node (and any sub-nodes) from the current marker "
                                              "to all other markers of this step or the same marker of all other steps"),
                               39);
        // Reply 1 walks the markers of the current step from last to first. Reply 3 walks every
        // step in order.
        if (answer == 1)
            CopyBranch(node, FTest->GetStep(-1)->MarkerCount(), true, [this](int m) { FTest->CurrentMarker = m; });
        else if (answer == 3)
            CopyBranch(node, steps, false, onStep);
    } else {
        // Any remaining category is copied to every step, which needs a second step.
        if (steps < 2) return;
        if (Ask(QStringLiteral("Copy Parameters"),
                QStringLiteral("Do you want to copy this node (and any sub-nodes) from the current step to all other "
                               "steps"),
                36) != 6)
            return;
        CopyBranch(node, steps, false, onStep);
    }
    // Puts the selection back as it was before the copy, whichever branch ran.
    FTest->CurrentStep = step;
    FTest->CurrentChannel = channel;
    FTest->CurrentMarker = marker;
    // Repaints the sheet after the selection is restored.
    StepOutline->update();
}

// ---------------------------------------------------------------- closing

bool TDefineForm::CheckFilterChoice(const TSTEPCLASS& step, int32_t channelIndex, TFilterChoice& choice) {
    TConsolePort* console = FTest ? FTest->Console() : nullptr;
    // With no console to check against, the choice stands as given.
    if (!console) return true;
    // These are working copies, because MatchFilter may change them to the nearest combination for
    // the step's clamped sample rate.
    double low = choice.low, high = choice.high;
    bool notch = choice.lineFilter, band = choice.enabled;
    // A false result from MatchFilter accepts the choice without asking.
    if (!console->MatchFilter(ClampSampleRate(step.GetSampleFrequency()), low, high, notch, band)) return true;
    QString text = QStringLiteral("Step %1 channel %2, ").arg(step.Index + 1).arg(channelIndex + 1);
    // When both cut-offs come back within 0.01 of the request, only the notch can have changed, so
    // only the notch is reported. Otherwise the message names both pairs, for example 3Hz-2000Hz
    // against a nearest 2Hz-2000Hz.
    if (std::abs(low - choice.low) <= 0.01 && std::abs(high - choice.high) <= 0.01)
        text += QStringLiteral("notch filter unavailable");
    else
        text += FormatGeneral(choice.low) + QStringLiteral("Hz-") + FormatGeneral(choice.high) +
                QStringLiteral("Hz is not a valid filter combination. The nearest combination is ") +
                FormatGeneral(low) + QStringLiteral("Hz-") + FormatGeneral(high) + QStringLiteral("Hz");
    text += QStringLiteral(". Do you want the problem corrected");
    // Reply 6 takes the corrected values and reply 7 keeps the choice as entered. Any other reply
    // returns false, so closing is refused.
    switch (Ask(QString(), text, 35)) {
    case 6: choice = TFilterChoice{low, high, notch, band}; return true;
    case 7: return true;
    default: return false;
    }
}

bool TDefineForm::CheckChannelFilter(TSTEPCLASS& step, TCHANCLASS& channel) {
    // The channel stores FilterDisabled, while the choice holds its opposite, enabled.
    TFilterChoice choice{channel.LowCut, channel.HighCut, channel.LineFilter, !channel.FilterDisabled};
    const TFilterChoice before = choice;
    if (!CheckFilterChoice(step, channel.Index, choice)) return false;
    // The channel is touched only when a value changed, so a choice kept as entered does not mark
    // it modified.
    if (choice.low != before.low || choice.high != before.high || choice.lineFilter != before.lineFilter ||
        choice.enabled != before.enabled) {
        channel.LowCut = choice.low;
        channel.HighCut = choice.high;
        channel.LineFilter = choice.lineFilter;
        channel.FilterDisabled = !choice.enabled;
        // AmplifierSettings is refreshed from GetAmplifierData only after the four fields have
        // been written.
        channel.AmplifierSettings = channel.GetAmplifierData();
        channel.SetModified(true);
    }
    return true;
}

bool TDefineForm::AmplifierPanelCloseQuery(int modalResult) {
    // Nothing reaches the channel here: the dialog reads the panel back
    // once it has closed with OK, so a refused or cancelled dialog leaves
    // the channel as it was.
    if (modalResult != 1 || !FAmplifierChannel) return true;
    const TCHANCLASS& channel = *FAmplifierChannel;
    // Text that is not a number falls back to 0 for the low cut-off and 1000 for the high one.
    TFilterChoice choice{TextToFloatDef(AmpLowFilterCombo->GetText(), 0),
                         TextToFloatDef(AmpHighFilterCombo->GetText(), 1000), AmpLineFilterRadio->GetDown(),
                         AmpFilterEnabledRadio->GetDown()};
    // Returning false keeps the panel open.
    if (!CheckFilterChoice(*channel.Step, channel.Index, choice)) return false;
    // Corrected values are written back into the panel's controls, where the read-back after
    // closing picks them up.
    AmpLineFilterRadio->SetDown(choice.lineFilter);
    AmpFilterEnabledRadio->SetDown(choice.enabled);
    AmpLowFilterCombo->SetText(FormatGeneral(choice.low));
    AmpHighFilterCombo->SetText(FormatGeneral(choice.high));
    return true;
}

bool TDefineForm::AcquisitionPanelCloseQuery(int modalResult) {
    TSTEPCLASS* step = FDialogStep;
    // Only a close with result 1 that has a step to check is tested.
    if (modalResult != 1 || !step) return true;
    // A frequency that is not a number counts as 1000.
    const int32_t frequency = TextToIntDef(AcqFrequencyCombo->GetText(), 1000);
    // The entered times are scaled by 1000, the inverse of the division used when the panel is
    // refilled, so 0.5 becomes 500.
    const double pre = TextToFloatDef(AcqpreTriggerCombo->GetText(), 0) * 1000;
    const double post = TextToFloatDef(AcqDurationCombo->GetText(), 100) * 1000;
    try {
        // Values that are not finite, or larger than 1e12 in size, are refused before the cast to
        // int64_t, which is undefined for a double out of range. An entry of 1e10 scales to 1e13
        // and is refused.
        if (!std::isfinite(pre) || !std::isfinite(post) || std::abs(pre) > 1e12 || std::abs(post) > 1e12)
            throw ETAMRIXERROR(QStringLiteral("The trial times cannot be recorded"));
        // Any ETAMRIXERROR from the timing check ends in the catch below, as does the one thrown
        // above.
        CheckStepTiming(frequency, static_cast<int64_t>(pre), static_cast<int64_t>(post));
    } catch (const ETAMRIXERROR& error) {
        // Refused: the step keeps its values and the panel shows them again.
        Ask(QString(), error.Message(), 48);
        AcqFrequencyCombo->SetText(QString::number(step->GetSampleFrequency()));
        AcqpreTriggerCombo->SetText(FormatGeneral(step->PreTriggerTime / 1000.0));
        AcqDurationCombo->SetText(FormatGeneral(step->PostTriggerTime / 1000.0));
        return false;
    }
    return true;
}

bool TDefineForm::FormCloseQuery(int& modalResult) {
    // While Notebook shows page 1, the close belongs to the amplifier or acquisition panel, chosen
    // by MiscNotebook's page, and the protocol checks below are skipped.
    if (Notebook->currentIndex() == 1)
        return MiscNotebook->currentIndex() == 1 ? AmplifierPanelCloseQuery(modalResult)
                                                 : AcquisitionPanelCloseQuery(modalResult);
    if (!FTest) return true;
    try {
        if (TSTEPCLASS* current = FTest->GetStep(-1)) current->ExecuteStimulus(-1, 0, 0);
        const QString question = QStringLiteral(" must have unique names. Do you want to correct the problem (or lose "
                                                "all your changes)");
        // Set when a name clash is let go. It makes the close end with modalResult 2, the result
        // also given for an unchanged protocol.
        bool dropChanges = false;
        for (const auto& step : FTest->Steps()) {
            for (const auto& channel : step->Channels()) {
                // A refused filter correction stops the close at once.
                if (!CheckChannelFilter(*step, *channel)) return false;
                // Each pair is met from both sides and the first one met is reported. Channels
                // shown as 2 and 4 that are both named "EMG" read "Step 1 channel 2,4".
                for (const auto& other : step->Channels()) {
                    if (other == channel || !SameName(other->Description, channel->Description)) continue;
                    // Reply 6 returns false so the user can rename. Any other reply gives up the
                    // changes and ends the channel scan.
                    if (Ask(QString(), QStringLiteral("Step %1 channel %2,%3")
                                               .arg(step->Index + 1)
                                               .arg(channel->Index + 1)
                                               .arg(other->Index + 1) + question,
                            36) == 6)
                        return false;
                    dropChanges = true;
                    break;
                }
                if (dropChanges) break;
            }
            if (dropChanges) break;
        }
        // Marker names are checked even after a channel clash was let go. markersDone ends only
        // this scan.
        bool markersDone = false;
        for (const auto& step : FTest->Steps()) {
            for (const auto& marker : step->Markers()) {
                for (const auto& other : step->Markers()) {
                    if (other == marker || !SameName(other->Name, marker->Name)) continue;
                    if (Ask(QString(), QStringLiteral("Step %1 markers %2,%3")
                                               .arg(step->Index + 1)
                                               .arg(marker->Index + 1)
                                               .arg(other->Index + 1) + question,
                            36) == 6)
                        return false;
                    dropChanges = markersDone = true;
                    break;
                }
                if (markersDone) break;
            }
            if (markersDone) break;
        }
        // With the changes given up there is nothing to compare, so the editor closes with 2.
        if (dropChanges) {
            modalResult = 2;
            return true;
        }
        // The protocol as it would be saved, written to a scratch file so
        // that closing never touches the test's own files.
        const QString scratch = CreateTempFile();
        // An empty path raises an error, which the outer catch shows before closing with 2.
        if (scratch.isEmpty()) throw ETAMRIXERROR(QStringLiteral("Unable to assign a temporary file for storage"));
        uint32_t checksum = 0;
        // Any exception from the save removes the scratch file before passing the exception on.
        try {
            checksum = FTest->SaveToFile(scratch, 0);
        } catch (...) {
            QFile::remove(scratch);
            throw;
        }
        QFile::remove(scratch);
        // The result is 1 when the saved checksum differs from ProtocolChecksum and 2 when it
        // matches.
        modalResult = checksum != FTest->ProtocolChecksum ? 1 : 2;
    } catch (const ETAMRIXERROR& error) {
        // Any error in the checks or the save is shown and the editor closes with 2. The function
        // still returns true.
        Ask(QString(), error.Message(), 48);
        modalResult = 2;
    }
    return true;
}
