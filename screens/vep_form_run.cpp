// The running-test screen's run operations: the engine's command bits, run,
// preview, pause and stop with their button states, the eye and pupil
// questions, the read-outs and the status message.
#include "screens/vep_form.h"

#include "core/conversions.h"
#include "core/number_text.h"
#include "engine/engine_context.h"
#include "engine/enter_eye_form.h"
#include "engine/enter_value_form.h"
#include "engine/test_model.h"
#include "screens/chan_form.h"
#include "screens/screen_parts.h"
#include "touchkit/drawn_list.h"
#include "screens/test_method_module.h"
#include "screens/trigger_led.h"
#include "touchkit/cell_table.h"
#include "touchkit/graph.h"
#include "touchkit/led_gauge.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"

#include <QLabel>
#include <QTimer>

namespace {
// The status message's colour between blinks.
const QColor kSilver(0xC0, 0xC0, 0xC0);
}  // namespace

// ---------------------------------------------------------------- command bits

void TVEPForm::EngineNotify(int32_t bits) {
    // The command bits are handled first; bit 2 then stops whatever run the commands left.
    HandleCommands(bits);
    if (bits & 2) StopRun();
}

void TVEPForm::HandleCommands(int32_t bits) {
    // A zero or negative word is ignored, as is every word while runs are not allowed or no test
    // is shown.
    if (bits <= 0 || !State().RunAllowed || !Test()) return;
    // Each action may replace the shown test: it is looked up again each time.
    const int32_t state = Test()->RunState;
    if (bits & 1) StartRun();
    if (bits & 4) PauseRun();
    if ((bits & 8) && (state == 3 || state == 1)) StartRun();
    // Bit 16 deletes the results (argument -4) only on an idle test that has new results stored.
    if ((bits & 16) && state == 0 && Test() && Test()->NewResultsStored) Test()->DeleteResults(-4);
    // Bit 32 skips to the next step during a run (state 2) and selects the next step otherwise.
    if ((bits & 32) && Test()) {
        if (state == 2)
            Test()->SkipToNextStep();
        else
            Test()->SelectStep(Test()->CurrentStep + 1);
    }
    if ((bits & 128) && state != 2 && Test()) {
        TTESTCLASS* test = Test();
        // Bit 128 steps back and wraps round: from step 0 of 5 it selects step 4.
        test->SelectStep(test->CurrentStep > 0 ? test->CurrentStep - 1 : test->StepCount() - 1);
    }
    if (bits & 64) StartPreview();
}

// ---------------------------------------------------------------- run operations

void TVEPForm::EnableStepButtons(bool unlessManual) {
    const TTESTCLASS* test = Test();
    // The step buttons need at least two steps; with unlessManual they also need a nonzero
    // StepSequencer, so 3 steps with StepSequencer 0 leave them disabled.
    bool next = test && test->StepCount() > 1;
    if (unlessManual) next = next && test->StepSequencer != 0;
    NextStepButton->SetEnabled(next);
    LastStepButton->SetEnabled(next);
}

void TVEPForm::LockSideEditing() {
    if (!side_) return;
    TChanForm& side = *side_;
    // Run and preview both call this: cursor zero is cleared on the button and on the graph, and
    // step and marker editing stays disabled until StopRun enables part of it again.
    side.CursorZeroButton->SetDown(false);
    for (TTouchButton* button :
         {side.NextStepButton, side.StepnewButton, side.StepAcquisitionButton, side.StepStimulusButton,
          side.StepDeleteStepButton, side.MarkNewButton, side.MarkModifyButton, side.MarkDeleteButton})
        button->SetEnabled(false);
    side.StepsCombo->setEnabled(false);
    if (graph_) graph_->SetCursorZero(false);
}

void TVEPForm::StartRun() {
    TTESTCLASS* test = Test();
    if (!test) return;
    TTestMethodState& state = State();

    // 1. Resuming a paused run.
    if (test->RunState == 3) {
        // Resuming skips the Run button check and every question below.
        RunButton->SetEnabled(false);
        PauseButton->SetEnabled(true);
        EnableStepButtons(true);
        test->Resume();
        return;
    }
    // 2.
    if (!RunButton->GetEnabled()) return;
    // 3. A reviewed test that was changed starts again from its protocol.
    if (reviewing_ && test->IsModified()) {
        // An answer of 2 abandons the run; otherwise the old results go and the test is no longer
        // treated as reviewed or merged.
        if (SaveTestQuery() == 2) return;
        test->ClearResults();
        state.TransferRecord.SetInteger(TTESTRECORD::FromNormal, 0);
        reviewing_ = false;
        merged_ = false;
    }
    // 4. Every EOG run starts on a fresh test.
    if (!state.VepErgKind && test->IsModified() && test->HasResults()) {
        const int32_t answer = SaveTestQuery();
        // An answer of 6 clears the modified flag before the reload; 2 abandons the run.
        if (answer == 6) test->SetModified(false);
        if (answer == 2) return;
        state.TransferRecord.SetInteger(TTESTRECORD::FromNormal, 0);
        // LoadTest deletes the old test, so the display is cleared and the pointer is fetched
        // again.
        LoadTest(state.TransferRecord, 0x140);
        if (table_) table_->Clear();
        if (graph_) graph_->Redraw(-1, 1);
        test = Test();
        if (!test) return;
    }
    // 5. The pupil sizes, asked once per test.
    if (test->GetFlag(tfAskPupilSize)) {
        MeasurePupils();
        test->SetFlag(tfAskPupilSize, false);
    }
    // 6.
    if (test->GetFlag(tfSequentialEyeTest)) AskEyeToTest();
    // 7.
    if (!test->Start()) return;
    // 8. Editing is locked while the run goes on.
    LockSideEditing();
    // Reached only when Start succeeds; a failed start leaves every button as it was.
    SetButtons({ExitButton, ImpedanceButton, RunButton, previewButton, PrintButton, ExportButton, LoadButton,
                AnalysisButton, NoteButton, LastStepButton},
               false);
    SetButtons({StopButton, PauseButton}, true);
}

void TVEPForm::MeasurePupils() {
    TTESTCLASS* test = Test();
    TEnterValueForm form(this);
    form.setWindowTitle(QStringLiteral("Enter Patient Pupil Size"));
    LockButtonBox(State(), true);
    form.exec();
    LockButtonBox(State(), false);
    // Both entries are read whatever the dialog's answer, each converted by TextToFloatDef with 0.
    test->SetPupilSize(0, TextToFloatDef(form.GetValue(0), 0));
    test->SetPupilSize(1, TextToFloatDef(form.GetValue(1), 0));
}

void TVEPForm::AskEyeToTest() {
    TTESTCLASS* test = Test();
    TSTEPCLASS* step = test ? test->GetStep(-1) : nullptr;
    if (!step) return;
    TEnterEyeForm form(this);
    form.setWindowTitle(QStringLiteral("Eye to Test Next"));
    // The choices come from the method parameter line named Channel Eye Tested; the first
    // channel's eye is preselected and the text cannot be edited.
    form.EyeCombo->SetItemsString(Context().Host().MethodParameters().FindLine(QStringLiteral("Channel Eye Tested")));
    if (const TCHANCLASS* first = step->GetChannel(0)) form.EyeCombo->SetItemIndex(first->Eye);
    form.EyeCombo->DisableEdit = true;
    LockButtonBox(State(), true);
    form.exec();
    LockButtonBox(State(), false);

    const int32_t eye = form.EyeCombo->GetItemIndex();
    // Eye index 1 is the only one the two tfSequentialOD flags act on.
    const bool secondInput = eye == 1 && test->GetFlag(tfSequentialODChannel2);
    const bool inverted = eye == 1 && test->GetFlag(tfSequentialODInverted);
    // Every channel takes the chosen eye; cfInverted is set for eye 1 with tfSequentialODInverted
    // and cleared in every other case.
    for (const auto& channel : step->Channels()) {
        channel->Eye = eye;
        channel->SetFlag(cfInverted, inverted);
    }
    // Only a single-channel step is switched between inputs: virtual with VirtualWord 1, which
    // MeasureImpedance turns into input 1, or not virtual with 0.
    if (step->ChannelCount() == 1) {
        TCHANCLASS* only = step->GetChannel(0);
        only->SetFlag(cfVirtual, secondInput);
        only->VirtualWord = secondInput ? 1 : 0;
    }
    ShowChannel();
}

void TVEPForm::StartPreview() {
    TTESTCLASS* test = Test();
    // A preview starts only from state 0, with StopButton enabled to end it.
    if (!test || test->RunState != 0) return;
    LockSideEditing();
    SetButtons({ExitButton, ImpedanceButton, LastStepButton, NextStepButton, previewButton, PauseButton, PrintButton,
                ExportButton, AnalysisButton, LoadButton, NoteButton},
               false);
    StopButton->SetEnabled(true);
    test->Preview();
}

void TVEPForm::PauseRun() {
    TTESTCLASS* test = Test();
    // Pausing acts only in state 2; Run is enabled again because StartRun resumes a test in state
    // 3.
    if (!test || test->RunState != 2) return;
    test->Pause();
    RunButton->SetEnabled(true);
    SetButtons({PauseButton, NextStepButton, LastStepButton}, false);
}

void TVEPForm::StopRun() {
    TTESTCLASS* test = Test();
    // Stopping acts in states 1 to 4 and does nothing on an idle test.
    if (!test || test->RunState < 1 || test->RunState > 4) return;
    test->Stop();
    // Passing false enables the step buttons for any test of two or more steps, whatever its
    // sequencer.
    EnableStepButtons(false);
    SetButtons({ImpedanceButton, RunButton, previewButton, PrintButton, ExportButton, LoadButton, NoteButton,
                ExitButton, AnalysisButton},
               true);
    SetButtons({PauseButton, StopButton}, false);
    if (side_) {
        side_->StepStimulusButton->SetEnabled(true);
        side_->StepAcquisitionButton->SetEnabled(true);
        side_->UpdateStepPage();
    }
    // No bits set puts the indicator back to its resting olive.
    SetTriggerLed(0);
}

// ---------------------------------------------------------------- the engine's refreshes

void TVEPForm::UpdateStep() {
    // Each refresh also runs the ones below it: step, then channel, then result and the progress
    // read-outs.
    if (side_) side_->UpdateStepPage();
    ShowStep();
    UpdateChannel();
}

void TVEPForm::UpdateChannel() {
    if (side_) side_->UpdateChannelPage();
    ShowChannel();
    UpdateResult();
}

void TVEPForm::UpdateResult() {
    if (side_) side_->UpdateResultPage();
    UpdateProgress();
}

void TVEPForm::ShowStep() {
    const TTESTCLASS* test = Test();
    const TSTEPCLASS* step = test ? test->GetStep(-1) : nullptr;
    if (!step) return;
    StepNumberPanel->SetCaption(QStringLiteral("%1/%2").arg(test->CurrentStep + 1).arg(test->StepCount()));
    Stepnamepanel->SetCaption(step->Description);
}

void TVEPForm::ShowChannel() {
    const TTESTCLASS* test = Test();
    const TSTEPCLASS* step = test ? test->GetStep(-1) : nullptr;
    const TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    if (!channel) return;
    ChannelNumberPanel->SetCaption(QStringLiteral("%1/%2").arg(test->CurrentChannel + 1).arg(step->ChannelCount()));
    ChannelNamePanel->SetCaption(channel->Description);
    ChannelEyePanel->SetCaption(State().EyeName(channel->Eye));
    ChannelNotchImage->setVisible(channel->LineFilter);
}

TVEPForm::TReadouts TVEPForm::Readouts() const {
    TReadouts out;
    const TTESTCLASS* test = Test();
    const TSTEPCLASS* step = test ? test->GetStep(-1) : nullptr;
    const TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    // With no channel every field stays empty, and UpdateProgress then changes nothing.
    if (!channel) return out;
    const int32_t results = channel->ResultCount();
    // The current result is clamped into range: CurrentResult 7 with 3 results shows 3/3, and no
    // results shows 0/0.
    const int32_t current = results > 0 ? std::clamp(channel->CurrentResult, 0, results - 1) : -1;
    out.result = QStringLiteral("%1/%2").arg(current + 1).arg(results);
    const int32_t state = test->RunState;
    // An idle test shows the chosen result's trials with a full gauge (1000), or Progress with an
    // empty gauge when there are no results.
    if (state == 0) {
        if (results == 0) {
            out.gauge = QStringLiteral("Progress");
            out.position = 0;
            return out;
        }
        const TRESULTCLASS* result = channel->GetResult(current);
        out.gauge = QStringLiteral("Trials:%1 (%2)").arg(result->TrialsInResult).arg(result->TrialsRejected);
        out.position = 1000;
        out.cursorSet = true;
        // With Progresspanel down the cursor line shows the offset-corrected pre-trigger time and
        // mean value, each divided by 1000 and passed to FormatGeneral with 3; otherwise it shows
        // the recording date and time, with the eye's name unless Eye is 3.
        if (Progresspanel->GetDown()) {
            out.cursor = FormatGeneral((result->PreTriggerTime - static_cast<double>(result->XOffset)) / 1000, 3) +
                         QStringLiteral("ms,") +
                         FormatGeneral((result->MeanValue - static_cast<double>(result->YOffset)) / 1000, 3) +
                         QStringLiteral("µV");
        } else {
            out.cursor = DateToText(result->TimeRecorded) + QLatin1Char(' ') + TimeToText(result->TimeRecorded);
            if (result->Eye != 3) out.cursor += QStringLiteral(" (%1)").arg(State().EyeName(result->Eye));
        }
        return out;
    }
    // State 1 fills only the result text, so the gauge and cursor panels keep what they showed.
    if (state == 1) return out;
    const TRESULTCLASS* running = test->GetRunResult(test->CurrentStep, test->CurrentChannel);
    if (!running) return out;
    const int32_t accepted = running->TrialCount();
    // The target is at least 1, so a zero TrialsPerResult cannot divide by zero, and the product
    // is taken in 64 bits: 25 accepted of 100 gives 250, while the text still shows the unclamped
    // TrialsPerResult.
    const int32_t target = std::max(step->TrialsPerResult, 1);
    out.position = static_cast<int32_t>(int64_t{accepted} * 1000 / target);
    out.gauge = QStringLiteral("%1 of %2 (%3)").arg(accepted).arg(step->TrialsPerResult).arg(running->TrialsRejected);
    out.cursorSet = true;
    return out;
}

void TVEPForm::UpdateProgress() {
    const TTESTCLASS* test = Test();
    if (!test) return;
    const TReadouts readouts = Readouts();
    if (readouts.result.isEmpty()) return;
    ResultCurrentpanel->SetCaption(readouts.result);
    if (test->RunState == 1) return;
    if (!readouts.gauge.isEmpty()) {
        GaugePanel->SetCaption(readouts.gauge);
        LEDGAUGE->setPosition(readouts.position);
    }
    if (readouts.cursorSet) ChannelCursorPanel->SetCaption(readouts.cursor);
}

// ---------------------------------------------------------------- indicator and status

void TVEPForm::SetTriggerLed(int32_t bits) {
    QColor colour(0x80, 0x80, 0x00);  // olive: at rest
    // The highest set bit wins: bits 4 and 2 together give yellow.
    if (bits & 8)
        colour = Qt::blue;
    else if (bits & 4)
        colour = Qt::yellow;
    else if (bits & 2)
        colour = Qt::red;
    else if (bits & 1)
        colour = Qt::green;
    TriggerLed->SetColour(colour);
}

void TVEPForm::ShowStatus(const QString& text, int32_t colour, bool blink) {
    // Clearing limitsShown_ makes the next ShowMissingLimits call write its note again even when
    // the note is unchanged.
    limitsShown_.clear();
    statusColour_ = ColorFromBgr(static_cast<uint32_t>(colour));
    StatusMessagepanel->SetColor(statusColour_);
    // Empty text shows the last message again, in the new colour.
    const QString shown = text.isEmpty() ? lastStatus_ : text;
    StatusMessagepanel->SetCaption(shown);
    lastStatus_ = shown;
    if (blink) {
        Timer->setInterval(500);
        Timer->start();
    } else {
        Timer->stop();
    }
    // The phase starts true, so BlinkStatus alternates the status colour and silver, beginning
    // with the status colour.
    blinkPhase_ = blink;
}

void TVEPForm::ShowMissingLimits(const void* table, const QString& note) {
    if (table != table_ || !table_) return;
    // A note shows only while the table is hidden, on one line; an unchanged note is not written
    // again, and an empty one puts the last status message back.
    const QString shown = table_->isHidden() ? QString(note).replace(QLatin1Char('\n'), QLatin1Char(' ')) : QString();
    if (shown == limitsShown_) return;
    limitsShown_ = shown;
    StatusMessagepanel->SetCaption(shown.isEmpty() ? lastStatus_ : shown);
}

void TVEPForm::BlinkStatus() {
    StatusMessagepanel->SetColor(blinkPhase_ ? statusColour_ : kSilver);
    blinkPhase_ = !blinkPhase_;
}

void TVEPForm::ShowCursorText(const QString& text) { CursorPanel->SetCaption(text); }

void TVEPForm::NotesChanged() {}
