// What the side window's pages do to the shown test: operator rights,
// steps, scaling scopes, visibility and grounding, the cursor walk, placing
// and finding markers, results and trials, overlay and layout, colours,
// dimming, clearing, the test page and the camera window.

#include "screen_fixture.h"

#include "core/conversions.h"

#include <QScreen>

namespace {

// A result of the step's shape whose samples rise by 10 per point, with
// its marker placements.
TRESULTCLASS* RisingResult(TCHANCLASS& channel) {
    TRESULTCLASS* result = channel.AddResult();
    int32_t* samples = result->GetData().Samples();
    // Every sample is set to ten times its index, so point n of the trace reads 10n, as the cursor
    // test's (1000n, 10n) positions show. All points are then counted valid.
    for (int i = 0; i < result->GetData().SampleCount(); ++i) samples[i] = 10 * i;
    result->ValidPoints = result->GetData().Points();
    result->ResetLabels();
    return result;
}

}  // namespace

// OperatorMode 2 is set inside the lambda Open runs, so the side window is built under those
// rights and hides its editing buttons. Each action is then called directly. The step count,
// marker count, polarity, divider and eye stay as captured, neither the define-marker nor the
// channel-options page opens, and no question is asked.
TEST_F(ScreenTest, EditingActionsRefuseBelowTheirOperatorRights) {
    WriteProtocol(2);
    Open(64, [this] { Module().State().OperatorMode = 2; });
    TChanForm& side = Side();
    EXPECT_TRUE(side.ChanMoreButton->isHidden());
    for (TTouchButton* hidden : {side.StepnewButton, side.StepDeleteStepButton, side.MarkNewButton,
                                 side.MarkModifyButton, side.MarkDeleteButton})
        EXPECT_TRUE(hidden->isHidden()) << hidden->objectName().toStdString();
    // Pushed all the same (by a key or a script), they do nothing.
    TSTEPCLASS* step = Test()->GetStep(0);
    TCHANCLASS* channel = step->GetChannel(0);
    const bool positiveUp = channel->GetFlag(cfPositiveUp);
    const int32_t divider = channel->TrialScale, eye = channel->Eye;
    // Answers that accept elsewhere are queued so any confirmation an action did ask would go
    // through; the empty asked list shows none was asked.
    dialogs.answers = {6, 6, 6, 6};
    side.NewStepPush();
    side.DeleteStepPush();
    side.NewMarkerPush();
    side.ModifyMarkerPush();
    side.DeleteMarkerPush();
    side.ModNameCombo->SetText(QStringLiteral("N95"));
    side.SaveMarker();
    side.ChanMoreButton->OnPush(side.ChanMoreButton);
    side.ChanScale(side.ChanInvertButton);
    side.ChanScale(side.ChanDivideButton);
    side.ChanEyeCombo->SetItemIndex(1);
    side.ChanEyeCombo->OnChange(side.ChanEyeCombo);
    // Both steps of the protocol and its single marker remain.
    EXPECT_EQ(Test()->StepCount(), 2);
    EXPECT_EQ(step->MarkerCount(), 1);
    EXPECT_EQ(channel->GetFlag(cfPositiveUp), positiveUp);
    EXPECT_EQ(channel->TrialScale, divider);
    EXPECT_EQ(channel->Eye, eye);
    EXPECT_NE(side.CurrentPage(), TChanForm::pgDefineMarker);
    EXPECT_NE(side.CurrentPage(), TChanForm::pgChannelOptions);
    EXPECT_TRUE(dialogs.asked.isEmpty());
}

TEST_F(ScreenTest, NewAndDeletedSteps) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    // One step cannot be deleted.
    side.DeleteStepPush();
    EXPECT_EQ(Test()->StepCount(), 1);
    // The first answer declines, so the first push adds nothing. The second accepts, and a step
    // based on the current one is added.
    dialogs.answers = {7, 6};
    side.NewStepPush();
    EXPECT_EQ(Test()->StepCount(), 1);
    side.NewStepPush();
    ASSERT_EQ(Test()->StepCount(), 2);
    // Two alike steps are named by their numbers.
    EXPECT_EQ(Test()->GetStep(0)->Description, QStringLiteral("Step 1"));
    EXPECT_EQ(Test()->GetStep(1)->Description, QStringLiteral("Step 2"));
    EXPECT_EQ(dialogs.asked.last(), QStringLiteral("Do you want to create a new step based on the current step (36)"));
    // With two steps the Delete button is enabled.
    EXPECT_TRUE(side.StepDeleteStepButton->GetEnabled());
    // A step holding results asks first.
    Test()->SelectStep(1);
    for (const auto& channel : Test()->GetStep(1)->Channels()) RisingResult(*channel);
    // Deleting a step that holds results asks first: the first answer declines and the second
    // confirms.
    dialogs.answers = {7, 6};
    side.DeleteStepPush();
    EXPECT_EQ(Test()->StepCount(), 2);
    side.DeleteStepPush();
    EXPECT_EQ(Test()->StepCount(), 1);
    EXPECT_EQ(dialogs.asked.last(),
              QStringLiteral("Are you sure you want to delete all results for all channels (36)"));
    // Thirty-six steps are the most.
    while (Test()->StepCount() < 36) Test()->AddStep();
    Test()->SelectStep(0);
    EXPECT_FALSE(side.StepnewButton->GetEnabled());
    dialogs.answers = {6};
    side.NewStepPush();
    EXPECT_EQ(Test()->StepCount(), 36);
    EXPECT_EQ(dialogs.asked.last(), QStringLiteral("Maximum number of steps have been created (48)"));
}

TEST_F(ScreenTest, ScalingReachesTheChosenStepsAndChannels) {
    WriteProtocol(2);
    Open(64);
    TChanForm& side = Side();
    TSTEPCLASS* first = Test()->GetStep(0);
    TSTEPCLASS* second = Test()->GetStep(1);
    // Round start values make each step visible on the 1-2-5 ladder: 10000 doubles to 20000 and
    // 5000 to 10000.
    first->XDuration = second->XDuration = 10000;
    first->XTicks = second->XTicks = 10;
    for (TSTEPCLASS* step : {first, second})
        for (const auto& channel : step->Channels()) channel->YScaling = 5000, channel->YTicks = 6;

    // Only the current step and channel.
    side.ChanScale(side.ChanLeftButton);
    side.ChanScale(side.ChanUpButton);
    EXPECT_EQ(first->XDuration, 20000);
    EXPECT_EQ(second->XDuration, 10000);
    EXPECT_EQ(first->GetChannel(0)->YScaling, 10000);
    EXPECT_EQ(first->GetChannel(1)->YScaling, 5000);
    // All channels and all steps.
    side.ChanAllButton->SetDown(true);
    side.StepsAllButton->SetDown(true);
    // With both All switches down, Down takes channel 0 from 10000 to 5000, and that value is
    // written to every channel of every step. The second step also takes the first step's 20000
    // duration, so nothing is stepped from its own value.
    side.ChanScale(side.ChanDownButton);
    for (TSTEPCLASS* step : {first, second}) {
        EXPECT_EQ(step->XDuration, 20000);
        for (const auto& channel : step->Channels()) EXPECT_EQ(channel->YScaling, 5000);
    }
    // The divider goes with Divide only, the polarity with Invert only.
    side.ChanAllButton->SetDown(false);
    side.StepsAllButton->SetDown(false);
    const bool up = first->GetChannel(0)->GetFlag(cfPositiveUp);
    // Divide sets channel 0's TrialScale to 2 and shows it on the button. Invert, with the channel
    // switch down, flips both channels but does not carry the divider to channel 1.
    side.ChanScale(side.ChanDivideButton);
    EXPECT_EQ(first->GetChannel(0)->TrialScale, 2);
    EXPECT_EQ(side.ChanDivideButton->GetCaption(), QStringLiteral("÷ 2"));
    side.ChanAllButton->SetDown(true);
    side.ChanScale(side.ChanInvertButton);
    EXPECT_EQ(first->GetChannel(0)->GetFlag(cfPositiveUp), !up);
    EXPECT_EQ(first->GetChannel(1)->GetFlag(cfPositiveUp), !up);
    EXPECT_NE(first->GetChannel(1)->TrialScale, 2);
    // Zero positions move by 0.05, with the channel's polarity.
    const double zero = first->GetChannel(0)->YZero;
    side.ChanScale(side.ChanshiftUpButton);
    EXPECT_NEAR(first->GetChannel(0)->YZero, zero + (first->GetChannel(0)->GetFlag(cfPositiveUp) ? 0.05 : -0.05),
                1e-12);
}

TEST_F(ScreenTest, VisibleAndGroundActOnTheChannelInEveryChosenStep) {
    WriteProtocol(2);
    Open(64);
    TChanForm& side = Side();
    // With the step switch down, hiding channel 0 sets cfDisabled on it in both steps and leaves
    // channel 1 alone. The graph and the channel list show it hidden, while Ground, with the
    // switch up, reaches the current step only.
    side.StepsAllButton->SetDown(true);
    side.ChanVisibleButton->SetDown(false);
    side.VisiblePush();
    for (const auto& step : Test()->Steps()) {
        EXPECT_TRUE(step->GetChannel(0)->GetFlag(cfDisabled));
        EXPECT_FALSE(step->GetChannel(1)->GetFlag(cfDisabled));
    }
    EXPECT_FALSE(Screen().Graph()->GetChannelEnabled(0));
    EXPECT_FALSE(side.ChannelItemLook(0).visible);
    side.StepsAllButton->SetDown(false);
    side.ChanGroundButton->SetDown(true);
    side.GroundPush();
    EXPECT_TRUE(Test()->GetStep(0)->GetChannel(0)->GetFlag(cfGrounded));
    EXPECT_FALSE(Test()->GetStep(1)->GetChannel(0)->GetFlag(cfGrounded));
    EXPECT_TRUE(side.ChannelItemLook(0).grounded);
}

// The protocol's own marker is entry 0 of the name list and the added label Note is entry 1. With
// the marker chosen the cursor steps one sample along the trace, 1000 in time and 10 in value per
// push, and Up keeps it on the trace. With the label chosen it moves by one pixel.
TEST_F(ScreenTest, TheCursorWalksAlongTheTraceOrByPixels) {
    WriteProtocol(1, 3, [](TTESTCLASS& test) {
        TMARKCLASS* label = test.GetStep(0)->AddMarker();
        label->Name = QStringLiteral("Note");
        label->SetFlag(mfLabel, true);
    });
    Open(64);
    TChanForm& side = Side();
    TGraph& graph = *Screen().Graph();
    TCHANCLASS* channel = Test()->GetStep(0)->GetChannel(0);
    RisingResult(*channel);
    // Showing the cursor page is what brings up the graph's cursor checked next.
    Screen().ShowSidePage(true, TChanForm::pgCursor);
    ASSERT_TRUE(graph.CursorShown());
    graph.MoveCursor(QPoint(0, 0));
    side.MarkNameCombo->SetItemIndex(0);
    for (int push = 1; push <= 3; ++push) {
        side.CursorRightButton->OnPush(side.CursorRightButton);
        EXPECT_EQ(graph.CursorPoint(), QPoint(push * 1000, push * 10));
    }
    side.CursorLeftButton->OnPush(side.CursorLeftButton);
    EXPECT_EQ(graph.CursorPoint(), QPoint(2000, 20));
    // Up and down do not leave the trace.
    side.CursorUpButton->OnPush(side.CursorUpButton);
    EXPECT_EQ(graph.CursorPoint(), QPoint(2000, 20));

    // Placing the marker at the cursor.
    side.PlaceMarker();
    // The marker is placed as label 0 of the result, with flag 1 set and the cursor's time and
    // value.
    const TLABELCLASS* placed = channel->GetResult(0)->GetLabel(0);
    EXPECT_TRUE(placed->GetFlag(1));
    EXPECT_EQ(placed->PlacedTime, 2000);
    EXPECT_EQ(placed->PlacedValue, 20);

    // With a label chosen the cursor moves by pixels.
    side.MarkNameCombo->SetItemIndex(1);
    const QPoint before = graph.ValueToPixel(0, graph.CursorPoint());
    side.CursorRightButton->OnPush(side.CursorRightButton);
    EXPECT_EQ(graph.ValueToPixel(0, graph.CursorPoint()), before + QPoint(1, 0));

    // Find Next goes to the next placed marker.
    graph.MoveCursor(QPoint(0, 0));
    // From the trace's start, Find Next reaches the marker placed at 2000 and chooses it again in
    // the list.
    side.FindNextMarker();
    EXPECT_EQ(side.MarkNameCombo->GetItemIndex(), 0);
    EXPECT_EQ(graph.CursorPoint(), QPoint(2000, 20));
}

TEST_F(ScreenTest, ResultsAreChosenColouredAndDeletedOnAllChannels) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    TSTEPCLASS* step = Test()->GetStep(0);
    for (const auto& channel : step->Channels())
        for (int r = 0; r < 3; ++r) RisingResult(*channel);
    // Chans is down at the start: all channels choose.
    ASSERT_TRUE(side.ResultAllChansButton->GetDown());
    // SelectResult reaches both channels while Chans is down.
    side.SelectResult(1);
    EXPECT_EQ(step->GetChannel(0)->CurrentResult, 1);
    EXPECT_EQ(step->GetChannel(1)->CurrentResult, 1);
    // The colour list's entry is found by its caption, the value 255, and set on result 1 of each
    // channel.
    const int red = side.ResultColorCombo->FindItem(QStringLiteral("255"));
    ASSERT_GE(red, 0);
    side.ResultColourChoose(red);
    EXPECT_EQ(step->GetChannel(0)->GetResult(1)->Colour, 255);
    EXPECT_EQ(step->GetChannel(1)->GetResult(1)->Colour, 255);
    // Only the current channel.
    side.ResultAllChansButton->SetDown(false);
    // With Chans up only channel 0 moves; pushing Chans down again brings channel 1 to channel 0's
    // result.
    side.SelectResult(2);
    EXPECT_EQ(step->GetChannel(0)->CurrentResult, 2);
    EXPECT_EQ(step->GetChannel(1)->CurrentResult, 1);
    side.ResultAllChansButton->SetDown(true);
    side.ResultAllChansPush();
    EXPECT_EQ(step->GetChannel(1)->CurrentResult, 2);

    // Three queued answers drive three delete pushes. The question names the current result
    // counting from 1, so index 2 reads as number 3.
    dialogs.answers = {2, 3, 1};
    side.ResultDeletePush();  // Cancel
    EXPECT_EQ(step->GetChannel(0)->ResultCount(), 3);
    side.ResultDeletePush();  // Yes: the current result
    EXPECT_EQ(step->GetChannel(0)->ResultCount(), 2);
    EXPECT_EQ(step->GetChannel(1)->ResultCount(), 2);
    EXPECT_EQ(dialogs.asked.first(),
              QStringLiteral("Are you really sure you want to delete result number 3 for all channels (47)"));
    side.ResultDeletePush();  // All
    EXPECT_EQ(step->GetChannel(0)->ResultCount(), 0);
    EXPECT_EQ(step->GetChannel(1)->ResultCount(), 0);
}

TEST_F(ScreenTest, ResultListRows) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    TSTEPCLASS* step = Test()->GetStep(0);
    for (const auto& channel : step->Channels())
        for (int r = 0; r < 2; ++r) {
            // Both results of each channel start alike, with colour 255, eye 1 and flag 1.
            TRESULTCLASS* result = RisingResult(*channel);
            result->Colour = 255;
            result->Eye = 1;
            result->SetFlag(1, true);
        }
    TRESULTCLASS* own = step->GetChannel(0)->GetResult(1);
    own->Combined = 2;
    own->SetDescription(QStringLiteral("Noisy"));
    // Channel 1's second result differs from channel 0's in colour and eye. Channel 0's second
    // result carries Combined 2 and a description.
    step->GetChannel(1)->GetResult(1)->Colour = 65280;
    step->GetChannel(1)->GetResult(1)->Eye = 0;

    // Row 0 agrees across the channels, so it shows its swatch and eye name and no comment mark.
    TResultItemLook first = side.ResultItemLook(0);
    EXPECT_EQ(first.number, 1);
    EXPECT_TRUE(first.swatch && first.displayedAgree && first.eyeAgree);
    EXPECT_EQ(first.eyeName, QStringLiteral("OD"));
    EXPECT_FALSE(first.comment);
    // Row 1 loses its swatch and eye agreement to channel 1 but keeps displayedAgree, and shows
    // channel 0's combination and comment.
    TResultItemLook second = side.ResultItemLook(1);
    EXPECT_FALSE(second.swatch);  // the colours differ between the channels
    EXPECT_FALSE(second.eyeAgree);
    EXPECT_TRUE(second.displayedAgree);
    EXPECT_EQ(second.combined, 2);  // "M"
    EXPECT_TRUE(second.comment);
    // Only the current channel compared.
    side.ResultAllChansButton->SetDown(false);
    second = side.ResultItemLook(1);
    EXPECT_TRUE(second.swatch && second.eyeAgree);
    Grab(&side, QStringLiteral("side_02_result_rows"));
}

TEST_F(ScreenTest, TrialsAreBrowsedAndDeleted) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    TRESULTCLASS* result = RisingResult(*Test()->GetStep(0)->GetChannel(0));
    // Three trials of constant value 30, 60 and 90 are added to the rising result.
    for (int t = 0; t < 3; ++t) {
        TTRIALCLASS* trial = result->AddTrial();
        std::fill_n(trial->GetData().Samples(), trial->GetData().SampleCount(), 30 * (t + 1));
        trial->ValidPoints = trial->GetData().Points();
    }
    result->CurrentTrial = 2;
    // Stepping forward from the last trial wraps to the first, and stepping back wraps again; the
    // combo shows the trial counting from 1.
    side.TrialStep(true);
    EXPECT_EQ(result->CurrentTrial, 0);  // from the last to the first
    EXPECT_EQ(side.TrialCombo->GetCaption(), QStringLiteral("1"));
    side.TrialStep(false);
    EXPECT_EQ(result->CurrentTrial, 2);
    // Deleting the current last trial leaves two, TrialsInResult follows, and the combo shows 2,
    // the last trial left.
    side.TrialDeletePush();
    EXPECT_EQ(result->TrialCount(), 2);
    // Averaged again from the two left.
    EXPECT_EQ(result->TrialsInResult, 2);
    EXPECT_EQ(side.TrialCombo->GetCaption(), QStringLiteral("2"));
}

TEST_F(ScreenTest, TheChannelOverlayForcesTheSingleLayoutAndRestoresIt) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    TGraph& graph = *Screen().Graph();
    // With layout 1 chosen, overlay 2 forces layout 0, disables the layout list, keeps 1 in
    // SavedLayout and captions the mode panel Channels. Overlay 0 puts layout 1 back, enables the
    // list, sets SavedLayout to −1 and empties the caption.
    side.viewlayoutcombo->SetItemIndex(1);
    side.LayoutChange();
    ASSERT_EQ(graph.LayoutMode(), 1);
    side.ViewOverlayCombo->SetItemIndex(2);
    side.OverlayChange();
    EXPECT_EQ(graph.LayoutMode(), 0);
    EXPECT_FALSE(side.viewlayoutcombo->GetEnabled());
    EXPECT_EQ(side.SavedLayout(), 1);
    EXPECT_EQ(Test()->OverlayMode, 2);
    EXPECT_EQ(Screen().DisplayModePanel->GetCaption(), QStringLiteral("Channels"));
    side.ViewOverlayCombo->SetItemIndex(0);
    side.OverlayChange();
    EXPECT_EQ(graph.LayoutMode(), 1);
    EXPECT_TRUE(side.viewlayoutcombo->GetEnabled());
    EXPECT_EQ(side.SavedLayout(), -1);
    EXPECT_TRUE(Screen().DisplayModePanel->GetCaption().isEmpty());
}

TEST_F(ScreenTest, DimmingRestoresTheColoursItTook) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    TVEPForm& screen = Screen();
    TGraph& graph = *Screen().Graph();
    // The colours are captured before dimming, which turns the data area and button panel black,
    // sets the table's colour to 0 and disables the colour list. Undimming restores each captured
    // colour, and the status panel reads black afterwards.
    const QColor area = graph.GetColor(TGraph::kDataBackground);
    const QColor background = graph.GetColor(TGraph::kAxisBackground);
    const QColor buttons = screen.ButtonPanel->GetColor();
    const uint32_t table = screen.Table()->Color();
    side.DimButton->SetDown(true);
    side.DimPush();
    EXPECT_TRUE(screen.Dimmed());
    EXPECT_EQ(graph.GetColor(TGraph::kDataBackground), QColor(Qt::black));
    EXPECT_EQ(screen.ButtonPanel->GetColor(), QColor(Qt::black));
    EXPECT_EQ(screen.Table()->Color(), 0u);
    EXPECT_FALSE(side.ColorNameCombo->GetEnabled());
    Grab(&screen, QStringLiteral("screen_dimmed"));
    side.DimButton->SetDown(false);
    side.DimPush();
    EXPECT_FALSE(screen.Dimmed());
    EXPECT_EQ(graph.GetColor(TGraph::kDataBackground), area);
    EXPECT_EQ(graph.GetColor(TGraph::kAxisBackground), background);
    EXPECT_EQ(screen.ButtonPanel->GetColor(), buttons);
    EXPECT_EQ(screen.Table()->Color(), table);
    EXPECT_EQ(screen.Statuspanel->GetColor(), QColor(Qt::black));
    EXPECT_TRUE(side.ColorNameCombo->GetEnabled());
}

TEST_F(ScreenTest, ColoursChosenForTheirItems) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    // Entries 3, 5, 6 and 7 of the colour-name list colour the data area, the button panel, the
    // axis line and the table. Each is set to the entry captioned 16711680, which the table check
    // through ColorFromBgr reads as pure blue.
    const int blue = side.ColorColorCombo->FindItem(QStringLiteral("16711680"));
    ASSERT_GE(blue, 0);
    struct Case {
        int item;
        std::function<QColor()> shown;
    } const cases[] = {
        {3, [&] { return Screen().Graph()->GetColor(TGraph::kDataBackground); }},
        {5, [&] { return Screen().ButtonPanel->GetColor(); }},
        {6, [&] { return Screen().Graph()->GetColor(TGraph::kAxisLine); }},
        {7, [&] { return ColorFromBgr(Screen().Table()->Color()); }},
    };
    for (const Case& c : cases) {
        side.ColorNameCombo->SetItemIndex(c.item);
        side.ColourNameChange();
        side.ColourChoose(blue);
        EXPECT_EQ(c.shown(), QColor(Qt::blue)) << c.item;
        EXPECT_EQ(side.ColourValue(c.item), 16711680) << c.item;
        // Choosing the same item again reads its colour back into the colour list, which then
        // selects blue.
        side.ColourNameChange();
        EXPECT_EQ(side.ColorColorCombo->currentIndex(), blue) << c.item;
    }
    // Entry 1 sets the module's CurrentResultColor instead of a screen colour.
    side.ColorNameCombo->SetItemIndex(1);
    side.ColourChoose(blue);
    EXPECT_EQ(Module().State().CurrentResultColor, 16711680);
}

TEST_F(ScreenTest, TheTestPage) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    // The pupil text 3.5 is stored as 350, in hundredths, and an empty field as 0.
    side.OSPupilCombo->SetText(QStringLiteral("3.5"));
    side.PupilChange(0);
    side.ODpupilCombo->SetText(QString());
    side.PupilChange(1);
    EXPECT_EQ(Test()->OSPupilSize, 350);
    EXPECT_EQ(Test()->ODPupilSize, 0);
    // Pushing the stimulus-buttons switch down turns registry option 9 on.
    side.stimbuttonsradio->SetDown(true);
    side.stimbuttonsradio->OnPush(side.stimbuttonsradio);
    EXPECT_TRUE(registry->GetOption(9));
    // Clearing a test that holds nothing new asks nothing and loads the
    // protocol again.
    Test()->Description = QStringLiteral("edited");
    Test()->SetModified(false);
    // Clearing an unmodified test reloads the protocol, restoring its description. The side window
    // is bound to the new test that Test() now returns.
    side.ClearPush();
    EXPECT_EQ(Test()->Description, QStringLiteral("Flash ERG"));
    EXPECT_EQ(side.BoundTest(), Test());
    EXPECT_TRUE(dialogs.asked.isEmpty());
    // A test with new results asks to save it (No) and whether to clear; No
    // keeps them.
    for (const auto& channel : Test()->GetStep(0)->Channels()) RisingResult(*channel);
    Test()->TRECORDCLASS::SetModified(true);
    // One declining answer is queued for the clear question. The save form, a modal box of its
    // own, is answered No by WhenModal after its caption is read.
    dialogs.answers = {7};
    QString question;
    WhenModal([&question](QWidget* box) {
        if (auto* form = qobject_cast<TVEPSaveForm*>(box)) question = form->CaptionLabel->text();
        PushButton(box, QStringLiteral("No"));
    });
    Test()->Description = QStringLiteral("kept");
    side.ClearPush();
    EXPECT_EQ(Test()->Description, QStringLiteral("kept"));
    EXPECT_EQ(question, QStringLiteral("Do you want to save the current test to the database"));
    EXPECT_EQ(dialogs.asked.last(), QStringLiteral("Are you sure you want to clear all the current test results (36)"));
    // After the refused clear the button box is left enabled, at 0.
    EXPECT_EQ(Test()->ButtonBoxDisabled, 0);
}

TEST_F(ScreenTest, TheCameraWindowFollowsItsSwitch) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    // Without a capture driver the window says why and stays open.
    QString why;
    // AnswerNextBox presses Ok on the message box that explains the missing driver and keeps its
    // text.
    AnswerNextBox(QStringLiteral("Ok"), &why);
    side.USBCameraRadio->SetDown(true);
    side.CameraAction();
    EXPECT_FALSE(why.isEmpty());
    ASSERT_NE(side.CameraWindow(), nullptr);
    EXPECT_EQ(side.CameraWindow()->windowTitle(), QStringLiteral("Camera"));
    EXPECT_TRUE(ProgressMessages().isEmpty());
    Grab(side.CameraWindow(), QStringLiteral("camera_window"));
    // The window's own Close switches the camera off.
    side.CameraWindow()->CloseButtonPush();
    // The window goes away through the event loop, so the test waits for CameraWindow to return
    // null before checking the switch.
    EXPECT_TRUE(WaitFor([&] { return side.CameraWindow() == nullptr; }));
    EXPECT_FALSE(side.USBCameraRadio->GetDown());
}

// The side window opens at the right edge of the screen, wherever the test
// screen stands: at the bottom right when the screen is maximised, else
// centred vertically, clear of the graph on the left.
TEST_F(ScreenTest, TheSideWindowOpensAtTheRightEdgeOfTheScreen) {
    WriteProtocol(1);
    Open(64);
    const QRect area = Screen().screen()->availableGeometry();
    // The screen is moved near the top-left of the available area, so the side window's place is
    // checked away from the screen's own.
    Screen().move(area.left() + 30, area.top() + 10);
    QApplication::processEvents();
    for (const bool maximised : {false, true}) {
        SCOPED_TRACE(maximised);
        Module().State().ScreenMaximised = maximised;
        Screen().ShowSidePage(true, TChanForm::pgCursor);
        const QRect side = Side().frameGeometry();
        EXPECT_EQ(side.right(), area.right() - (maximised ? 2 : 4));
        if (maximised)
            EXPECT_EQ(side.bottom(), area.bottom() - 2);
        else
            EXPECT_EQ(side.top(), area.top() + (area.height() - side.height()) / 2);
        // The window is hidden after each check, so the next state is placed from a fresh show.
        Screen().ShowSidePage(false, TChanForm::pgCursor);
    }
}

// The side window's frame is placed with the margins a window manager puts
// around it, also before the window manager has framed it (a window just
// shown): then with those of the test screen. The whole frame stays on the
// screen, 4 (maximised 2) pixels in from its edge.
TEST(SideWindowPlace, TheWholeFrameStaysOnTheScreen) {
    // With margins 4, 30, 4, 4 the frame is 270 by 406. Unmaximised, its right edge is 1023 − 4 =
    // 1019 and its top (740 − 406) / 2 = 167. Maximised with margins 1, 24, 1, 1, it is 264 by 397
    // and its bottom is 739 − 2 = 737. Empty margins make the frame the window itself.
    const QRect area(0, 0, 1024, 740);
    const QSize window(262, 372);
    struct Case {
        QMargins frame;
        bool maximised;
    } const cases[] = {{{}, false}, {{4, 30, 4, 4}, false}, {{1, 24, 1, 1}, true}, {{4, 30, 4, 4}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maximised);
        // SideWindowPlace returns the frame's top-left, so the frame rectangle is that point with
        // the window grown by its margins.
        const QRect frame(TVEPForm::SideWindowPlace(area, window, c.frame, c.maximised), window.grownBy(c.frame));
        EXPECT_TRUE(area.contains(frame));
        EXPECT_EQ(frame.right(), area.right() - (c.maximised ? 2 : 4));
        if (c.maximised)
            EXPECT_EQ(frame.bottom(), area.bottom() - 2);
        else
            EXPECT_EQ(frame.top(), (area.height() - frame.height()) / 2);
    }
}

// The two pupil lists open alike, at the right edge of the screen where the
// side window stands: two columns of the eleven sizes and the keyboard cell,
// below their field, the OD list reaching left where the edge leaves it no
// room on the right; each whole on the screen.
TEST_F(ScreenTest, ThePupilListsOpenAlike) {
    WriteProtocol(1);
    Open(64);
    Screen().ShowSidePage(true, TChanForm::pgTest);
    TChanForm& side = Side();
    const QRect desk = side.screen()->geometry();
    QList<QPair<int, int>> shapes;
    // Each list is opened from its field and checked to start at the field's bottom edge in global
    // coordinates and to lie on the screen. It is closed before the next one opens. Both must be
    // two columns of six rows: the eleven sizes and the keyboard cell.
    for (TTouchEdit* field : {side.OSPupilCombo, side.ODpupilCombo}) {
        SCOPED_TRACE(field->objectName().toStdString());
        field->ShowChoiceGrid();
        ASSERT_NE(field->ChoiceGrid(), nullptr);
        const QRect grid = field->ChoiceGrid()->geometry();
        Grab(field->ChoiceGrid(), field->objectName());
        EXPECT_EQ(grid.top(), field->mapToGlobal(QPoint(0, field->height())).y());
        EXPECT_TRUE(desk.contains(grid));
        shapes << qMakePair(field->GridLayout().Columns, field->GridLayout().Rows);
        field->CloseChoiceGrid();
    }
    EXPECT_EQ(shapes.value(0), qMakePair(2, 6));
    EXPECT_EQ(shapes.value(1), shapes.value(0));
    Screen().ShowSidePage(false, TChanForm::pgTest);
}
