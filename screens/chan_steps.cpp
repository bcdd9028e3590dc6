// The side window's step pages: the step list, its visibility, sequencer and
// results per run, the stimulus and acquisition dialogs, new and deleted
// steps, and the print region of the step.
#include "screens/chan_form.h"

#include "core/conversions.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "touchkit/drawn_list.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "touchkit/graph.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

namespace {
// A test holds at most this many steps.
constexpr int kMaxSteps = 36;
}  // namespace

// Builds the steps page and the print region page. Each handler reads test_ when it is pushed, not
// when it is built, and returns quietly when there is no test or step.
void TChanForm::BuildStepPages() {
    QWidget* page = Page(pgSteps);
    StepsCombo = MakeDrawnList(page, "StepsCombo", QRect(6, 6, 250, 34));
    // Rows are drawn from StepItemLook, so they show the step's number, description and
    // visibility, not the combo's item text.
    StepsCombo->SetPainter([this](QPainter& painter, const QRect& rect, int index, bool selected) {
        PaintStepItem(painter, rect, StepItemLook(index), selected);
    });
    StepsCombo->OnChoose = [this](int index) {
        if (test_) test_->SelectStep(index);
    };
    StepEnabledRadio = MakeSwitch(page, "StepEnabledRadio", QStringLiteral("Visible"), 6, 48);
    StepEnabledRadio->OnPush = [this](QObject*) {
        TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
        if (!step) return;
        // A raised switch sets sfDisplayDisabled. The list and the whole graph are repainted so
        // the change shows at once.
        step->SetFlag(sfDisplayDisabled, !StepEnabledRadio->GetDown());
        StepsCombo->update();
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    };
    StepSequencerCombo = MakeChoice(page, "StepSequencerCombo", QStringLiteral("Sequencer"), QRect(6, 112, 120, 34));
    StepSequencerCombo->OnChange = [this](QObject*) {
        if (!test_) return;
        // The sequencer is stored on the test, not on the step, and the test record is marked
        // modified.
        test_->StepSequencer = StepSequencerCombo->GetItemIndex();
        test_->TRECORDCLASS::SetModified(true);
    };
    StepTotalResultsCombo =
        MakeChoice(page, "StepTotalResultsCombo", QStringLiteral("Results per run"), QRect(136, 112, 120, 34));
    StepTotalResultsCombo->OnChange = [this](QObject*) {
        TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
        if (!step) return;
        // Text that is not a number stores 1; for example "abc" gives ResultsPerRun 1.
        step->ResultsPerRun = TextToIntDef(StepTotalResultsCombo->GetText(), 1);
        step->TRECORDCLASS::SetModified(true);
    };
    StepStimulusButton =
        MakeTouchButton(page, "StepStimulusButton", QStringLiteral("Stimulator"), QRect(6, 154, 120, 40));
    StepAcquisitionButton =
        MakeTouchButton(page, "StepAcquisitionButton", QStringLiteral("Acquisition"), QRect(136, 154, 120, 40));
    StepnewButton = MakeTouchButton(page, "StepnewButton", QStringLiteral("New"), QRect(6, 200, 80, 40));
    StepDeleteStepButton =
        MakeTouchButton(page, "StepDeleteStepButton", QStringLiteral("Delete"), QRect(90, 200, 80, 40));
    StepPrintRegionButton =
        MakeTouchButton(page, "StepPrintRegionButton", QStringLiteral("Clip"), QRect(174, 200, 82, 40));
    StepStimulusButton->OnPush = [this](QObject*) { StimulusPush(); };
    StepAcquisitionButton->OnPush = [this](QObject*) { AcquisitionPush(); };
    StepnewButton->OnPush = [this](QObject*) { NewStepPush(); };
    StepDeleteStepButton->OnPush = [this](QObject*) { DeleteStepPush(); };
    // Clip only switches to the print region page; the values are changed there by RegionPush.
    StepPrintRegionButton->OnPush = [this](QObject*) { ShowPage(pgPrintRegion); };

    page = Page(pgPrintRegion);
    MakeCaption(page, QStringLiteral("Start (ms)"), QRect(6, 6, 120, 18));
    StepPrintStartPanel = MakeReadout(page, "StepPrintStartPanel", QRect(6, 24, 120, 30));
    MakeCaption(page, QStringLiteral("Range (ms)"), QRect(136, 6, 120, 18));
    StepPrintRangePanel = MakeReadout(page, "StepPrintRangePanel", QRect(136, 24, 120, 30));
    // All four region buttons share one handler, which tells them apart by the sender.
    auto region = [this](TTouchButton* sender) { RegionPush(sender); };
    regionleftButton = RepeatButton(page, "regionleftButton", QStringLiteral("◄ Start"), QRect(6, 70, 120, 44), region);
    RegionRightButton =
        RepeatButton(page, "RegionRightButton", QStringLiteral("Start ►"), QRect(136, 70, 120, 44), region);
    regionContractButton =
        RepeatButton(page, "regionContractButton", QStringLiteral("Range -"), QRect(6, 120, 120, 44), region);
    regionExpandButton =
        RepeatButton(page, "regionExpandButton", QStringLiteral("Range +"), QRect(136, 120, 120, 44), region);
    RegionReturnButton =
        MakeTouchButton(page, "RegionReturnButton", QStringLiteral("Return"), QRect(136, 250, 120, 44));
    RegionReturnButton->OnPush = [this](QObject*) { ShowPage(pgSteps); };
}

// The shown number is one-based: index 0 gives 1. With no test or no step, only the number is set
// and the look keeps its defaults.
TStepItemLook TChanForm::StepItemLook(int index) const {
    TStepItemLook look;
    look.number = index + 1;
    const TSTEPCLASS* step = test_ ? test_->GetStep(index) : nullptr;
    if (!step) return look;
    look.description = step->Description;
    look.visible = !step->GetFlag(sfDisplayDisabled);
    return look;
}

// ---------------------------------------------------------------- refresh

void TChanForm::UpdateStepPage() {
    // With no test or no step every control keeps its old state.
    if (!test_) return;
    TSTEPCLASS* step = test_->GetStep(-1);
    if (!step) return;
    const int steps = test_->StepCount();
    // 1.
    currentStep_ = test_->CurrentStep;
    // The Visible switch and the sequencer are only enabled when the test has more than one step.
    StepEnabledRadio->SetEnabled(steps > 1);
    StepSequencerCombo->SetEnabled(steps > 1);
    // Rows are added or removed first, because setItemText only works on rows that already exist.
    StepsCombo->SetItemCount(steps);
    for (int i = 0; i < steps; ++i) StepsCombo->setItemText(i, test_->GetStep(i)->Description);
    StepsCombo->setCurrentIndex(currentStep_);
    StepEnabledRadio->SetDown(!step->GetFlag(sfDisplayDisabled));
    StepPrintStartPanel->SetCaption(QString::number(step->PrintStart));
    StepPrintRangePanel->SetCaption(QString::number(step->PrintRange));
    StepTotalResultsCombo->SetText(QString::number(step->ResultsPerRun));
    ChansCombo->SetItemCount(step->ChannelCount());
    for (int c = 0; c < step->ChannelCount(); ++c) ChansCombo->setItemText(c, step->GetChannel(c)->Description);
    ChansCombo->setCurrentIndex(test_->CurrentChannel);
    shownChannel_ = -1;

    // 2. The marker lists.
    QStringList all, measured;
    // `all` takes every marker name; `measured` leaves out markers flagged mfLabel.
    for (const auto& marker : step->Markers()) {
        all << marker->Name;
        if (!marker->GetFlag(mfLabel)) measured << marker->Name;
    }
    // Each items string is the names joined by '|' with this descriptor appended last; for
    // example, markers A and B give "A|B|" followed by the descriptor.
    const QString descriptor = QStringLiteral("SANU:0:40:0:0:0:0");
    // With no markers, all three fields offer only the descriptor, with no item chosen and no
    // text.
    if (all.isEmpty()) {
        for (TTouchEdit* field : {MarkNameCombo, ModRelAmpCombo, ModRelPeriodCombo}) {
            field->SetItemsString(descriptor);
            field->SetItemIndex(-1);
            field->SetText(QString());
        }
    } else {
        MarkNameCombo->SetItemsString(all.join(QLatin1Char('|')) + QLatin1Char('|') + descriptor);
        // The marker name field starts on the first marker.
        MarkNameCombo->SetItemIndex(0);
        for (TTouchEdit* field : {ModRelAmpCombo, ModRelPeriodCombo}) {
            // The relative fields offer only measured markers, or the descriptor alone when every
            // marker is a label.
            field->SetItemsString(measured.isEmpty() ? descriptor
                                                     : measured.join(QLatin1Char('|')) + QLatin1Char('|') + descriptor);
            field->SetItemIndex(-1);
            field->SetText(QString());
        }
        // The buttons are enabled first: enabling raises a button that
        // stays down, and the choice shows the marker's visibility.
        MarkSetEnabled();
        MarkChoose();
    }
    // The else branch has already called MarkSetEnabled, so this call covers only the case with no
    // markers.
    if (all.isEmpty()) MarkSetEnabled();

    // 3. The step controls.
    const bool several = steps > 1;
    // With one step, stepping and deleting are disabled on both this page and the main screen.
    StepsCombo->setEnabled(several);
    for (TTouchButton* button : {NextStepButton, StepDeleteStepButton, screen_.NextStepButton, screen_.LastStepButton})
        button->SetEnabled(several);
    EnableToggle(StepsAllButton, several);

    // 4.
    if (steps >= kMaxSteps)
        StepnewButton->SetEnabled(false);
    else if (module_.State().VepErgKind)
        StepnewButton->SetEnabled(true);
}

// ---------------------------------------------------------------- dialogs

void TChanForm::StimulusPush() {
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    if (!step) return;
    // The button box stays locked while the modal dialog is open and is unlocked when it returns.
    // A dialog result of 1 ends with SelectStep(-2), the same call that new and deleted steps end
    // with.
    LockButtonBox(module_.State(), true);
    if (step->EditStimulus(DialogFlags(step->GetChannel(0)) + 256) == 1) test_->SelectStep(-2);
    LockButtonBox(module_.State(), false);
}

void TChanForm::AcquisitionPush() {
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    if (!step) return;
    LockButtonBox(module_.State(), true);
    // The acquisition dialog takes channel 0's DialogFlags without the 256 that the stimulus
    // dialog adds.
    if (step->ShowAcquisitionDialog(DialogFlags(step->GetChannel(0))) == 1) test_->SelectStep(-2);
    LockButtonBox(module_.State(), false);
}

// ---------------------------------------------------------------- new and deleted steps

void TChanForm::NewStepPush() {
    // Nothing happens when there is no test or EditingAllowed refuses.
    if (!test_ || !EditingAllowed()) return;
    TEngineDialogs& dialogs = module_.Context().Dialogs();
    // The limit is checked here as well as in UpdateStepPage, which disables New once a test
    // reaches kMaxSteps.
    if (test_->StepCount() >= kMaxSteps) {
        dialogs.MessageBox(QString(), QStringLiteral("Maximum number of steps have been created"), 48);
        return;
    }
    // The step is only created when the message box returns 6.
    if (dialogs.MessageBox(QString(), QStringLiteral("Do you want to create a new step based on the current step"),
                           36) != 6)
        return;
    TSTEPCLASS* current = test_->GetStep(-1);
    TSTEPCLASS* added = test_->AddStep();
    // The new step copies the step returned by GetStep(-1) when there is one; otherwise it stays
    // as AddStep made it.
    if (current) added->Assign(*current);
    // Named anew by what sets the steps apart, as in the protocol editor.
    test_->UpdateAutoDescriptions();
    test_->SelectStep(-2);
}

void TChanForm::DeleteStepPush() {
    // A test with one step keeps it, so deleting never leaves a test without steps.
    if (!test_ || !EditingAllowed() || test_->StepCount() < 2) return;
    TSTEPCLASS* step = test_->GetStep(-1);
    const TCHANCLASS* first = step ? step->GetChannel(0) : nullptr;
    // The question is asked only when channel 0 of the step has results; without results the step
    // is deleted without asking.
    if (first && first->HasResults() &&
        module_.Context().Dialogs().MessageBox(
            QString(), QStringLiteral("Are you sure you want to delete all results for all channels"), 36) != 6)
        return;
    // Results are deleted before the step at CurrentStep is removed. The remaining steps are then
    // renamed and selected again.
    test_->DeleteResults(-2);
    test_->DeleteStep(test_->CurrentStep);
    test_->UpdateAutoDescriptions();
    test_->SelectStep(-2);
}

// ---------------------------------------------------------------- print region

void TChanForm::RegionPush(TTouchButton* sender) {
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    if (!step) return;
    // Every push moves by repeatStep_. For example, with repeatStep_ 10 and PrintStart 100, "◄
    // Start" gives 90.
    const int32_t by = repeatStep_;
    if (sender == regionleftButton)
        step->PrintStart -= by;
    else if (sender == RegionRightButton)
        step->PrintStart += by;
    else if (sender == regionContractButton)
        step->PrintRange -= by;
    else if (sender == regionExpandButton)
        step->PrintRange += by;
    // Only the range is clamped, at 0: contracting a range of 5 by 10 leaves 0.
    if (step->PrintRange < 0) step->PrintRange = 0;
    step->TRECORDCLASS::SetModified(true);
    // The graph's x window runs from start to start plus range; for example, 90 and 50 show 90 to
    // 140.
    if (TGraph* graph = screen_.Graph()) graph->SetXWindow(step->PrintStart, step->PrintStart + step->PrintRange);
    StepPrintStartPanel->SetCaption(QString::number(step->PrintStart));
    StepPrintRangePanel->SetCaption(QString::number(step->PrintRange));
}
