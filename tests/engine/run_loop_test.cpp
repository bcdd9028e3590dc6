/*
 * Tests of the run loop of TTESTCLASS, each driven through the RunTest fixture: a test is made,
 * Start or Preview begins a run, PollAcquisition is called once per tick and Stop ends it. Every
 * sweep the console returns comes from the `sweeper` function, which each test must set before it
 * polls. The checks read what the fixture recorded: the stimulator's log of Execute lines, the
 * status texts and refresh calls, and the dialog questions. Together they cover storing results,
 * rejecting trials, dropping bad sweeps, step sequencing, refusals to start, pause and preview,
 * and the timer.
 */
#include "run_fixture.h"

#include "core/tamrix_error.h"
#include "engine/sample_store.h"

#include <QSet>
#include <QTest>
#include <QTimer>

#include <algorithm>

namespace {

// The steps visited, in order, by the stimulator's visit starts.
QList<int> VisitedSteps(const QStringList& log) {
    // Each visit start gives the third space-separated field minus one, so a line "Execute 6 2 …"
    // adds step index 1.
    QList<int> steps;
    for (const QString& line : log)
        if (line.startsWith(QLatin1String("Execute 6 ")))
            steps << line.section(QLatin1Char(' '), 2, 2).toInt() - 1;
    return steps;
}

}  // namespace

TEST_F(RunTest, OneStepRunRecordsAResultAndStoresItWhenStopped) {
    auto test = MakeTest(1, 3);
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    EXPECT_EQ(test->RunState, 2);
    EXPECT_EQ(test->GetVisitTarget(0), 3);
    // Every poll completes one sweep, so the third poll brings the result to its target of 3
    // trials and returns bit 2.
    EXPECT_EQ(TickUntilEnd(*test), 3);
    EXPECT_EQ(ExecuteModes(), (QList<int>{6, 2, 3, 3, 7, 5}));
    EXPECT_EQ(stimulus.log.filter(QStringLiteral("Execute 3")).first(), QStringLiteral("Execute 3 1 {0,1,3}"));
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->ResultCount(), 0);  // stored when the run stops

    test->Stop();
    EXPECT_EQ(ExecuteModes().last(), 5);
    EXPECT_EQ(test->RunState, 0);
    EXPECT_TRUE(test->NewResultsStored);
    EXPECT_TRUE(test->Modified());
    EXPECT_EQ(test->GetRunResult(0, 0), nullptr);
    for (int c = 0; c < 2; ++c) {
        const TCHANCLASS* channel = test->GetStep(0)->GetChannel(c);
        ASSERT_EQ(channel->ResultCount(), 1);
        const TRESULTCLASS* result = channel->GetResult(0);
        EXPECT_EQ(result->TrialCount(), 3);
        EXPECT_EQ(result->TrialsInResult, 3);
        EXPECT_EQ(result->ValidPoints, 100);
        // The trial mean is the sweep's mean as CompleteEverySweep sets it, c * 1000.
        EXPECT_EQ(result->GetTrial(1)->MeanValue, c * 1000);
        // Sweeps k = 0, 1, 2 hold c * 1000 + i + k * 10000.
        for (int i = 0; i < 100; ++i) ASSERT_EQ(result->GetData().Samples()[i], c * 1000 + i + 10000) << i;
    }
    EXPECT_EQ(view.status.last(), QStringLiteral("Ready To Run Step c0c0c0"));
    EXPECT_EQ(view.calls.filter(QStringLiteral("notes")).size(), 1);
}

TEST_F(RunTest, ATrialThatClipsOnOneChannelIsRejectedOnAll) {
    auto test = MakeTest(1, 5);
    TCHANCLASS* clipping = test->GetStep(0)->GetChannel(1);
    clipping->AutoReject = true;
    clipping->MaxVoltage = 5000;  // sweep 0 stays within 99 of its mean, sweep 1 is 10000 off
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    test->PollAcquisition();
    test->PollAcquisition();
    for (int c = 0; c < 2; ++c) {
        // Sweep 1 clips on channel 1 only, yet channel 0, which has no AutoReject, also counts it
        // as rejected and keeps just sweep 0.
        EXPECT_EQ(test->GetRunResult(0, c)->TrialCount(), 1);
        EXPECT_EQ(test->GetRunResult(0, c)->TrialsRejected, 1);
    }
    // Both sweeps count as processed, the rejected one included.
    EXPECT_EQ(test->TrialsProcessed, 2);
}

TEST_F(RunTest, RejectLevelFollowsVoltageOrGraphScaleAndWindow) {
    auto test = MakeTest(1);
    TCHANCLASS& channel = *test->GetStep(0)->GetChannel(0);
    struct Case {
        int32_t maxVoltage, window, flags, trialScale, level;
    } cases[] = {
        {50000, 100, 0, 1, 50000},
        {50000, 50, 0, 1, 25000},
        {50000, 0, 0, 1, 0},               // window range 0: every trial clips
        {50000, 100, cfRejectByGraph, 2, 1500},  // 1000 nV x 6 divisions, halved, by 2
        {50000, 50, cfRejectByGraph, 4, 375},
    };
    channel.YScaling = 1000;
    channel.YTicks = 6;
    // A voltage level is scaled by the window, 50000 * 50 / 100 = 25000. A graph level is YScaling
    // times YTicks, halved, divided by TrialScale and then scaled by the window: 1000 * 6 / 2 / 4
    // * 50 / 100 = 375.
    for (const Case& c : cases) {
        channel.MaxVoltage = c.maxVoltage;
        channel.WindowRange = c.window;
        channel.SetFlags(c.flags);
        channel.TrialScale = c.trialScale;
        EXPECT_EQ(ChannelRejectLevel(channel), c.level) << c.maxVoltage << " " << c.window << " " << c.flags;
    }

    // Window range 0 rejects every trial.
    channel.SetFlags(0);
    channel.WindowRange = 0;
    channel.AutoReject = true;
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    // With a level of 0 each of the four sweeps clips, so none is kept.
    for (int k = 0; k < 4; ++k) test->PollAcquisition();
    EXPECT_EQ(test->GetRunResult(0, 0)->TrialCount(), 0);
    EXPECT_EQ(test->GetRunResult(0, 0)->TrialsRejected, 4);
}

TEST_F(RunTest, ManualRejectionAnswers) {
    auto test = MakeTest(1, 10);
    test->GetStep(0)->AcquisitionFlags = afManualRejection;
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    struct Case {
        int32_t answer, outcome, trials, rejected;
    } cases[] = {{7, 0, 0, 1}, {2, 1, 1, 1}, {3, 2, 2, 1}, {1, 0, 3, 1}};
    for (const Case& c : cases) {
        dialogs.rejections.push_back(c.answer);
        TSweepRecord& sweep = test->Sweep;
        // The sweeper fills the test's own sweep record directly, so ProcessTrial runs without a
        // poll.
        sweeper(1, sweep);
        EXPECT_EQ(test->ProcessTrial(), c.outcome) << c.answer;
        EXPECT_EQ(test->GetRunResult(0, 0)->TrialCount(), c.trials) << c.answer;
        EXPECT_EQ(test->GetRunResult(0, 0)->TrialsRejected, c.rejected) << c.answer;
        // After each answer the sweep starts again from position 0, and a stimulus notification is
        // pending.
        EXPECT_EQ(sweep.position, 0);
        EXPECT_TRUE(test->StimulusNotificationPending);
    }
    // The dialog's place is remembered for the next trial.
    EXPECT_EQ(dialogs.asked.first(), QStringLiteral("manual 0 0"));
    // ManualRejection records the place it was given before it writes back 30 and 40, so the first
    // question shows 0 0 and later ones show the place from the call before.
    EXPECT_EQ(dialogs.asked.last(), QStringLiteral("manual 30 40"));
}

TEST_F(RunTest, InvalidSweepsAndOverlongSweepsNeverReachTheResults) {
    auto test = MakeTest(1, 5);
    ASSERT_TRUE(test->Start());
    // A sweep reported complete but not valid is dropped.
    sweeper = [](int, TSweepRecord& sweep) {
        // A complete sweep with valid 0 is neither kept, rejected nor counted as processed.
        sweep.complete = 1;
        sweep.valid = 0;
        sweep.position = 40;
    };
    test->PollAcquisition();
    EXPECT_EQ(test->GetRunResult(0, 0)->TrialCount(), 0);
    EXPECT_EQ(test->GetRunResult(0, 0)->TrialsRejected, 0);
    EXPECT_EQ(test->TrialsProcessed, 0);
    // A console claiming more points than the step's, and a length past the
    // buffers: the trial takes the step's 100 points, the record is held.
    int32_t askedFor = 0;
    sweeper = [&askedFor](int, TSweepRecord& sweep) {
        askedFor = sweep.length;
        sweep.complete = 1;
        sweep.valid = 1;
        sweep.position = 50000;
        sweep.added = 10;
    };
    // A length of 40000 is past the buffers, and the fetch is asked for kMaxSweepPoints instead.
    test->Sweep.length = 40000;
    test->PollAcquisition();
    EXPECT_EQ(askedFor, kMaxSweepPoints);
    ASSERT_EQ(test->GetRunResult(0, 0)->TrialCount(), 1);
    // The console reports position 50000, yet the trial holds only the step's 100 points.
    EXPECT_EQ(test->GetRunResult(0, 0)->GetTrial(0)->ValidPoints, 100);
}

// A test under review holds no sweep buffers; they come with the first
// preview or run. The next sweep's trials are made a slice a tick: a sweep
// that ends before its trial was ready still gets zeros behind its samples.
TEST_F(RunTest, SweepBuffersComeWithTheFirstRunAndShortSweepsEndInZeros) {
    auto reviewed = MakeTest(1, 3, tmRecording | tmReview);
    for (int c = 0; c < kAcquisitionChannels; ++c) EXPECT_EQ(reviewed->Sweep.buffers[c], nullptr) << c;
    reviewed.reset();

    auto test = MakeTest(1, 3);
    for (int c = 0; c < kAcquisitionChannels; ++c) EXPECT_EQ(test->Sweep.buffers[c], nullptr) << c;
    test->Preview();
    for (int c = 0; c < kAcquisitionChannels; ++c) EXPECT_NE(test->Sweep.buffers[c], nullptr) << c;
    test->Stop();

    // 1700 ms at 10 kHz: 17000 points, more than one tick prepares. The
    // memory the trial is made from held other samples.
    test->GetStep(0)->SetAcquisitionData(QStringLiteral("ACQUISITION:258:10000:1700:0:0:0:3:0:0:0:0:0:0"));
    // The blocks are filled with -1 and handed back, so a trial built from a reused block that was
    // not cleared would show -1 past its samples.
    ReleaseSampleBlocks();
    for (int c = 0; c < kAcquisitionChannels; ++c) {
        int32_t* used = TakeSampleBlock(17000);
        std::fill(used, used + 17000, -1);
        GiveSampleBlock(used, 17000);
    }
    int tick = 0;
    sweeper = [&tick](int, TSweepRecord& sweep) {
        // The first tick adds 10 points. The second jumps to 5000 and completes the sweep, well
        // short of the 17000 the step wants.
        const int32_t end = ++tick < 2 ? sweep.position + 10 : 5000;
        for (int c = 0; c < kAcquisitionChannels; ++c)
            for (int32_t i = sweep.position; i < end; ++i) sweep.buffers[c][i] = 7 + c;
        sweep.flags = 1;
        sweep.valid = 1;
        sweep.added = end - sweep.position;
        sweep.position = end;
        sweep.complete = end == 5000;
    };
    ASSERT_TRUE(test->Start());
    test->PollAcquisition();
    test->PollAcquisition();
    for (int c = 0; c < test->ChannelCount; ++c) {
        const TTRIALCLASS* trial = test->GetRunResult(0, c)->GetTrial(-1);
        ASSERT_NE(trial, nullptr) << c;
        ASSERT_EQ(trial->GetData().Points(), 17000);
        EXPECT_EQ(trial->ValidPoints, 5000);
        const int32_t* samples = trial->GetData().Samples();
        EXPECT_EQ(std::count(samples, samples + 5000, 7 + c), 5000) << c;
        // The 17000 - 5000 = 12000 points past the sweep's end are zeros.
        EXPECT_EQ(std::count(samples + 5000, samples + 17000, 0), 12000) << c;
    }
}

TEST_F(RunTest, SequencersVisitStepsAndRaiseTargetsByTheInterleaving) {
    struct Case {
        int32_t sequencer, percent;
        QList<int> visits;
        int sweeps;
    } cases[] = {
        // Auto from step 1 (not restarted at the first): 1, 2, 0 twice at 5
        // more trials a visit.
        {1, 50, {1, 2, 0, 1, 2, 0}, 30},
        // 3 more a visit: 3, 6, 9, then the last one to 10.
        {1, 30, {1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0}, 30},
    };
    for (const Case& c : cases) {
        stimulus.log.clear();
        sweeps = 0;
        auto test = MakeTest(3, 10);
        test->StepSequencer = c.sequencer;
        test->StepPercent = c.percent;
        test->CurrentStep = 1;
        // Answer 7 to the question about starting at the first step keeps the run at step 1.
        dialogs.answers = {7};
        CompleteEverySweep();
        ASSERT_TRUE(test->Start());
        EXPECT_EQ(dialogs.asked.last(), QStringLiteral("|Do you want to start the auto step sequence at the first step|36"));
        EXPECT_GT(TickUntilEnd(*test), 0);
        EXPECT_EQ(VisitedSteps(stimulus.log), c.visits) << c.percent;
        EXPECT_EQ(sweeps, c.sweeps);
        // Each visit target ends at 10, the trials per result, and the 3 steps of 10 trials take
        // the 30 sweeps.
        for (int s = 0; s < 3; ++s) EXPECT_EQ(test->GetVisitTarget(s), 10);
        test->Stop();
        for (int s = 0; s < 3; ++s) {
            ASSERT_EQ(test->GetStep(s)->GetChannel(0)->ResultCount(), 1);
            EXPECT_EQ(test->GetStep(s)->GetChannel(0)->GetResult(0)->TrialCount(), 10);
        }
    }
}

TEST_F(RunTest, RandomSequencerVisitsEveryIncompleteStepOncePerRoundFromItsSeed) {
    auto run = [this](uint32_t seed) {
        stimulus.log.clear();
        auto test = MakeTest(4, 4);
        test->StepSequencer = 2;
        test->StepPercent = 50;
        context.SeedRandom(seed);
        CompleteEverySweep();
        EXPECT_TRUE(test->Start());
        EXPECT_GT(TickUntilEnd(*test), 0);
        return VisitedSteps(stimulus.log);
    };
    // With 4 steps of 4 trials and 50 percent, each visit adds 2 trials, so there are two rounds
    // of four visits.
    const QList<int> visits = run(7);
    ASSERT_EQ(visits.size(), 8);
    // Each round visits all four steps once, in some order.
    EXPECT_EQ(QSet<int>(visits.begin(), visits.begin() + 4), (QSet<int>{0, 1, 2, 3}));
    EXPECT_EQ(QSet<int>(visits.begin() + 4, visits.end()), (QSet<int>{0, 1, 2, 3}));
    // The same seed gives the same order again.
    EXPECT_EQ(run(7), visits);
    bool differs = false;
    // At least one seed from 1 to 5 gives another order, so the order depends on the seed.
    for (uint32_t seed = 1; seed < 6 && !differs; ++seed) differs = run(seed) != visits;
    EXPECT_TRUE(differs);
}

TEST_F(RunTest, NoInterleavingRecordsOneTrialPerVisitUntilStopped) {
    auto test = MakeTest(2, 5);
    test->StepSequencer = 1;
    // With 0 percent each visit's target is one trial, and the run never reaches an end of its
    // own.
    test->StepPercent = 0;
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    EXPECT_EQ(TickUntilEnd(*test, 40), -1);
    EXPECT_EQ(VisitedSteps(stimulus.log).size(), 41);  // one visit per trial, and the next one begun
    EXPECT_EQ(test->GetVisitTarget(0), 1);
    test->Stop();
    // The 40 trials alternate between the two steps, 20 for each.
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->GetResult(0)->TrialCount(), 20);
}

TEST_F(RunTest, ResultsPerRunAreStoredAsEachFinishesTheLastOnStop) {
    auto test = MakeTest(1, 2);
    test->GetStep(0)->ResultsPerRun = 3;
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    // Three results of 2 trials each take 6 ticks. The first two results are stored as they
    // finish, while the last waits for Stop.
    EXPECT_EQ(TickUntilEnd(*test), 6);
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->ResultCount(), 2);
    EXPECT_EQ(ExecuteModes(), (QList<int>{6, 2, 3, 7, 2, 3, 7, 2, 3, 7, 5}));
    test->Stop();
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->ResultCount(), 3);
}

TEST_F(RunTest, AcceptAndStopEndsTheVisitAndTheLastStepEndsTheRun) {
    auto test = MakeTest(2, 5);
    test->StepSequencer = 1;
    for (const auto& step : test->Steps()) step->AcquisitionFlags = afManualRejection;
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    // Answer 1 accepts the first trial and stays on step 0. Answer 3 accepts the second and ends
    // the visit.
    dialogs.rejections = {1, 3};
    test->PollAcquisition();
    EXPECT_EQ(test->CurrentStep, 0);
    test->PollAcquisition();  // accept and stop: on to step 1
    EXPECT_EQ(test->CurrentStep, 1);
    EXPECT_EQ(test->GetRunResult(0, 0)->TrialCount(), 2);
    dialogs.rejections = {3};
    EXPECT_EQ(test->PollAcquisition() & 2, 2);  // the same answer on the last step
    EXPECT_EQ(VisitedSteps(stimulus.log), (QList<int>{0, 1}));
    test->Stop();
    EXPECT_EQ(test->GetStep(0)->GetChannel(0)->GetResult(0)->TrialCount(), 2);
    EXPECT_EQ(test->GetStep(1)->GetChannel(0)->GetResult(0)->TrialCount(), 1);
}

TEST_F(RunTest, SkipToNextStepNeedsASequencerAndSteps) {
    auto test = MakeTest(2, 5);
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    // Under the default manual sequencer the skip is ignored and the run goes on.
    test->SkipToNextStep();  // manual sequencer
    EXPECT_EQ(test->RunState, 2);
    test->Stop();
    test->StepSequencer = 1;
    ASSERT_TRUE(test->Start());
    test->PollAcquisition();
    test->SkipToNextStep();
    // The skip only marks the visit to end: step 0's target stays at 5 until the next poll moves
    // to step 1.
    EXPECT_EQ(test->RunState, 4);
    EXPECT_EQ(test->GetVisitTarget(0), 5);
    EXPECT_EQ(test->PollAcquisition() & 2, 0);  // the visit ends, step 1 begins
    EXPECT_EQ(test->CurrentStep, 1);
    EXPECT_EQ(test->RunState, 2);
}

TEST_F(RunTest, StartRefusals) {
    auto test = MakeTest(1);
    // Both 0 and -1 as the stimulator's status refuse the start with the same message.
    for (int32_t status : {0, -1}) {
        stimulus.hardwareStatus = status;
        EXPECT_FALSE(test->Start());
        EXPECT_EQ(dialogs.asked.last(), QStringLiteral("|The test stimulator is not detected or connected|48"));
    }
    stimulus.hardwareStatus = 0x40;

    test->StartAdaptation(5);
    // Answer 7 keeps the countdown running, and the start is refused.
    dialogs.answers = {7};
    EXPECT_FALSE(test->Start());
    EXPECT_EQ(dialogs.asked.last(),
              QStringLiteral("|Adaptation timer still running, do you want to abort timing|548"));
    EXPECT_EQ(test->AdaptationLeft, 5);
    // Answer 6 aborts the countdown, marking it -1, yet this start is still refused.
    dialogs.answers = {6};
    EXPECT_FALSE(test->Start());
    EXPECT_EQ(test->AdaptationLeft, -1);
    test->PollAcquisition();  // the aborted countdown ends at the next poll
    EXPECT_EQ(test->AdaptationLeft, 0);

    test->SetFlag(tfCheckImpedance, true);
    // An impedance answer of 2 refuses the start.
    view.impedanceAnswer = 2;
    EXPECT_FALSE(test->Start());
    EXPECT_EQ(view.calls.last(), QStringLiteral("impedance 1"));
    view.impedanceAnswer = 1;

    // When the stimulator refuses the visit start, Start fails after sending the test values once,
    // and the run never begins.
    stimulus.executeAnswer = 0;
    EXPECT_FALSE(test->Start());
    EXPECT_EQ(test->RunState, 0);
    EXPECT_TRUE(ExecuteModes().endsWith(6));
    EXPECT_EQ(stimulus.log.filter(QStringLiteral("SetTestValues")).size(), 1);
    stimulus.executeAnswer = 1;
    EXPECT_TRUE(test->Start());
}

TEST_F(RunTest, PauseResumePreviewAndStopFromPreview) {
    auto test = MakeTest(1, 50);
    test->SetOption(1, true);  // switch the monitor input on pause
    CompleteEverySweep();
    ASSERT_TRUE(test->Start());
    // Start sent option 1's command with 0, and Pause sends it with 1.
    EXPECT_TRUE(console.contains(QStringLiteral("Command6 0")));
    test->PollAcquisition();
    console.clear();
    test->Pause();
    EXPECT_EQ(test->RunState, 3);
    EXPECT_EQ(console, QStringList{QStringLiteral("Command6 1")});
    QList<int> modes;
    sweeper = [&modes](int mode, TSweepRecord& sweep) {
        modes << mode;
        sweep.complete = 0;
        sweep.added = 0;
    };
    test->PollAcquisition();
    EXPECT_EQ(view.status.last(), QStringLiteral("Trial Paused... c0c0c0"));
    test->Resume();
    EXPECT_EQ(test->RunState, 5);
    test->PollAcquisition();
    EXPECT_EQ(test->RunState, 2);
    test->PollAcquisition();
    // One mode per poll: 0 while paused in state 3, 2 on the poll that resumes (state 5 to 2), and
    // 1 once running again.
    EXPECT_EQ(modes, (QList<int>{0, 2, 1}));
    // Resuming resets the acquisition with 1.
    EXPECT_TRUE(console.contains(QStringLiteral("ResetAcquisition 1")));
    test->Stop();

    stimulus.log.clear();
    test->Preview();
    EXPECT_EQ(test->RunState, 1);
    test->PollAcquisition();
    EXPECT_EQ(view.status.last(), QStringLiteral("Previewing... c0c0c0"));
    test->Stop();
    EXPECT_TRUE(ExecuteModes().isEmpty());  // a preview stops without the stimulator
    EXPECT_EQ(test->RunState, 0);
}

TEST_F(RunTest, TimerTicksOnlyWithACallbackAndNeverReenters) {
    auto test = MakeTest(1);
    test->AdaptationTime = 20;
    test->GetStep(0)->AdaptationTime = 30;
    boxHost.keys = {4, 4};
    test->StartTimer();
    ASSERT_NE(test->Timer(), nullptr);
    EXPECT_EQ(test->Timer()->interval(), 10);
    EXPECT_TRUE(test->Timer()->isActive());
    EXPECT_EQ(boxHost.keys.size(), 1u);  // one key dropped
    // The step's adaptation time of 30 is used instead of the test's 20.
    EXPECT_EQ(test->AdaptationLeft, 30);

    bool activeInside = true;
    test->NotifyCallback = [&](int32_t bits) {
        notified << bits;
        activeInside = test->Timer()->isActive();
    };
    // While the callback runs the timer is stopped, and it is active again after the tick.
    test->RunTimer();
    EXPECT_EQ(notified, QList<int32_t>{1});
    EXPECT_FALSE(activeInside);
    EXPECT_TRUE(test->Timer()->isActive());

    test->NotifyCallback = nullptr;
    // With no callback, a tick notifies nothing.
    test->RunTimer();
    EXPECT_EQ(notified.size(), 1);
}

TEST_F(RunTest, TheTimerSurvivesAFailingTickAndATestFreedInsideIt) {
    auto test = MakeTest(1);
    // A tick that raises shows the message in a dialog and leaves the timer running.
    sweeper = [](int, TSweepRecord&) { throw ETAMRIXERROR(QStringLiteral("console lost")); };
    test->RunState = 1;
    test->StartTimer();
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.asked.contains(QStringLiteral("|console lost|48")); }, 2000));
    EXPECT_TRUE(test->Timer()->isActive());

    sweeper = nullptr;
    // The callback frees the test from inside its own tick by resetting the unique pointer it
    // captures by reference.
    TTESTCLASS* raw = test.get();
    raw->NotifyCallback = [this, &test](int32_t) { test.reset(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !test; }, 2000));
    QTest::qWait(30);  // the timer goes with the event loop, not inside its own tick
    // After the test is freed, the last mode the stimulator was sent is -1.
    EXPECT_TRUE(ExecuteModes().endsWith(-1));
}
