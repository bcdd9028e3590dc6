// The rules of the running-test screen and its side window, as tables: the
// 1-2-5 scale steps and the shift limit, the button layout, the engine's
// command bits, the read-outs, marker saving, result shifts, the load
// list's marks and the auto-repeat of held buttons.

#include "screen_fixture.h"

#include "core/conversions.h"

#include <cmath>

// Each case steps once from value in the given direction on the 1-2-5 ladder, across decades both
// ways: 1000 up gives 2000, 1 down gives 0.5 and 0.001 down gives 0.0005. Values off the ladder
// are expected too: 3 steps up to 10 and down to 0.5, and 9.6 steps up to 10.
TEST(ScaleRules, OneTwoFiveSteps) {
    struct Case {
        double value;
        bool up;
        double next;
    } const cases[] = {
        {1, true, 2},        {2, true, 5},       {5, true, 10},     {10, true, 20},         {1000, true, 2000},
        {2000, false, 1000}, {1000, false, 500}, {10, false, 5},    {5, false, 2},          {2, false, 1},
        {1, false, 0.5},     {0.5, true, 1},     {0.5, false, 0.2}, {0.2, false, 0.1},      {0.1, true, 0.2},
        {3, true, 10},       {3, false, 0.5},    {9.6, true, 10},   {0.001, false, 0.0005},
    };
    for (const Case& c : cases) {
        // The tolerance scales with the expected value, one part in 10^12, so 0.0005 and 2000 are
        // judged alike despite floating rounding. The failure message names the start value and
        // the direction.
        EXPECT_NEAR(TChanForm::NextScale(c.value, c.up), c.next, c.next * 1e-12) << c.value << (c.up ? " up" : " down");
    }
    // Nothing to step from.
    for (double bad : {0.0, -2.0, std::nan("")}) EXPECT_TRUE(std::isnan(TChanForm::NextScale(bad, true))) << bad;
}

TEST(ScaleRules, ShiftsStayWithinTheirRange) {
    struct Case {
        double step, value, result;
    } const cases[] = {
        {0.05, 0.5, 0.55}, {-0.05, 0.5, 0.45}, {0.05, 32767, 32767}, {-0.05, -32767, -32767}, {1, 32766, 32767},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(TChanForm::AddClamped(c.step, c.value), c.result) << c.value;
}

// From the cases, button index starts at x = 1 + index × round(width / count) and is round(width /
// count − 1) wide, with halves rounding to even. It starts at y 8 and reaches the panel's bottom,
// so it is height − 8 tall. For 250 over 4 the step is 62 and the width round(61.5) = 62, so
// button 3 starts at 1 + 186 = 187.
TEST(ScreenLayout, ButtonsShareThePanelWidth) {
    struct Case {
        int index, count, width, height;
        QRect rect;
    } const cases[] = {
        // 792 / 13 = 60.92: steps of 61, each 60 wide, from 8 down to the bottom.
        {0, 13, 792, 64, QRect(1, 8, 60, 56)},
        {1, 13, 792, 64, QRect(62, 8, 60, 56)},
        {12, 13, 792, 64, QRect(733, 8, 60, 56)},
        // 250 / 4 = 62.5 rounds to 62 (halves to even), 61.5 to 62.
        {1, 4, 250, 50, QRect(63, 8, 62, 42)},
        {3, 4, 250, 50, QRect(187, 8, 62, 42)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVEPForm::ButtonRect(c.index, c.count, c.width, c.height), c.rect) << c.index << " of " << c.count;
}

// StepValue returns the value it was given when it refuses a step and the stepped value when it
// accepts one. The calls differ in the start value, the number of divisions and their second
// argument.
TEST_F(ScreenTest, TheScaleStepIsRefusedBelowTheDataArea) {
    WriteProtocol(1);
    Open(64);
    TGraph& graph = *Screen().Graph();
    // The first refusal is judged against the data area's pixels, so the graph must have a real
    // width before asking.
    ASSERT_GT(graph.width(), 100);
    // Twice 1 us over one division is far below the area's pixels.
    EXPECT_EQ(Side().StepValue(0, 0, 1, 1, true), 1);
    // At 1000 over ten divisions the doubled scale is coarse enough for the area, so the 1-2-5
    // step to 2000 is returned.
    EXPECT_EQ(Side().StepValue(0, 0, 1000, 10, true), 2000);
    // A full scale that does not fit 32 bits is refused.
    EXPECT_EQ(Side().StepValue(0, 1, 1e9, 6, true), 1e9);
}

// Each case opens a fresh screen on a three-step protocol and picks a step. It puts the test in
// state 0, 1 (through StartPreview) or 2 (through SetRunState), sends one word of command bits and
// checks the run state and current step. With three steps, next from step 2 wraps to 0 and
// previous from 0 wraps to 2. The combined 32 | 128 word ends on the step it began from, and a
// word with every bit set (−1) leaves state and step as they were.
TEST_F(ScreenTest, CommandBitsInTheirOrder) {
    WriteProtocol(3);
    struct Case {
        int32_t state, step, bits;
        int32_t expectState, expectStep;
    } const cases[] = {
        {0, 2, 32, 0, 0},                                             // next step wraps to the first
        {0, 0, 128, 0, 2},                                            // previous step wraps to the last
        {0, 1, 128, 0, 0}, {0, 0, 32 | 128, 0, 0},                    // next, then previous
        {2, 1, 128, 2, 1},                                            // no previous step while running
        {2, 1, 8, 2, 1},                                              // run-from-pause only when paused or previewing
        {0, 0, 0, 0, 0},   {0, 0, -1, 0, 0},       {0, 0, 64, 1, 0},  // preview
        {1, 0, 8, 2, 0},                                              // a run from the preview
    };
    for (const Case& c : cases) {
        Open(64);
        TTESTCLASS* test = Test();
        test->SelectStep(c.step);
        if (c.state == 1) Screen().StartPreview();
        if (c.state == 2) test->SetRunState(2);
        Screen().HandleCommands(c.bits);
        EXPECT_EQ(Test()->RunState, c.expectState) << c.state << " " << c.bits;
        EXPECT_EQ(Test()->CurrentStep, c.expectStep) << c.state << " " << c.bits;
        // Only the case that starts a run from the preview leaves a real run going, so it is
        // stopped through StopRun. Every other case, including the forced state 2, is cleared by
        // setting the state back to 0.
        if (Test()->RunState != 2 || c.state == 2)
            Test()->SetRunState(0);
        else
            Screen().StopRun();
        // Screens are torn down per case so the next Open builds them anew.
        TearDownScreens();
    }
}

// The test data slot is filled with a copy of the protocol's data before Open(128). In that review
// none of the bits 1, 32, 64 or 128 changes the run state or the step.
TEST_F(ScreenTest, CommandBitsDoNothingInReview) {
    WriteProtocol(2);
    // QFile::copy does not overwrite an existing file, so any earlier test data is removed first.
    QFile::remove(record.GetTempFile(kTestDataSlot));
    QFile::copy(record.GetTempFile(kProtocolDataSlot), record.GetTempFile(kTestDataSlot));
    Open(128);
    for (int32_t bits : {1, 32, 64, 128}) {
        Screen().HandleCommands(bits);
        EXPECT_EQ(Test()->RunState, 0);
        EXPECT_EQ(Test()->CurrentStep, 0);
    }
}

// Bit 16 takes the newest result from every channel only once the test has stored new results and
// is stopped. With two results on each channel it does nothing while NewResultsStored is false or
// the run state is 2. Once both conditions hold it takes every channel from two results to one.
TEST_F(ScreenTest, TheNewestResultsGoOnlyWhenStoppedAfterARun) {
    WriteProtocol(1);
    Open(64);
    TSTEPCLASS* step = Test()->GetStep(0);
    // The comma operator adds two results to each channel in one statement.
    for (const auto& channel : step->Channels()) channel->AddResult(), channel->AddResult();
    Test()->NewResultsStored = false;
    Screen().HandleCommands(16);
    EXPECT_EQ(step->GetChannel(0)->ResultCount(), 2);
    Test()->NewResultsStored = true;
    Test()->SetRunState(2);
    Screen().HandleCommands(16);
    EXPECT_EQ(step->GetChannel(0)->ResultCount(), 2);
    Test()->SetRunState(0);
    Screen().HandleCommands(16);
    EXPECT_EQ(step->GetChannel(0)->ResultCount(), 1);
    EXPECT_EQ(step->GetChannel(1)->ResultCount(), 1);
}

// The 10 given to WriteProtocol reappears as the trials per result in the running gauge, as in "n
// of 10".
TEST_F(ScreenTest, ReadoutsOfTheCurrentChannel) {
    WriteProtocol(1, 10);
    Open(64);
    TVEPForm& screen = Screen();
    TCHANCLASS* channel = Test()->GetStep(0)->GetChannel(0);

    // Before any result exists the counter reads 0/0, the gauge its plain caption and the position
    // 0.
    TVEPForm::TReadouts shown = screen.Readouts();
    EXPECT_EQ(shown.result, QStringLiteral("0/0"));
    EXPECT_EQ(shown.gauge, QStringLiteral("Progress"));
    EXPECT_EQ(shown.position, 0);

    TRESULTCLASS* result = channel->AddResult();
    result->TrialsInResult = 12;
    result->TrialsRejected = 3;
    result->TimeRecorded = 46000.5;
    result->Eye = 1;
    result->PreTriggerTime = 20000;
    result->XOffset = 19000;
    result->MeanValue = 5000;
    result->YOffset = 2500;
    // A second result makes the counter read 1/2 once the first is selected: the count covers all
    // results and the index is shown from 1.
    channel->AddResult();
    channel->SelectResult(0);
    // With the progress switch up, the cursor read-out gives the first result's recording date and
    // time. It is followed by (OD) when Eye is 1 and by nothing when Eye is 3.
    const QString when = DateToText(46000.5) + QLatin1Char(' ') + TimeToText(46000.5);
    struct Case {
        bool progressDown;
        int32_t eye;
        QString cursor;
    } const cases[] = {
        {false, 1, when + QStringLiteral(" (OD)")},
        {false, 3, when},
        // The zero shift: (20000 - 19000) us and (5000 - 2500) nV.
        {true, 1, QStringLiteral("1ms,2.5µV")},
    };
    for (const Case& c : cases) {
        screen.Progresspanel->SetDown(c.progressDown);
        result->Eye = c.eye;
        shown = screen.Readouts();
        EXPECT_EQ(shown.result, QStringLiteral("1/2"));
        EXPECT_EQ(shown.gauge, QStringLiteral("Trials:12 (3)"));
        // The position is 1000 in every case, the zero shift of 20000 − 19000. The gauge is built
        // from TrialsInResult and TrialsRejected.
        EXPECT_EQ(shown.position, 1000);
        EXPECT_EQ(shown.cursor, c.cursor);
    }
    screen.Progresspanel->SetDown(false);

    // While a result is recorded: accepted of the trials per result and
    // the rejected ones.
    Test()->StartTimer();
    Screen().StartRun();
    ASSERT_EQ(Test()->RunState, 2);
    // The run is awaited until its first result holds at least two trials, so the gauge shows a
    // count above zero.
    ASSERT_TRUE(WaitFor([&] {
        const TRESULTCLASS* running = Test()->GetRunResult(0, 0);
        return running && running->TrialCount() >= 2;
    }));
    // Pausing keeps the trial count from moving between reading it and reading the read-outs,
    // which the expectations below compare.
    Screen().PauseRun();
    const TRESULTCLASS* running = Test()->GetRunResult(0, 0);
    shown = screen.Readouts();
    EXPECT_EQ(shown.gauge, QStringLiteral("%1 of 10 (0)").arg(running->TrialCount()));
    // The position follows the trials out of ten at 100 per trial, so two trials read 200. No
    // cursor text is shown while recording.
    EXPECT_EQ(shown.position, running->TrialCount() * 100);
    EXPECT_TRUE(shown.cursor.isEmpty());
    // The run is stopped before the fixture tears the screen down.
    Screen().StopRun();
}

// The protocol's own first marker is P50, and N75 and the label Note are added to it. A new marker
// is appended unless its name matches an existing one regardless of case (n75 against N75), while
// a label may repeat a marker's name. A marker may not be renamed onto another's name, but the
// label, chosen at index 2, may be renamed onto P50.
TEST_F(ScreenTest, MarkerSaveRules) {
    WriteProtocol(1, 3, [](TTESTCLASS& test) {
        TSTEPCLASS* step = test.GetStep(0);
        TMARKCLASS* second = step->AddMarker();
        second->Name = QStringLiteral("N75");
        TMARKCLASS* label = step->AddMarker();
        label->Name = QStringLiteral("Note");
        label->SetFlag(mfLabel, true);
    });
    struct Case {
        const char* what;
        bool isNew;
        int chosen;  // the marker chosen on the cursor page for Modify
        bool label;
        QString name;
        QStringList names;
    } const cases[] = {
        {"new marker", true, 0, false, "N95", {"P50", "N75", "Note", "N95"}},
        {"new marker of a used name", true, 0, false, "n75", {"P50", "N75", "Note"}},
        {"new label of a used name", true, 0, true, "P50", {"P50", "N75", "Note", "P50"}},
        {"renamed marker", false, 0, false, "P100", {"P100", "N75", "Note"}},
        {"marker renamed onto another", false, 0, false, "N75", {"P50", "N75", "Note"}},
        {"label renamed onto a marker", false, 2, true, "P50", {"P50", "N75", "P50"}},
    };
    for (const Case& c : cases) {
        Open(64);
        TChanForm& side = Side();
        side.ShowPage(TChanForm::pgCursor);
        // The marker selected here decides which one Modify edits.
        side.MarkNameCombo->SetItemIndex(c.chosen);
        if (c.isNew)
            side.NewMarkerPush();
        else
            side.ModifyMarkerPush();
        // Both pushes must open the define-marker page before the label switch and the name are
        // set on it.
        ASSERT_EQ(side.CurrentPage(), TChanForm::pgDefineMarker) << c.what;
        side.MarkLabelButton->SetDown(c.label);
        side.ModNameCombo->SetText(c.name);
        side.SaveMarker();
        QStringList names;
        for (const auto& marker : Test()->GetStep(0)->Markers()) names << marker->Name;
        EXPECT_EQ(names, c.names) << c.what;
        EXPECT_EQ(side.CurrentPage(), TChanForm::pgCursor) << c.what;
        // Only an accepted new entry makes four markers. It is appended visible and becomes the
        // chosen marker on the cursor page.
        if (c.isNew && names.size() == 4) {
            EXPECT_TRUE(Test()->GetStep(0)->GetMarker(3)->GetFlag(mfVisible)) << c.what;
            EXPECT_EQ(side.MarkNameCombo->GetItemIndex(), 3) << c.what;
        }
        TearDownScreens();
    }
}

// Kinds 0 and 1 move YOffset in opposite directions by the height unit times the repeat step.
// Kinds 2 and 3 move XOffset by the 1000 sample period, and kind 4 returns YOffset to MeanValue
// 700 and XOffset to PreTriggerTime 5000. In separate mode vertical moves go to YScreenOffset by
// step + 1 instead: −2 at step 1 and +4 the other way at step 3. Horizontal moves then go to
// XShift, and kind 4 leaves every offset at zero.
TEST_F(ScreenTest, ResultShiftUnits) {
    WriteProtocol(1);
    Open(64);
    TGraph& graph = *Screen().Graph();
    TCHANCLASS* channel = Test()->GetStep(0)->GetChannel(0);
    TRESULTCLASS* result = channel->AddResult();
    result->SamplePeriod = 1000;
    result->MeanValue = 700;
    result->PreTriggerTime = 5000;
    // Laying the graph out first gives HeightFraction a sized graph to measure; the assert below
    // checks that the unit came out non-zero.
    graph.Layout(graph.geometry());
    // The unit, negated while the axis is shown inverted.
    const int32_t fraction = std::abs(graph.HeightFraction(0, 100)) * (graph.GetInverted(0) ? -1 : 1);
    ASSERT_NE(fraction, 0);
    struct Case {
        int32_t separate;
        int repeatStep;
        int kind;
        int32_t yOffset, xOffset, xShift, screenOffset;
    } const cases[] = {
        {0, 1, 0, fraction, 0, 0, 0}, {0, 3, 1, -3 * fraction, 0, 0, 0}, {0, 1, 2, 0, 1000, 0, 0},
        {0, 1, 3, 0, -1000, 0, 0},    {0, 1, 4, 700, 5000, 0, 0},  // back to the mean and the pre-trigger time
        {1, 1, 0, 0, 0, 0, -2},                                    // separated: percent of the screen, step + 1
        {1, 3, 1, 0, 0, 0, 4},        {1, 1, 2, 0, 0, 1000, 0},          {1, 1, 3, 0, 0, -1000, 0},
        {1, 1, 4, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        result->YOffset = result->XOffset = result->XShift = result->YScreenOffset = 0;
        Test()->SeparateMode = c.separate;
        // Holding the up button and ticking the timer sets the repeat step. Twelve ticks raise it
        // from 1 to 2 and each further two ticks by one more, so 14 ticks give 3. A press with no
        // ticks leaves 1, even after the previous case left the step at 3.
        Side().ButtonMouseDown(Side().ResultUpButton);
        for (int k = 1; k < c.repeatStep; ++k) {
            for (int t = 0; t < (k == 1 ? 12 : 2); ++t) Side().TimerTimer();
        }
        Side().ButtonMouseUp();
        ASSERT_EQ(Side().RepeatStep(), c.repeatStep);
        // Whatever the repeats did, the case starts from zero offsets.
        result->YOffset = result->XOffset = result->XShift = result->YScreenOffset = 0;
        Side().ResultShift(0, 0, c.kind);
        EXPECT_EQ(result->YOffset, c.yOffset) << c.separate << " " << c.kind;
        EXPECT_EQ(result->XOffset, c.xOffset) << c.separate << " " << c.kind;
        EXPECT_EQ(result->XShift, c.xShift) << c.separate << " " << c.kind;
        EXPECT_EQ(result->YScreenOffset, c.screenOffset) << c.separate << " " << c.kind;
    }
    // With the axis the other way round the result moves the other way.
    Test()->SeparateMode = 0;
    // Flipping the axis flips the unit's sign, so one push moves YOffset by −fraction. The press
    // and release with no ticks puts the repeat step back to 1 first.
    graph.SetInverted(0, !graph.GetInverted(0));
    result->YOffset = 0;
    Side().ButtonMouseDown(Side().ResultUpButton);
    Side().ButtonMouseUp();
    Side().ResultShift(0, 0, 0);
    EXPECT_EQ(result->YOffset, -fraction);
}

// The grid's rows 1 to 3 hold the three tests and column 1 holds their marks. With nothing marked,
// LoadSelection gives the current row's test, row 1 unless the cell is moved; otherwise it gives
// the marked tests. Toggling a row twice unmarks it, and rows 0 and 4 lie outside the tests and
// change nothing. Select All marks every row when none is marked or only row 3 is, and clears all
// when row 1 is marked.
TEST_F(ScreenTest, LoadListMarks) {
    WriteProtocol(1);
    QFile::remove(record.GetTempFile(kTestDataSlot));
    QFile::copy(record.GetTempFile(kProtocolDataSlot), record.GetTempFile(kTestDataSlot));
    // The fixture's database lists three tests whose ids, 11 to 13, are what LoadSelection
    // returns.
    database.tests = {{"01-Feb-2026", 11}, {"08-Feb-2026", 12}, {"15-Feb-2026", 13}};
    struct Case {
        const char* what;
        std::function<void(TChanForm&)> act;
        QString marks;
        QString total;
        QStringList load;
    } const cases[] = {
        {"nothing marked loads the current row", [](TChanForm&) {}, "   ", "Total: 0/3", {"11"}},
        {"current row", [](TChanForm& s) { s.LoadtestGrid->setCurrentCell(2, 0); }, "   ", "Total: 0/3", {"12"}},
        {"one marked", [](TChanForm& s) { s.ToggleLoadRow(2); }, " * ", "Total: 1/3", {"12"}},
        {"marked twice", [](TChanForm& s) { s.ToggleLoadRow(2), s.ToggleLoadRow(2); }, "   ", "Total: 0/3", {"11"}},
        {"all from none", [](TChanForm& s) { s.ToggleLoadAll(); }, "***", "Total: 3/3", {"11", "12", "13"}},
        // Select All follows row 1 only.
        {"all from row 1 marked",
         [](TChanForm& s) {
             s.ToggleLoadRow(1);
             s.ToggleLoadAll();
         },
         "   ",
         "Total: 0/3",
         {"11"}},
        {"all from row 3 marked",
         [](TChanForm& s) {
             s.ToggleLoadRow(3);
             s.ToggleLoadAll();
         },
         "***",
         "Total: 3/3",
         {"11", "12", "13"}},
        {"rows outside the tests",
         [](TChanForm& s) { s.ToggleLoadRow(0), s.ToggleLoadRow(4); },
         "   ",
         "Total: 0/3",
         {"11"}},
    };
    for (const Case& c : cases) {
        Open(128);
        TChanForm& side = Side();
        c.act(side);
        QString marks;
        // One character per test row: a star where the mark column holds text, a space where it is
        // empty.
        for (int row = 1; row <= 3; ++row)
            marks += side.LoadtestGrid->Cells(1, row).isEmpty() ? QLatin1Char(' ') : QLatin1Char('*');
        EXPECT_EQ(marks, c.marks) << c.what;
        EXPECT_EQ(side.FileSelectedLabel->text(), c.total) << c.what;
        EXPECT_EQ(side.LoadSelection(), c.load) << c.what;
        TearDownScreens();
    }
}

TEST_F(ScreenTest, HeldButtonsRepeatWithAGrowingStep) {
    WriteProtocol(1);
    Open(64);
    TChanForm& side = Side();
    TSTEPCLASS* step = Test()->GetStep(0);
    step->PrintStart = 0;
    side.ButtonMouseDown(side.RegionRightButton);
    // Ten ticks (500 ms) before repeating, then every second tick: one
    // second held repeats five times, by 1, 2, 3, 4 and 5 ms.
    for (int tick = 0; tick < 20; ++tick) side.TimerTimer();
    // PrintStart ends at 1 + 2 + 3 + 4 + 5 = 15, and the step, raised after each repeat, ends at
    // 6.
    EXPECT_EQ(step->PrintStart, 15);
    EXPECT_EQ(side.RepeatStep(), 6);
    side.ButtonMouseUp();
    // Releasing the button stops the repeat timer.
    EXPECT_FALSE(side.Timer->isActive());
    // A push of its own uses the step it finds.
    side.ButtonMouseDown(side.RegionRightButton);
    side.ButtonMouseUp();
    side.RegionRightButton->OnPush(side.RegionRightButton);
    // After that press and release the push moves PrintStart by one, from 15 to 16, and the
    // panel's caption shows the new start.
    EXPECT_EQ(step->PrintStart, 16);
    EXPECT_EQ(side.StepPrintStartPanel->GetCaption(), QStringLiteral("16"));
    // The range never goes below 0.
    step->PrintRange = 1;
    side.regionContractButton->OnPush(side.regionContractButton);
    side.regionContractButton->OnPush(side.regionContractButton);
    // Two contractions from a range of 1 stop at 0.
    EXPECT_EQ(step->PrintRange, 0);
}
