// The side window's result pages: choosing, colouring, hiding, averaging,
// commenting, shifting and deleting results, and browsing and deleting the
// trials of the current result.
#include "screens/chan_form.h"

#include "core/conversions.h"
#include "core/date_time.h"
#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "screens/drawn_list.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "touchkit/graph.h"
#include "touchkit/led_gauge.h"
#include "touchkit/touch_button.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"
#include "touchkit/touch_panel.h"
#include "touchkit/touch_radio.h"

#include <cstdlib>

namespace {
// Result shift kinds, the tags of the buttons of page 12.
enum { kShiftUp = 0, kShiftDown = 1, kShiftLeft = 2, kShiftRight = 3, kShiftReset = 4 };
}  // namespace

// Builds the three result pages: the result page itself, the page reached through "More...", and
// the trials page. Button handlers read the toggle buttons' down state at push time, so they use
// the state the push has just set.
void TChanForm::BuildResultPages() {
    QWidget* page = Page(pgResult);
    ResultCombo = MakeDrawnList(page, "ResultCombo", QRect(6, 6, 160, 40));
    ResultCombo->SetPainter([this](QPainter& painter, const QRect& rect, int index, bool selected) {
        PaintResultItem(painter, rect, ResultItemLook(index), selected);
    });
    ResultCombo->OnChoose = [this](int index) { SelectResult(index); };
    ResultColorCombo = MakeDrawnList(page, "ResultColorCombo", QRect(172, 6, 84, 40));
    ResultColorCombo->SetPainter([this](QPainter& painter, const QRect& rect, int index, bool selected) {
        PaintColourItem(painter, rect, ResultColorCombo->ItemText(index), selected);
    });
    ResultColorCombo->OnChoose = [this](int index) { ResultColourChoose(index); };
    ResultEnabledButton =
        MakeToggleButton(page, "ResultEnabledButton", QStringLiteral("Visible"), QRect(6, 54, 80, 40));
    ResultMarkOnlyButton =
        MakeToggleButton(page, "ResultMarkOnlyButton", QStringLiteral("Mark One Only"), QRect(90, 54, 80, 40));
    ResultAllChansButton =
        MakeToggleButton(page, "ResultAllChansButton", QStringLiteral("Chans"), QRect(174, 54, 82, 40));
    // Starts with "Chans" down, so result choice, colour, visibility, eye and shifts apply to
    // every channel of the current step until the user raises it.
    ResultAllChansButton->SetDown(true);
    ResultTrialsButton =
        MakeTouchButton(page, "ResultTrialsButton", QStringLiteral("Show Trials"), QRect(6, 100, 120, 40));
    ResultAverageButton =
        MakeTouchButton(page, "ResultAverageButton", QStringLiteral("Average"), QRect(136, 100, 120, 40));
    ResultCommentButton =
        MakeTouchButton(page, "ResultCommentButton", QStringLiteral("Add Note"), QRect(6, 146, 120, 40));
    ResultDeleteButton =
        MakeTouchButton(page, "ResultDeleteButton", QStringLiteral("Delete"), QRect(136, 146, 120, 40));
    ResultMoreButton = MakeTouchButton(page, "ResultMoreButton", QStringLiteral("More..."), QRect(136, 250, 120, 44));
    ResultEnabledButton->OnPush = [this](QObject*) { ResultEnabledPush(); };
    // Sets the test flag to the button's state and redraws every channel, because the flag affects
    // how markers are drawn across the whole graph.
    ResultMarkOnlyButton->OnPush = [this](QObject*) {
        if (!test_) return;
        test_->SetFlag(tfCurrentMarkersOnly, ResultMarkOnlyButton->GetDown());
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    };
    ResultAllChansButton->OnPush = [this](QObject*) { ResultAllChansPush(); };
    // Entering the trials page sets trial display 1 and raises "Show all Trials", so the button
    // agrees with TrialShowAllPush, which maps raised to 1 and down to 2.
    ResultTrialsButton->OnPush = [this](QObject*) {
        if (!test_) return;
        test_->SetTrialDisplay(1);
        TrialShowAllButton->SetDown(false);
        ShowPage(pgTrials);
    };
    ResultAverageButton->OnPush = [this](QObject*) {
        if (test_) test_->AverageResults();
    };
    // Passes the current channel's result index to the screen's user-message handler, then
    // repaints the list so the row's comment mark, which depends on a non-empty Description, can
    // change.
    ResultCommentButton->OnPush = [this](QObject*) {
        const TCHANCLASS* channel = test_ && test_->GetStep(-1) ? test_->GetStep(-1)->GetChannel(-1) : nullptr;
        if (!channel) return;
        screen_.HandleUserMessage(2, channel->CurrentResult);
        ResultCombo->update();
    };
    ResultDeleteButton->OnPush = [this](QObject*) { ResultDeletePush(); };
    ResultMoreButton->OnPush = [this](QObject*) { ShowPage(pgMoreResults); };

    page = Page(pgMoreResults);
    auto shift = [this](TTouchButton* sender) { ResultShiftPush(sender); };
    // All four shift buttons share one handler, and ResultShiftPush tells them apart by comparing
    // the sender with each button.
    ResultUpButton = RepeatButton(page, "ResultUpButton", QStringLiteral("Result Up"), QRect(6, 10, 120, 44), shift);
    ResultDownButton =
        RepeatButton(page, "ResultDownButton", QStringLiteral("Result down"), QRect(136, 10, 120, 44), shift);
    ResultLeftButton = RepeatButton(page, "ResultLeftButton", QStringLiteral("Left"), QRect(6, 60, 120, 44), shift);
    ResultRightButton =
        RepeatButton(page, "ResultRightButton", QStringLiteral("Right"), QRect(136, 60, 120, 44), shift);
    ResultZeroButton = MakeTouchButton(page, "ResultZeroButton", QStringLiteral("Reset Zero"), QRect(6, 110, 120, 44));
    // The reset button is a plain button, not a repeat button. ResultShiftPush treats any sender
    // other than the four arrows as a reset, so this one falls into the reset branch.
    ResultZeroButton->OnPush = [this](QObject* sender) { ResultShiftPush(static_cast<TTouchButton*>(sender)); };
    ResultDisableMarksRadio = MakeSwitch(page, "ResultDisableMarksRadio", QStringLiteral("Not in Table"), 6, 166);
    ResultDisableMarksRadio->OnPush = [this](QObject*) { DisableMarksPush(); };
    ResultEyeCombo = MakeChoice(page, "ResultEyeCombo", QStringLiteral("Eye"), QRect(6, 226, 120, 34));
    ResultEyeCombo->OnChange = [this](QObject*) { ResultEyeChange(); };
    ResultReturnButton =
        MakeTouchButton(page, "ResultReturnButton", QStringLiteral("Return"), QRect(136, 250, 120, 44));
    ResultReturnButton->OnPush = [this](QObject*) { ShowPage(pgResult); };

    page = Page(pgTrials);
    MakeCaption(page, QStringLiteral("Trial"), QRect(6, 6, 60, 18));
    TrialCombo = MakeReadout(page, "TrialCombo", QRect(6, 24, 60, 30));
    MakeCaption(page, QStringLiteral("Date/Time"), QRect(72, 6, 120, 18));
    DateCombo = MakeReadout(page, "DateCombo", QRect(72, 24, 90, 30));
    TimeCombo = MakeReadout(page, "TimeCombo", QRect(166, 24, 90, 30));
    // The trial buttons step every channel's current result together; see TrialStep for the
    // wrap-around.
    TrialUpButton = RepeatButton(page, "TrialUpButton", QStringLiteral("Next Trial"), QRect(6, 66, 120, 44),
                                 [this](TTouchButton*) { TrialStep(true); });
    TrialDownButton = RepeatButton(page, "TrialDownButton", QStringLiteral("Last Trial"), QRect(136, 66, 120, 44),
                                   [this](TTouchButton*) { TrialStep(false); });
    TrialShowAllButton =
        MakeToggleButton(page, "TrialShowAllButton", QStringLiteral("Show all Trials"), QRect(6, 116, 120, 44));
    TrialDeleteButton =
        MakeTouchButton(page, "TrialDeleteButton", QStringLiteral("Delete Trial"), QRect(136, 116, 120, 44));
    TrialReturnButton = MakeTouchButton(page, "TrialReturnButton", QStringLiteral("Return"), QRect(136, 250, 120, 44));
    TrialShowAllButton->OnPush = [this](QObject*) { TrialShowAllPush(); };
    TrialDeleteButton->OnPush = [this](QObject*) { TrialDeletePush(); };
    TrialReturnButton->OnPush = [this](QObject*) { TrialReturnPush(); };
}

// ---------------------------------------------------------------- list rows

TResultItemLook TChanForm::ResultItemLook(int index) const {
    // Only the number is set before the early return, so a row drawn with no step or channel, or
    // with an index past the current channel's results, keeps the defaults of TResultItemLook for
    // every other field.
    TResultItemLook look;
    // Rows are shown one-based, so list index 0 is drawn as result 1.
    look.number = index + 1;
    const TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    const TCHANCLASS* current = step ? step->GetChannel(-1) : nullptr;
    if (!current || index < 0 || index >= current->ResultCount()) return look;
    const TRESULTCLASS* own = current->GetResult(index);
    look.colour = ColorFromBgr(static_cast<uint32_t>(own->Colour));
    look.combined = own->Combined;
    look.comment = !own->Description.isEmpty();
    look.displayed = own->GetFlag(1);
    look.eyeName = module_.State().EyeName(own->Eye);
    // The three agreement marks start true and are ANDed over the channels below, so they stay
    // true when only the current channel is in scope.
    look.swatch = look.displayedAgree = look.eyeAgree = true;
    if (ResultAllChansButton->GetDown()) {
        for (const auto& channel : step->Channels()) {
            // A channel with fewer results than index has no result at that place and is skipped,
            // so it cannot break the agreement. The loop also visits the current channel, which
            // always agrees with itself.
            if (index >= channel->ResultCount()) continue;
            const TRESULTCLASS* other = channel->GetResult(index);
            look.swatch = look.swatch && other->Colour == own->Colour;
            look.displayedAgree = look.displayedAgree && other->GetFlag(1) == look.displayed;
            look.eyeAgree = look.eyeAgree && other->Eye == own->Eye;
        }
    }
    return look;
}

// ---------------------------------------------------------------- refresh

void TChanForm::UpdateResultPage() {
    // Rebuilds the result page from the current channel. With no step or channel the page is left
    // exactly as it was.
    const TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    const TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    if (!channel) return;
    const int results = channel->ResultCount();
    // The list: one item per result.
    ResultCombo->SetItemCount(results);
    // Keeps the selection inside the list, so a stale CurrentResult cannot point past the end. For
    // example, with 3 results and CurrentResult 5 the list shows index 2; with no results it shows
    // no selection.
    ResultCombo->setCurrentIndex(results > 0 ? std::clamp(channel->CurrentResult, 0, results - 1) : -1);
    ResultCombo->update();
    // The controls that need results, enabled before the values are shown
    // (enabling raises a button that stays down).
    const bool any = results > 0;
    for (TTouchButton* button : {ResultEnabledButton, ResultUpButton, ResultDownButton, ResultLeftButton,
                                 ResultRightButton, ResultZeroButton, ResultDeleteButton, ResultCommentButton})
        button->SetEnabled(any);
    ResultEyeCombo->SetEnabled(any);
    ResultColorCombo->setEnabled(any);
    ResultCombo->setEnabled(any);
    // Stepping and averaging need at least two results, so one result leaves these disabled while
    // the single-result controls above stay enabled.
    ResultnextButton->SetEnabled(results > 1);
    ResultAverageButton->SetEnabled(results > 1);
    // The current result's values.
    const TRESULTCLASS* result = results > 0 ? channel->GetResult(ResultCombo->currentIndex()) : nullptr;
    if (result) {
        const QString colour = QString::number(result->Colour);
        // Colour items hold the colour as decimal text, so the stored value is turned back into
        // text to find its row and to show it.
        ResultColorCombo->setCurrentIndex(ResultColorCombo->FindItem(colour));
        ResultColorCombo->SetShownText(colour);
        ResultEnabledButton->SetDown(result->GetFlag(1));
        ResultEyeCombo->SetItemIndex(result->Eye);
        ResultDisableMarksRadio->SetDown(result->GetFlag(2));
        ShowTrialInfo();
    }
    // Trials can be browsed when the result holds trials in memory or when its trials are swapped
    // out, even though the count is then zero.
    ResultTrialsButton->SetEnabled(result && (result->TrialCount() > 0 || result->TrialsSwappedOut()));
}

// Fills the trial readouts from the current result of the current channel.
void TChanForm::ShowTrialInfo() {
    const TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    const TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    if (!channel || !channel->HasResults()) return;
    const TRESULTCLASS* result = channel->GetResult(-1);
    // The trial number is shown one-based, so a CurrentTrial of -1 shows 0. In that case the date
    // and time readouts keep whatever they showed before.
    TrialCombo->SetCaption(QString::number(result->CurrentTrial + 1));
    if (const TTRIALCLASS* trial = result->CurrentTrial >= 0 ? result->GetTrial(-1) : nullptr) {
        const QDateTime when = DateTimeToQt(trial->TimeRecorded);
        DateCombo->SetCaption(DateToText(trial->TimeRecorded));
        // The time is shown down to milliseconds, because trials recorded in the same second could
        // not be told apart otherwise.
        TimeCombo->SetCaption(when.toString(QStringLiteral("hh:mm:ss:zzz")));
    }
}

// ---------------------------------------------------------------- choosing

std::vector<TCHANCLASS*> TChanForm::ResultChannels() const {
    // Returns the channels a result edit applies to: every channel of the current step when
    // "Chans" is down, otherwise only the current channel. It is empty when there is no step.
    std::vector<TCHANCLASS*> channels;
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    if (!step) return channels;
    if (ResultAllChansButton->GetDown()) {
        for (const auto& channel : step->Channels()) channels.push_back(channel.get());
    } else if (TCHANCLASS* current = step->GetChannel(-1)) {
        channels.push_back(current);
    }
    return channels;
}

void TChanForm::RedrawAfterResultChange(bool all) {
    TGraph* graph = screen_.Graph();
    if (!graph || !test_) return;
    // Redraws every channel (-1) when the change spanned all channels or when overlay mode is 2,
    // otherwise only the current channel.
    graph->Redraw(all || test_->OverlayMode == 2 ? -1 : test_->CurrentChannel, 1);
}

void TChanForm::SelectResult(int index) {
    if (!test_) return;
    // Each channel in scope selects the same result index. Channels with fewer results handle the
    // out-of-range index themselves.
    for (TCHANCLASS* channel : ResultChannels()) channel->SelectResult(index);
    TGraph* graph = screen_.Graph();
    // The newly selected result changes the trace, so a shown cursor is snapped back onto the
    // current channel's trace.
    if (graph && graph->CursorShown())
        graph->MoveCursor(test_->SnapToTrace(test_->CurrentChannel, graph->CursorPoint()));
    RedrawAfterResultChange(ResultAllChansButton->GetDown());
    screen_.UpdateResult();
}

void TChanForm::ResultAllChansPush() {
    if (!test_) return;
    // Pressing "Chans" down aligns every channel's result choice to the current channel's, so
    // later all-channel edits hit the same result number everywhere. Raising it changes nothing on
    // the channels.
    if (ResultAllChansButton->GetDown()) {
        const TCHANCLASS* current = test_->GetStep(-1) ? test_->GetStep(-1)->GetChannel(-1) : nullptr;
        if (current)
            for (const auto& channel : test_->GetStep(-1)->Channels()) channel->SelectResult(current->CurrentResult);
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    }
    // The page is refreshed in both cases, because the agreement marks in the list depend on this
    // button.
    UpdateResultPage();
}

void TChanForm::ResultColourChoose(int index) {
    if (!test_ || index < 0) return;
    // The chosen colour is parsed from the item's text; text that is not a number gives colour 0.
    const int32_t colour = TextToIntDef(ResultColorCombo->ItemText(index), 0);
    for (TCHANCLASS* channel : ResultChannels()) {
        if (!channel->HasResults()) continue;
        TRESULTCLASS* result = channel->GetResult(-1);
        result->Colour = colour;
        // The qualified call marks the result's record as modified, so the colour change is saved
        // with it.
        result->TRECORDCLASS::SetModified(true);
    }
    // Redraws every channel when "Chans" is down, otherwise only the current one, then repaints
    // the list so the row swatches follow.
    if (TGraph* graph = screen_.Graph()) graph->Redraw(ResultAllChansButton->GetDown() ? -1 : test_->CurrentChannel, 2);
    ResultCombo->update();
}

void TChanForm::ResultEnabledPush() {
    if (!test_) return;
    for (TCHANCLASS* channel : ResultChannels())
        if (channel->HasResults()) channel->GetResult(-1)->SetFlag(1, ResultEnabledButton->GetDown());
    RedrawAfterResultChange(ResultAllChansButton->GetDown());
    ResultCombo->update();
}

void TChanForm::ResultDeletePush() {
    const TCHANCLASS* channel = test_ && test_->GetStep(-1) ? test_->GetStep(-1)->GetChannel(-1) : nullptr;
    if (!channel || !channel->HasResults()) return;
    // Only the current channel's result index is used, and the deletion itself is done by the test
    // across all channels.
    const int32_t current = channel->CurrentResult;
    // The box answers with the button's place: 3 "Yes", 2 "Cancel", 1 "All".
    const int32_t answer = module_.Context().Dialogs().MessageBox(
        QString(),
        QStringLiteral("Are you really sure you want to delete result number %1 for all channels").arg(current + 1),
        47);
    // Answer 3 deletes only the current result number and answer 1 passes -2 to the test. Any
    // other answer, such as Cancel, deletes nothing.
    if (answer == 3)
        test_->DeleteResults(current);
    else if (answer == 1)
        test_->DeleteResults(-2);
}

void TChanForm::DisableMarksPush() {
    if (!test_) return;
    // Sets result flag 2 on each result in scope, then remeasures the whole test, because the
    // change can alter what is measured.
    for (TCHANCLASS* channel : ResultChannels())
        if (channel->HasResults()) channel->GetResult(-1)->SetFlag(2, ResultDisableMarksRadio->GetDown());
    test_->RemeasureAll();
    RedrawAfterResultChange(ResultAllChansButton->GetDown());
}

void TChanForm::ResultEyeChange() {
    if (!test_) return;
    for (TCHANCLASS* channel : ResultChannels()) {
        if (!channel->HasResults()) continue;
        TRESULTCLASS* result = channel->GetResult(-1);
        // The eye is stored as the choice list's item index. The whole test is remeasured
        // afterwards, because the eye can change the measurements.
        result->Eye = ResultEyeCombo->GetItemIndex();
        result->TRECORDCLASS::SetModified(true);
    }
    test_->RemeasureAll();
    if (TGraph* graph = screen_.Graph()) graph->Redraw(ResultAllChansButton->GetDown() ? -1 : test_->CurrentChannel, 1);
}

// ---------------------------------------------------------------- shifting

void TChanForm::ResultShiftPush(TTouchButton* sender) {
    if (!test_) return;
    // Any sender that is not one of the four arrow buttons, in practice the reset button, is
    // treated as a reset.
    const int kind = sender == ResultUpButton      ? kShiftUp
                     : sender == ResultDownButton  ? kShiftDown
                     : sender == ResultLeftButton  ? kShiftLeft
                     : sender == ResultRightButton ? kShiftRight
                                                   : kShiftReset;
    const bool all = ResultAllChansButton->GetDown();
    for (TCHANCLASS* channel : ResultChannels())
        if (channel->HasResults()) ResultShift(channel->Index, channel->CurrentResult, kind);
    if (TGraph* graph = screen_.Graph()) {
        // In overlay mode 2 every channel is redrawn at level 1. Otherwise the redraw is at level
        // 2, covering all channels or only the current one depending on "Chans".
        if (test_->OverlayMode == 2)
            graph->Redraw(-1, 1);
        else
            graph->Redraw(all ? -1 : test_->CurrentChannel, 2);
    }
}

// Moves one result of one channel by one step, or resets its offsets. The step size and the
// offsets used depend on the test's separate mode.
void TChanForm::ResultShift(int channelIndex, int resultIndex, int kind) {
    TGraph* graph = screen_.Graph();
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    TCHANCLASS* channel = step ? step->GetChannel(channelIndex) : nullptr;
    // Out-of-range channels or results are ignored, and nothing happens without a graph, because
    // the vertical step is taken from it.
    if (!graph || !channel || resultIndex < 0 || resultIndex >= channel->ResultCount()) return;
    TRESULTCLASS& result = *channel->GetResult(resultIndex);
    // Horizontal shifts move by one sample period in both modes.
    const int32_t period = result.SamplePeriod;
    if (test_->SeparateMode == 0) {
        // The vertical step is the magnitude of the graph's HeightFraction for the channel,
        // multiplied by repeatStep_. For example, a fraction of -30 with repeatStep_ 2 gives 60.
        // On an inverted channel this becomes -60, so "Up" follows the screen direction rather
        // than the value's sign.
        int32_t unit = std::abs(graph->HeightFraction(channelIndex, 100)) * repeatStep_;
        if (graph->GetInverted(channelIndex)) unit = -unit;
        switch (kind) {
            case kShiftUp: result.SetOffset(2, result.YOffset + unit); break;
            case kShiftDown: result.SetOffset(2, result.YOffset - unit); break;
            case kShiftLeft: result.SetOffset(3, result.XOffset + period); break;
            case kShiftRight: result.SetOffset(3, result.XOffset - period); break;
            default:
                // A reset returns the offsets to the result's mean value and pre-trigger time, not
                // to zero.
                result.SetOffset(2, result.MeanValue);
                result.SetOffset(3, result.PreTriggerTime);
                break;
        }
    } else {
        // In separate mode the vertical step is repeatStep_ + 1 screen units, so a repeatStep_ of
        // 0 still moves by 1. "Up" lowers YScreenOffset, and a reset sets both offsets of this
        // mode to 0.
        const int32_t unit = repeatStep_ + 1;
        switch (kind) {
            case kShiftUp: result.SetOffset(5, result.YScreenOffset - unit); break;
            case kShiftDown: result.SetOffset(5, result.YScreenOffset + unit); break;
            case kShiftLeft: result.SetOffset(4, result.XShift + period); break;
            case kShiftRight: result.SetOffset(4, result.XShift - period); break;
            default:
                result.SetOffset(4, 0);
                result.SetOffset(5, 0);
                break;
        }
    }
    // The result is remeasured after its offsets change, and a shown cursor is snapped back onto
    // the moved trace.
    result.Measure();
    if (graph->CursorShown())
        graph->MoveCursor(test_->SnapToTrace(test_->CurrentChannel, graph->CursorPoint()));
    screen_.UpdateProgress();
}

// ---------------------------------------------------------------- trials

void TChanForm::TrialStep(bool up) {
    // Moves every channel of the step, not only those in the "Chans" scope, to its next or
    // previous trial, wrapping at both ends. For example, with 5 trials, going up from 4 gives 0
    // and going down from 0 gives 4.
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    if (!step) return;
    for (const auto& channel : step->Channels()) {
        if (!channel->HasResults()) continue;
        TRESULTCLASS* result = channel->GetResult(-1);
        const int32_t count = result->TrialCount();
        // Results with no current trial or no trials are left alone.
        if (result->CurrentTrial < 0 || count == 0) continue;
        int32_t next = result->CurrentTrial + (up ? 1 : -1);
        if (next >= count) next = 0;
        if (next < 0) next = count - 1;
        result->CurrentTrial = next;
    }
    if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 2);
    ShowTrialInfo();
}

void TChanForm::TrialShowAllPush() {
    if (!test_) return;
    // Trial display 2 shows all trials and 1 shows one; leaving the trials page sets 0 in
    // TrialReturnPush.
    test_->SetTrialDisplay(TrialShowAllButton->GetDown() ? 2 : 1);
    screen_.UpdateProgress();
    if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 2);
}

void TChanForm::TrialDeletePush() {
    TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    if (!step) return;
    // Deletes the current trial of every channel's current result, then re-averages and remeasures
    // that result so its trace and marks follow the remaining trials.
    for (const auto& channel : step->Channels()) {
        if (!channel->HasResults()) continue;
        TRESULTCLASS* result = channel->GetResult(-1);
        // Skips results whose current trial is not a valid index, so a stale CurrentTrial never
        // reaches DeleteTrial.
        if (result->CurrentTrial < 0 || result->CurrentTrial >= result->TrialCount()) continue;
        result->DeleteTrial(result->CurrentTrial);
        result->Reaverage();
        result->Measure();
    }
    if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 1);
    ShowTrialInfo();
}

void TChanForm::TrialReturnPush() {
    // Turns the trial display off before going back, then refreshes the result page, since
    // deleting trials can change whether trials can still be shown.
    if (test_) test_->SetTrialDisplay(0);
    UpdateResultPage();
    ShowPage(pgResult);
}
