// The side window's scaling page and its channel options: time and
// amplitude scales and zero positions over the chosen steps and channels,
// the amplifier, visibility, grounding, polarity, trial divider, eye and
// electrode of the channel.
#include "screens/chan_form.h"

#include "engine/engine_context.h"
#include "engine/test_model.h"
#include "screens/drawn_list.h"
#include "screens/screen_parts.h"
#include "screens/test_method_module.h"
#include "screens/vep_form.h"
#include "touchkit/graph.h"
#include "touchkit/touch_button.h"
#include "touchkit/touch_radio.h"
#include "touchkit/keyboard_form.h"
#include "touchkit/touch_edit.h"

// Builds the scaling page and its channel options page. Each scaling arrow is a repeat button
// routed to ChanScale, which tells the buttons apart by sender.
void TChanForm::BuildScalingPages() {
    QWidget* page = Page(pgScaling);
    ChansCombo = MakeDrawnList(page, "ChansCombo", QRect(6, 6, 250, 34));
    ChansCombo->SetPainter([this](QPainter& painter, const QRect& rect, int index, bool selected) {
        PaintChannelItem(painter, rect, ChannelItemLook(index), selected);
    });
    // Choosing a channel makes it the test's current channel and redraws every channel.
    ChansCombo->OnChoose = [this](int index) {
        if (!test_) return;
        test_->SelectChannel(index);
        if (TGraph* graph = screen_.Graph()) graph->Redraw(-1, 2);
    };

    auto scale = [this](TTouchButton* sender) { ChanScale(sender); };
    MakeCaption(page, QStringLiteral("Time"), QRect(6, 46, 120, 18));
    ChanLeftButton = RepeatButton(page, "ChanLeftButton", QStringLiteral("◄"), QRect(6, 64, 58, 44), scale);
    ChanRightButton = RepeatButton(page, "ChanRightButton", QStringLiteral("►"), QRect(68, 64, 58, 44), scale);
    ChanShiftleftButton =
        RepeatButton(page, "ChanShiftleftButton", QStringLiteral("← Zero"), QRect(130, 64, 62, 44), scale);
    ChanShiftRightButton =
        RepeatButton(page, "ChanShiftRightButton", QStringLiteral("Zero →"), QRect(194, 64, 62, 44), scale);
    MakeCaption(page, QStringLiteral("Amplitude"), QRect(6, 112, 120, 18));
    ChanUpButton = RepeatButton(page, "ChanUpButton", QStringLiteral("▲"), QRect(6, 130, 58, 44), scale);
    ChanDownButton = RepeatButton(page, "ChanDownButton", QStringLiteral("▼"), QRect(68, 130, 58, 44), scale);
    ChanshiftUpButton =
        RepeatButton(page, "ChanshiftUpButton", QStringLiteral("↑ Zero"), QRect(130, 130, 62, 44), scale);
    ChanshiftDownButton =
        RepeatButton(page, "ChanshiftDownButton", QStringLiteral("↓ Zero"), QRect(194, 130, 62, 44), scale);

    StepsAllButton = MakeToggleButton(page, "StepsAllButton", QStringLiteral("Steps"), QRect(6, 182, 80, 40));
    ChanAllButton = MakeToggleButton(page, "ChanAllButton", QStringLiteral("Chans"), QRect(90, 182, 80, 40));
    ChanVisibleButton = MakeToggleButton(page, "ChanVisibleButton", QStringLiteral("Visible"), QRect(174, 182, 82, 40));
    ChanAmplifierButton =
        MakeTouchButton(page, "ChanAmplifierButton", QStringLiteral("Amplifier"), QRect(6, 228, 120, 40));
    ChanGroundButton = MakeToggleButton(page, "ChanGroundButton", QStringLiteral("Gnd"), QRect(130, 228, 60, 40));
    ChanMoreButton = MakeTouchButton(page, "ChanMoreButton", QStringLiteral("More..."), QRect(194, 228, 62, 40));
    // Both scope toggles call ApplyGridSetting, which reads DisplayGridRadio and applies it to the
    // graph and the test.
    for (TTouchButton* scope : {StepsAllButton, ChanAllButton})
        scope->OnPush = [this](QObject*) { ApplyGridSetting(); };
    ChanAmplifierButton->OnPush = [this](QObject*) { AmplifierPush(); };
    ChanVisibleButton->OnPush = [this](QObject*) { VisiblePush(); };
    ChanGroundButton->OnPush = [this](QObject*) { GroundPush(); };
    ChanMoreButton->OnPush = [this](QObject*) {
        // The options page can only be opened while editing is allowed; its handlers check this
        // again.
        if (EditingAllowed()) ShowPage(pgChannelOptions);
    };

    page = Page(pgChannelOptions);
    ChanInvertButton = MakeTouchButton(page, "ChanInvertButton", QStringLiteral("Invert"), QRect(6, 10, 120, 44));
    ChanDivideButton = MakeTouchButton(page, "ChanDivideButton", QStringLiteral("÷ 1"), QRect(136, 10, 120, 44));
    ChanInvertButton->OnPush = [this](QObject* sender) { ChanScale(static_cast<TTouchButton*>(sender)); };
    // Invert and divide share one handler, and ChanScale tells them apart by comparing the sender.
    ChanDivideButton->OnPush = ChanInvertButton->OnPush;
    ChanEyeCombo = MakeChoice(page, "ChanEyeCombo", QStringLiteral("Eye"), QRect(6, 84, 250, 34));
    ChanEyeCombo->OnChange = [this](QObject*) {
        TCHANCLASS* channel = test_ && test_->GetStep(-1) ? test_->GetStep(-1)->GetChannel(-1) : nullptr;
        if (!channel || !EditingAllowed()) return;
        channel->Eye = ChanEyeCombo->GetItemIndex();
        channel->TRECORDCLASS::SetModified(true);
        // After the eye changes, the screen's channel display is refreshed; the electrode change
        // below is only stored.
        screen_.ShowChannel();
    };
    ChanElectrodeCombo = MakeChoice(page, "ChanElectrodeCombo", QStringLiteral("Electrode"), QRect(6, 144, 250, 34));
    ChanElectrodeCombo->OnChange = [this](QObject*) {
        TCHANCLASS* channel = test_ && test_->GetStep(-1) ? test_->GetStep(-1)->GetChannel(-1) : nullptr;
        if (!channel || !EditingAllowed()) return;
        channel->ElectrodeType = ChanElectrodeCombo->GetItemIndex();
        channel->TRECORDCLASS::SetModified(true);
    };
    ChanReturnButton = MakeTouchButton(page, "ChanReturnButton", QStringLiteral("Return"), QRect(136, 250, 120, 44));
    ChanReturnButton->OnPush = [this](QObject*) { ShowPage(pgScaling); };
}

// ---------------------------------------------------------------- list rows

TChannelItemLook TChanForm::ChannelItemLook(int index) const {
    // Only the number is set before the early return, so an index with no channel in the current
    // step draws with the defaults for the name and marks.
    TChannelItemLook look;
    look.number = index + 1;
    const TSTEPCLASS* step = test_ ? test_->GetStep(-1) : nullptr;
    const TCHANCLASS* channel = step ? step->GetChannel(index) : nullptr;
    if (!channel) return look;
    look.name = channel->Description;
    look.grounded = channel->GetFlag(cfGrounded);
    // A channel is shown as visible when its disabled flag is clear, the same inversion used by
    // VisiblePush.
    look.visible = !channel->GetFlag(cfDisabled);
    return look;
}

// ---------------------------------------------------------------- refresh

void TChanForm::UpdateChannelPage() {
    if (!test_) return;
    TSTEPCLASS* step = test_->GetStep(-1);
    TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    // The controls are reloaded only when the current channel differs from the one last shown, and
    // shownChannel_ records which one that was. A change to the same channel therefore does not
    // refresh these controls here.
    if (!channel || test_->CurrentChannel == shownChannel_) return;
    shownChannel_ = test_->CurrentChannel;
    ChansCombo->setCurrentIndex(test_->CurrentChannel);
    if (TGraph* graph = screen_.Graph()) CursorZeroButton->SetDown(graph->CursorRelative());
    // The divide button's caption carries the channel's trial scale, for example "÷ 4" for a scale
    // of 4.
    ChanDivideButton->SetCaption(QStringLiteral("÷ %1").arg(channel->TrialScale));
    ChanGroundButton->SetDown(channel->GetFlag(cfGrounded));
    ChanEyeCombo->SetItemIndex(channel->Eye);
    ChanElectrodeCombo->SetItemIndex(channel->ElectrodeType);
    ChanVisibleButton->SetDown(!channel->GetFlag(cfDisabled));
}

// ---------------------------------------------------------------- scaling

void TChanForm::ChanScale(TTouchButton* sender) {
    // Applies one scaling or option change to the current step or channel, copies the result
    // across the steps and channels in scope, and then redraws.
    if (!test_) return;
    TSTEPCLASS* step = test_->GetStep(-1);
    TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    if (!channel) return;
    const bool optionButton = sender == ChanDivideButton || sender == ChanInvertButton;
    // Divide and invert change stored channel options, so they need editing rights; the scale
    // arrows do not.
    if (optionButton && !EditingAllowed()) return;

    // 1. The scope.
    std::vector<TSTEPCLASS*> steps;
    // The step scope is all steps when "Steps" is down, otherwise only the current step. The
    // channel scope is indexes into the current step's channel list.
    if (StepsAllButton->GetDown())
        for (const auto& each : test_->Steps()) steps.push_back(each.get());
    else
        steps.push_back(step);
    std::vector<int> channels;
    if (ChanAllButton->GetDown())
        for (int c = 0; c < step->ChannelCount(); ++c) channels.push_back(c);
    else
        channels.push_back(test_->CurrentChannel);

    // 2. to 4. The current step's time axis or the current channel's
    // amplitude axis.
    bool timeUsed = false;
    // Reset on every call, so only the option pushed this time is copied to the other channels in
    // step 5.
    divided_ = false;
    inverted_ = false;
    if (sender == ChanLeftButton || sender == ChanRightButton) {
        step->XDuration = StepValue(test_->CurrentChannel, 0, step->XDuration, step->XTicks, sender == ChanLeftButton);
        timeUsed = true;
    } else if (sender == ChanShiftleftButton || sender == ChanShiftRightButton) {
        // The zero moves in steps of 0.05, and AddClamped keeps the sum within its limits.
        step->XZero = AddClamped(sender == ChanShiftleftButton ? -0.05 : 0.05, step->XZero);
        timeUsed = true;
    } else if (sender == ChanUpButton || sender == ChanDownButton) {
        channel->YScaling = StepValue(channels.front(), 1, channel->YScaling, channel->YTicks, sender == ChanUpButton);
    } else if (sender == ChanshiftUpButton || sender == ChanshiftDownButton) {
        // The step's sign follows the channel's polarity, so the zero shifts the other way on a
        // channel that is not positive-up.
        const double sign = channel->GetFlag(cfPositiveUp) ? 1 : -1;
        channel->YZero = AddClamped((sender == ChanshiftUpButton ? 0.05 : -0.05) * sign, channel->YZero);
    } else if (sender == ChanDivideButton) {
        // SetTrialScale(-1) lets the channel choose its next divider; the new value is read back
        // for the caption below.
        channel->SetTrialScale(-1);
        divided_ = true;
    } else if (sender == ChanInvertButton) {
        channel->SetFlag(cfPositiveUp, !channel->GetFlag(cfPositiveUp));
        inverted_ = true;
    }
    step->TRECORDCLASS::SetModified(true);
    channel->TRECORDCLASS::SetModified(true);

    // 5. The scope takes the new values.
    for (TSTEPCLASS* target : steps) {
        // Other steps in scope take the current step's time axis; the current step already has it.
        if (target != step) {
            target->XDuration = step->XDuration;
            target->XZero = step->XZero;
            target->TRECORDCLASS::SetModified(true);
        }
        for (int c : channels) {
            TCHANCLASS* other = target->GetChannel(c);
            // Indexes missing from another step are skipped, and so is the edited channel itself.
            // Every other channel gets the zero, scaling and start, while the divider and polarity
            // are copied only when they were the option changed.
            if (!other || other == channel) continue;
            other->YZero = channel->YZero;
            other->YScaling = channel->YScaling;
            other->YStart = channel->YStart;
            if (divided_) other->TrialScale = channel->TrialScale;
            if (inverted_) other->SetFlag(cfPositiveUp, channel->GetFlag(cfPositiveUp));
            other->TRECORDCLASS::SetModified(true);
        }
    }

    // 6. The graph shows them.
    ChanDivideButton->SetCaption(QStringLiteral("÷ %1").arg(channel->TrialScale));
    TGraph* graph = screen_.Graph();
    if (!graph) return;
    // Redraws are batched between SetUpdating calls. Only channels of the current step are shown,
    // because only that step is on the graph.
    graph->SetUpdating(true);
    if (timeUsed) step->SetGraphXAxis(*graph);
    for (int c : channels) {
        if (const TCHANCLASS* shown = step->GetChannel(c)) ShowChannelScale(*shown, *graph);
        graph->Redraw(c, 1);
    }
    graph->SetUpdating(false);
}

void TChanForm::ApplyGridSetting() {
    TGraph* graph = screen_.Graph();
    if (graph) graph->SetGrid(DisplayGridRadio->GetDown());
    if (test_) test_->SetFlag(tfDisplayGrid, DisplayGridRadio->GetDown());
}

// ---------------------------------------------------------------- amplifier

void TChanForm::AmplifierPush() {
    if (!test_) return;
    TSTEPCLASS* step = test_->GetStep(-1);
    TCHANCLASS* channel = step ? step->GetChannel(-1) : nullptr;
    if (!channel) return;
    // The button box is locked while the amplifier dialog is open and unlocked at the end on every
    // path. A dialog result of 1 applies the settings.
    LockButtonBox(module_.State(), true);
    if (channel->ShowAmplifierDialog(DialogFlags(channel)) == 1) {
        const QString settings = channel->AmplifierSettings;
        const bool chans = ChanAllButton->GetDown(), steps = StepsAllButton->GetDown();
        QString question;
        if (chans && !steps)
            question = QStringLiteral(
                "Do you want to modify the amplifier parameters for  just this single channel, "
                "or all channels of this step");
        else if (steps && !chans)
            question = QStringLiteral(
                "Do you want to modify the amplifier parameters for just this single channel, "
                "or this channel of all steps");
        else if (steps && chans)
            question = QStringLiteral(
                "Do you want to modify the amplifier parameters for just this single channel, "
                "or all channels of all steps");
        // The box answers with the button's place: 3 "Single", 2 "Cancel", 1 "All".
        const int32_t answer = question.isEmpty() ? 3 : module_.Context().Dialogs().MessageBox(QString(), question, 40);
        // With neither scope button down no question is asked and the answer is taken as 3,
        // meaning single. A cancel leaves both lists empty, so nothing changes.
        std::vector<TCHANCLASS*> targets;
        std::vector<int> indexes;
        if (answer == 3) {
            targets.push_back(channel);
            indexes.push_back(test_->CurrentChannel);
        } else if (answer == 1) {
            for (const auto& target : test_->Steps()) {
                // Answer 1 collects every channel matching the scope across steps, but indexes
                // lists only the current step's channels, since those are the ones the graph
                // shows.
                if (!steps && target.get() != step) continue;
                for (int c = 0; c < target->ChannelCount(); ++c) {
                    if (!chans && c != test_->CurrentChannel) continue;
                    targets.push_back(target->GetChannel(c));
                }
            }
            if (chans)
                for (int c = 0; c < step->ChannelCount(); ++c) indexes.push_back(c);
            else
                indexes.push_back(test_->CurrentChannel);
        }
        for (TCHANCLASS* target : targets) {
            // Each target stores the settings text and then has its hardware set up from it.
            target->SetAmplifierData(settings);
            SetupChannelHardware(*target);
        }
        if (TGraph* graph = screen_.Graph(); graph && !indexes.empty()) {
            graph->SetUpdating(true);
            for (int c : indexes)
                if (const TCHANCLASS* shown = step->GetChannel(c)) ShowChannelScale(*shown, *graph);
            graph->SetUpdating(false);
        }
    }
    screen_.ShowChannel();
    // The amplifier button is raised again, because the dialog is started from a button press.
    ChanAmplifierButton->SetDown(false);
    LockButtonBox(module_.State(), false);
}

// ---------------------------------------------------------------- visible and ground

void TChanForm::VisiblePush() {
    // Shows or hides the current channel index in the current step, or in every step when "Steps"
    // is down; "Chans" is not used here.
    if (!test_) return;
    const int index = test_->CurrentChannel;
    const bool disabled = !ChanVisibleButton->GetDown();
    for (const auto& step : test_->Steps()) {
        if (!StepsAllButton->GetDown() && step.get() != test_->GetStep(-1)) continue;
        if (TCHANCLASS* channel = step->GetChannel(index)) channel->SetFlag(cfDisabled, disabled);
    }
    if (TGraph* graph = screen_.Graph()) {
        // The graph's channel is enabled to match before the whole graph is redrawn.
        graph->SetChannelEnabled(index, !disabled);
        graph->Redraw(-1, 1);
    }
    ChansCombo->update();
}

// Sets the ground flag on the current channel index over the step scope, as VisiblePush does.
void TChanForm::GroundPush() {
    if (!test_) return;
    const int index = test_->CurrentChannel;
    const bool grounded = ChanGroundButton->GetDown();
    for (const auto& step : test_->Steps()) {
        if (!StepsAllButton->GetDown() && step.get() != test_->GetStep(-1)) continue;
        if (TCHANCLASS* channel = step->GetChannel(index)) channel->SetFlag(cfGrounded, grounded);
    }
    // Only the current step's channel has its input grounded, because that channel is the one on
    // the hardware.
    if (TCHANCLASS* current = test_->GetStep(-1) ? test_->GetStep(-1)->GetChannel(index) : nullptr)
        GroundChannelInput(*current);
    ChansCombo->update();
    if (TGraph* graph = screen_.Graph()) graph->Redraw(index, 1);
}
